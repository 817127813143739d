// char!: a Unicode code point (0 to 0x10FFFF in data word 2), a child of integer! that
// computes with the 32-bit integer kernel and refuses any result outside the code points.
#pragma once
#include <cstdint>

#include "memory/action-types.h"
#include "memory/cell.h"

namespace zuv::char_ {

constexpr uint32_t max_code_point = 0x10FFFF;

// The data word: the code point.
inline uint32_t code_of(const Cell* c) {
    ZUV_EXPECT_TYPE(c, type_bit(Type::char_));
    return c->data2;
}
inline void set_code(Cell* c, uint32_t code_point) {
    ZUV_EXPECT_TYPE(c, type_bit(Type::char_));
    c->data2 = code_point;
}

inline Cell* make_at(Cell* c, uint32_t code_point) {
    assert(code_point <= max_code_point);
    cell::make(c, Type::char_, 0, code_point);
    return c;
}
Cell* make_in(Cell* block, uint32_t code_point);
Cell* push(uint32_t code_point);

// Appends a code point as it appears inside the quotes of a molded char! (escapes such as
// ^/ and ^(1E)); with all, every code point above 0x7F is written as ^(hex).
void append_escaped(Cell* buffer, uint32_t code_point, bool all);

// Actions.
Cell* make(Cell* proto, Cell* spec, int32_t type);
int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget);
int32_t mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t budget, int32_t indent);
int32_t compare(Cell* a, Cell* b, Comparison op);
Cell* do_math(Cell* a, Cell* b, int32_t op);

void init();

}  // namespace zuv::char_
