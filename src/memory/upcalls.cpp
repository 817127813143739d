// The table of calls up from the lower floors, filled as the higher floors start. Until the
// evaluator is up no exit is pending, no block is being evaluated and no call is in progress.
#include "memory/upcalls.h"

namespace zuv::upcall {

namespace {
const uint32_t no_exit_pending = 0;
const Cell no_block{};
void no_calls(int32_t, Cell*, int32_t) {}
}  // namespace

Calls calls{.pending = &no_exit_pending, .current_block = &no_block, .call_words = no_calls};

}  // namespace zuv::upcall
