// The console on a plain terminal: lines read from standard input (edited where a person
// types at a terminal), prompts written to standard output, the terminal's size, and the
// start of the console engine there.
#pragma once
#include <string>

#include "library/upcalls.h"

namespace zuv::console {

// The plain terminal's line reader over any file descriptor pair, for tests: a line ends at
// LF (a CR before it is dropped); the last line may lack its LF. Bytes that are not UTF-8
// are kept as they are; the string made of the line replaces them.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    bool next(std::string* line);

private:
    int fd_;
    std::string pending_;
    size_t start_ = 0;    // where the next line starts in pending_
    size_t scanned_ = 0;  // pending_ holds no line end before this
    bool ended_ = false;
};

// What the console offers the library's boot: its routines, and its start once the boot has
// run (on the terminal, or in a window when one is wanted).
upcall::Room room();

}  // namespace zuv::console
