// The console on a plain terminal: lines read from standard input, prompts written to
// standard output, the terminal's size, and the start of the console engine there.
#include "console/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/gui-console.h"
#include "console/line-editor.h"
#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/file.h"
#include "datatypes/form.h"
#include "datatypes/logic.h"
#include "datatypes/pair.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "evaluator/interpreter.h"
#include "library/boot.h"
#include "library/routines.h"
#include "memory/stack.h"
#include "runtime/fatal.h"
#include "runtime/interrupt.h"
#include "runtime/stdio.h"
#include "runtime/system-record.h"
#include "runtime/throw.h"
#include "runtime/upcalls.h"

namespace zuv::console {

bool LineReader::next(std::string* line) {
    for (;;) {
        size_t end = pending_.find('\n', std::max(start_, scanned_));
        if (end != std::string::npos || ended_) {
            if (end == std::string::npos && start_ >= pending_.size()) return false;
            const size_t stop = end == std::string::npos ? pending_.size() : end;
            line->assign(pending_, start_, stop - start_);
            start_ = stop + 1;
            if (!line->empty() && line->back() == '\r') line->pop_back();
            return true;
        }
        // The lines taken go before more is read, in one move rather than one per line; what
        // stays is the start of a line, and none of it holds a line end.
        pending_.erase(0, start_);
        start_ = 0;
        scanned_ = pending_.size();
        char buffer[65536];
        stdio::flush_pending();  // a prompt or a question printed before is seen first
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ended_ = true;
        else pending_.append(buffer, static_cast<size_t>(n));
    }
}

namespace {

void write_text(const std::string& text) {
    stdio::write_bytes(text.data(), text.size());
    stdio::flush_pending();
}

// Whether the standard streams are terminals is asked once: a script reading a pipe asks for
// every line, and the answer cannot change while the program runs.
bool stdin_is_terminal() {
    static const bool terminal = ::isatty(0) == 1;
    return terminal;
}

bool stdout_is_terminal() {
    static const bool terminal = ::isatty(1) == 1;
    return terminal;
}

// The text as the language reads it: each byte that does not belong to a well-formed UTF-8
// sequence becomes U+FFFD.
std::string well_formed(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0, n = bytes.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(bytes[i]);
        size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0 && i + len <= n;
        uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; ok && k < len; ++k) {
            auto c = static_cast<unsigned char>(bytes[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not well-formed either.
        if (ok && len > 1) {
            static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(bytes, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

LineReader& standard_input() {
    static LineReader reader(0);
    return reader;
}

// The terminal's settings while a hidden answer is read, put back however the program ends
// meanwhile (Ctrl+C ends it at once).
termios echoed{};
void restore_echo() { ::tcsetattr(0, TCSANOW, &echoed); }

// A line read from a pipe or a file is written after its prompt when the console's loop reads
// it, so that the output reads as the session it was. A script's own reads write nothing but
// the prompt it gave: a filter's output holds none of its input. A line typed on a terminal
// that is not edited here shows itself.
bool plain_read_line(const std::string& prompt, bool hide, bool transcript, std::string* line) {
    bool typed = stdin_is_terminal();
    bool silenced = false;
    // The echo goes off before the prompt shows: an answer typed as soon as the prompt
    // appears would otherwise be shown.
    if (hide && typed && ::tcgetattr(0, &echoed) == 0) {
        termios quiet = echoed;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        upcall::machine.exit_restore = restore_echo;
        silenced = ::tcsetattr(0, TCSANOW, &quiet) == 0;
        if (!silenced) upcall::machine.exit_restore = nullptr;
    }
    if (!prompt.empty()) write_text(prompt);
    bool got = standard_input().next(line);
    if (silenced) {
        restore_echo();
        upcall::machine.exit_restore = nullptr;
        write_text("\n");
    }
    if (!got) {
        // The next output starts on a line of its own.
        if (!prompt.empty() && (typed || transcript)) write_text("\n");
        return false;
    }
    if (!typed && transcript) write_text(hide ? "\n" : well_formed(*line) + "\n");
    return true;
}

// Lines are edited where a person types at a terminal and sees what the program writes.
bool editing() {
    if (!stdin_is_terminal() || !stdout_is_terminal()) return false;
    const char* term = std::getenv("TERM");
    return !(term && std::strcmp(term, "dumb") == 0);
}

KeyReader& keys() {
    static KeyReader reader(0);
    return reader;
}

// True when a throw made now has a catch to stop at: a command runs (the console's try-do
// holds it), rather than the console waiting at its own prompt.
bool throw_caught() {
    for (stack::CallFrame* f = stack::calls_top - 1; f >= stack::calls_bottom; --f) {
        uint32_t k = stack::frame_kind(f);
        if (k == stack::kind::catch_ || k == stack::kind::try_all) return true;
    }
    return false;
}

// Stops the command as halt does: the word halt-request thrown under the name console.
[[noreturn]] void halt() {
    Cell name = scalar::word_of("halt");
    stack::mark_native(&name);
    Cell request = scalar::word_of("halt-request"), target = scalar::word_of("console");
    stack::push(&request);
    stack::push(&target);
    stack::throw_value(runtime::throw_throw);
}

// Ctrl+C on a console's terminal, heard by the evaluator at its next check. "(halted)" goes on
// a line of its own, after what the command printed and the ^C the terminal showed.
void stop_at_check() {
    if (!throw_caught()) return;
    std::string printed;
    termios t{};
    bool echoed_key = ::tcgetattr(0, &t) == 0 && (t.c_lflag & ECHO) && (t.c_lflag & ECHOCTL);
    if (!stdio::unfinished_line(&printed) || !printed.empty() || echoed_key) write_text("\n");
    halt();
}

// The n-th entry of a history block, formed when it is not a string.
bool history_entry(const Cell& history, int n, std::string* out) {
    Cell h = history;
    if (n < 1 || n > series::length(&h)) return false;
    Cell entry = block::head(&h)[n - 1];
    if (entry.is(Type::string)) {
        *out = string::to_utf8(&entry);
        return true;
    }
    Cell text;
    actions::form_to(&entry, &text);
    *out = string::to_utf8(&text);
    return true;
}

// The console's completion of the text before the caret: a function of one string that
// gives a block (an error in it is the function's own to catch).
bool complete_text(const Cell& complete, const std::u32string& text, size_t caret,
                   EditRequest::Completion* out) {
    // Completion reads every global word and runs the completer's own section: the sections
    // the boot left run first (a script's ask on a terminal gets here).
    boot::run_later();
    Cell* mark = stack::arguments_top;
    Cell* input = string::push_new(static_cast<int32_t>(text.size()));
    string::append_utf8(input, to_utf8(text));
    series::set_head(input, static_cast<int32_t>(caret));
    Cell args[1] = {*input}, result;
    Cell name = scalar::word_of("complete");
    interpreter::apply_function(&complete, &name, args, 1, &result);
    Cell* held = stack::push(&result);
    bool found = held->is(Type::block) && series::length(held) > 0 && block::head(held)->is(Type::string);
    if (found) {
        Cell first = *block::head(held);
        Cell whole = first;
        series::set_head(&whole, 0);
        out->text = from_utf8(string::to_utf8(&whole));
        out->caret = static_cast<size_t>(std::max(0, series::head(&first)));
        int32_t n = series::length(held);
        for (int32_t i = 1; i < n; ++i) {
            Cell c = block::head(held)[i];
            Cell text_of;
            if (c.is(Type::string)) text_of = c;
            else actions::form_to(&c, &text_of);
            out->candidates.push_back(string::to_utf8(&text_of));
        }
    }
    stack::arguments_top = mark;
    return found;
}

// What a read line gives the language: the line, none at the end of input, or the word
// interrupted for Ctrl+C at the console's own prompt.
enum class Answer { line, none, interrupted };

Answer edited_read_line(const std::string& prompt, bool hide, const Cell& history, const Cell& complete,
                        std::string* line) {
    EditRequest request;
    request.prompt = prompt;
    request.hidden = hide;
    if (history.is(Type::block)) request.history = [&](int n, std::string* out) { return history_entry(history, n, out); };
    if (complete.is(Type::function)) {
        request.complete = [&](const std::u32string& text, size_t caret, EditRequest::Completion* out) {
            return complete_text(complete, text, caret, out);
        };
    }
    switch (edit_line(keys(), request, line)) {
        case EditEnd::line:
            return Answer::line;
        case EditEnd::escaped:
            // As the window's Escape: a line that ends in an escape drops the pending input.
            *line += '\x1b';
            return Answer::line;
        case EditEnd::end_of_input:
            return Answer::none;
        case EditEnd::interrupted:
            break;
    }
    if (!runtime::interrupt::halting()) runtime::interrupt::end_stopped(true);
    if (throw_caught()) halt();
    return Answer::interrupted;
}

void plain_size(int* columns, int* rows) {
    *columns = 80;
    *rows = 24;
    winsize w{};
    if (stdout_is_terminal() && ::ioctl(1, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) {
        *columns = w.ws_col;
        *rows = w.ws_row;
        return;
    }
    // Not a terminal: the width the environment names, if any.
    if (const char* c = std::getenv("COLUMNS")) {
        int n = std::atoi(c);
        if (n >= 20 && n <= 10000) *columns = n;
    }
}

Cell* terminal_read_line(Cell** a) {
    std::string prompt = string::to_utf8(a[0]);
    bool hide = logic::truth(a[1]);
    std::string line;
    Answer answer;
    if (editing()) {
        Cell history = *a[2], complete = *a[3];
        answer = edited_read_line(prompt, hide, history, complete, &line);
    } else {
        answer = plain_read_line(prompt, hide, logic::truth(a[4]), &line) ? Answer::line : Answer::none;
    }
    if (answer == Answer::none) return const_cast<Cell*>(&none::shared);
    if (answer == Answer::interrupted) {
        Cell word = scalar::word_of("interrupted");
        return stack::push(&word);
    }
    Cell* text = string::push_new(static_cast<int32_t>(line.size()));
    string::append_utf8(text, line);
    return text;
}

Cell* terminal_size(Cell**) {
    int columns = 0, rows = 0;
    plain_size(&columns, &rows);
    return pair::push(columns, rows);
}

Cell* terminal_interactive_q(Cell**) { return library::answer(stdin_is_terminal()); }

// The console reads its settings and its history only from a regular file: a named pipe at
// the path would hold it before its first prompt until something wrote to the pipe, and a
// device need never end. The open waits for nothing either (a pipe's open waits for a writer).
Cell* console_read_regular(Cell** a) {
    const std::string path = file::to_os_path(a[0]);
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return const_cast<Cell*>(&none::shared);
    struct stat st{};
    bool read_all = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string bytes;
    // A binary holds less than 2 GB; a settings file that large is no settings file.
    constexpr size_t most = size_t{1} << 30;
    while (read_all) {
        char buffer[65536];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || bytes.size() + static_cast<size_t>(n) > most) read_all = false;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!read_all) return const_cast<Cell*>(&none::shared);
    return binary::load_in(nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The settings are written over a regular file or where there is none; never into a pipe,
// whose open would wait for a reader, nor onto a device or a folder.
Cell* console_file_writable_q(Cell** a) {
    const std::string path = file::to_os_path(a[0]);
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return library::answer(errno == ENOENT);
    return library::answer(S_ISREG(st.st_mode));
}

void bind_terminal_routines() {
    library::define_routines({
        {"terminal-read-line", terminal_read_line,
         R"~("Internal Use Only" prompt [string!] "The prompt" hide [logic!] "Hide what is typed")~"
         R"~( history [block! none!] "The lines Up and Down bring back, newest first")~"
         R"~( complete [function! none!] "Completes the text before the caret, for Tab")~"
         R"~( transcript [logic!] "Write a line read from a pipe or a file after its prompt")~"
         R"~( return: [string! none! word!])~",
         "terminal/read-line prompt hide history :complete transcript"},
        {"terminal-size", terminal_size, R"~("Internal Use Only" return: [pair!])~", "terminal/size"},
        {"terminal-interactive?", terminal_interactive_q, R"~("Internal Use Only" return: [logic!])~",
         "terminal/interactive?"},
        {"console-read-regular", console_read_regular,
         R"~("Internal Use Only" file [file!] "The file to read")~"
         R"~( return: [binary! none!] "Its bytes; none when it is no regular file or cannot be read")~",
         "console/read-regular file"},
        {"console-file-writable?", console_file_writable_q,
         R"~("Internal Use Only" file [file!] "The file to write")~"
         R"~( return: [logic!] "True when it is a regular file or there is none")~",
         "console/file-writable? file"},
    });
}

// True when the console's loop runs: no script is named, or --catch stands among the options
// before it (read as the console reads them: up to the first argument that is no option, or
// the one after a bare --).
bool console_follows() {
    const int n = runtime::system_record ? runtime::system_record->argument_count : 0;
    char** args = n ? runtime::system_record->argument_list : nullptr;
    bool catch_q = false;
    for (int i = 1; i < n; ++i) {
        std::string_view a = args[i];
        if (a.substr(0, 2) != "--" || (i > 1 && std::string_view(args[i - 1]) == "--")) return catch_q;
        if (a == "--catch") catch_q = true;
    }
    return true;
}

// The console opens its window when it can, else it runs on the terminal.
void launch() {
    // A session may name any word of the console: the sections the boot left run first.
    if (console_follows()) boot::run_later();
    if (window_wanted()) {
        boot::run_text("gui-console-ctx/launch", nullptr, nullptr);
        return;
    }
    // Where lines are edited and the console's loop runs, Ctrl+C stops the command (or the
    // script before the loop) and the session goes on; a script alone is ended by it.
    if (editing() && console_follows()) {
        upcall::machine.at_check = stop_at_check;
        runtime::interrupt::set_halting(true);
    }
    boot::run_text("terminal-console-ctx/launch", nullptr, nullptr);
}

// The help and the completion, which a script run uses when its text names them.
constexpr std::string_view help_sections[] = {"60-help", "62-complete"};

}  // namespace

upcall::Room room() { return {.bind = bind_terminal_routines, .launch = launch, .later = help_sections}; }

}  // namespace zuv::console
