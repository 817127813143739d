// The door to Ridi's native half: the GTK backend and the drawing engine over Cairo and Pango
// live in a shared object of our own, opened at the first window, drawing, text measure or
// console window. Most scripts never need them, and the toolkit's libraries would otherwise
// be mapped and started by every start-up.
#pragma once
#include <cstdint>

#include "library/upcalls.h"
#include "ridi/platform.h"

namespace zuv::ridi {

// The native half's name, and the entry it exports: called once, after it is opened, it sets
// the half up and gives its backend, which answers the drawing engine's entries with or
// without a display and the rest once its init has opened one.
inline constexpr const char* native_library = "libzuv-gui.so";
inline constexpr const char* native_entry = "zuv_native_gui";
using NativeEntry = Backend* (*)();

// The native half's backend, the half opened on the first call; null when it cannot be opened
// (then native_backend says why, and no later call tries again).
Backend* native_gui();
// True once the native half is open: what it made (views, layouts, surfaces) may exist.
bool native_open();

// The GTK backend for gui/init, offered once: null when the environment names no display or
// the native half cannot be opened (said on one line).
Backend* native_backend();

// What the doors to the native half offer the library's boot: the binder that puts them in
// place (the names the drawing engine looks up) and the rich-text section's
// private context, with its routines. Its sections run after Ridi's (ridi::room).
upcall::Room native_room();

}  // namespace zuv::ridi
