// Editing one input line on a text terminal: the keys a terminal sends, the line and its
// caret, and drawing both after the prompt, over as many rows as the line needs.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::console {

// What a key press asks of the line.
enum class Key {
    character,  // a character to insert (KeyPress::ch)
    enter,
    backspace,
    delete_forward,
    left,
    right,
    word_left,
    word_right,
    home,
    end,
    up,
    down,
    kill_to_end,
    kill_to_start,
    kill_word_back,
    kill_word_forward,
    clear_screen,
    tab,
    interrupt,    // Ctrl+C
    end_of_file,  // Ctrl+D
    escape,
    suspend,      // Ctrl+Z
    ignored,      // a key or sequence without a meaning here
};

struct KeyPress {
    Key key;
    char32_t ch = 0;
};

// Turns the bytes read from a terminal in raw mode into key presses: UTF-8 characters (a
// byte that is not part of one gives U+FFFD), control characters, and the escape sequences
// of the cursor and editing keys. Bytes read past one line stay for the next.
class KeyReader {
public:
    explicit KeyReader(int fd) : fd_(fd) {}
    enum class Read { key, end, signal };
    // Waits for the next key press. end: the input ended (or failed); signal: the wait was
    // broken by a signal, and no key was taken.
    Read next(KeyPress* out);
    // True when more bytes are already there (a paste, or keys typed ahead): those read and
    // not yet taken, or those the terminal holds ready, which are read now.
    bool more();

private:
    // Reads what is there, waiting at most timeout_ms (-1: for ever); false at end or on a
    // signal (interrupted_ tells which).
    bool fill(int timeout_ms);
    int byte_at(size_t i, int timeout_ms);
    KeyPress escape_sequence();
    int fd_;
    std::string pending_;
    bool interrupted_ = false;
};

// Columns a character takes on a terminal: 0, 1 or 2; a control character shows as ^X.
int char_columns(char32_t c);

// The line being edited: its characters and the caret (0 .. size).
struct EditLine {
    std::u32string text;
    size_t caret = 0;

    void insert(std::u32string_view s);
    bool erase_back();
    bool erase_forward();
    // The distance to the word edge on either side: the run of delimiters next to the caret,
    // then the run of word characters after it.
    size_t word_back() const;
    size_t word_forward() const;
    void set(std::u32string s, size_t at);
};

std::u32string from_utf8(std::string_view s);
std::string to_utf8(std::u32string_view s);

// Drawing the prompt and the line. The lead is what stands before the line on its first row:
// text a program printed without a line end, then the prompt; it may hold colour sequences.
// The screen is drawn again whole from the lead's first row at every change, which keeps a
// line longer than the terminal's width, and wide characters at a row's end, right; only
// characters added at the end, the caret after them, are written alone (a paste arrives so,
// and a long one drawn whole at each piece would write many times its size).
class LineView {
public:
    // The lead is already on the screen, the cursor after it.
    void start(std::string lead, int columns);
    // Bytes that draw the lead and the line (nothing of it when hidden) with the caret in its
    // place, from wherever the last drawing left the cursor.
    std::string draw(const EditLine& line, bool hidden, int columns);
    // Bytes that put the cursor after the end of the line (and the mark there): the next
    // output starts below it.
    std::string finish(const EditLine& line, bool hidden, int columns, std::string_view mark = {});
    // After the screen was cleared, the cursor at its top left corner.
    void cleared() {
        caret_row_ = 0;
        extendable_ = false;
    }
    // Nothing is on the screen yet, the cursor at a row's start: the next drawing writes the
    // lead too.
    void restart(std::string lead) {
        lead_ = std::move(lead);
        caret_row_ = 0;
        extendable_ = false;
    }

private:
    std::string lead_;
    int caret_row_ = 0;  // the row of the cursor, counted from the lead's first row
    // The screen shows the lead and drawn_ with the cursor after its end, which is at end_row_
    // and end_col_ (the width at a full row's end) over rows of drawn_columns_: more
    // characters can follow.
    bool extendable_ = false;
    std::u32string drawn_;
    int end_row_ = 0, end_col_ = 0, drawn_columns_ = 0;
};

// One line read with editing. The history and the completion come from the caller.
struct EditRequest {
    std::string prompt;
    bool hidden = false;
    // The n-th entry (1: the newest); false past the last.
    std::function<bool(int n, std::string* entry)> history;
    // Completions of the text before the caret: empty for none; else the first is the new
    // text and caret, the others (if any) the candidates to show.
    struct Completion {
        std::u32string text;
        size_t caret = 0;
        std::vector<std::string> candidates;
    };
    std::function<bool(const std::u32string& text, size_t caret, Completion* out)> complete;
};

enum class EditEnd { line, end_of_input, interrupted, escaped };

// Edits a line on the terminal in raw mode (the terminal's settings are put back at every
// way out); the text a program printed since its last line end is kept before the prompt.
// terminal: the file descriptor keys are read from; out goes to standard output.
EditEnd edit_line(KeyReader& keys, const EditRequest& request, std::string* line);

}  // namespace zuv::console
