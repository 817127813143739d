// The cycle stack.
#include "memory/cycle-stack.h"

#include <string_view>

#include "memory/error.h"
#include "memory/collector.h"

namespace zuv::cycle_stack {

Ref entries[capacity];
int depth = 0;

void overflow() {
    // Empties the stack before raising, so the error leaves no walked nodes behind.
    depth = 0;
    error::raise(error::id::internal_too_deep);
}

// Only entries below depth hold live nodes, so only those are rewritten.
void update_moved() { collector::update_slots(entries, entries + depth); }

}  // namespace zuv::cycle_stack
