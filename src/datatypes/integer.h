// integer!: 32-bit signed integers (value in data word 2), the helpers the whole runtime uses
// to box, push and read them, their decimal text, and the 32-bit arithmetic kernel that
// char!, pair!, tuple! and vector! compute with. Overflow promotes to float! or raises.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "memory/action-types.h"
#include "memory/cell.h"
#include "memory/value-refs.h"

namespace zuv::integer {

inline int32_t get(const Cell* c) { return refs::integer_value(c); }
// Rewrites the value (data word 2), keeping the header.
inline void set(Cell* c, int32_t value) {
    ZUV_EXPECT_TYPE(c, lineage::integer);
    c->data2 = static_cast<uint32_t>(value);
}

// An integer! with no flags and nothing in the other data words: equal values are equal
// cells, so a run of them sorts as machine integers.
inline bool plain_q(const Cell* c) {
    if (c->header != static_cast<uint32_t>(Type::integer)) return false;
    ZUV_EXPECT_TYPE(c, lineage::integer);
    return c->data1 == 0 && c->data3 == 0;
}

// box writes the result slot, push a new argument-stack cell, make_in a new cell at a
// block's tail, make_at the cell given: each writes the whole cell, flags cleared.
inline Cell* make_at(Cell* c, int32_t value) {
    refs::make_integer_at(c, value);
    return c;
}
// Writes out as a copy of the integer cell from with another value, the whole cell in one
// store: a reader of the whole cell next waits for no store of a part of it.
inline void copy_with(Cell* out, const Cell* from, int32_t value) {
    ZUV_EXPECT_TYPE(from, lineage::integer);
    cell::CellBits w;
    std::memcpy(&w, from, sizeof w);
    w[1] = (w[1] & 0xFFFFFFFF00000000ull) | static_cast<uint32_t>(value);
    std::memcpy(out, &w, sizeof w);
}
Cell* box(int32_t value);
Cell* make_in(Cell* block, int32_t value);
Cell* push(int32_t value);

// Decimal text of a value, returned by value (at most 11 characters and a NUL).
struct Decimal {
    char chars[12];
    int32_t count = 0;
    std::string_view view() const { return {chars, static_cast<std::size_t>(count)}; }
    const char* c_str() const { return chars; }
};
Decimal form_decimal(int32_t value);

// A magnitude's ASCII digits written backwards from end, two at a step from their pairs' table
// (a division by 100 costs what one by 10 does); gives where the digits begin. Forming an
// integer into a text of its own and writing one straight into a text's buffer share it.
template <typename Byte>
inline Byte* write_digits_backwards(uint32_t m, Byte* end) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    Byte* p = end;
    while (m >= 100) {
        const uint32_t two = m % 100;
        m /= 100;
        p -= 2;
        std::memcpy(p, pairs + 2 * two, 2);
    }
    if (m >= 10) {
        p -= 2;
        std::memcpy(p, pairs + 2 * m, 2);
    } else {
        *--p = static_cast<Byte>('0' + m);
    }
    return p;
}

// The 32-bit kernel (operator codes of numeric::Op). Add, subtract and multiply that overflow
// rewrite the result cell as float! holding the operation done in doubles and give 0;
// without a cell they give the wrapped 32-bit result. Divide raises math/zero-divide for 0
// and math/overflow for -2147483648 / -1; an inexact division with a result cell turns the
// cell into float! holding the exact quotient, else the quotient truncates toward zero.
// Remainder takes the left operand's sign. When no float! was made the result also goes to
// the cell's data word 2 (its header untouched). Another operator ends the program (101).
int32_t do_math_op(int32_t left, int32_t right, int32_t op, Cell* result);

// Absolute value; math/overflow for -2147483648.
int32_t abs(int32_t value);
int32_t sign(int32_t value);

// The one checked conversion of a double to 32 bits: truncated toward zero, nothing for NaN
// or a value above 2147483647.0 or below -2147483648.0.
std::optional<int32_t> from_double(double value);
// True when the float cell's double is out of the 32-bit range or NaN.
bool float_overflow_q(const Cell* c);
// A float! truncated toward zero (script/out-of-range with the cell when it does not fit);
// data word 2 for integer! and char!.
int32_t from_number(const Cell* c);

// Actions (arguments as the action entry leaves them; results in the first cell).
Cell* make(Cell* proto, Cell* spec, int32_t type);
Cell* to(Cell* proto, Cell* spec, int32_t type);
Cell* random(Cell* value, bool seed, bool secure, bool only);
int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget);
int32_t mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t budget, int32_t indent);
int32_t compare(Cell* a, Cell* b, Comparison op);
Cell* absolute(Cell* value);
Cell* negate(Cell* value);
Cell* complement(Cell* value);
Cell* do_math(Cell* a, Cell* b, int32_t op);
Cell* power(Cell* base, Cell* exponent);
Cell* round(Cell* value, const slotfn::RoundOptions& options);
bool even_q(Cell* value);
bool odd_q(Cell* value);

void init();

}  // namespace zuv::integer
