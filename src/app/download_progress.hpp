#pragma once

// The small window that follows one download. While it runs: the file's name
// and percent in the caption, a progress bar, the bytes received, the speed and
// the time left, and "取消". At the end, the truth: "已保存" with "打开" and
// "打开所在文件夹", or "下载失败" with the reason and "重试". Closing the window
// of a running download only minimises it; the download goes on. A saved book
// in GBK gets "转换为 UTF-8", which writes a UTF-8 copy beside it and then
// offers "打开 UTF-8 文件".

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <deque>

#include "app/desktop_opener.hpp"

namespace orvu::app {

// Bytes per second over the last few seconds.
class TransferRate {
  public:
    TransferRate();
    void add(qint64 received);  // the count so far
    double bytes_per_second() const;
    void restart();

  private:
    struct Sample {
        qint64 at_ms;
        qint64 received;
    };
    QElapsedTimer clock_;
    std::deque<Sample> samples_;
};

// The buttons, those of another stage hidden.
class ButtonRow : public QWidget {
    Q_OBJECT
    Q_CLASSINFO("orvu readers", "shown children only")
  public:
    using QWidget::QWidget;
};

class DownloadProgressWindow : public QWidget {
    Q_OBJECT
    Q_CLASSINFO("orvu readers", "shown children only")
  public:
    enum class Stage { running, saved, failed, cancelled };

    explicit DownloadProgressWindow(const QString& file_name);

    void set_file_name(const QString& file_name);
    void show_connecting();
    // total below 0: the server did not announce the size, so no percent is shown.
    void show_running(qint64 received, qint64 total, double bytes_per_second);
    // The engine fetches the address again by itself after a break: said until
    // the download ends or starts anew.
    void show_resuming(int attempt);
    // While the save dialog is open, the caption says the download waits for it.
    void show_awaiting_place(bool awaiting);
    // size_announced false: nothing could tell whether the file is whole.
    void show_saved(const QString& path, bool size_announced);
    // can_retry false: fetching the address again cannot help, so no "重试".
    void show_failed(const QString& reason, bool can_retry = true);
    void show_cancelled();

    Stage stage() const { return stage_; }
    QString status() const { return status_.text(); }
    QString saved_path() const { return saved_path_; }
    QString utf8_path() const { return utf8_path_; }  // the UTF-8 copy, once written

  signals:
    void cancel_requested();
    void retry_requested();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void enter(Stage stage, const QString& status);
    void set_caption(const QString& state);
    void convert_to_utf8();

    QLabel name_;
    QProgressBar bar_;
    QLabel status_;
    ButtonRow button_row_;  // before its buttons and its layout, which go first
    QPushButton open_;
    QPushButton open_folder_;
    QPushButton retry_;
    QPushButton cancel_;
    QPushButton close_;
    QPushButton convert_;    // "转换为 UTF-8"
    QPushButton open_utf8_;  // "打开 UTF-8 文件"
    QHBoxLayout buttons_;
    QVBoxLayout layout_;  // last, so that the layouts go before the widgets they arrange
    QString file_name_;
    QString saved_path_;
    DesktopOpener opener_;  // "打开" and "打开所在文件夹"
    Stage stage_ = Stage::running;
    bool can_retry_ = true;
    QString resuming_;  // "连接中断，正在续传（第 2 次）" while it does
    bool awaiting_place_ = false;
    bool gbk_ = false;      // the saved file is GBK text
    QString saved_status_;  // "已保存：..." as it was told, before any conversion
    QString utf8_path_;
};

// "1.5 KB", "2.0 MB": sizes as the progress shows them.
QString readable_size(qint64 bytes);
// "9 秒", "2 分 5 秒", "1 小时 3 分".
QString readable_duration(qint64 seconds);

}  // namespace orvu::app
