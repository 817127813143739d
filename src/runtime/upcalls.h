// Calls from the machine layer up: the one table of them, filled by the floors above (the
// consoles) when they take the terminal, the window or the user's Ctrl+C; a slot stays null
// while nothing above has filled it, and the layer then does without.
#pragma once

namespace zuv::upcall {

struct Machine {
    // A step every way out of the process takes first, a fault's or an interrupt's too: the
    // console sets one while it has the terminal's echo off, so that the shell gets its
    // terminal back as it was. It runs in a signal handler, so it may only make
    // async-signal-safe calls.
    void (*exit_restore)() = nullptr;
    // Run by interrupt::serve on the interpreter's thread at the check after a request: there
    // a language error or a throw may be raised. Null: a request only wakes the checks.
    void (*at_check)() = nullptr;
    // Shows a fault or an uncaught error in a box (runtime::message_box), when the GUI console
    // has a window to show it over. Runs before the process ends; must not throw.
    void (*message_box)(const char* text, const char* caption) = nullptr;
};

extern Machine machine;

}  // namespace zuv::upcall
