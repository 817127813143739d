// function! and routine!: user-level functions (spec, body, context), and native!,
// action! and op! values, the handles of the built-in routines.
#pragma once
#include <cstdint>

#include "datatypes/series.h"
#include "memory/cell.h"
#include "memory/memory.h"
#include "memory/value-refs.h"

namespace zuv::function {

namespace flag {
constexpr uint32_t trace = 0x400;
constexpr uint32_t no_trace = 0x200;
// On the cells of a library function that has a machine entry (cell 2 of its internal series):
// the calls test this bit of the cell they hold, not the series, so that every other function
// pays nothing for the entries.
constexpr uint32_t entry = 0x800;
// Beside it, where the entry needs no frame (it can neither fail nor run code): the compiled
// calls try it before they open one.
constexpr uint32_t frameless_entry = 0x2000;
// And where it allocates nothing either: the calls that work out a value with no frame and no
// allocation (a quick body's) may take it.
constexpr uint32_t pure_entry = 0x1000;
}  // namespace flag

// The function's internal series: body, argument cache, machine entry, op source, object.
constexpr int series_length = 5;

// The data words of function! and routine!, which native!, action! and op! share: word 1
// the function's context node (for a native! or action! its number in the natives' or
// actions' table), word 2 the spec block's node, word 3 the node of the internal series (for
// a native! or action! cell 0 is a copy of its context! cell, cell 1 the argument cache).
inline Ref context_of(const Cell* f) { return refs::function_context(f); }
inline int32_t number_of(const Cell* f) { return static_cast<int32_t>(refs::function_number(f)); }
inline Ref spec_of(const Cell* f) { return refs::function_spec(f); }
inline void set_spec(Cell* f, Ref spec) {
    ZUV_EXPECT_TYPE(f, family::any_function);
    f->data2 = spec;
}
inline Ref series_of(const Cell* f) { return refs::function_body(f); }
inline Cell* series_cells(const Cell* f) { return memory::buffer_of(series_of(f))->cells(); }
// The machine entry of a function! (cell 2 of its internal series): the number of the C++
// that may answer its calls in place of its body, 0 for none. Only the library gives one, at
// start-up; a function made later (of the same spec and body too) never has one. A routine!
// keeps its routine table index there.
inline int32_t machine_entry(const Cell* f) { return refs::integer_value(&series_cells(f)[2]); }
// The spec as a block! value at its head.
inline Cell spec_block(const Cell* f) {
    Cell spec;
    series::make_at(&spec, Type::block, spec_of(f));
    return spec;
}

// The argument cache (cell 1 of the internal series) is a block of the arguments' typesets
// that keeps, in word 3, the plan the calls read the arguments by.
inline uint32_t cache_plan(const Cell* cache) {
    ZUV_EXPECT_TYPE(cache, type_bit(Type::block));
    return cache->data3;
}
inline void set_cache_plan(Cell* cache, uint32_t plan) {
    ZUV_EXPECT_TYPE(cache, type_bit(Type::block));
    cache->data3 = plan;
}

// A function cell of any kind from its context, spec and body (native and action cells keep
// their number in place of a context).
inline void make_at(Cell* c, Type t, Ref context, Ref spec, Ref body) {
    assert(in_family(family::any_function, t));
    cell::make(c, t, context, spec, body);
}

uint32_t check_spec(const Cell* spec);
// Pushes a new function! made from a spec and a body; the body is copied deeply and bound
// to a new context made from the spec (left unbound with bind_body false, for a caller that binds
// it itself).
Cell* push(const Cell* spec, const Cell* body, Ref context, uint32_t flags, Ref object, bool bind_body = true);
// True while the boot sections run: a body the boot data marked (memory::flag::boot_body) is
// then taken by the function made from it, not copied.
extern bool take_boot_bodies;
void collect_locals(Cell* spec, const Cell* body);
// The word of a function's argument at a place (argument words and refinements in spec
// order, up to /local), as a word!, for error messages; none when there is none.
Cell argument_word(const Cell* fn, int32_t place);
void init();

}  // namespace zuv::function

namespace zuv::native {
void init();
}
namespace zuv::action {
void init();
}
namespace zuv::op {
void init();
bool check_spec(const Cell* spec);
// The function an op! calls: the op's cell with that function's datatype, which the op keeps
// in header bits 16-23, back in the datatype's place.
inline Cell function_of(const Cell* op) {
    Cell fn = *op;
    fn.header = (fn.header >> 16) & 0xFF;
    return fn;
}
// The type of that function alone.
inline Type function_type(const Cell* op) { return static_cast<Type>((op->header >> 16) & 0xFF); }
}
namespace zuv::routine {

// A routine is a C++ function called like a function!. It takes its arguments either as
// cells or as machine values (logic!, integer! and float! as themselves, any other value as
// its cell's address); in the second case its result is converted by the return kind.
union Value {
    bool logic;
    int32_t integer;
    double number;
    Cell* cell;
};
using CellEntry = Cell* (*)(Cell** args);
using ValueEntry = Value (*)(const Value* args);

struct Entry {
    const char* name;
    CellEntry cells;    // set for a routine that takes cells
    ValueEntry values;  // set for a routine that takes machine values
    // Whether its C++ may write a series it is given: a call of one that only reads (a type
    // predicate) leaves code read into trees as read.
    bool writes = true;
    // For a type predicate, which answers only whether its one argument is of a datatype and
    // can neither fail nor change anything: that datatype's id (compiled code then answers it
    // itself); -1 for any other routine.
    int32_t tests_type = -1;
};

// Header bits of a routine! cell.
constexpr uint32_t takes_cells = 0x8000;
constexpr uint32_t arg_count_shift = 25;
constexpr uint32_t arg_count_mask = 0x1Fu << arg_count_shift;
inline int32_t arg_count(const Cell* r) { return static_cast<int32_t>((r->header & arg_count_mask) >> arg_count_shift); }

// Adds an entry to the routine table; gives its index for push.
int32_t register_entry(const Entry& entry);
const Entry* entry_at(int32_t index);
// Stores the number of word! entries of a block (a spec's argument list) in the header.
void count_args(Cell* routine, const Cell* spec);
// Pushes a new routine! over a table entry. return_kind: a datatype id (logic!, integer!,
// float!) for a machine-value routine's result, 0 for none.
Cell* push(const Cell* spec, int32_t entry, uint32_t flags, int32_t return_kind);
void init();

}  // namespace zuv::routine
