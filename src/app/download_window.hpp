#pragma once

// The small second window that lists one book's download links, and carries
// the hidden browser that the links of resource sites 1 and 2 are sent to.

#include <QLabel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>
#include <QWidget>
#include <memory>

#include "app/browser_engine.hpp"
#include "app/downloads.hpp"
#include "app/lifecycle.hpp"
#include "app/silent_page.hpp"
#include "app/widgets.hpp"
#include "sites/flows.hpp"

namespace orvu::app {

// The browser engine and the download prompt, made when first asked for: the
// engine takes a good part of a second to start, and its helper processes
// hold about as much memory again as the rest of the program.
class BrowserAccess : public DownloadPrompt {
  public:
    virtual BrowserEngine& engine() = 0;
    virtual Downloads& downloads() = 0;
    void open(const Bytes& utf16_address) override { downloads().open(utf16_address); }
};

// The embedded browser that the user never sees: setting its address starts a
// navigation, with the fetches' cookies, and a file it runs into goes to the
// download prompt. An address a fetch would refuse is opened nowhere: the
// download prompt shows the download's failure instead. A navigation that
// ends in an HTTP error or a network failure, rather than in a file, is told:
// its error page is seen by no one. The engine behind it is started only
// once it is prepared or given an address.
class HiddenBrowser : public QWebEngineView, public Browser {
    Q_OBJECT
  public:
    HiddenBrowser(QWidget* parent, BrowserAccess& browser);
    void set_address(const Text& address) override;
    void prepare();  // its page made, the engine started with it

  signals:
    // Why the address led nowhere, in Chinese, as the user is to read it.
    void navigation_failed(const QString& reason);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void loading_changed(const QWebEngineLoadingInfo& info);

    BrowserAccess& browser_;
    std::unique_ptr<SilentPage> page_;
};

class DownloadWindow : public QWidget, public Caption {
    Q_OBJECT
    Q_CLASSINFO("orvu readers", "shown children only")  // the browser is hidden
  public:
    // Owned by the main window, in front of it, never modal.
    DownloadWindow(QWidget& owner, MainWindowParts& main, BrowserAccess& browser);

    // The creation handler: caption, then the links, before the window is shown.
    void created();
    void show_centred();

    void set_caption(const Text& caption) override;

  signals:
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void fix_size();
    void tell_navigation_failure(const QString& reason);

    // Controls, in creation order.
    QLabel 透明标签1;
    HiddenBrowser 超文本浏览框1;
    ReportList 超级列表框1;

    MainWindowParts& main_;
    MessageBoxes messages_;
    DownloadWindowParts parts_;
    FrameFit frame_fit_{*this, [this] { fix_size(); }};
};

}  // namespace orvu::app
