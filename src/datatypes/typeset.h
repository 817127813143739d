// typeset!: a set of datatypes held in the cell itself, 96 bits in the three data words
// (byte t / 8 of the data, bit 0x80 >> t % 8 for datatype id t).
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "memory/cell.h"

namespace zuv::typeset {

// The three data words as one array of bits, and the same as bytes.
inline uint32_t* words(Cell* ts) {
    ZUV_EXPECT_TYPE(ts, type_bit(Type::typeset));
    return &ts->data1;
}
inline const uint32_t* words(const Cell* ts) {
    ZUV_EXPECT_TYPE(ts, type_bit(Type::typeset));
    return &ts->data1;
}

// Read a data word at a time: on a little-endian machine bit 0x80 >> t % 8 of byte t / 8 is
// bit (t % 32) ^ 7 of word t / 32.
static_assert(std::endian::native == std::endian::little);
inline bool has(const Cell* ts, uint32_t id) {
    return id < 96 && ((words(ts)[id >> 5] >> ((id & 31) ^ 7)) & 1);
}
// A datatype's membership (every datatype's id is under 64): the first two words read as one,
// where bit 0x80 >> t % 8 of byte t / 8 is bit t ^ 7.
inline bool has_type(const Cell* ts, Type t) {
    ZUV_EXPECT_TYPE(ts, type_bit(Type::typeset));
    uint64_t low;
    std::memcpy(&low, &ts->data1, sizeof low);
    const uint32_t bit = static_cast<uint32_t>(t) ^ 7;
    return bit < 64 && ((low >> bit) & 1);
}
inline void set(Cell* ts, uint32_t id) {
    auto* bytes = reinterpret_cast<uint8_t*>(words(ts));
    if (id < 96) bytes[id >> 3] |= static_cast<uint8_t>(0x80 >> (id & 7));
}
// A typeset of the three words of bits.
inline void make_at(Cell* ts, uint32_t w1, uint32_t w2, uint32_t w3) { cell::make(ts, Type::typeset, w1, w2, w3); }
void clear(Cell* ts);
void make_default_at(Cell* ts);
Cell* make_in(Cell* block, uint32_t w1, uint32_t w2, uint32_t w3);
// A typeset from a function spec's type list.
Cell* from_block_in(Cell* block, const Cell* types);
// Adds a datatype, a typeset, or a word naming one.
void add(Cell* ts, const Cell* value);
int32_t count(const Cell* ts);
Cell* push(const Cell* ts);
// The member datatypes as a new block in out.
void to_block(const Cell* ts, Cell* out);
// The set operation on the frame's two arguments (op codes 5-12), into the result slot.
void do_bitwise(int32_t op);
void init();

}  // namespace zuv::typeset
