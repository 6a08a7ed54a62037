#pragma once

// What the X server holds as a window's caption, read over a connection of
// its own: the window manager shows this, not what Qt was told.

#include <QString>

namespace orvu::app::test {

// _NET_WM_NAME of the window as UTF-8; empty when it has none or no server answers.
QString x11_window_title(unsigned long window);

}  // namespace orvu::app::test
