// Value cells: every value of the language is 16 bytes, a header (datatype id in bits 0-7,
// flags above) and three 32-bit data words whose meaning each datatype defines. Cells are
// copied by value; references inside them are 32-bit arena offsets.
#pragma once
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "memory/arena.h"
#include "memory/datatype-list.h"

namespace zuv {

// Datatype ids, from the one list of datatypes.
enum class Type : uint8_t {
    none_id = 0,
#define ZUV_TYPE_ENUM(cpp, id, name, parent, at_start) cpp = id,
    ZUV_DATATYPES(ZUV_TYPE_ENUM)
#undef ZUV_TYPE_ENUM
};

constexpr int type_count = zuv_highest_type_id;  // highest datatype id
constexpr int type_records = 57;                  // room for ids up to 56
static_assert(type_count < type_records && type_count < 64);

namespace header {
constexpr uint32_t type_mask = 0xFF;
constexpr uint32_t new_line = 0x40000000;  // molding starts the value on a new line
// No datatype has this id. Test builds write it into every argument-stack slot as it is
// pushed, and the collector stops the program when it meets one: a slot still holding it
// when anything allocates was marked from whatever an earlier call had left there.
constexpr uint32_t unwritten = 0xFF;
}  // namespace header

struct Cell {
    uint32_t header;
    uint32_t data1;
    uint32_t data2;
    uint32_t data3;

    Type type() const { return static_cast<Type>(header & header::type_mask); }
    bool is(Type t) const { return type() == t; }
    // Replaces the datatype, keeping the flags.
    void set_type(Type t) { header = (header & ~header::type_mask) | static_cast<uint32_t>(t); }

    int32_t int1() const { return static_cast<int32_t>(data1); }
    int32_t int2() const { return static_cast<int32_t>(data2); }
    int32_t int3() const { return static_cast<int32_t>(data3); }

    // Words 2 and 3 as one double (low word first), read without alignment assumptions.
    double float23() const {
        uint64_t bits = static_cast<uint64_t>(data2) | (static_cast<uint64_t>(data3) << 32);
        return std::bit_cast<double>(bits);
    }
    void set_float23(double d) {
        uint64_t bits = std::bit_cast<uint64_t>(d);
        data2 = static_cast<uint32_t>(bits);
        data3 = static_cast<uint32_t>(bits >> 32);
    }
};

static_assert(sizeof(Cell) == 16);
static_assert(alignof(Cell) == 4);

inline Type type_of(const Cell* c) { return c->type(); }

// True when the datatype is in a family of the list (family::any_string, ...).
constexpr bool in_family(uint64_t family, Type t) { return (family >> static_cast<uint8_t>(t)) & 1; }
// A family of one datatype, to join to others with |.
constexpr uint64_t type_bit(Type t) { return uint64_t{1} << static_cast<uint8_t>(t); }

namespace cell {
// Tells which accessor read a cell of which datatype, then stops the program.
[[gnu::cold]] void misread(const Cell* c, uint64_t family, const char* accessor, const char* file, int line);
}  // namespace cell

// The check each named accessor of a datatype's header makes: its cell holds a datatype of
// the family whose data words it names (a lineage, a typeset, or a mask of type_bit). A test
// build stops at the first value read as another; a release build compiles it away, so the
// accessors cost what a raw data word costs.
#ifdef NDEBUG
#define ZUV_EXPECT_TYPE(c, family) static_cast<void>(0)
#else
#define ZUV_EXPECT_TYPE(c, family)                                                                 \
    (::zuv::in_family((family), (c)->type()) ? static_cast<void>(0)                                \
                                             : ::zuv::cell::misread((c), (family), __func__, __FILE__, __LINE__))
#endif

namespace cell {

inline Cell* copy(const Cell* source, Cell* destination) {
    if (source != destination) *destination = *source;
    return destination;
}
inline void set_type(Cell* c, Type t) { c->set_type(t); }
// A value of the datatype whose data words are all 0 (an unset, a none), as a constant.
constexpr Cell empty(Type t) { return Cell{static_cast<uint32_t>(t), 0, 0, 0}; }
// The three data words equal, whatever they hold: the identity of a value whose datatype has
// no finer test of its own (flags in the header do not count).
inline bool same_data_q(const Cell* a, const Cell* b) {
    return a->data1 == b->data1 && a->data2 == b->data2 && a->data3 == b->data3;
}
// A copy a word at a time, for a value that was just built a word at a time: one wide load of
// it would wait for those narrow stores to land.
[[gnu::always_inline]] inline void copy_by_words(const Cell& source, Cell* destination) {
    destination->header = source.header;
    destination->data1 = source.data1;
    destination->data2 = source.data2;
    destination->data3 = source.data3;
}
// Written in one 16-byte store: a cell is most often copied whole soon after it is made, and a
// whole copy read from a cell written in parts waits until all the parts have reached the
// cache, a dozen cycles or more each time.
using CellBits = uint64_t __attribute__((vector_size(16)));
[[gnu::always_inline]] inline void make(Cell* c, Type t, uint32_t d1 = 0, uint32_t d2 = 0, uint32_t d3 = 0) {
    const CellBits bits = {static_cast<uint64_t>(static_cast<uint32_t>(t)) | static_cast<uint64_t>(d1) << 32,
                           static_cast<uint64_t>(d2) | static_cast<uint64_t>(d3) << 32};
    std::memcpy(c, &bits, sizeof bits);
}
// The first data word of a cell replaced (a series' head), the cell written whole, for the
// same reason.
[[gnu::always_inline]] inline void set_data1(Cell* c, uint32_t v) {
    CellBits bits;
    std::memcpy(&bits, c, sizeof bits);
    bits[0] = (bits[0] & 0xFFFFFFFFu) | static_cast<uint64_t>(v) << 32;
    std::memcpy(c, &bits, sizeof bits);
}

}  // namespace cell
}  // namespace zuv
