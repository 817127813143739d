// Call traces: the names of the calls in progress, read from the call stack for error
// reports (the "*** Stack:" line, the stack field of a caught error) and for the debugger.
// The error datatype, a floor below, reaches collect_call_words through upcall::calls.
#pragma once
#include <cstdint>

#include "memory/cell.h"

namespace zuv::stack {

// Appends, newest call first, each named frame's word (bound to its function's context, else
// the global one) and its arguments position.
void collect_calls(Cell* block);
// A new block into out of the words, oldest first up to the frame at index end, of named
// frames that call a function! (every named frame when level > 1). Frames past the newest
// live one may be read: the ones an error unrolled, as long as nothing has been allocated
// since it was raised.
void collect_call_words(int32_t level, Cell* out, int32_t end);

}  // namespace zuv::stack
