// Editing one input line on a text terminal.
#include "console/line-editor.h"

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "memory/unicode.h"
#include "runtime/fatal.h"
#include "runtime/stdio.h"
#include "runtime/upcalls.h"

namespace zuv::console {

// Keys ---------------------------------------------------------------------------------------

namespace {

// After an escape byte, the rest of a key's sequence comes at once; a lone escape is the key.
constexpr int sequence_wait_ms = 100;

Key control_key(unsigned char b) {
    switch (b) {
        case 1: return Key::home;
        case 2: return Key::left;
        case 3: return Key::interrupt;
        case 4: return Key::end_of_file;
        case 5: return Key::end;
        case 6: return Key::right;
        case 8: case 127: return Key::backspace;
        case 9: return Key::tab;
        case 10: case 13: return Key::enter;
        case 11: return Key::kill_to_end;
        case 12: return Key::clear_screen;
        case 14: return Key::down;
        case 16: return Key::up;
        case 21: return Key::kill_to_start;
        case 23: return Key::kill_word_back;
        case 26: return Key::suspend;
        default: return Key::ignored;
    }
}

// The key of a cursor sequence's final letter (ESC [ x or ESC O x), with Ctrl or Alt making
// the arrows jump words.
Key cursor_key(char final, bool word) {
    switch (final) {
        case 'A': return Key::up;
        case 'B': return Key::down;
        case 'C': return word ? Key::word_right : Key::right;
        case 'D': return word ? Key::word_left : Key::left;
        case 'H': return Key::home;
        case 'F': return Key::end;
        default: return Key::ignored;
    }
}

}  // namespace

bool KeyReader::fill(int timeout_ms) {
    interrupted_ = false;
    pollfd p{fd_, POLLIN, 0};
    stdio::flush_pending();
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0) {
        interrupted_ = errno == EINTR;
        return false;
    }
    if (r == 0) return false;
    char buffer[4096];
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
        interrupted_ = true;
        return false;
    }
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
}

bool KeyReader::more() {
    if (pending_.empty()) fill(0);
    return !pending_.empty();
}

// The byte at i of what is pending, waiting for it at most timeout_ms; -1 when none came.
int KeyReader::byte_at(size_t i, int timeout_ms) {
    while (pending_.size() <= i) {
        if (!fill(timeout_ms)) return -1;
    }
    return static_cast<unsigned char>(pending_[i]);
}

// pending_ starts with an escape byte.
KeyPress KeyReader::escape_sequence() {
    int second = byte_at(1, sequence_wait_ms);
    if (second < 0) {
        pending_.erase(0, 1);
        return {Key::escape};
    }
    if (second == '[' || second == 'O') {
        // Parameters and intermediates, then the final byte.
        size_t i = 2;
        int b;
        while ((b = byte_at(i, sequence_wait_ms)) >= 0x20 && b <= 0x3F) ++i;
        if (b < 0) {
            pending_.erase(0, i);
            return {Key::ignored};
        }
        std::string params = pending_.substr(2, i - 2);
        pending_.erase(0, i + 1);
        char final = static_cast<char>(b);
        if (final == '~') {
            int n = std::atoi(params.c_str());
            switch (n) {
                case 1: case 7: return {Key::home};
                case 4: case 8: return {Key::end};
                case 3: return {Key::delete_forward};
                default: return {Key::ignored};
            }
        }
        // A modifier (ESC [ 1 ; 5 C): 3 Alt, 5 Ctrl, and their mixes.
        size_t semi = params.find(';');
        int modifier = semi == std::string::npos ? 1 : std::atoi(params.c_str() + semi + 1);
        bool word = modifier >= 3 && modifier <= 8;
        return {cursor_key(final, word)};
    }
    pending_.erase(0, 2);
    // Alt with a key: the word moves and deletions.
    switch (second) {
        case 'b': case 'B': return {Key::word_left};
        case 'f': case 'F': return {Key::word_right};
        case 'd': case 'D': return {Key::kill_word_forward};
        case 8: case 127: return {Key::kill_word_back};
        default: return {Key::ignored};
    }
}

KeyReader::Read KeyReader::next(KeyPress* out) {
    if (pending_.empty() && !fill(-1)) return interrupted_ ? Read::signal : Read::end;
    auto lead = static_cast<unsigned char>(pending_[0]);
    if (lead == 0x1B) {
        *out = escape_sequence();
        return Read::key;
    }
    if (lead < 0x20 || lead == 0x7F) {
        pending_.erase(0, 1);
        // A line end of CR LF is one Enter.
        if (lead == '\r' && !pending_.empty() && pending_[0] == '\n') pending_.erase(0, 1);
        *out = {control_key(lead)};
        return Read::key;
    }
    if (lead < 0x80) {
        pending_.erase(0, 1);
        *out = {Key::character, lead};
        return Read::key;
    }
    // A UTF-8 sequence: its bytes come together, but a read may have cut it.
    size_t want = static_cast<size_t>(unicode::utf8_sequence_length(lead));
    if (want == 0) want = 1;
    byte_at(want - 1, sequence_wait_ms);
    auto* p = reinterpret_cast<const uint8_t*>(pending_.data());
    int32_t cp = -1;
    const uint8_t* after = unicode::decode_utf8_char(p, p + std::min(want, pending_.size()), cp);
    size_t used = static_cast<size_t>(after - p);
    if (cp < 0 || (cp >= 0xD800 && cp <= 0xDFFF)) {
        // One byte at a time, so that a good sequence after a bad byte is kept.
        used = 1;
        cp = 0xFFFD;
    }
    pending_.erase(0, used);
    *out = {Key::character, static_cast<char32_t>(cp)};
    return Read::key;
}

// The line -----------------------------------------------------------------------------------

int char_columns(char32_t c) {
    if (c < 0x20 || c == 0x7F) return 2;
    return unicode::char_width(c);
}

namespace {

bool word_delimiter(char32_t c) {
    static const std::u32string_view delimiters = U"/\\^[](){}\"@:; \t";
    return delimiters.find(c) != std::u32string_view::npos;
}

}  // namespace

void EditLine::insert(std::u32string_view s) {
    text.insert(caret, s);
    caret += s.size();
}

bool EditLine::erase_back() {
    if (caret == 0) return false;
    text.erase(--caret, 1);
    return true;
}

bool EditLine::erase_forward() {
    if (caret >= text.size()) return false;
    text.erase(caret, 1);
    return true;
}

size_t EditLine::word_back() const {
    size_t i = caret;
    while (i > 0 && word_delimiter(text[i - 1])) --i;
    while (i > 0 && !word_delimiter(text[i - 1])) --i;
    return caret - i;
}

size_t EditLine::word_forward() const {
    size_t i = caret;
    while (i < text.size() && word_delimiter(text[i])) ++i;
    while (i < text.size() && !word_delimiter(text[i])) ++i;
    return i - caret;
}

void EditLine::set(std::u32string s, size_t at) {
    text = std::move(s);
    caret = std::min(at, text.size());
}

std::u32string from_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const uint8_t* end = p + s.size();
    while (p < end) {
        int32_t cp = -1;
        const uint8_t* after = unicode::decode_utf8_char(p, end, cp);
        out.push_back(cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
        p = after;
    }
    return out;
}

std::string to_utf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        uint8_t bytes[4];
        int n = unicode::encode_utf8_char(c, bytes);
        if (n == 0) n = unicode::encode_utf8_char(0xFFFD, bytes);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    }
    return out;
}

// Drawing ------------------------------------------------------------------------------------

namespace {

// A place on the screen, counted from the lead's first row; col may equal the width, where
// the cursor waits at a row's end until the next character wraps it.
struct Place {
    int row = 0;
    int col = 0;
};

// Where a character of the width begins: on the next row when it does not fit on this one.
Place start_of(Place at, int width, int columns) {
    if (width > columns) width = columns;
    if (width > 0 && at.col + width > columns) return {at.row + 1, 0};
    return at;
}

void advance(Place& at, int width, int columns) {
    if (width <= 0) return;
    at = start_of(at, width, columns);
    at.col += std::min(width, columns);
}

// Where the cursor stands at a place: a full row's end is the next row's start.
Place shown(Place at, int columns) {
    if (at.col >= columns) return {at.row + 1, 0};
    return at;
}

// Walks the lead's bytes as the terminal shows them: escape sequences take no room, a tab
// goes to the next multiple of 8, a carriage return to the row's start.
Place walk_lead(std::string_view lead, int columns) {
    Place at;
    auto* p = reinterpret_cast<const uint8_t*>(lead.data());
    const uint8_t* end = p + lead.size();
    while (p < end) {
        if (*p == 0x1B) {
            ++p;
            if (p < end && *p == '[') {
                ++p;
                while (p < end && !(*p >= 0x40 && *p <= 0x7E)) ++p;
                if (p < end) ++p;
            } else if (p < end && *p == ']') {
                // Up to BEL or ESC backslash: a title, say.
                while (p < end && *p != 0x07 && !(*p == 0x1B && p + 1 < end && p[1] == '\\')) ++p;
                if (p < end) p += *p == 0x07 ? 1 : 2;
            } else if (p < end) {
                ++p;
            }
            continue;
        }
        if (*p == '\t') {
            Place s = shown(at, columns);
            at = s;
            advance(at, std::min(8 - s.col % 8, columns - s.col), columns);
            ++p;
            continue;
        }
        if (*p == '\r') {
            at = {shown(at, columns).row, 0};
            ++p;
            continue;
        }
        if (*p < 0x20 || *p == 0x7F) {
            ++p;
            continue;
        }
        int32_t cp = -1;
        p = unicode::decode_utf8_char(p, end, cp);
        advance(at, cp < 0 ? 1 : unicode::char_width(static_cast<uint32_t>(cp)), columns);
    }
    return at;
}

// The line's characters as they are drawn: a control character as ^ and a letter.
void append_shown(std::string& out, char32_t c) {
    if (c < 0x20 || c == 0x7F) {
        out += '^';
        out += static_cast<char>(c == 0x7F ? '?' : c + 0x40);
        return;
    }
    uint8_t bytes[4];
    int n = unicode::encode_utf8_char(c, bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

void move_rows(std::string& out, int rows) {
    if (rows > 0) out += "\x1b[" + std::to_string(rows) + "B";
    if (rows < 0) out += "\x1b[" + std::to_string(-rows) + "A";
}

void to_column(std::string& out, int col) {
    out += '\r';
    if (col > 0) out += "\x1b[" + std::to_string(col) + "C";
}

struct Drawn {
    std::string bytes;
    Place caret;
    Place end;
};

// The lead and the line, drawn from the lead's first row's start.
Drawn lay_out(const std::string& lead, const EditLine& line, bool hidden, int columns) {
    Drawn d;
    d.bytes = lead;
    Place at = walk_lead(lead, columns);
    d.caret = at;
    if (!hidden) {
        for (size_t i = 0; i < line.text.size(); ++i) {
            char32_t c = line.text[i];
            const int width = char_columns(c);
            // The caret stands on the character after it, a wide one wrapped included.
            if (i == line.caret) d.caret = start_of(at, width, columns);
            append_shown(d.bytes, c);
            advance(at, width, columns);
        }
        if (line.caret >= line.text.size()) d.caret = at;
    }
    d.end = at;
    return d;
}

}  // namespace

void LineView::start(std::string lead, int columns) {
    lead_ = std::move(lead);
    caret_row_ = shown(walk_lead(lead_, columns), columns).row;
    extendable_ = false;
}

std::string LineView::draw(const EditLine& line, bool hidden, int columns) {
    std::string out;
    const bool at_end = line.caret == line.text.size();
    // The characters added after those on the screen, written where the cursor is: the
    // terminal wraps them as a whole drawing would. Not after a full row, though, when they
    // start with a zero-width character: the cursor already stands on the next row, away from
    // the character it joins.
    if (extendable_ && !hidden && at_end && columns == drawn_columns_ && line.text.size() > drawn_.size() &&
        !(end_col_ >= columns && char_columns(line.text[drawn_.size()]) == 0) &&
        std::u32string_view(line.text).substr(0, drawn_.size()) == drawn_) {
        Place end{end_row_, end_col_};
        for (size_t i = drawn_.size(); i < line.text.size(); ++i) {
            append_shown(out, line.text[i]);
            advance(end, char_columns(line.text[i]), columns);
        }
        drawn_.append(line.text, drawn_.size());
        if (end.col >= columns) out += "\r\n";
        end_row_ = end.row;
        end_col_ = end.col;
        caret_row_ = shown(end, columns).row;
        return out;
    }
    move_rows(out, -caret_row_);
    out += "\r\x1b[J";
    Drawn d = lay_out(lead_, line, hidden, columns);
    out += d.bytes;
    // At a full row's end the terminal waits to wrap: the cursor is taken to the next row.
    if (d.end.col >= columns) out += "\r\n";
    Place end = shown(d.end, columns), caret = shown(d.caret, columns);
    move_rows(out, caret.row - end.row);
    to_column(out, caret.col);
    caret_row_ = caret.row;
    extendable_ = !hidden && at_end;
    if (extendable_) {
        drawn_ = line.text;
        end_row_ = d.end.row;
        end_col_ = d.end.col;
        drawn_columns_ = columns;
    }
    return out;
}

std::string LineView::finish(const EditLine& line, bool hidden, int columns, std::string_view mark) {
    extendable_ = false;
    Drawn d = lay_out(lead_, line, hidden, columns);
    Place end = shown(d.end, columns);
    std::string out;
    move_rows(out, end.row - caret_row_);
    to_column(out, end.col);
    out += mark;
    out += "\r\n";
    caret_row_ = 0;
    return out;
}

// Editing ------------------------------------------------------------------------------------

namespace {

int terminal_columns() {
    winsize w{};
    if (::ioctl(1, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
    return 80;
}

void emit(const std::string& bytes) {
    stdio::write_bytes(bytes.data(), bytes.size());
    stdio::flush_pending();
}

// The terminal's settings while a line is edited: no echo, no line discipline, no signals
// from keys (Ctrl+C and Ctrl+Z come as keys). Put back at every way out, a fault's too.
termios saved_settings{};
void restore_settings() { ::tcsetattr(0, TCSANOW, &saved_settings); }

class RawMode {
public:
    RawMode() { enter(); }
    ~RawMode() { leave(); }
    void enter() {
        if (::tcgetattr(0, &saved_settings) != 0) return;
        termios raw = saved_settings;
        raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        upcall::machine.exit_restore = restore_settings;
        on_ = ::tcsetattr(0, TCSANOW, &raw) == 0;
        if (!on_) upcall::machine.exit_restore = nullptr;
    }
    void leave() {
        if (!on_) return;
        restore_settings();
        upcall::machine.exit_restore = nullptr;
        on_ = false;
    }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

private:
    bool on_ = false;
};

// A change of the window's size, or the terminal gone, while a line is edited: the wait for
// a key returns, to draw the line again or to end.
volatile sig_atomic_t hung_up = 0;
pthread_t editing_thread{};
void on_edit_signal(int signal) {
    if (signal != SIGWINCH) hung_up = 1;
    // Handed to the thread that waits for a key, whose wait it must break.
    if (!pthread_equal(pthread_self(), editing_thread)) ::pthread_kill(editing_thread, signal);
}

class EditSignals {
public:
    EditSignals() {
        editing_thread = pthread_self();
        struct sigaction sa{};
        sa.sa_handler = on_edit_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no restart: the read returns
        ::sigaction(SIGWINCH, &sa, &winch_);
        ::sigaction(SIGHUP, &sa, &hup_);
        ::sigaction(SIGTERM, &sa, &term_);
    }
    ~EditSignals() {
        ::sigaction(SIGWINCH, &winch_, nullptr);
        ::sigaction(SIGHUP, &hup_, nullptr);
        ::sigaction(SIGTERM, &term_, nullptr);
    }
    EditSignals(const EditSignals&) = delete;
    EditSignals& operator=(const EditSignals&) = delete;

private:
    struct sigaction winch_{}, hup_{}, term_{};
};

// Moving through the history: 0 is the line being typed, kept while an entry is shown.
struct HistoryWalk {
    int index = 0;
    std::u32string typed;
    size_t typed_caret = 0;

    bool step(const EditRequest& request, EditLine& line, int direction) {
        if (!request.history) return false;
        int n = index + direction;
        if (n < 0) return false;
        std::string entry;
        if (n > 0 && !request.history(n, &entry)) return false;  // past the oldest
        if (index == 0) {
            typed = line.text;
            typed_caret = line.caret;
        }
        index = n;
        if (n == 0) {
            line.set(typed, typed_caret);
        } else {
            std::u32string text = from_utf8(entry);
            size_t end = text.size();
            line.set(std::move(text), end);
        }
        return true;
    }
};

}  // namespace

EditEnd edit_line(KeyReader& keys, const EditRequest& request, std::string* result) {
    // A prompt over several rows: the rows before its last are written once.
    std::string prompt = request.prompt;
    size_t last_lf = prompt.rfind('\n');
    if (last_lf != std::string::npos) {
        emit(prompt.substr(0, last_lf + 1));
        prompt.erase(0, last_lf + 1);
    }
    std::string printed;
    if (!stdio::unfinished_line(&printed)) emit("\n");

    RawMode raw;
    EditSignals signals;
    hung_up = 0;
    EditLine line;
    LineView view;
    HistoryWalk history;
    int columns = terminal_columns();
    view.start(printed + prompt, columns);
    emit(view.draw(line, request.hidden, columns));
    bool dirty = false;
    // The line as it ends stays on the screen, the cursor below it.
    auto finish = [&](std::string_view mark = {}) {
        if (dirty) emit(view.draw(line, request.hidden, columns));
        dirty = false;
        emit(view.finish(line, request.hidden, columns, mark));
    };

    for (;;) {
        KeyPress k{Key::ignored};
        KeyReader::Read r = keys.next(&k);
        if (r == KeyReader::Read::end || hung_up) {
            finish();
            return EditEnd::end_of_input;
        }
        if (r == KeyReader::Read::signal) {
            columns = terminal_columns();
            emit(view.draw(line, request.hidden, columns));
            continue;
        }
        bool changed = true;
        switch (k.key) {
            case Key::character:
                line.insert(std::u32string(1, k.ch));
                break;
            case Key::enter:
                finish();
                *result = to_utf8(line.text);
                return EditEnd::line;
            case Key::backspace:
                changed = line.erase_back();
                break;
            case Key::delete_forward:
                changed = line.erase_forward();
                break;
            case Key::end_of_file:
                if (line.text.empty()) {
                    finish();
                    return EditEnd::end_of_input;
                }
                changed = line.erase_forward();
                break;
            case Key::left:
                changed = line.caret > 0;
                if (changed) --line.caret;
                break;
            case Key::right:
                changed = line.caret < line.text.size();
                if (changed) ++line.caret;
                break;
            case Key::word_left:
                line.caret -= line.word_back();
                break;
            case Key::word_right:
                line.caret += line.word_forward();
                break;
            case Key::home:
                line.caret = 0;
                break;
            case Key::end:
                line.caret = line.text.size();
                break;
            case Key::up:
                changed = !request.hidden && history.step(request, line, 1);
                break;
            case Key::down:
                changed = !request.hidden && history.step(request, line, -1);
                break;
            case Key::kill_to_end:
                line.text.erase(line.caret);
                break;
            case Key::kill_to_start:
                line.text.erase(0, line.caret);
                line.caret = 0;
                break;
            case Key::kill_word_back: {
                size_t n = line.word_back();
                line.caret -= n;
                line.text.erase(line.caret, n);
                break;
            }
            case Key::kill_word_forward:
                line.text.erase(line.caret, line.word_forward());
                break;
            case Key::clear_screen:
                emit("\x1b[H\x1b[2J");
                view.cleared();
                break;
            case Key::tab: {
                EditRequest::Completion c;
                if (request.hidden || line.text.empty() || !request.complete ||
                    !request.complete(line.text, line.caret, &c)) {
                    changed = false;
                    break;
                }
                if (!c.candidates.empty()) {
                    // The candidates take the input's rows, after the prompt; the line
                    // goes on below them, completed as far as they agree.
                    std::string list;
                    for (const std::string& s : c.candidates) list += (list.empty() ? "" : " ") + s;
                    EditLine shown_list;
                    shown_list.set(from_utf8(list), 0);
                    emit(view.draw(shown_list, false, columns));
                    emit(view.finish(shown_list, false, columns));
                    view.restart(prompt);
                }
                line.set(std::move(c.text), c.caret);
                break;
            }
            case Key::interrupt:
                finish("^C");
                return EditEnd::interrupted;
            case Key::escape:
                finish();
                *result = to_utf8(line.text);
                return EditEnd::escaped;
            case Key::suspend: {
                finish();
                raw.leave();
                // To this thread, so that the whole program stops here and now (a shell without
                // job control lets the key pass, and the line is drawn again at once).
                ::pthread_kill(pthread_self(), SIGTSTP);
                // Here again after fg: the terminal is raw again and the line drawn anew.
                raw.enter();
                view.restart(prompt);
                break;
            }
            case Key::ignored:
                changed = false;
                break;
        }
        // Keys already there (a paste) are taken before the line is drawn again.
        dirty = dirty || changed;
        if (dirty && !keys.more()) {
            columns = terminal_columns();
            emit(view.draw(line, request.hidden, columns));
            dirty = false;
        }
    }
}

}  // namespace zuv::console
