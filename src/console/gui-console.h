// The console in a window, on the C++ side: its print hooks, the caret blink time, and
// whether the program starts it (gui-console.cpp).
#pragma once
#include "library/upcalls.h"

namespace zuv::console {

// True when the console should open its window: standard input is a terminal a person types
// at, the display opened, and the window's console is defined. Asked after the boot ran.
bool window_wanted();

// Lets the console open its window; only the zuv program's main calls it, before start-up.
void allow_window();

// What the window console offers the library's boot: its routines and its section's private
// context. It is started by the terminal's console (console::room), which opens the window
// when it can.
upcall::Room gui_room();

}  // namespace zuv::console
