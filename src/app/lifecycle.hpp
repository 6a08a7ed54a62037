#pragma once

// What the program does around its main window: the disclaimer at every start,
// and where the window goes on the screen.

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

#include "text/text.hpp"

class QWidget;

namespace orvu::app {

// The start-up notice: eight lines joined by CR LF, naming the users' chat
// group and the home page's host.
Text disclaimer_text(const Text& chat_group_number, const Text& home_page_address);
Text disclaimer_text();  // with this build's values

// What the window manager's frame adds to the window's size, as far as it is
// known: it is told only some time after the window is shown.
QSize frame_extra(const QWidget& window);

// Gives the window a fixed frame of the given outer size, frame included, as
// far as the frame is known; its client area never shrinks below least_client,
// unless the screen's available area is smaller still: then the frame fits
// that area. Gives what the client area lacks of its full size, for the window
// to take from its lists.
QSize fix_outer_size(QWidget& window, QSize outer, QSize least_client);

// The client size that lets a frame of frame_extra fit the room: the wanted
// size, or less where the room is smaller.
QSize fitting_client_size(QSize wanted, QSize frame_extra, QSize room);

// A window not yet shown, such as a dialog with a layout, made small enough
// for its frame to fit the screen's available area; the frame is guessed from
// the program's windows already shown.
void fit_on_screen(QWidget& window);

// Where a window's frame goes to be centred in the room the screen offers;
// one larger than the room starts at its top (and left) edge, so that the
// caption bar stays on the screen, in reach of the mouse.
QPoint centred_position(const QRect& frame, const QRect& room);

void centre_on_screen(QWidget& window);

// Keeps a window's fixed size fitted to the window manager's frame. The frame
// is told only once the window is up, by the time the window manager moves the
// window into it or activates it: the size is then fixed again for that frame,
// and the window centred anew.
class FrameFit : public QObject {
  public:
    // fix_size fixes the window's size for the frame known at the time.
    FrameFit(QWidget& window, std::function<void()> fix_size);
    void fit();  // the size fixed now, for the frame known now

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& window_;
    std::function<void()> fix_size_;
    QSize fitted_frame_;  // the frame the size was fixed for
};

}  // namespace orvu::app
