/*
 * Builds the start-up disclaimer text and sizes and places windows so their frames fit the
 * screen's available area. The window manager's frame is known only some time after a window is
 * shown, so until then the largest frame among the visible top-level windows stands in for it.
 * fix_outer_size and fit_on_screen both clamp the client size through fitting_client_size.
 * FrameFit watches the window's events and, once a different frame shows up, fixes the size again
 * and re-centres.
 */
#include "app/lifecycle.hpp"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "sites/catalogue.hpp"
#include "text/codepage.hpp"
#include "web/address.hpp"

namespace orvu::app {

Text disclaimer_text(const Text& chat_group_number, const Text& home_page_address) {
    const Text line_break = "\r\n"_t;
    const Text lines[] = {
        gbk_literal(u8"声明:"),
        gbk_literal(u8"本软件只是对接网络资源，本软件不保存任何小说，"
                    u8"请用户下载完小说24小时内彻底删除下载文件"),
        Text(),
        gbk_literal(u8"小说交流群：") + chat_group_number,
        Text(),
        gbk_literal(u8"作者:Marel"),
        Text(),
        gbk_literal(u8"官网:") + url_host(home_page_address),
    };
    Text text;
    for (const Text& line : lines) {
        // Lines are compared by address, so CR LF goes only between lines and never after the
        // last; the empty Text() entries become blank lines.
        if (&line != &lines[0]) text += line_break;
        text += line;
    }
    return text;
}

Text disclaimer_text() {
    return disclaimer_text(chat_group_number(), home_page_address());
}

QSize frame_extra(const QWidget& window) {
    return window.frameGeometry().size() - window.geometry().size();
}

namespace {

// What the frames of the windows on the screen add: the largest, for a window
// whose own frame the window manager has yet to make.
QSize shown_frames_extra() {
    QSize extra(0, 0);
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) extra = extra.expandedTo(frame_extra(*window));
    return extra;
}

}  // namespace

QSize fitting_client_size(QSize wanted, QSize frame_extra, QSize room) {
    // Example: wanted 224x552, frame 16x23, room 1280x500 gives 224x477; the 1x1 floor keeps a
    // tiny room from giving a zero or negative size.
    return wanted.boundedTo(room - frame_extra).expandedTo(QSize(1, 1));
}

QSize fix_outer_size(QWidget& window, QSize outer, QSize least_client) {
    const QSize frame = frame_extra(window);
    // Before framing, frame is 0x0, so full is then outer itself, raised to least_client.
    const QSize full = (outer - frame).expandedTo(least_client);
    // Until the window manager has framed this window, the others' frames tell
    // what its frame will take.
    const QSize room_frame = frame.isNull() ? shown_frames_extra() : frame;
    const QScreen* screen = window.screen();
    const QSize fitted =
        screen ? fitting_client_size(full, room_frame, screen->availableGeometry().size()) : full;
    window.setFixedSize(fitted);
    // Example: full height 552 fitted to 477 gives a lacking height of 75.
    return full - fitted;
}

void fit_on_screen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) return;
    window.adjustSize();
    const QSize extra = window.isVisible() ? frame_extra(window) : shown_frames_extra();
    const QSize fitted =
        fitting_client_size(window.size(), extra, screen->availableGeometry().size());
    if (fitted == window.size()) return;
    // The minimum is lowered first, or resize could not go below it.
    window.setMinimumSize(window.minimumSize().boundedTo(fitted));
    window.resize(fitted);
}

QPoint centred_position(const QRect& frame, const QRect& room) {
    QRect centred = frame;
    centred.moveCenter(room.center());
    // Example: a frame 300 tall in a room with top 0 and height 200 centres at top -50, clamped to
    // 0.
    return {std::max(centred.left(), room.left()), std::max(centred.top(), room.top())};
}

void centre_on_screen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) return;
    window.move(centred_position(window.frameGeometry(), screen->availableGeometry()));
}

FrameFit::FrameFit(QWidget& window, std::function<void()> fix_size)
    : window_(window), fix_size_(std::move(fix_size)) {
    window_.installEventFilter(this);
}

void FrameFit::fit() {
    fitted_frame_ = frame_extra(window_);
    fix_size_();
}

bool FrameFit::eventFilter(QObject* watched, QEvent* event) {
    const bool frame_may_be_told =
        event->type() == QEvent::Move || event->type() == QEvent::ActivationChange;
    if (watched == &window_ && frame_may_be_told && window_.isVisible() &&
        frame_extra(window_) != fitted_frame_) {
        fit();
        centre_on_screen(window_);
    }
    // The event always goes on to the window.
    return false;
}

}  // namespace orvu::app
