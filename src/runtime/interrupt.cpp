// Stopping a running evaluation from outside it: requests served at the evaluator's stack
// checks, and Ctrl+C.
#include "runtime/interrupt.h"

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "runtime/fatal.h"
#include "runtime/stdio.h"
#include "runtime/system-record.h"
#include "runtime/upcalls.h"

namespace zuv::runtime::interrupt {

uintptr_t stack_floor = 0;

namespace {

// Above every address a stack can have, and far enough below the top that a check that adds
// a margin to the limit does not wrap around.
constexpr uintptr_t raised_limit = ~uintptr_t(0) >> 1;

volatile sig_atomic_t requested = 0;
volatile sig_atomic_t flush_due = 0;
volatile sig_atomic_t presses = 0;  // Ctrl+C presses since the last request was served
volatile sig_atomic_t halting_on = 0;
pthread_t interpreter{};
volatile sig_atomic_t interpreter_known = 0;

void set_limit(uintptr_t limit) { __atomic_store_n(&stack_limit, limit, __ATOMIC_RELAXED); }

void on_interrupt(int) {
    const int saved = errno;
    if (!halting_on) end_stopped();
    if (interpreter_known && !pthread_equal(pthread_self(), interpreter)) {
        // Handed over, so that a sleep or a read of the interpreter's thread returns.
        ::pthread_kill(interpreter, SIGINT);
        errno = saved;
        return;
    }
    presses = presses + 1;
    if (presses >= 3) end_stopped();
    ask();
    errno = saved;
}

}  // namespace

void ask() {
    requested = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    set_limit(raised_limit);
}

void ask_flush() {
    flush_due = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    set_limit(raised_limit);
}

bool asked() { return requested != 0 || flush_due != 0; }

void serve() {
    const bool front = requested != 0, flush = flush_due != 0;
    requested = 0;
    flush_due = 0;
    presses = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    set_limit(stack_floor);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // A request that came in between keeps the limit raised for the next check.
    if (requested || flush_due) set_limit(raised_limit);
    if (flush) stdio::flush_pending();
    // A stop asked for the output alone is nothing a front end must look at.
    if ((front || !flush) && upcall::machine.at_check) upcall::machine.at_check();
}

void end_stopped(bool at_line_start) {
    if (upcall::machine.exit_restore) upcall::machine.exit_restore();
    stdio::flush_pending();  // only write(2): this may run in the signal handler
    // The shell's prompt starts on a line of its own.
    termios t{};
    if (!at_line_start && ::tcgetattr(1, &t) == 0) (void)!::write(1, "\n", 1);
    ::_exit(stopped_status);
}

bool halting() { return halting_on != 0; }

void set_halting(bool on) {
    presses = 0;
    halting_on = on ? 1 : 0;
}

void install() {
    struct sigaction sa{};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    // Reads and writes go on where they were; sleeps and waits return, and look at the request.
    sa.sa_flags = SA_RESTART | SA_ONSTACK;
    ::sigaction(SIGINT, &sa, nullptr);
}

void note_interpreter_thread() {
    interpreter = pthread_self();
    interpreter_known = 1;
}

}  // namespace zuv::runtime::interrupt
