// A value formed or molded into a new string!, for C++ callers: the dispatch of memory/actions.h
// with the string made here.
#pragma once

#include "memory/cell.h"

namespace zuv::actions {

// The formed or molded text of a value as a new string in the cell.
void form_to(Cell* value, Cell* out);
void mold_to(Cell* value, Cell* out, bool all = false);
// The first limit characters of the same text (limit > 0): the value is walked only as far
// as they reach, so a value too large or nested too deep to mold whole still gives them.
void form_part_to(Cell* value, Cell* out, int32_t limit);
void mold_part_to(Cell* value, Cell* out, int32_t limit, bool only = false, bool flat = false);

}  // namespace zuv::actions
