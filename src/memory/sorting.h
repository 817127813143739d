// Sorting of fixed-size records in one contiguous area, driven by a compare callback: a
// stable merge sort (a powersort over natural runs) and an in-place unstable sort that
// first gathers what is already ordered. Neither looks inside the records.
#pragma once
#include <cstdint>

#include "memory/arena.h"

namespace zuv::sorting {

// Greater than 0 when record a must come after record b. arg1 and arg2 are passed through.
// The merge sort also hands the callback records that sit in its work buffer. A callback
// may throw (a language error): the sorts then leave every record in the area once, in
// some order, and free what they took.
using Compare = int32_t (*)(const uint8_t* a, const uint8_t* b, int32_t arg1, int32_t arg2);

// Both hear a stop asked from outside (Ctrl+C) after each comparison, where a front end's
// work may let the collector move buffers: a plain area lies outside the arena (a copy).
void merge_sort(uint8_t* base, int32_t count, int32_t size, int32_t arg1, int32_t arg2, Compare compare);
void quick_sort(uint8_t* base, int32_t count, int32_t size, int32_t arg1, int32_t arg2, Compare compare);

// The same over records inside a series: the area starts offset bytes after the head of
// the node's buffer and is reached again after every callback, so a callback that
// evaluates code (and so may let the collector move the buffer) is safe. The callback's
// own two addresses are valid only until it allocates.
void merge_sort(Ref node, uint32_t offset, int32_t count, int32_t size, int32_t arg1, int32_t arg2, Compare compare);
void quick_sort(Ref node, uint32_t offset, int32_t count, int32_t size, int32_t arg1, int32_t arg2, Compare compare);

// Records that are 4-byte indexes, ordered by keys of each index: the sorts above with a
// callback that answers relation(first[j], second[i]) ? 1 : -1 for records i and j (or
// relation(first[i], second[j]) when turned), made without the call, in the same order.
// Without keys, truth(program, j, i) (or (i, j)) answers in place of the relation.
enum class Relation : uint8_t { less, greater, less_equal, greater_equal, equal, not_equal };
struct KeyOrder {
    const int32_t* first;
    const int32_t* second;
    Relation relation;
    bool turned;
    const void* program = nullptr;
    bool (*truth)(const void* program, int32_t first, int32_t second) = nullptr;
};
// Whether keys p and q stand in the relation.
inline bool holds(Relation relation, int32_t p, int32_t q) {
    switch (relation) {
        case Relation::less: return p < q;
        case Relation::greater: return p > q;
        case Relation::less_equal: return p <= q;
        case Relation::greater_equal: return p >= q;
        case Relation::equal: return p == q;
        default: return p != q;
    }
}
void merge_sort(int32_t* order, int32_t count, const KeyOrder& keys);
void quick_sort(int32_t* order, int32_t count, const KeyOrder& keys);

// Exchanges two records, 4 bytes at a time when the size is a multiple of 4.
void swap(uint8_t* a, uint8_t* b, int32_t size);

}  // namespace zuv::sorting
