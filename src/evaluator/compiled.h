// Compiled function bodies: a body run more than once is read into a tree of the steps the
// interpreter would take on it (with the blocks its conditionals and parens run), and later
// runs follow the tree for as long as each cell met and each word's value are still those the
// tree was made from; at the first that is not, that step and what is left of the expressions
// holding it are interpreted.
#pragma once
#include <cstdint>

#include "memory/cell.h"

namespace zuv::interpreter::compiled {

// Runs a function's body (its frame open, its context's values in the frame) as
// eval_block_pushed does, while no tracer watches: the last value is left pushed. True when it
// ran from the body's tree; false, with nothing done, when it is to be interpreted.
bool run_pushed(const Cell* block);

// Called at each collection, while it marks: the trees run since the last one stay and their
// cells are marked, the others are dropped.
void collected();

}  // namespace zuv::interpreter::compiled
