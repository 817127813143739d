// The small helpers that natives and runtime code share: the boot literals, the by-index
// calling of natives and actions, and the switch search.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "datatypes/integer.h"
#include "datatypes/word.h"
#include "memory/error.h"
#include "memory/cell.h"
#include "memory/symbol.h"

namespace zuv::literal {
// The boot literals: cells of the root block from the literal base on.
extern int32_t base;
Cell* cell(int32_t n);
}  // namespace zuv::literal

namespace zuv::block {
class Gather;
}

namespace zuv::natives {
// The switch search over the frame's value and cases: the cell after the match in the cases
// block, or null when nothing matches (or no block follows the match with skip).
const Cell* switch_lookup(bool skip);
// Whether a switch finds its cases by key: integers, chars, and words of any kind, whose
// equality (a char's by its code point, letter case kept; a word's by its spelling, letter case
// aside) is that of their keys.
inline bool keyed_case(Type t) { return t == Type::integer || t == Type::char_ || in_family(family::all_word, t); }
// A case's key (an integer's number, a char's code point, a word's resolved symbol): 0 for
// any other value.
inline int32_t switch_key(const Cell& c) {
    return c.is(Type::integer) || c.is(Type::char_) ? integer::get(&c)
           : in_family(family::all_word, c.type()) ? symbol::resolve(word::symbol_of(&c))
                                                   : 0;
}
// The rounds of any and all from the expression at pos on, in the native's frame with the block
// pushed above its arguments, up to the tail the native took (all: last, the value of the
// expression before): the native's result kept in the frame.
void any_from(const Cell& block, int32_t pos, int32_t tail);
void all_from(const Cell& block, int32_t pos, int32_t tail, Cell last);
// The rounds of case from the condition at pos on, in the frame the native opens for them
// above its own, none matched yet (with first, the first condition's value, worked out
// already, pos past it): the frame closed, its result kept.
void case_from(const Cell& cases, int32_t pos, int32_t tail, bool all_cases, const Cell* first = nullptr);
// A case's chosen block run in a frame of its own, its value into *result: false where an exit
// is pending.
bool case_body(const Cell& body, Cell* result);
// The rounds of reduce from the expression at pos on, in the frame the native opens for them,
// up to the tail it took: each value, its new-line marker cleared, added to the gather; false
// where an exit is pending.
bool reduce_values(const Cell& block, int32_t pos, int32_t tail, block::Gather& gather);
}  // namespace zuv::natives

