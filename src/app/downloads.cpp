#include "app/downloads.hpp"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "app/browser_engine.hpp"
#include "app/busy_windows.hpp"
#include "app/file_moves.hpp"
#include "app/file_names.hpp"
#include "app/lifecycle.hpp"
#include "app/qt_text.hpp"
#include "app/widgets.hpp"
#include "text/codepage.hpp"
#include "web/address.hpp"

namespace orvu::app {

namespace {

constexpr int window_gap = 8;

using Request = QWebEngineDownloadRequest;

bool same_file(const QString& left, const QString& right) {
    return QFileInfo(left).absoluteFilePath() == QFileInfo(right).absoluteFilePath();
}

// Reasons Chromium gives that Qt's enumeration leaves out; they reach us as
// the bare number all the same.
enum UnlistedReason {
    file_same_as_source = 15,
    server_no_range = 31,
    server_content_length_mismatch = 38,
    server_cross_origin_redirect = 39,
    user_shutdown = 41,
    crash = 50,
};

// A network failure after the first bytes is a body cut short, not a server
// that could not be reached.
bool cut_short(int engine_reason, bool bytes_arrived) {
    switch (engine_reason) {
        case server_content_length_mismatch: return true;
        case Request::NetworkFailed:
        case Request::NetworkDisconnected: return bytes_arrived;
        default: return false;
    }
}

// What a web page's first tag needs after its name: the tag ends or goes on.
bool tag_ends(QByteArrayView rest) {
    return rest.isEmpty() || rest.front() == '>' || QChar::isSpace(uchar(rest.front()));
}

QByteArrayView without_leading_space(QByteArrayView bytes) {
    while (!bytes.isEmpty() && QChar::isSpace(uchar(bytes.front())))
        bytes = bytes.sliced(1);
    return bytes;
}

bool is_text_name(const QString& path) {
    return path.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive);
}

// The path itself when nothing is there, not even a dangling link; else the
// next free name in its folder.
QString free_beside(const QString& path) {
    const QDir folder = QFileInfo(path).absoluteDir();
    return folder.filePath(free_file_name(QFileInfo(path).fileName(), [&](const QString& name) {
        return is_on_disk(folder.filePath(name));
    }));
}

QByteArray opening_bytes(const QString& path) {
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW));
    if (file.get() < 0) return {};
    QByteArray bytes(4096, Qt::Uninitialized);
    const ssize_t got = ::read(file.get(), bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.resize(got > 0 ? got : 0);
    return bytes;
}

bool is_file_reason(int engine_reason) {
    return engine_reason >= Request::FileFailed && engine_reason <= Request::FileHashMismatch;
}

}  // namespace

bool looks_like_web_page(QByteArrayView start) {
    if (start.startsWith("\xEF\xBB\xBF")) start = start.sliced(3);
    start = without_leading_space(start);
    const QByteArray head =
        start.first(std::min<qsizetype>(start.size(), 64)).toByteArray().toLower();
    const QByteArrayView tag(head);
    if (tag.startsWith("<html")) return tag_ends(tag.sliced(5));
    if (!tag.startsWith("<!doctype") || !tag_ends(tag.sliced(9))) return false;
    const QByteArrayView type = without_leading_space(tag.sliced(9));
    return type.startsWith("html") && tag_ends(type.sliced(4));
}

QString default_download_folder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!folder.isEmpty() && QDir().mkpath(folder)) return folder;
    return QDir::homePath();
}

QString interrupt_reason_text(int engine_reason) {
    switch (engine_reason) {
        case Request::FileAccessDenied: return window_text(u8"没有写入这个文件夹的权限");
        case Request::FileNoSpace: return window_text(u8"磁盘空间不足");
        case Request::FileNameTooLong: return window_text(u8"文件名太长");
        case Request::FileTooLarge: return window_text(u8"文件太大，无法保存");
        case Request::FileFailed:
        case Request::FileTransientError: return window_text(u8"写入文件时出错");
        case Request::FileVirusInfected:
        case Request::FileBlocked:
        case Request::FileSecurityCheckFailed: return window_text(u8"文件被系统拦截");
        case Request::FileTooShort:
        case Request::FileHashMismatch: return window_text(u8"文件不完整");
        case Request::NetworkFailed: return window_text(u8"网络连接失败");
        case Request::NetworkTimeout: return window_text(u8"网络连接超时");
        case Request::NetworkDisconnected: return window_text(u8"网络连接已断开");
        case Request::NetworkServerDown: return window_text(u8"服务器没有响应");
        case Request::NetworkInvalidRequest: return window_text(u8"下载地址无效");
        case Request::ServerFailed: return window_text(u8"服务器出错");
        case Request::ServerBadContent: return window_text(u8"服务器上没有这个文件");
        case Request::ServerUnauthorized: return window_text(u8"服务器要求登录");
        case Request::ServerCertProblem: return window_text(u8"服务器的证书不可信");
        case Request::ServerForbidden: return window_text(u8"服务器拒绝下载");
        case Request::ServerUnreachable: return window_text(u8"无法连接到服务器");
        case Request::UserCanceled: return window_text(u8"下载被取消");
        case Request::NoReason: return window_text(u8"下载中断");
        case file_same_as_source: return window_text(u8"不能保存到下载来源的文件上");
        case server_no_range: return window_text(u8"服务器不支持续传");
        case server_content_length_mismatch: return window_text(u8"连接中断，文件不完整");
        case server_cross_origin_redirect: return window_text(u8"服务器把下载转到了别的网站");
        case user_shutdown: return window_text(u8"程序退出，下载中止");
        case crash: return window_text(u8"浏览器内核崩溃");
        default: return window_text(u8"未知错误（代码 ") + QString::number(engine_reason) + u'）';
    }
}

QString interruption_text(int engine_reason, bool bytes_arrived) {
    return cut_short(engine_reason, bytes_arrived)
               ? interrupt_reason_text(server_content_length_mismatch)
               : interrupt_reason_text(engine_reason);
}

QString SaveDialog::choose(const QString& proposed_path) {
    // Qt's dialog asks, in Chinese, before an existing file is replaced. Its
    // own size may exceed a small or highly scaled screen, hiding its buttons.
    QFileDialog dialog(nullptr, window_text(u8"保存小说"), proposed_path);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A link picked is the name to save under: it is asked about and replaced
    // itself, never followed to where it leads.
    dialog.setOption(QFileDialog::DontResolveSymlinks);
    fit_on_screen(dialog);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return {};
        const QString path = dialog.selectedFiles().value(0);
        if (!is_dangling_link(path) || replace_link_asked(path)) return path;
    }
}

// Qt's dialog asks about a file there, not about a link that leads nowhere.
bool SaveDialog::is_dangling_link(const QString& path) {
    return is_on_disk(path) && !QFileInfo::exists(path);
}

bool SaveDialog::replace_link_asked(const QString& path) {
    QMessageBox box(
        QMessageBox::Warning, window_text(u8"保存小说"),
        window_text(u8"“%1”已存在（是一个链接）。\n要替换它吗？").arg(QFileInfo(path).fileName()),
        QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// ---- Transfer --------------------------------------------------------------

Transfer::Transfer(Request& request, const QString& partial_folder, const QString& proposed_name)
    : proposed_name_(proposed_name),
      window_(std::make_unique<DownloadProgressWindow>(proposed_name)) {
    connect(window_.get(), &DownloadProgressWindow::cancel_requested, this, &Transfer::cancel);
    connect(window_.get(), &DownloadProgressWindow::retry_requested, this,
            &Transfer::retry_requested);
    start_in(request, partial_folder);
}

Transfer::~Transfer() {
    if (!finished_) stop_engine();
}

// The bytes go under a partial file's name of their own, made before the
// engine writes, so that it is no one else's file and no link.
void Transfer::start_in(Request& request, const QString& partial_folder) {
    id_ = request.id();
    url_ = request.url();
    const PartialFile partial = make_partial_file(partial_folder);
    if (partial.error != 0) {
        request.cancel();
        fail(reason_in(partial_folder, partial.error));
        return;
    }
    partial_path_ = partial.path;
    follow(request);
}

// The engine writes its own file, "<partial>.download", and renames it to the
// partial file's name once it has every byte.
void Transfer::follow(Request& request) {
    request_ = &request;
    id_ = request.id();
    url_ = request.url();
    request.setDownloadDirectory(QFileInfo(partial_path_).absolutePath());
    request.setDownloadFileName(QFileInfo(partial_path_).fileName());
    connect(&request, &Request::receivedBytesChanged, this, &Transfer::on_progress);
    connect(&request, &Request::totalBytesChanged, this, &Transfer::on_progress);
    connect(&request, &Request::isFinishedChanged, this, &Transfer::on_state);
    connect(&request, &Request::stateChanged, this, &Transfer::on_state);
    if (request.state() == Request::DownloadRequested) request.accept();
}

// The engine resumes a broken transfer by itself, fetching the address again:
// the window says so while it happens.
void Transfer::adopt(Request& resumed) {
    if (request_) disconnect(request_, nullptr, this, nullptr);
    if (finished_) {
        resumed.cancel();
        return;
    }
    window_->show_resuming(++resumptions_);
    rate_.restart();
    follow(resumed);
}

void Transfer::await_retry() {
    awaiting_retry_ = true;
    window_->show_connecting();
}

void Transfer::retry_with(Request& request, const QString& partial_folder, bool keep_answer) {
    if (request_) disconnect(request_, nullptr, this, nullptr);
    awaiting_retry_ = false;
    finished_ = completed_ = first_bytes_told_ = false;
    announced_total_ = -1;
    resumptions_ = 0;
    if (!keep_answer) final_path_.clear();
    rate_.restart();
    start_in(request, partial_folder);
}

QString Transfer::retry_folder(const QString& fallback) const {
    const QString chosen = QFileInfo(final_path_).absolutePath();
    return asked() && QFileInfo(chosen).isDir() ? chosen : fallback;
}

void Transfer::save_to(const QString& path, bool replace_existing) {
    final_path_ = path;
    replace_existing_ = replace_existing;
    if (finished_) return;  // it failed while the user was choosing
    window_->set_file_name(QFileInfo(path).fileName());
    if (completed_) complete();
}

bool Transfer::question_due() const {
    return !asked() && !finished_ && first_bytes_told_;
}

// Where the engine writes: the partial path, unless it chose another name.
QString Transfer::written_path() const {
    return request_ ? QDir(request_->downloadDirectory()).filePath(request_->downloadFileName())
                    : partial_path_;
}

// Only names of partial files are removed: never a file of the user's.
void Transfer::remove_partial_file() {
    for (const QString& path : {partial_path_, written_path()}) {
        if (path.isEmpty() || !is_partial_name(QFileInfo(path).fileName())) continue;
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".download"));
    }
}

// The engine's word for a file it could not write, or an errno of ours, and
// the folder the bytes went to gone: said as that.
QString Transfer::reason_in(const QString& folder, int error) {
    if (!QFileInfo(folder).isDir()) return file_error_text(ENOENT);
    return file_error_text(error);
}

// Whether the size was announced shows in the engine's first word on it: the
// server's length, or 0 for a body that simply runs until the connection ends.
void Transfer::on_progress() {
    if (!request_ || finished_) return;
    const qint64 received = request_->receivedBytes();
    if (announced_total_ < 0 && request_->totalBytes() >= 0 && !request_->isFinished()) {
        announced_total_ = request_->totalBytes();
    }
    rate_.add(received);
    window_->show_running(received, size_announced() ? announced_total_ : -1,
                          rate_.bytes_per_second());
    if (received > 0 && !first_bytes_told_ && !asked()) {
        first_bytes_told_ = true;
        emit first_bytes();
    }
}

// An interrupted download ends here: the engine would keep it waiting to be
// resumed, with no one to ask. What the engine writes after the end goes too.
void Transfer::on_state() {
    if (!request_) return;
    if (finished_) {
        if (!saved()) remove_partial_file();
        return;
    }
    switch (request_->state()) {
        case Request::DownloadCompleted:
            if (completed_) return;
            completed_ = true;
            if (asked()) {
                complete();
            } else if (!first_bytes_told_) {
                first_bytes_told_ = true;  // an empty file: the question is due now
                emit first_bytes();
            }
            return;
        case Request::DownloadInterrupted: {
            // Ended first: what the engine reports of the cancel below is ours already.
            const QPointer<Request> interrupted = request_;
            const int engine_reason = interrupted->interruptReason();
            const QString written_in = QFileInfo(written_path()).absolutePath();
            // A full disk where the bytes began, another folder chosen: they go there.
            if (engine_reason == Request::FileNoSpace && asked() && !moved_to_chosen_ &&
                !same_file(written_in, QFileInfo(final_path_).absolutePath())) {
                moved_to_chosen_ = true;
                finished_ = true;
                interrupted->cancel();
                remove_partial_file();
                emit retry_requested();
                return;
            }
            // A resumed request starts its count again: the first bytes told count too.
            QString reason =
                is_file_reason(engine_reason) && !QFileInfo(written_in).isDir()
                    ? file_error_text(ENOENT)
                    : interruption_text(engine_reason,
                                        first_bytes_told_ || interrupted->receivedBytes() > 0);
            if (resumptions_ > 0) {
                reason += window_text(u8"（已续传 %1 次）").arg(resumptions_);
            }
            fail(reason);
            if (interrupted) interrupted->cancel();
            return;
        }
        case Request::DownloadCancelled: fail(interrupt_reason_text(Request::UserCanceled)); return;
        default: return;
    }
}

// The file takes its final name only now, in one rename. A file that was there
// when the user chose is replaced, as the user confirmed; one that turned up
// since is kept, and this one takes the next free name beside it.
void Transfer::complete() {
    const qint64 received = request_ ? request_->receivedBytes() : 0;
    if (size_announced() && received != announced_total_) {
        fail(window_text(u8"文件不完整，只收到 ") + readable_size(received) +
             QStringLiteral(" / ") + readable_size(announced_total_));
        return;
    }
    if (is_text_name(final_path_) && looks_like_web_page(opening_bytes(written_path()))) {
        fail(window_text(u8"服务器返回的是网页，不是小说文本"));
        return;
    }
    QString target = final_path_;
    int error = 0;
    // A file that turns up between the look and the move is kept all the same.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!replace_existing_) target = free_beside(target);
        error = move_into_place(written_path(), target, replace_existing_);
        if (error != EEXIST || replace_existing_) break;
    }
    if (error != 0) {
        fail(window_text(u8"无法保存为 ") + target + window_text(u8"：") +
             reason_in(QFileInfo(target).absolutePath(), error));
        return;
    }
    remove_partial_file();  // the one made for the engine, had it written elsewhere
    window_->show_saved(target, size_announced());
    end();
}

// A failure is always seen: a window the user closed comes back to say it.
void Transfer::fail(const QString& reason) {
    remove_partial_file();
    window_->show_failed(reason);
    window_->showNormal();
    end();
}

void Transfer::end() {
    finished_ = true;
    emit ended();
}

void Transfer::stop_engine() {
    if (request_ && !request_->isFinished()) request_->cancel();
    remove_partial_file();
}

void Transfer::cancel() {
    if (awaiting_retry_) {
        awaiting_retry_ = false;
        window_->show_cancelled();
        return;
    }
    if (finished_) return;
    finished_ = true;  // before the engine reports the cancel, which is ours
    stop_engine();
    window_->show_cancelled();
    emit ended();
}

// ---- Downloads -------------------------------------------------------------

Downloads::Downloads(BrowserEngine& engine, SaveLocation& save_location, QString folder)
    : cookies_(engine.cookies()),
      save_location_(save_location),
      folder_(std::move(folder)),
      page_(engine.profile()) {
    connect(&engine.profile(), &QWebEngineProfile::downloadRequested, this, &Downloads::take);
}

Downloads::~Downloads() {
    cancel_all();
}

void Downloads::open(const Bytes& utf16_address) {
    open_address(utf16_to_qstring(utf16_address));
}

void Downloads::open_address(const QString& address) {
    if (address.isEmpty()) return;
    const std::optional<QUrl> url = admitted(to_text(address), QUrl(address));
    if (!url) return;
    cookies_.give_engine_then(*this, [this, url = *url] { page_.download(url); });
}

std::optional<QUrl> Downloads::admitted(const Text& address, const QUrl& url) {
    const std::optional<ConnectionTarget> target = connection_target(address);
    const bool secure = url.scheme() == QStringLiteral("https");
    if (target && url.isValid() && (secure || url.scheme() == QStringLiteral("http")) &&
        url.host() == QString::fromStdString(target->host) &&
        url.port(secure ? 443 : 80) == target->port) {
        return url;
    }
    auto window = std::make_unique<DownloadProgressWindow>(safe_file_name(url.fileName()));
    window->show_failed(interrupt_reason_text(Request::NetworkInvalidRequest), false);
    place(*window);
    window->show();
    refused_.push_back(std::move(window));
    return std::nullopt;
}

void Downloads::cancel_all() {
    for (const std::unique_ptr<Transfer>& transfer : transfers_)
        transfer->cancel();
}

QString Downloads::folder() {
    if (folder_.isEmpty()) folder_ = default_download_folder();
    return folder_;
}

Transfer* Downloads::transfer_for(const Request& request) {
    for (const std::unique_ptr<Transfer>& transfer : transfers_) {
        if (transfer->id() == request.id()) return transfer.get();
    }
    return nullptr;
}

void Downloads::take(Request* request) {
    if (!request) return;
    if (Transfer* resumed = transfer_for(*request)) {
        resumed->adopt(*request);
        return;
    }
    if (request->state() != Request::DownloadRequested) return;
    for (const std::unique_ptr<Transfer>& transfer : transfers_) {
        if (transfer->awaiting_retry() && transfer->url() == request->url()) {
            // Checked as for a first download: a file there now is asked about.
            const QString final_path = transfer->final_path();
            const bool path_free = !claimed(final_path, transfer.get()) && !is_on_disk(final_path);
            transfer->retry_with(*request, transfer->retry_folder(folder()), path_free);
            return;
        }
    }
    start(*request);
}

// The engine's suggested name, not its download name: that one is numbered
// already against its own folder, and ours would be counted on top.
void Downloads::start(Request& request) {
    auto transfer = std::make_unique<Transfer>(
        request, folder(), proposed_file_name(request.url(), request.suggestedFileName()));
    Transfer* started = transfer.get();
    connect(started, &Transfer::first_bytes, this, [this, started] { ask_soon(started); });
    connect(started, &Transfer::retry_requested, this, [this, started] { retry(started); });
    place(started->window());
    started->window().show();
    transfers_.push_back(std::move(transfer));
    emit transfer_started(started);
}

void Downloads::retry(Transfer* transfer) {
    if (!transfer->finished() || transfer->awaiting_retry()) return;
    transfer->await_retry();
    cookies_.give_engine_then(*this, [this, url = transfer->url()] { page_.download(url); });
}

// The question is put outside the engine's signal, one dialog at a time.
void Downloads::ask_soon(Transfer* transfer) {
    waiting_for_answer_.emplace_back(transfer);
    QTimer::singleShot(0, this, &Downloads::ask_waiting);
}

void Downloads::ask_waiting() {
    // A dialog inside the wait for a page would hold the fetch until answered.
    if (BusyWindows* busy = busy_windows(); busy && busy->fetching()) {
        connect(busy, &BusyWindows::fetch_finished, this, &Downloads::ask_waiting,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection |
                                   Qt::UniqueConnection));
        return;
    }
    if (asking_) return;
    asking_ = true;
    while (!waiting_for_answer_.empty()) {
        const QPointer<Transfer> transfer = waiting_for_answer_.front();
        waiting_for_answer_.erase(waiting_for_answer_.begin());
        if (transfer && transfer->question_due()) ask(*transfer);
    }
    asking_ = false;
}

bool Downloads::claimed(const QString& path, const Transfer* besides) const {
    return std::any_of(transfers_.begin(), transfers_.end(), [&](const auto& transfer) {
        return transfer.get() != besides && transfer->asked() &&
               (!transfer->finished() || transfer->awaiting_retry()) &&
               same_file(transfer->final_path(), path);
    });
}

// A name in the folder that is on no file and that no running download will take.
QString Downloads::free_path(const QDir& in, const QString& name) const {
    return in.filePath(free_file_name(name, [&](const QString& taken) {
        return is_on_disk(in.filePath(taken)) || claimed(in.filePath(taken));
    }));
}

void Downloads::ask(Transfer& transfer) {
    QString proposed = free_path(QDir(folder()), transfer.proposed_name());
    const QPointer<Transfer> alive(&transfer);
    for (;;) {
        transfer.window().show_awaiting_place(true);
        const QString path = save_location_.choose(proposed);
        if (!alive) return;
        transfer.window().show_awaiting_place(false);
        if (path.isEmpty()) {
            transfer.cancel();
            forget(transfer);
            return;
        }
        const bool partial_name = is_partial_name(QFileInfo(path).fileName());
        if (!partial_name && !claimed(path, &transfer)) {
            folder_ = QFileInfo(path).absolutePath();
            transfer.save_to(path, is_on_disk(path));
            return;
        }
        MessageBoxes().show(partial_name
                                ? gbk_literal(u8"这个文件名留给下载中的临时文件，请换一个文件名。")
                                : gbk_literal(u8"另一个下载正要保存为这个文件，请换一个文件名。"),
                            MessageIcon::stop);
        proposed = free_path(QFileInfo(path).absoluteDir(),
                             partial_name ? transfer.proposed_name() : QFileInfo(path).fileName());
    }
}

void Downloads::forget(Transfer& transfer) {
    const auto found = std::find_if(transfers_.begin(), transfers_.end(),
                                    [&](const auto& held) { return held.get() == &transfer; });
    if (found == transfers_.end()) return;
    found->release()->deleteLater();  // it may be inside one of its own signals
    transfers_.erase(found);
}

// Beside the main window, one below the other; when a column is full the next
// one starts beside it, and when the screen is full they start over from the
// top, a little down and to the right: every window stays on its screen.
void Downloads::place(QWidget& window) {
    fit_on_screen(window);
    const QScreen* screen = anchor_ ? anchor_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QRect beside = anchor_ ? anchor_->frameGeometry() : QRect(room.center(), QSize());
    // Before it is first shown a window has no frame yet: room for the caption bar.
    const QSize size = window.frameGeometry().size() + QSize(0, 3 * window_gap);
    const auto shown = std::count_if(transfers_.begin(), transfers_.end(),
                                     [](const auto& held) { return held->window().isVisible(); }) +
                       std::count_if(refused_.begin(), refused_.end(),
                                     [](const auto& held) { return held->isVisible(); });
    QPoint start(beside.right() + window_gap, beside.top());
    if (start.x() + size.width() > room.right()) start.setX(room.left());
    start.setY(
        std::clamp(start.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
    const int step_down = size.height() + window_gap;
    const int step_across = size.width() + window_gap;
    const int rows = std::max(1, (room.bottom() - start.y() - size.height()) / step_down + 1);
    const int columns = std::max(1, (room.right() - start.x() - size.width()) / step_across + 1);
    // What is left over beside and below the full columns: room for the cascade.
    const int spare_x = room.right() - start.x() - ((columns - 1) * step_across + size.width());
    const int spare_y = room.bottom() - start.y() - ((rows - 1) * step_down + size.height());
    const int slot = static_cast<int>(shown);
    const int cascade = slot / (rows * columns) * 3 * window_gap;
    QPoint at(
        start.x() + (slot / rows % columns) * step_across + cascade % (std::max(0, spare_x) + 1),
        start.y() + (slot % rows) * step_down + cascade % (std::max(0, spare_y) + 1));
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - size.width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
    window.move(at);
}

}  // namespace orvu::app
