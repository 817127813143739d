// handle! and triple!: their cells, forms and the handle registry.
#include "datatypes/handle.h"

#include <cstdio>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/scalar.h"
#include "memory/action-types.h"
#include "memory/datatype.h"
#include "memory/stack.h"

namespace zuv::handle {

namespace {


// Entry 0 names no subtype; mold/all writes the others after the value.
constexpr const char* subtype_names[] = {"null", "fd", "monitor", "window", "font", "rich-text"};

// Registry slots; a free slot holds 0 and is found again through the free list.
std::vector<uintptr_t> objects{0};
std::vector<uint32_t> free_slots;

// Writes the value as eight uppercase hex digits followed by h, so 255 gives 000000FFh, and passes
// the remaining budget on from append.
int32_t form(Cell* value, Cell* buffer, Cell*, int32_t budget) {
    char text[16];
    std::snprintf(text, sizeof text, "%08Xh", value_of(value));
    return scalar::append(buffer, text, budget);
}

// Without /all, only the type name is written. With /all and a subtype of 4, it gives #[handle!
// 000000FFh font]. Subtype 0, or one outside 1 to rich_text, adds no name.
int32_t mold(Cell* value, Cell* buffer, bool, bool all, bool, Cell* part, int32_t budget, int32_t) {
    if (!all) return scalar::append(buffer, "handle!", budget);
    budget = scalar::append(buffer, "#[handle! ", budget);
    budget = form(value, buffer, part, budget);
    int32_t kind = subtype_of(value);
    if (kind > 0 && kind <= subtype::rich_text) {
        budget = scalar::append(buffer, " ", budget);
        budget = scalar::append(buffer, subtype_names[kind], budget);
    }
    return scalar::append(buffer, "]", budget);
}

// When b is not a handle the result is always 1. Otherwise both values are compared after a cast
// to int32_t.
int32_t compare(Cell* a, Cell* b, Comparison) {
    if (!b->is(Type::handle)) return 1;
    int32_t x = static_cast<int32_t>(value_of(a)), y = static_cast<int32_t>(value_of(b));
    return x == y ? 0 : x < y ? -1 : 1;
}

}  // namespace

Cell* make_in(Cell* block, uint32_t value, int32_t kind) { return make_at(block::alloc_tail_cell(block), value, kind); }

// Every box writes to the same cell at stack::arguments_base, so each call overwrites the previous
// boxed handle.
Cell* box(uint32_t value, int32_t kind) { return make_at(stack::arguments_base, value, kind); }

Cell* push(uint32_t value, int32_t kind) { return make_at(stack::push_slot(), value, kind); }

// The most recently freed slot is reused first. Without one, the object is appended. Slot 0 is
// taken from the start, so the index returned is at least 1.
uint32_t enter(uintptr_t object) {
    if (!free_slots.empty()) {
        uint32_t i = free_slots.back();
        free_slots.pop_back();
        objects[i] = object;
        return i;
    }
    objects.push_back(object);
    return static_cast<uint32_t>(objects.size() - 1);
}

uintptr_t object(uint32_t index) { return index < objects.size() ? objects[index] : 0; }

// Index 0, out-of-range indexes and free slots are ignored. This keeps an index from entering
// free_slots twice, which would let enter hand it to two objects.
void leave(uint32_t index) {
    if (index == 0 || index >= objects.size() || objects[index] == 0) return;
    objects[index] = 0;
    free_slots.push_back(index);
}

void init() {
    datatype::register_type(Type::handle, {
        .form = form,
        .mold = mold,
        .compare = compare,
    });
}

}  // namespace zuv::handle

namespace zuv::triple {

namespace {


// A triple of 1, 2 and 3 forms as make triple! [1 2 3].
int32_t form(Cell* value, Cell* buffer, Cell*, int32_t budget) {
    budget = scalar::append(buffer, "make triple! [", budget);
    for (int32_t i = 1; i <= 3; ++i) {
        if (i > 1) budget = scalar::append(buffer, " ", budget);
        budget = scalar::append_decimal(buffer, get(value, i), budget);
    }
    return scalar::append(buffer, "]", budget);
}

// Mold ignores all of its flags and gives the formed text.
int32_t mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* part, int32_t budget, int32_t) {
    return form(value, buffer, part, budget);
}

}  // namespace

Cell* make_in(Cell* block, int32_t a, int32_t b, int32_t c3) { return make_at(block::alloc_tail_cell(block), a, b, c3); }

void init() {
    datatype::register_type(Type::triple, {
        .form = form,
        .mold = mold,
    });
}

}  // namespace zuv::triple
