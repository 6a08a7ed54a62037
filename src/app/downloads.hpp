#pragma once

// The program's download prompt. Every file the browser engine is to save,
// whether the download prompt was opened on its address or the hidden browser
// ran into it, is handled here, and any number may run at once.
//
// A download starts at once into a partial file of its own (a hidden name with
// a random part, made exclusively, see partial_file_name) in the folder last
// chosen, with its window on the screen; the user is asked where to save it
// once its first byte has arrived, so that a failure known before (a missing
// file, a refused connection) is shown without asking. The file takes its
// final name in one rename only when it is complete and on the disk; two
// downloads never take one name, a file on disk (a link too) is replaced only
// when the user chose to replace it, and a failure leaves it as it was.

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

#include "app/download_progress.hpp"
#include "app/silent_page.hpp"
#include "sites/controls.hpp"

class QDir;
class QWebEngineDownloadRequest;
class QWidget;

namespace orvu::app {

class BrowserEngine;
class SharedCookies;

// Where a download goes: given the proposed path (a free name in the folder
// last chosen), the path the user picked, or empty when the user declines. An
// existing file that is picked is to be replaced: the dialog asked already.
class SaveLocation {
  public:
    virtual ~SaveLocation() = default;
    virtual QString choose(const QString& proposed_path) = 0;
};

// Asks with the platform's save dialog.
class SaveDialog : public SaveLocation {
  public:
    QString choose(const QString& proposed_path) override;

  private:
    static bool is_dangling_link(const QString& path);
    static bool replace_link_asked(const QString& path);
};

// The user's download folder (XDG), made when it is missing; the home folder
// when it cannot be made.
QString default_download_folder();

// A short Chinese text for why the engine gave up on a download, for every
// reason Chromium gives, those Qt does not list too.
QString interrupt_reason_text(int engine_reason);
// The same, where a network failure once bytes had arrived is told as a
// transfer cut short.
QString interruption_text(int engine_reason, bool bytes_arrived);

// Whether the first bytes of a file are those of a web page: "<!DOCTYPE html"
// or "<html", in any case, after an optional UTF-8 BOM and white space. A
// site that wants a log-in or a check answers a book's address with one.
bool looks_like_web_page(QByteArrayView start);

// One file on its way to disk, and the window that shows it.
class Transfer : public QObject {
    Q_OBJECT
  public:
    Transfer(QWebEngineDownloadRequest& request, const QString& partial_folder,
             const QString& proposed_name);
    ~Transfer() override;  // a transfer that has not ended is cancelled

    quint32 id() const { return id_; }  // of the engine's request followed now
    QUrl url() const { return url_; }
    QString proposed_name() const { return proposed_name_; }

    // The engine hands a download over again when it resumes it.
    void adopt(QWebEngineDownloadRequest& request);
    // "重试": the address is fetched anew, and its request arrives later.
    // keep_answer false: the final path was taken meanwhile, so ask again.
    void await_retry();
    bool awaiting_retry() const { return awaiting_retry_; }
    void retry_with(QWebEngineDownloadRequest& request, const QString& partial_folder,
                    bool keep_answer);
    // Where a retry writes: the folder chosen, while it is there.
    QString retry_folder(const QString& fallback) const;

    // The user's answer: the final path, and whether a file there may be replaced.
    void save_to(const QString& path, bool replace_existing);
    QString final_path() const { return final_path_; }
    bool asked() const { return !final_path_.isEmpty(); }
    bool question_due() const;  // bytes have arrived and no one was asked yet

    bool finished() const { return finished_; }
    bool saved() const { return window_->stage() == DownloadProgressWindow::Stage::saved; }
    DownloadProgressWindow& window() const { return *window_; }
    void cancel();

  signals:
    void first_bytes();      // time to ask where to save it
    void ended();            // saved, failed or cancelled
    void retry_requested();  // the user wants the address fetched again

  private:
    void start_in(QWebEngineDownloadRequest& request, const QString& partial_folder);
    void follow(QWebEngineDownloadRequest& request);
    static QString reason_in(const QString& folder, int error);
    void on_progress();
    void on_state();
    void complete();
    void fail(const QString& reason);
    void end();
    void stop_engine();
    bool size_announced() const { return announced_total_ > 0; }
    QString written_path() const;
    void remove_partial_file();

    QPointer<QWebEngineDownloadRequest> request_;  // the profile owns it
    quint32 id_ = 0;
    QUrl url_;
    QString proposed_name_;
    QString partial_path_;
    QString final_path_;
    bool replace_existing_ = false;
    bool completed_ = false;  // the engine has all the bytes
    bool finished_ = false;   // saved, failed or cancelled
    bool awaiting_retry_ = false;
    bool first_bytes_told_ = false;
    bool moved_to_chosen_ = false;  // started again in the folder chosen, once its disk was full
    int resumptions_ = 0;           // by the engine itself, since the last start
    qint64 announced_total_ = -1;   // -1 until the engine says; 0 when not announced
    TransferRate rate_;
    std::unique_ptr<DownloadProgressWindow> window_;
};

class Downloads : public QObject, public DownloadPrompt {
    Q_OBJECT
  public:
    // Partial files and the first proposal go to folder (empty: the user's
    // download folder, made when first needed).
    Downloads(BrowserEngine& engine, SaveLocation& save_location, QString folder = {});
    ~Downloads() override;  // ends every unfinished download, leaving no partial file

    // The download prompt on an address (UTF-16, ending in a zero unit). The
    // engine fetches it with the fetches' cookies.
    void open(const Bytes& utf16_address) override;
    void open_address(const QString& address);

    // The address a download is started on, checked as a fetch's (see
    // connection_target): url, the engine's reading of it, when it leads where
    // a fetch of the address would connect, over http or https. Else nothing,
    // and a download window shows the failure ("下载地址无效") at once.
    std::optional<QUrl> admitted(const Text& address, const QUrl& url);

    // Progress windows are placed beside this window, on its screen.
    void place_beside(QWidget* window) { anchor_ = window; }

    void cancel_all();
    const std::vector<std::unique_ptr<Transfer>>& transfers() const { return transfers_; }

  signals:
    void transfer_started(Transfer* transfer);

  private:
    void take(QWebEngineDownloadRequest* request);
    Transfer* transfer_for(const QWebEngineDownloadRequest& request);
    void start(QWebEngineDownloadRequest& request);
    void retry(Transfer* transfer);
    void ask_soon(Transfer* transfer);
    void ask_waiting();
    void ask(Transfer& transfer);
    bool claimed(const QString& path, const Transfer* besides = nullptr) const;
    QString free_path(const QDir& in, const QString& name) const;
    QString folder();
    void place(QWidget& window);
    void forget(Transfer& transfer);

    SharedCookies& cookies_;
    SaveLocation& save_location_;
    QString folder_;   // the folder last chosen, in this run
    SilentPage page_;  // fetches the files the prompt is opened on
    QPointer<QWidget> anchor_;
    std::vector<std::unique_ptr<Transfer>> transfers_;
    std::vector<std::unique_ptr<DownloadProgressWindow>> refused_;  // addresses not admitted
    std::vector<QPointer<Transfer>> waiting_for_answer_;
    bool asking_ = false;
};

}  // namespace orvu::app
