// Series cells: data word 1 the head index (in units, signed), data word 2 the node of the
// buffer, data word 3 datatype-specific. Positions are head-relative unit counts; the unit
// size comes from the buffer. series! is the abstract datatype whose actions every concrete
// series inherits.
#pragma once
#include <bit>
#include <cstdint>
#include <vector>

#include "memory/cell.h"
#include "memory/memory.h"
#include "memory/value-refs.h"

namespace zuv::series {

// The cells with a series' data words: every series, and map! and bitset!, which keep their
// block and their bytes the same way.
constexpr uint64_t layout = lineage::series | type_bit(Type::map) | type_bit(Type::bitset);

// The data words of every series: the head index (word 1) and the buffer's node (word 2).
inline Ref node(const Cell* s) { return refs::series_node(s); }
inline memory::SeriesBuffer* buffer(const Cell* s) { return memory::buffer_of(node(s)); }
// Units are 1, 2, 4, 8 or 16 bytes: the shift is the unit's trailing zero count, one
// instruction where a chain of comparisons took several on every length and address.
inline uint32_t unit_shift(uint32_t unit) { return static_cast<uint32_t>(std::countr_zero(unit | 32u)); }
inline int32_t head(const Cell* s) { return refs::series_head(s); }
inline void set_head(Cell* s, int32_t index) {
    ZUV_EXPECT_TYPE(s, layout);
    s->data1 = static_cast<uint32_t>(index);
}
// The same, the cell written whole: for a cell the caller copies on at once.
inline void set_head_whole(Cell* s, int32_t index) {
    ZUV_EXPECT_TYPE(s, layout);
    cell::set_data1(s, static_cast<uint32_t>(index));
}
// Word 3, whose meaning is the datatype's own (a vector!'s element type, a hash!'s index, a
// string's conversion), cleared: a cell retyped to another series must not keep it.
inline void clear_kind_word(Cell* s) {
    ZUV_EXPECT_TYPE(s, layout);
    s->data3 = 0;
}
// Units from the first unit to the tail, ignoring the head index.
inline int32_t buffer_length(const Cell* s) {
    memory::SeriesBuffer* b = buffer(s);
    return static_cast<int32_t>(b->used_bytes() >> unit_shift(b->unit()));
}
// Units from the head (from index 0 with from_start; a negative head counts as 0) to the
// tail. A head past the tail is first set back to the tail, and 0 is given.
inline int32_t get_length(Cell* s, bool from_start) {
    int32_t n = buffer_length(s);
    if (head(s) > n) {
        set_head(s, n);
        return 0;
    }
    return from_start || head(s) < 0 ? n : n - head(s);
}
inline int32_t length(Cell* s) { return get_length(s, false); }
// The length a cell read in place has, as length gives it but with the cell left as it is.
inline int32_t length_of(const Cell* s) {
    const int32_t n = buffer_length(s), h = head(s);
    return h > n ? 0 : h < 0 ? n : n - h;
}
inline bool at_tail_q(const Cell* s) { return head(s) >= buffer_length(s); }
// The absolute position of a pick/poke index (from 1 forward of the head, from -1 back), or
// -1 when it falls outside the series (0 is no position).
inline int64_t pick_position(const Cell* s, int32_t k) {
    if (k == 0) return -1;
    const int64_t p = k > 0 ? int64_t(head(s)) + k - 1 : int64_t(head(s)) + k;
    return p < 0 || p >= buffer_length(s) ? -1 : p;
}
inline uint8_t* unit_address(const Cell* s, int32_t index) {
    memory::SeriesBuffer* b = buffer(s);
    // An index outside the buffer gives an address in some other series' memory.
    assert(index >= 0 && b->head_ptr() + (static_cast<intptr_t>(index) << unit_shift(b->unit())) <= b->data_end());
    return b->head_ptr() + (static_cast<intptr_t>(index) << unit_shift(b->unit()));
}
inline uint8_t* head_address(const Cell* s) { return unit_address(s, head(s)); }

// A series cell of the datatype over the buffer at the head index; kind is word 3, the
// datatype's own (a vector!'s element type, a map!'s or hash!'s index, 0 for the others).
inline void make_at(Cell* c, Type t, Ref node, int32_t head = 0, uint32_t kind = 0) {
    assert(in_family(layout, t));
    refs::make_series_at(c, t, node, head, kind);
}

// Adds n to the head index when the new position is at or before the tail; true when that
// position (taken or not) is at or past the tail.
bool advance(Cell* s, int32_t n);

// The element at an absolute position as a value: the cell itself for the block family and
// map!, an integer! for binary!, the element type's value for vector!, a char! otherwise.
// out may be s itself.
void read_element(Cell* s, int32_t position, Cell* out);

// A /part value as a count from the head: an integer!, or a position in the same series
// (same datatype and buffer); anything else raises script/invalid-refine-arg.
int32_t part_count(const Cell* s, const Cell* part);

// The units a signed /part count covers from the head index `head` of a series `length`
// units long: a negative count reaches back before the head (to the first unit at most, and
// `passed_first` tells that it wanted more), a positive one stops at the tail. Every int32
// count is safe: nothing is negated or added in 32 bits.
struct PartRange {
    int32_t start;
    int32_t count;
    bool passed_first;
};
PartRange part_range(int32_t head, int32_t count, int32_t length);

// Tells the series' owner about a change (the action's present-tense word before it); true
// when an owner was told, and then notify_after tells it again (the past-tense word).
bool notify_before(Cell* s, const Cell* action_word, Cell* value, int32_t index, int32_t part);
void notify_after(bool told, Cell* s, const Cell* action_word, Cell* value, int32_t index, int32_t part);

// The actions of series! that concrete series build on. Each works in place on the series
// cell (a frame slot) and gives the result cell.
Cell* copy(Cell* s, Cell* result, Cell* part);
Cell* pick(Cell* s, int32_t index, Cell* index_cell);
Cell* poke(Cell* s, int32_t index, Cell* value, Cell* index_cell);
Cell* remove(Cell* s, Cell* part, Cell* key);
// Removes, in one pass, the units at start + i for each i whose mark is set; the units past
// the marks stay, and marks past the tail mean nothing. Each kept unit moves once, however
// many go: removing them one by one moved the whole tail for each. A hash! index is made
// again once. No owner is told: the caller tells it, or knows there is none.
void remove_marked(Cell* s, int32_t start, const std::vector<bool>& marks);
// The taken units as a new series of the same datatype, written into s; none when the
// series is empty from its head.
Cell* take(Cell* s, Cell* part, bool deep, bool last);
// One value of a block, or one char! of a text, taken (from its head or, with last, its tail)
// and written into s as it is; none when the series is empty from its head.
Cell* take_value(Cell* s, bool last);
// The field owned: the owner recorded for the value's buffer (none when there is none);
// any other field raises internal/not-done. Bitsets share them.
Cell* reflect(Cell* s, int32_t field);
// The field owned: none removes the ownership, a block [owner word] binds the value to it.
Cell* modify(Cell* s, int32_t field, Cell* value, bool case_);

void init();

}  // namespace zuv::series
