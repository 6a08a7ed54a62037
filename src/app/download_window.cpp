#include "app/download_window.hpp"

#include <QCloseEvent>
#include <QTimer>

#include "app/accessibility.hpp"
#include "app/lifecycle.hpp"
#include "app/qt_text.hpp"

namespace orvu::app {

namespace {

constexpr QSize outer_size{140, 146};
constexpr QSize least_client_size{136, 120};  // the list and the hint below it
// The links' place, and the hint's below them, in a window of full size.
constexpr QRect links_area{0, 0, 136, 96};
constexpr QPoint hint_at{0, 96};

// Long enough for the window to be drawn before the engine's start holds the thread.
constexpr int engine_start_delay_ms = 100;

// The engine's network error codes (Chromium's net errors) that are told apart.
enum NetError {
    aborted = -3,  // stopped: another navigation, or a download took over
    timed_out = -7,
    connection_closed = -100,
    connection_reset = -101,
    internet_disconnected = -106,
    name_not_resolved = -105,
    connection_timed_out = -118,
    name_resolution_failed = -137,
    empty_response = -324,
};

QString http_status_reason(int status) {
    const QString code = window_text(u8"（HTTP %1）").arg(status);
    if (status == 404 || status == 410) return window_text(u8"服务器上没有这个文件") + code;
    if (status == 401 || status == 403) return window_text(u8"服务器拒绝访问") + code;
    if (status >= 500) return window_text(u8"服务器出错") + code;
    return window_text(u8"服务器拒绝了请求") + code;
}

QString network_reason(int error) {
    switch (error) {
        case name_not_resolved:
        case name_resolution_failed: return window_text(u8"找不到服务器");
        case timed_out:
        case connection_timed_out: return window_text(u8"连接服务器超时");
        case connection_closed:
        case connection_reset:
        case empty_response: return window_text(u8"服务器断开了连接");
        case internet_disconnected: return window_text(u8"没有连上网络");
        default: return window_text(u8"无法连接到服务器");
    }
}

QString failure_reason(const QWebEngineLoadingInfo& info) {
    switch (info.errorDomain()) {
        case QWebEngineLoadingInfo::HttpStatusCodeDomain:
            return http_status_reason(info.errorCode());
        case QWebEngineLoadingInfo::ConnectionErrorDomain:
        case QWebEngineLoadingInfo::DnsErrorDomain: return network_reason(info.errorCode());
        case QWebEngineLoadingInfo::CertificateErrorDomain:
            return window_text(u8"服务器的证书不可信");
        case QWebEngineLoadingInfo::HttpErrorDomain: return window_text(u8"服务器的回应有误");
        default: return window_text(u8"出错了（错误 %1）").arg(info.errorCode());
    }
}

// "下载链接打不开：..." for a navigation the engine gave up on; empty for any
// other. A navigation that turned into a download, or gave way to the next
// one, was only aborted, which some engine versions report as a failure.
QString navigation_failure_text(const QWebEngineLoadingInfo& info) {
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return {};
    const bool http_status = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    if (info.errorCode() == aborted && !http_status) return {};
    return window_text(u8"下载链接打不开：") + failure_reason(info);
}

}  // namespace

HiddenBrowser::HiddenBrowser(QWidget* parent, BrowserAccess& browser)
    : QWebEngineView(parent), browser_(browser) {
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::NoFocus);
}

void HiddenBrowser::prepare() {
    if (page_) return;
    page_ = std::make_unique<SilentPage>(browser_.engine().profile());
    setPage(page_.get());
    connect(page_.get(), &QWebEnginePage::loadingChanged, this, &HiddenBrowser::loading_changed);
}

void HiddenBrowser::loading_changed(const QWebEngineLoadingInfo& info) {
    const QString reason = navigation_failure_text(info);
    if (!reason.isEmpty()) emit navigation_failed(reason);
}

void HiddenBrowser::set_address(const Text& address) {
    // An address without a scheme is taken as http://, as the sites' links are meant.
    prepare();
    const std::optional<QUrl> url =
        browser_.downloads().admitted(address, QUrl::fromUserInput(to_qstring(address)));
    if (!url) return;
    browser_.engine().cookies().give_engine_then(*this, [this, url = *url] { setUrl(url); });
}

// Whatever shows its window, the browser stays hidden.
void HiddenBrowser::showEvent(QShowEvent* event) {
    QWebEngineView::showEvent(event);
    QTimer::singleShot(0, this, &QWidget::hide);
}

DownloadWindow::DownloadWindow(QWidget& owner, MainWindowParts& main, BrowserAccess& browser)
    : QWidget(&owner, fixed_frame(Qt::Dialog)),
      透明标签1(this),
      超文本浏览框1(this, browser),
      超级列表框1(this, {{u8"序", 35}, {u8"下载方式", 100}, {u8"地址", 0}}),
      main_(main),
      parts_{*this, 超级列表框1, 超文本浏览框1, browser, messages_} {
    setObjectName(QStringLiteral("DownloadWindow"));
    setWindowModality(Qt::NonModal);

    place(透明标签1, u8"透明标签1", hint_at.x(), hint_at.y(), 144, 24);
    make_label(透明标签1, u8"一直不下载，换下载地址", QColor(255, 0, 0),
               Qt::AlignLeft | Qt::AlignVCenter);

    place(超文本浏览框1, u8"超文本浏览框1", 368, 224, 240, 160);
    超文本浏览框1.hide();
    // Queued: the box waits for the user, the engine's signal does not.
    connect(&超文本浏览框1, &HiddenBrowser::navigation_failed, this,
            &DownloadWindow::tell_navigation_failure, Qt::QueuedConnection);

    place(超级列表框1, u8"超级列表框1", links_area.x(), links_area.y(), links_area.width(),
          links_area.height());
    connect(&超级列表框1, &ReportList::double_clicked, this,
            [this] { start_download(main_, parts_); });

    // For screen readers; the hidden browser is left out.
    name_for_readers(透明标签1, u8"一直不下载，换下载地址");
    name_for_readers(超级列表框1, u8"下载链接", u8"双击一个链接下载全文");

    frame_fit_.fit();
}

// On a screen too small for the full size, the links give up the height the
// window lacks; the hint stays below them.
void DownloadWindow::fix_size() {
    const int lacking = fix_outer_size(*this, outer_size, least_client_size).height();
    超级列表框1.setGeometry(links_area.adjusted(0, 0, 0, -lacking));
    透明标签1.move(hint_at - QPoint(0, lacking));
}

void DownloadWindow::created() {
    list_download_links(main_, parts_);
}

void DownloadWindow::show_centred() {
    show();
    frame_fit_.fit();
    centre_on_screen(*this);
    raise();
    activateWindow();
    超级列表框1.setFocus(Qt::ActiveWindowFocusReason);
    // The window comes without waiting for the engine, which starts once it
    // is drawn, while the user reads the links.
    QTimer::singleShot(engine_start_delay_ms, &超文本浏览框1, &HiddenBrowser::prepare);
}

void DownloadWindow::tell_navigation_failure(const QString& reason) {
    messages_.show(to_text(reason), MessageIcon::stop);
}

void DownloadWindow::set_caption(const Text& caption) {
    setWindowTitle(to_qstring(caption));
}

void DownloadWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) emit closed();
}

}  // namespace orvu::app
