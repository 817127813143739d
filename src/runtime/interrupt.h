// Stopping a running evaluation from outside it: Ctrl+C, or a front end that must look at
// its own events now and then. The evaluator already compares the machine stack with
// stack_limit before every frame it opens and at every round of a loop; asking for a stop
// raises that limit, so that the next comparison fails and its slow path serves the request.
// Code that is not asked anything pays nothing more than it did for the overflow check.
#pragma once
#include <cstdint>

namespace zuv::runtime::interrupt {

// Asks for a stop at the next check: async-signal-safe, from any thread.
void ask();
// Asks for a stop at the next check only to write the output held for a pipe or a file
// (runtime/stdio.h): from any thread; no front end's at_check hears of it.
void ask_flush();
// True from ask (or ask_flush) until serve.
bool asked();
// Takes the request back (the limit is the machine stack's again) and runs
// upcall::machine.at_check (runtime/upcalls.h). Called by the checks' slow path, which then
// tests the real limit as before.
void serve();

// What Ctrl+C (SIGINT) does. By default the program ends at once with status 130, as a run
// that was stopped; the terminal is given back as it was (upcall::machine.exit_restore). With
// halting on (a console on a terminal, whose at_check stops the command that runs and keeps
// the session) it asks for a stop instead; should three presses in a row go unanswered (the
// evaluation is stuck outside the evaluator) the program ends as by default.
void set_halting(bool on);
bool halting();
// Ends the program as a stopped run: the terminal given back, status 130. Unless the output
// stands at a line's start already, a line end follows the ^C the terminal showed.
[[noreturn]] void end_stopped(bool at_line_start = false);
// Installs the SIGINT handler and notes the calling thread as the interpreter's: a signal
// that another thread receives is handed to it, so that its sleeps and reads wake up.
void install();
void note_interpreter_thread();

// The limit stack_limit holds while nothing is asked (kept by the entry with stack_limit).
extern uintptr_t stack_floor;

constexpr int stopped_status = 130;

}  // namespace zuv::runtime::interrupt
