// Contexts: a context is a two-cell block, its context! cell (word table in data word 1,
// values in data word 2) and its owner cell. The values live in a block, or on the
// argument stack while a function runs.
#pragma once
#include <cstdint>

#include "memory/cell.h"
#include "memory/collector.h"
#include "memory/context-node.h"
#include "memory/memory.h"
#include "datatypes/word.h"

namespace zuv::context {

// The global context: kind global, values in a block.
extern Ref global;
void make_global();

Ref create(int32_t size, bool on_stack, bool self, const Cell* prototype, Kind kind);
// A context holding the word!, lit-word!, get-word! and refinement! entries of a spec.
Ref make_from_spec(const Cell* spec, bool on_stack, bool self, Kind kind);
int32_t find_word(Ref ctx, int32_t symbol, bool case_insensitive);
// Adds the word when absent; gives its index.
int32_t add_word(Ref ctx, int32_t symbol);
// An object context just made given the layout of those made before it whose word tables hold
// the same words at the same places (objects made from one spec block, by a function or in a
// loop): its fields are then found where theirs were. It keeps its own where none was.
void share_layout(Ref ctx);
// A new object context (values in a block, and self) with a word for each set-word of a
// block, as collect_set_words gives an empty one. A spec's set-words met before are given
// the word table and layout they made then, copied: a fraction of the cost of adding them.
Ref create_for_set_words(Cell* block);
void add_with_value(Ref ctx, int32_t symbol, const Cell* value);
// The global word cell of a symbol, added when absent. During start-up the result is a copy
// in a new cell of the root block.
Cell* add_global(int32_t symbol);
Cell* add_global_word(int32_t symbol, bool case_flag, bool keep_spelling);

// The value cell at an index (size_of and word_at are in the node's layout).
Cell* value_at(Ref ctx, int32_t index);

// The value slot of a bound word. The lookup every evaluated word does stays inline; the
// rest (self, unbound words, contexts without values) is in get_slow.
Cell* get_slow(const Cell* word);
inline Cell* values_of(const Cell* ctx) {
    return on_stack(ctx) ? memory::ptr<Cell>(values_node_in(ctx)) : memory::buffer_of(values_node_in(ctx))->cells();
}
// The values of the global context last looked up, kept while no buffer moves: most words of
// a script's top level are global, and their lookup is then a compare of two numbers rather
// than a chain of loads through the context's node and its values block. (A function's
// values move at every call, and a context of another kind may have them swapped.)
struct GlobalValues {
    Ref context;
    uint32_t moves;
    Cell* cells;
};
extern GlobalValues global_values;
inline Cell* known_global_slot(Ref ctx, int32_t index) {
    if (ctx == global_values.context && global_values.moves == memory::moves && index >= 0) [[likely]] {
        assert(index_in_q(ctx, index));
        return global_values.cells + index;
    }
    return nullptr;
}
// The values of a context with its values in place, noted when the context is global.
inline Cell* values_noted(Ref ctx, const Cell* c) {
    Cell* values = values_of(c);
    if (kind_of(c) == kind_global && !on_stack(c)) global_values = GlobalValues{ctx, memory::moves, values};
    return values;
}

// The values and layout of the object contexts met lately, by their node: a field read in
// another object than the last would otherwise go from the context's node to its buffer, its
// cell, its values' node and their buffer, each load waiting on the one before, where this is
// one. An entry holds until the next collection, which moves buffers and nodes (a node becomes
// another context's only through one). An object's values block is never a value of its own,
// so nothing but a word added to the context grows it, and a context made or gaining a word (a
// new layout) drops its entry. Block growth elsewhere, frequent, leaves the entries be.
struct Place {
    Ref node;
    uint32_t collections;
    uint32_t layout;
    Ref values;  // the first value
    Ref words;   // the first word of its table (a field set marks its word)
    uint32_t unused[3];
};
static_assert(sizeof(Place) == 32);
// Two places to each set, in one cache line: a program's objects, a few thousand, would fold
// a third of their number onto entries another one holds, and read by turns they would push
// each other out at every read.
constexpr int place_bits = 13;
alignas(64) extern Place places[1 << place_bits];
// Spread by a multiplier: the contexts of objects made alike lie at a stride of nodes that
// would fold them onto few entries. A multiplier folds the strides whose product with it falls
// near a fraction of small denominator onto that many sets (the golden ratio's took three
// thousand cells thirteen nodes apart onto a third of the sets, which pushed each other out at
// every read); this one was chosen as it spreads three thousand objects at every stride up to
// 128 nodes with no set asked for a third place, a thousand at every stride up to 512. (A
// second set to keep those pushed out, looked at out of line, cost more at every miss than it
// saved where objects outnumber the places.)
inline Place* place_set(Ref node) { return places + (((node * 0x34C9D4B3u) >> (32 - place_bits)) & ~1u); }
// The node's place where its set has one, else the set's first (which holds another node).
inline Place& place_of(Ref node) {
    Place* set = place_set(node);
    return set[set[1].node == node];
}
inline void forget_place(Ref node) {
    Place& p = place_of(node);
    if (p.node == node) p.node = 0;
}
void forget_places();
Cell* note_place(Ref node, uint32_t* layout);
// The values of an object context that keeps them in a block, with its layout; null where
// it keeps none (a function's, on the stack or absent).
inline Cell* object_values(Ref node, uint32_t* layout) {
    const Place& p = place_of(node);
    if (p.node == node && p.collections == collector::stats.collections) [[likely]] {
        assert(layout_in(cell_of(node)) == p.layout && !on_stack(cell_of(node)) &&
               memory::buffer_of(values_node_in(cell_of(node)))->cells() == memory::ptr<Cell>(p.values));
        *layout = p.layout;
        return memory::ptr<Cell>(p.values);
    }
    return note_place(node, layout);
}

// The value slot of a bound word whose context has its values in place now; null otherwise
// (the lookup that never raises, for the evaluator's look-ahead).
inline Cell* bound_value(const Cell* word) {
    Ref ctx = word::binding_of(word);
    int32_t index = word::index_of(word);
    if (Cell* slot = known_global_slot(ctx, index)) [[likely]]
        return slot;
    if (index < 0 || !ctx) return nullptr;
    Cell* c = cell_of(ctx);
    if (!values_node_in(c)) return nullptr;
    assert(index_in_q(ctx, index));
    return values_noted(ctx, c) + index;
}
inline Cell* get(const Cell* word) {
    if (Cell* v = bound_value(word)) [[likely]]
        return v;
    return get_slow(word);
}
Cell* get_value_slot(int32_t symbol, Ref ctx);
Cell* set_in(Cell* word, const Cell* value, Ref ctx, bool fire);
// Sets a word's value. A bound word of a function or the global context with its values in
// place is stored at once; an object's field (whose change is told) and every other case
// go through set_in.
// Whether setting a word of an object's context is to be told to a change handler: its owner
// is an object with a handler record (made with the object, kept for its life).
inline bool tells_changes(Ref ctx) {
    const Cell* owner = owner_of(ctx);
    return (owner->is(Type::object) || owner->is(Type::error) || owner->is(Type::port)) && refs::object_record(owner);
}
// set's store in place alone: the slot, or null (with nothing done) where set goes the long way.
// A word of an object's context that tells no one of changes is stored at once too, marked
// set as set_in marks it.
inline Cell* set_in_place(const Cell* word, const Cell* value) {
    Ref ctx = word::binding_of(word);
    int32_t index = word::index_of(word);
    if (Cell* slot = known_global_slot(ctx, index)) [[likely]] {
        *slot = *value;
        return slot;
    }
    if (index >= 0 && ctx) [[likely]] {
        Cell* c = cell_of(ctx);
        if (values_node_in(c)) [[likely]] {
            assert(index_in_q(ctx, index));
            if (kind_of(c) == kind_object) {
                if (tells_changes(ctx)) return nullptr;
                word_at(ctx, index)->header |= bit::applied;
            }
            Cell* slot = values_noted(ctx, c) + index;
            *slot = *value;
            return slot;
        }
    }
    return nullptr;
}
inline Cell* set(Cell* word, const Cell* value) {
    if (Cell* slot = set_in_place(word, value)) [[likely]]
        return slot;
    return set_in(word, value, word::binding_of(word), true);
}
// Installed by the object layer: stores a value set in an object context and runs the
// object's on-change*; gives the value's slot.
extern Cell* (*on_change_hook)(Cell* word, Cell* slot, const Cell* value, Ref ctx);
int32_t bind_word(Ref ctx, Cell* word);
void bind(Cell* block, Ref ctx, bool self);
// Binds an object's copy of a method in one walk, as bind to the object (self too) and then
// to the function's context would: its arguments and locals win over the object's fields.
void bind_method(Cell* block, Ref object, Ref function);
bool collect_set_words(Ref ctx, Cell* block);

}  // namespace zuv::context
