/*
 * Formats byte counts and durations, measures download speed over a sliding window of samples, and
 * drives one download's progress window through its stages. show_connecting resets the window to
 * the running stage. show_running and show_resuming update it only while it is running.
 * show_saved, show_failed and show_cancelled move it to a final stage. Every stage change goes
 * through enter, which sets the status text and shows only that stage's buttons. set_caption
 * builds the window title from the stage, the file name and whether a save dialog is awaited.
 */
#include "app/download_progress.hpp"

#include <QCloseEvent>
#include <QFileInfo>
#include <algorithm>

#include "app/accessibility.hpp"
#include "app/utf8_copy.hpp"
#include "app/widgets.hpp"

namespace orvu::app {

namespace {

// Samples older than this are dropped, but the two newest are always kept.
constexpr qint64 rate_window_ms = 3000;

}  // namespace

// Units step by 1024: 1023 gives "1023 B", 1536 gives "1.5 KB", and gigabytes get two decimals.
QString readable_size(qint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    const double kib = static_cast<double>(bytes) / 1024.0;
    if (kib < 1024.0) return QStringLiteral("%1 KB").arg(kib, 0, 'f', 1);
    const double mib = kib / 1024.0;
    if (mib < 1024.0) return QStringLiteral("%1 MB").arg(mib, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(mib / 1024.0, 0, 'f', 2);
}

// Past an hour the seconds are dropped: 125 gives "2 分 5 秒", and 3725 gives "1 小时 2 分" (3725 %
// 3600 = 125, and 125 / 60 = 2).
QString readable_duration(qint64 seconds) {
    if (seconds < 60) return window_text(u8"%1 秒").arg(seconds);
    if (seconds < 3600) return window_text(u8"%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    return window_text(u8"%1 小时 %2 分").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

TransferRate::TransferRate() {
    clock_.start();
}

void TransferRate::add(qint64 received) {
    const qint64 now = clock_.elapsed();
    samples_.push_back({now, received});
    // Pops only while more than two samples remain. After a long stall the rate spans the last two
    // samples: with samples (0 ms, 0), (1000 ms, 1000) and (4500 ms, 4000), only the first is
    // dropped, giving 3000 * 1000 / 3500 ≈ 857 B/s.
    while (samples_.size() > 2 && now - samples_.front().at_ms > rate_window_ms)
        samples_.pop_front();
}

double TransferRate::bytes_per_second() const {
    // Zero means "no speed known", and show_running then leaves the speed and time out.
    if (samples_.size() < 2) return 0;
    const qint64 ms = samples_.back().at_ms - samples_.front().at_ms;
    if (ms <= 0) return 0;
    return static_cast<double>(samples_.back().received - samples_.front().received) * 1000.0 /
           static_cast<double>(ms);
}

// Clearing the samples keeps counts from before a restart from being mixed with a count that
// starts again.
void TransferRate::restart() {
    samples_.clear();
    clock_.restart();
}

DownloadProgressWindow::DownloadProgressWindow(const QString& file_name)
    : QWidget(nullptr, fixed_frame(Qt::Window)),
      name_(this),
      bar_(this),
      status_(this),
      button_row_(this),
      open_(&button_row_),
      open_folder_(&button_row_),
      retry_(&button_row_),
      cancel_(&button_row_),
      close_(&button_row_),
      convert_(&button_row_),
      open_utf8_(&button_row_),
      buttons_(&button_row_),
      layout_(this) {
    setObjectName(QStringLiteral("下载进度"));
    name_.setObjectName(QStringLiteral("文件名"));
    name_.setTextFormat(Qt::PlainText);
    bar_.setObjectName(QStringLiteral("进度条"));
    status_.setObjectName(QStringLiteral("状态"));
    status_.setTextFormat(Qt::PlainText);
    status_.setWordWrap(true);
    status_.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The stretch goes in first, so the buttons sit at the right in this order. Each button's
    // object name is its shown text.
    const std::pair<QPushButton*, std::u8string_view> buttons[] = {
        {&open_, u8"打开"},
        {&open_folder_, u8"打开所在文件夹"},
        {&convert_, u8"转换为 UTF-8"},
        {&open_utf8_, u8"打开 UTF-8 文件"},
        {&retry_, u8"重试"},
        {&cancel_, u8"取消"},
        {&close_, u8"关闭"}};
    buttons_.addStretch();
    for (const auto& [button, text] : buttons) {
        button->setText(window_text(text));
        button->setObjectName(button->text());
        button->setAutoDefault(false);
        buttons_.addWidget(button);
    }
    // saved_path_ is empty until show_saved, and this button is visible only in the saved stage.
    connect(&open_, &QPushButton::clicked, this, [this] { opener_.open_file(saved_path_); });
    connect(&open_folder_, &QPushButton::clicked, this,
            [this] { opener_.show_in_folder(saved_path_); });
    connect(&convert_, &QPushButton::clicked, this, &DownloadProgressWindow::convert_to_utf8);
    connect(&open_utf8_, &QPushButton::clicked, this, [this] { opener_.open_file(utf8_path_); });
    connect(&retry_, &QPushButton::clicked, this, &DownloadProgressWindow::retry_requested);
    connect(&cancel_, &QPushButton::clicked, this, &DownloadProgressWindow::cancel_requested);
    connect(&close_, &QPushButton::clicked, this, &QWidget::close);

    layout_.addWidget(&name_);
    layout_.addWidget(&bar_);
    layout_.addWidget(&status_);
    buttons_.setContentsMargins(0, 0, 0, 0);
    layout_.addWidget(&button_row_);
    // For screen readers: the labels are read by their texts, the file's name
    // and the state; the buttons of another stage are left out.
    name_for_readers(bar_, u8"下载进度");
    name_for_readers(button_row_, u8"操作");
    name_.setAccessibleDescription(window_text(u8"文件名"));
    status_.setAccessibleDescription(window_text(u8"状态"));
    setFixedWidth(420);
    set_file_name(file_name);
    // Starts in the running stage with a busy bar and "正在连接…".
    show_connecting();
}

void DownloadProgressWindow::set_file_name(const QString& file_name) {
    file_name_ = file_name;
    name_.setText(file_name);
    set_caption({});
}

// "35% - 帝霸.txt" while the size is known, "帝霸.txt - 已保存" at the end. A
// percent while the save dialog is open would read as a file already saved.
void DownloadProgressWindow::set_caption(const QString& state) {
    // While running, state "35%" gives "35% - 帝霸.txt", and an empty state gives just the file
    // name. A pending save dialog replaces either one.
    if (stage_ == Stage::running) {
        const QString shown = awaiting_place_ ? window_text(u8"等待选择保存位置") : state;
        setWindowTitle(shown.isEmpty() ? file_name_ : shown + QStringLiteral(" - ") + file_name_);
    } else {
        setWindowTitle(file_name_ + QStringLiteral(" - ") + state);
    }
}

void DownloadProgressWindow::enter(Stage stage, const QString& status) {
    stage_ = stage;
    status_.setText(status);
    const bool running = stage == Stage::running;
    const bool saved = stage == Stage::saved;
    cancel_.setVisible(running);
    open_.setVisible(saved);
    open_folder_.setVisible(saved);
    // "转换为 UTF-8" disappears once a copy exists, and "打开 UTF-8 文件" takes its place. can_retry_ is
    // set only by show_failed, so the cancelled stage uses its last value.
    convert_.setVisible(saved && gbk_ && utf8_path_.isEmpty());
    open_utf8_.setVisible(saved && !utf8_path_.isEmpty());
    retry_.setVisible(!running && !saved && can_retry_);
    close_.setVisible(!running);
}

void DownloadProgressWindow::show_connecting() {
    // Clears every trace of an earlier outcome, so a retry starts from a blank window.
    saved_path_.clear();
    utf8_path_.clear();
    gbk_ = false;
    resuming_.clear();
    bar_.setRange(0, 0);  // busy until a size is known
    enter(Stage::running, window_text(u8"正在连接…"));
    set_caption({});
}

void DownloadProgressWindow::show_running(qint64 received, qint64 total, double bytes_per_second) {
    // Late progress reports after an end are ignored, so a final status is not overwritten.
    if (stage_ != Stage::running) return;
    QString status = window_text(u8"已接收 ") + readable_size(received);
    QString percent_text;
    if (total > 0) {
        // For 350 of 1000 bytes this gives 35. The clamp holds the result at 100 if more bytes
        // arrive than were announced.
        const int percent = static_cast<int>(std::clamp<qint64>(received * 100 / total, 0, 100));
        bar_.setRange(0, 100);
        bar_.setValue(percent);
        percent_text = QStringLiteral("%1%").arg(percent);
        status += QStringLiteral(" / %1（%2）").arg(readable_size(total), percent_text);
    }
    if (bytes_per_second >= 1) {
        status += window_text(u8"，每秒 ") + readable_size(static_cast<qint64>(bytes_per_second));
        if (total > received) {
            // With 6 MB left at 1 MB/s this gives 6 + 1 = 7 seconds. The added second keeps the
            // truncated result from reading 0 while bytes remain.
            const auto left = static_cast<qint64>((total - received) / bytes_per_second) + 1;
            status += window_text(u8"，还剩 ") + readable_duration(left);
        }
    }
    if (total <= 0) status += window_text(u8"（服务器未告知文件大小）");
    // The resumption notice stays under every later status until show_connecting clears it.
    if (!resuming_.isEmpty()) status += u'\n' + resuming_;
    status_.setText(status);
    set_caption(percent_text);
}

void DownloadProgressWindow::show_awaiting_place(bool awaiting) {
    awaiting_place_ = awaiting;
    set_caption({});
}

void DownloadProgressWindow::show_resuming(int attempt) {
    if (stage_ != Stage::running) return;
    resuming_ = window_text(u8"连接中断，正在续传（第 %1 次）").arg(attempt);
    status_.setText(resuming_);
}

void DownloadProgressWindow::show_saved(const QString& path, bool size_announced) {
    saved_path_ = path;
    set_file_name(QFileInfo(path).fileName());
    bar_.setRange(0, 100);
    bar_.setValue(100);
    QString status = window_text(u8"已保存：") + path;
    if (!size_announced) {
        status += window_text(u8"\n服务器未告知文件大小，无法确认文件是否完整。");
    }
    // gbk_ and utf8_path_ must be set before enter, which reads them to decide the conversion
    // buttons.
    gbk_ = is_gbk_file(path);
    utf8_path_.clear();
    // Kept so that conversion messages are added to this text rather than to each other.
    saved_status_ = status;
    enter(Stage::saved, status);
    set_caption(window_text(u8"已保存"));
}

void DownloadProgressWindow::convert_to_utf8() {
    const Utf8Copy copy = write_utf8_copy(saved_path_);
    // An empty path means the copy failed. The saved status is rebuilt, so repeated failures do
    // not pile up.
    if (copy.path.isEmpty()) {
        enter(Stage::saved, saved_status_ + window_text(u8"\n转换为 UTF-8 失败：") + copy.error);
        return;
    }
    utf8_path_ = copy.path;
    QString told = window_text(u8"\n已转换为 UTF-8：") + copy.path;
    if (copy.unconverted_bytes > 0)
        told += window_text(u8"（%1 个字节无法转换）").arg(copy.unconverted_bytes);
    // Calling enter again hides "转换为 UTF-8" and shows "打开 UTF-8 文件", now that utf8_path_ is set.
    enter(Stage::saved, saved_status_ + told);
}

void DownloadProgressWindow::show_failed(const QString& reason, bool can_retry) {
    can_retry_ = can_retry;
    // A maximum of 0 means the bar is still busy. A real range stops its animation and keeps the
    // bar's value as it is.
    if (bar_.maximum() == 0) bar_.setRange(0, 100);
    enter(Stage::failed, window_text(u8"下载失败：") + reason);
    set_caption(window_text(u8"下载失败"));
}

void DownloadProgressWindow::show_cancelled() {
    if (bar_.maximum() == 0) bar_.setRange(0, 100);
    enter(Stage::cancelled, window_text(u8"已取消下载"));
    set_caption(window_text(u8"已取消"));
}

// Closing the window never cancels, and only "取消" stops a running download.
// Its window goes to the task bar, not out of reach: a hidden one could not be
// brought back until the download ended.
void DownloadProgressWindow::closeEvent(QCloseEvent* event) {
    // Once the download has ended, closing works as usual.
    if (stage_ != Stage::running) {
        event->accept();
        return;
    }
    event->ignore();
    showMinimized();
}

}  // namespace orvu::app
