// Standard output writer: text in units of 1 (Latin-1), 2 (UTF-16) or 4 (code points)
// goes out as UTF-8, buffered in runs of about a kilobyte. A terminal interprets ANSI
// colour and cursor sequences itself, so they pass through untouched either way.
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
// The text written since the last line feed (after writing what is pending), so that a line
// editor can start after it and draw it again with its line. False, and nothing, when that
// text is too long to keep.
bool unfinished_line(std::string* out);

// Number of pending bytes that triggers a flush.
constexpr size_t flush_threshold = 1020;

}  // namespace zuv::stdio
