// Standard output writer: text in units of 1 (Latin-1), 2 (UTF-16) or 4 (code points)
// goes out as UTF-8. A terminal interprets ANSI colour and cursor sequences itself, so they
// pass through untouched either way.
// A terminal gets each print at its end. Output to a file or a pipe is held until a buffer
// fills (a write per short line would cost more than the line), and goes out before
// anything that could show it out of order or lose it: the process's end, a message on
// standard error, a read of input, a wait, another program started, a file opened (it may
// be the same stream), a window's events.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zuv::stdio {

// 1 when standard output is a terminal, 0 when it is redirected to a file or pipe.
extern int32_t console;
extern int output_fd;

void init();
// Writes text of the given unit size; with line_end, a line feed follows.
void write(const void* text, size_t length_bytes, int unit, bool line_end);
// Writes the bytes as they are (already UTF-8 or plain ASCII).
void write_bytes(const char* text, size_t length);
void flush_pending();
// Ends one print: its text goes out now on a terminal, and is held for a file or a pipe.
inline void end_print();
// The text written since the last line feed (after writing what is pending), so that a line
// editor can start after it and draw it again with its line. False, and nothing, when that
// text is too long to keep.
bool unfinished_line(std::string* out);

// Number of pending bytes that triggers a flush.
constexpr size_t flush_threshold = 64 * 1024 - 16;

inline void end_print() {
    if (console) flush_pending();
}

}  // namespace zuv::stdio
