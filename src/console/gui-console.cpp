// The console in a window, on the C++ side: the print hooks that hand every printed text to
// the terminal's vprint, the system's caret blink time, and the choice at start between the
// window and the plain terminal (a window needs a display and a person at the keyboard).
#include "console/gui-console.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "evaluator/trace.h"
#include "library/boot-sections.h"
#include "library/boot.h"
#include "library/routines.h"
#include "library/sections.h"
#include "memory/error.h"
#include "memory/stack.h"
#include "memory/symbol.h"
#include "ridi/native.h"
#include "ridi/platform.h"
#include "runtime/fatal.h"
#include "runtime/interrupt.h"
#include "runtime/poll.h"
#include "runtime/print.h"
#include "runtime/stdio.h"
#include "runtime/throw.h"
#include "runtime/upcalls.h"

namespace zuv::console {

namespace {

// The root block's cell that holds the string the runtime printer's bytes are decoded into:
// one string, cleared and reused for every piece. -1 until the hooks are installed.
int32_t raw_text_index = -1;
// Set by the zuv program's main: other programs that boot the language (the test runners)
// keep the plain console's words whatever their standard input is.
bool window_allowed = false;

// Whether standard input is a person's rather than lines to read: a terminal, or what a
// desktop's launcher leaves (/dev/null or nothing). A pipe, a socket or a file is read by the
// plain console.
bool input_from_person() {
    if (::isatty(0) == 1) return true;
    struct stat st {};
    if (::fstat(0, &st) != 0) return true;
    return S_ISCHR(st.st_mode);
}

// The window is for a person at a desktop: the display opened and the input is theirs.
bool display_and_person() { return window_allowed && input_from_person() && ridi::backend().has_display(); }

// A print made while the terminal takes a print (its own tracing, a failing redraw) would
// find it half-way through a line: it goes to no terminal. A poll waits for the same reason.
int32_t depth = 0;

// The room the terminal's own code takes at most, with a good margin: printing a line, a
// repaint of the window, a resize. Printing or polling with less left would run out of stack
// half-way through and leave the terminal's lines half-updated.
constexpr int32_t terminal_cells = 2048;
constexpr int32_t terminal_frames = 512;
constexpr uintptr_t terminal_machine_stack = uintptr_t(4) << 20;

bool room_for_terminal() {
    // Against the machine stack's own floor: stack_limit is raised while a stop is asked.
    return stack::arguments_top + terminal_cells < stack::arguments_end &&
           stack::calls_top + terminal_frames < stack::calls_end &&
           reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >=
               runtime::interrupt::stack_floor + terminal_machine_stack;
}

// A word of gui-console-ctx, or of its terminal: looked up each time, as the console may be
// made again; the names' symbols once.
Cell* console_word(int32_t name) {
    static const int32_t ctx_name = symbol::make("gui-console-ctx");
    Cell* ctx = context::get_value_slot(ctx_name, context::global);
    if (!ctx || !ctx->is(Type::object)) return nullptr;
    Cell c = *ctx;
    return object::find_value(&c, name);
}

// gui-console-ctx/terminal/vprint.
bool find_vprint(Cell* out) {
    static const int32_t terminal_name = symbol::make("terminal"), vprint_name = symbol::make("vprint");
    Cell* term = console_word(terminal_name);
    if (!term || !term->is(Type::object)) return false;
    Cell t = *term;
    Cell* fn = object::find_value(&t, vprint_name);
    if (!fn || !fn->is(Type::function)) return false;
    *out = *fn;
    return true;
}

struct DepthGuard {
    uint32_t traced;
    DepthGuard() : traced(interpreter::tracing) {
        ++depth;
        interpreter::tracing = 0;
    }
    ~DepthGuard() {
        --depth;
        interpreter::tracing = traced;
    }
};

void value_hook(Cell* text, int32_t line_feed) {
    if (depth > 0 || !text || !string::family_q(text->type())) return;
    // vprint may print deep inside a runaway recursion: the stacks must hold all of its own
    // calls, or the print fails before the terminal is touched.
    if (!room_for_terminal()) error::raise(error::id::internal_stack_overflow);
    Cell fn;
    if (!find_vprint(&fn)) return;
    Cell args[2];
    args[0] = *text;
    args[1] = line_feed ? logic::shared_true : logic::shared_false;
    Cell name = scalar::word_of("vprint");
    Cell result;
    DepthGuard guard;
    interpreter::apply_function(&fn, &name, args, 2, &result);
}

// What the runtime printer writes (fatal reports, the backend's one-line failures) is UTF-8
// bytes; it may write from a C++ handler where no language error may pass, so none does.
void raw_hook(const char* text, size_t length, int32_t line_feed) {
    if (depth > 0 || raw_text_index < 0 || !text) return;
    Cell* mark = stack::arguments_top;
    try {
        Cell* held = block::cell_at(&block::root, raw_text_index);
        if (!held->is(Type::string)) {
            Cell* s = string::push_new(static_cast<int32_t>(length) + 16);
            held = block::cell_at(&block::root, raw_text_index);
            *held = *s;
            stack::arguments_top = mark;
        }
        Cell s = *held;
        series::set_head(&s, 0);
        string::reset(&s);
        string::append_utf8(&s, std::string_view(text, length));
        value_hook(&s, line_feed);
    } catch (...) {  // a language error or a failed allocation
        stack::arguments_top = mark;
    }
}

// ---- the window kept alive while a command runs ---------------------------------------------------

// Polling: between the prompt's return and the next prompt. A halt typed is kept until the
// console's catch can take it: the command itself may not have started yet.
bool polling = false;
bool halt_pending = false;

// Whether a catch of the name `console` (the console's evaluation of a command) is running:
// a catch frame whose native was given that name, or a block holding it.
bool console_catch_running() {
    static const int32_t console_name = symbol::resolve(symbol::make("console"));
    auto named = [](const Cell* w) { return w->is(Type::word) && symbol::resolve(word::symbol_of(w)) == console_name; };
    for (stack::CallFrame* f = stack::calls_top - 1; f >= stack::calls_bottom; --f) {
        if (stack::frame_kind(f) != stack::kind::catch_) continue;
        // The catch native's arguments lie from its frame's base up to this frame's own base:
        // the block, then the names when /name was given.
        Cell* args = stack::frame_base(f);
        Cell* own = f + 1 < stack::calls_top ? stack::frame_base(f + 1) : stack::arguments_base;
        if (own - args < 2) continue;
        const Cell* names = args + 1;
        if (named(names)) return true;
        if (names->is(Type::block)) {
            Cell b = *names;
            int32_t n = series::length(&b);
            for (int32_t i = 0; i < n; ++i)
                if (named(block::head(&b) + i)) return true;
        }
    }
    return false;
}

// halt: the word halt-request thrown to the name console.
[[noreturn]] void throw_halt() {
    Cell name = scalar::word_of("halt");
    stack::mark_native(&name);
    Cell value = scalar::word_of("halt-request");
    Cell to = scalar::word_of("console");
    stack::push(&value);
    stack::push(&to);
    stack::throw_value(runtime::throw_throw);
}

// The terminal's own tick (on-time: output still to be shown is painted), ten times a second.
// The console face's timer does it while a loop runs; a poll runs no timer, whose event
// functions would run in the middle of the command.
void tick_terminal() {
    static timespec last{};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - last.tv_sec) * 1000 + (now.tv_nsec - last.tv_nsec) / 1000000 < 100) return;
    last = now;
    static const int32_t terminal_name = symbol::make("terminal"), on_time_name = symbol::make("on-time");
    Cell* term = console_word(terminal_name);
    if (!term || !term->is(Type::object)) return;
    Cell t = *term;
    Cell* fn = object::find_value(&t, on_time_name);
    if (!fn || !fn->is(Type::function)) return;
    Cell f = *fn;
    Cell name = scalar::word_of("on-time");
    Cell result;
    // A failing repaint is no failure of the command it interrupts: a barrier frame stops any
    // error or throw from it before the command's own frames, and the stacks are put back.
    Cell* base = stack::arguments_base;
    Cell* top = stack::arguments_top;
    stack::CallFrame* calls = stack::calls_top;
    const uint32_t pending = interpreter::pending;
    stack::mark_try_all(&name);
    try {
        interpreter::apply_function(&f, &name, nullptr, 0, &result);
    } catch (const runtime::Throw&) {
    }
    interpreter::pending = pending;
    stack::calls_top = calls;
    stack::arguments_base = base;
    stack::arguments_top = top;
}

// The evaluator's poll while a command runs (served at its next check, runtime/poll.h): the
// window repaints, follows its size, can be closed, and hears Ctrl+C, which halts the command
// as halt does.
void poll_window() {
    // Inside the print hook or a poll: at a later check.
    if (depth > 0 || polling) {
        runtime::interrupt::ask();
        return;
    }
    if (room_for_terminal()) {
        static const int32_t win_name = symbol::make("win");
        Cell* win = ridi::native_open() ? console_word(win_name) : nullptr;
        if (win && win->is(Type::object)) {
            // The check may come while a value still wanted lies just above the top (an
            // operator's left operand): the cells there are kept aside while the poll uses
            // the stack, and put back after.
            Cell* mark = stack::arguments_top;
            Cell kept[4];
            for (int i = 0; i < 4; ++i) kept[i] = mark[i];
            Cell* held = stack::push(win);
            polling = true;
            struct Done {
                Cell* mark;
                Cell* kept;
                ~Done() {
                    polling = false;
                    stack::arguments_top = mark;
                    for (int i = 0; i < 4; ++i) mark[i] = kept[i];
                }
            } done{mark, kept};
            if (ridi::backend().keep_alive(held)) halt_pending = true;
            // A request asked just before the prompt's start comes to a prompt: its loop ticks.
            if (runtime::poll_armed()) {
                DepthGuard guard;
                tick_terminal();
            }
        }
    }
    if (halt_pending && console_catch_running()) {
        halt_pending = false;
        throw_halt();
    }
}

// console-busy: true from the prompt's answer on (the command runs), false at the next
// prompt, whose loop then takes the keys typed meanwhile.
Cell* console_busy(Cell** a) {
    bool on = logic::get(a[0]);
    upcall::machine.at_check = poll_window;
    runtime::arm_poll(on);
    if (on) {
        ridi::backend().hold_input();
    } else {
        halt_pending = false;
    }
    return const_cast<Cell*>(&unset::shared);
}

// A program ending on a runtime error tells it in a box too: in the console's window no one
// reads standard error.
void error_box(const char* text, const char* caption) {
    if (!ridi::backend().has_display()) return;
    // The end may come from a fault inside the toolkit or the allocator, where the box can
    // never show: the alarm ends the program all the same.
    ::alarm(120);
    ridi::backend().message_box(text, caption);
}

// add-gui-print: from now on printed text goes to the console's terminal instead of
// standard output, and a runtime error that ends the program is shown in a box. Installing
// twice changes nothing.
Cell* gui_print_hooks(Cell**) {
    upcall::machine.message_box = error_box;
    if (raw_text_index < 0) {
        Cell unset = unset::shared;
        block::append(&block::root, &unset);
        raw_text_index = series::length(&block::root) - 1;
        stdio::flush_pending();  // what went to standard output before stays before
        runtime::remove_output_hooks(boot::stdout_print_hook, nullptr);
        runtime::add_output_hooks(value_hook, raw_hook);
    }
    return const_cast<Cell*>(&unset::shared);
}

// The time the caret stays shown (or hidden) in milliseconds; -1 when it does not blink.
Cell* get_caret_blink_time(Cell**) {
    return integer::push(ridi::backend().caret_blink_time());
}

Cell* window_console_q(Cell**) { return library::answer(display_and_person()); }

// ask turns the tracer's events off while it waits: the keys typed are no steps of the
// program being traced.
Cell* set_tracing(Cell** a) {
    interpreter::set_tracing(logic::get(a[0]));
    return const_cast<Cell*>(&unset::shared);
}

Ref gui_console_context() {
    static Ref made = 0;
    if (made) return made;
    library::PrivateContext p(5);
    p.add_routines({
        {"gui-print-hooks", gui_print_hooks, R"~("Sends everything printed to the console's terminal")~",
         "runtime/add-output-hooks value-hook raw-hook"},
        {"window-console?", window_console_q, R"~("Whether the console opens its window" return: [logic!])~",
         "console/window-wanted?"},
        {"set-tracing", set_tracing, "on [logic!]", "interpreter/set-tracing on"},
        {"console-busy", console_busy, R"~("Keeps the window alive while a command runs" on [logic!])~",
         "console/busy on"},
    });
    made = p.context();
    return made;
}

void bind_routines() {
    library::define_routines({
        {"get-caret-blink-time", get_caret_blink_time,
         R"~("The system's caret blink time in milliseconds (-1: no blinking)" return: [integer!])~",
         "gui/caret-blink-time"},
    });
}

constexpr upcall::SectionContext contexts[] = {{library::section::gui_console, gui_console_context}};

// The window's sections: its terminal, its faces and its settings, which a script run never
// shows, and whose faces and layout cost a fifth of the boot.
constexpr std::string_view window_sections[] = {"70-gui-terminal", "71-gui-terminal-draw", "72-gui-terminal-keys",
                                      library::section::gui_console, "81-console-settings"};

}  // namespace

void allow_window() { window_allowed = true; }

bool window_wanted() {
    if (!display_and_person()) return false;
    boot::run_later();
    Cell* ctx = context::get_value_slot(symbol::make("gui-console-ctx"), context::global);
    return ctx && ctx->is(Type::object);
}

upcall::Room gui_room() { return {.bind = bind_routines, .contexts = contexts, .later = window_sections}; }

}  // namespace zuv::console
