#pragma once

// What the window tests ask of the X server itself, each time over a
// connection of their own to $DISPLAY: what the server holds, not what Qt was
// told, and keys that come from it as from a keyboard.

#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

namespace orvu::app::test {

// _NET_WM_NAME of the window as UTF-8; empty when it has none or no server answers.
QString x11_window_title(unsigned long window);

// The state the window manager keeps of a window (ICCCM WM_STATE).
enum class X11WindowState { none = 0, normal = 1, iconic = 3 };  // none: withdrawn too
X11WindowState x11_window_state(unsigned long window);

// Whether a window manager holds the screen: the root window names its check
// window (_NET_SUPPORTING_WM_CHECK) and the hints it supports (_NET_SUPPORTED).
bool x11_window_manager_running();

// Waits, on the server's notices of the root window's properties, until a
// window manager holds the screen; false once the time is up or gone() says
// the manager being waited for has ended.
bool x11_wait_for_window_manager(const std::function<bool()>& gone, int timeout_ms);

// A window on the screen, in the server's pixels: its client area, and that
// widened by the frame the window manager says it drew around it
// (_NET_FRAME_EXTENTS); both empty while the manager has told no frame.
struct X11Frame {
    QRect outer;
    QRect client;
};
X11Frame x11_frame(unsigned long window);

// The whole screen, in the server's pixels.
QRect x11_screen_geometry();

// The window that has the server's input focus, the one keys go to; 0 when
// none has it or no server answers.
unsigned long x11_input_focus();

// Keys by their X keysyms (X11/keysymdef.h).
enum class X11Key : std::uint32_t {
    tab = 0xff09,
    enter = 0xff0d,  // Return, the main keyboard's
    down = 0xff54,
};

// Presses and releases the key, Shift held if asked, through the XTEST
// extension: the server sends it to whichever window has the input focus, as
// it would a keyboard's. Returns once the server has handled it; false when
// the server has no such key or did not answer.
bool x11_type_key(X11Key key, bool with_shift = false);

}  // namespace orvu::app::test
