// The data words the memory floor reads below the datatypes: the node references each
// datatype's cell holds, as slots the collector marks and rewrites when buffers move, and the
// few fields the stacks, hash tables and ownership read. The datatypes' headers give the code
// above these readers under their own names, forwarded here, so that each word is read in one
// place and checked against one family in the test build.
#pragma once
#include <cstdint>

#include "memory/cell.h"

namespace zuv::refs {

// The internal datatype of a string-family lookup key: hashed and compared as text, and
// when its third data word is zero or more only that many code points from its head count.
constexpr Type text_key = static_cast<Type>(56);
static_assert(static_cast<int>(text_key) < type_records && static_cast<int>(text_key) > type_count);

// A series (and map!, bitset!, a text key): its buffer's node (word 2) and head index (word 1).
constexpr uint64_t series_layout =
    lineage::series | type_bit(Type::map) | type_bit(Type::bitset) | type_bit(text_key);
inline Ref* series_node_slot(Cell* s) {
    ZUV_EXPECT_TYPE(s, series_layout);
    return &s->data2;
}
inline Ref series_node(const Cell* s) {
    ZUV_EXPECT_TYPE(s, series_layout);
    return s->data2;
}
inline int32_t series_head(const Cell* s) {
    ZUV_EXPECT_TYPE(s, series_layout);
    return s->int1();
}
// The code points of a text key that count (word 3), all of them when negative.
inline int32_t text_key_limit(const Cell* k) {
    ZUV_EXPECT_TYPE(k, type_bit(text_key));
    return k->int3();
}
// The node of a string's conversion buffer (word 3; 0 while it has none).
inline Ref* string_conversion_slot(Cell* s) {
    ZUV_EXPECT_TYPE(s, family::any_string);
    return &s->data3;
}
inline Ref string_conversion(const Cell* s) {
    ZUV_EXPECT_TYPE(s, family::any_string);
    return s->data3;
}
inline void set_string_conversion(Cell* s, Ref node) {
    ZUV_EXPECT_TYPE(s, family::any_string);
    s->data3 = node;
}
// The node of a hash!'s or map!'s index (word 3; 0 while it has none).
constexpr uint64_t indexed_layout = type_bit(Type::hash) | type_bit(Type::map);
inline Ref* index_table_slot(Cell* s) {
    ZUV_EXPECT_TYPE(s, indexed_layout);
    return &s->data3;
}
inline Ref index_table(const Cell* s) {
    ZUV_EXPECT_TYPE(s, indexed_layout);
    return s->data3;
}

// Word 3 of a series or an object, which a copy kept in a table leaves out: a hash!'s index,
// a string's conversion or an object's handler record may die while the copy lives.
inline void clear_side_ref(Cell* c) {
    ZUV_EXPECT_TYPE(c, series_layout | family::any_object);
    c->data3 = 0;
}

// A symbol record: the symbol id it is a case variant of (word 1; none when not above 0), the
// node of its cached string (word 2) and of its UTF-8 name (word 3).
inline int32_t symbol_alias(const Cell* record) {
    ZUV_EXPECT_TYPE(record, type_bit(Type::symbol));
    return record->int1();
}
inline Ref* symbol_string_slot(Cell* record) {
    ZUV_EXPECT_TYPE(record, type_bit(Type::symbol));
    return &record->data2;
}
inline Ref* symbol_name_slot(Cell* record) {
    ZUV_EXPECT_TYPE(record, type_bit(Type::symbol));
    return &record->data3;
}
inline Ref symbol_name(const Cell* record) {
    ZUV_EXPECT_TYPE(record, type_bit(Type::symbol));
    return record->data3;
}

// A word of any kind: its context (word 1, 0 when unbound), symbol id (word 2) and index there
// (word 3, -1 when unbound). A symbol! record is not one: its words hold other things.
inline Ref* word_binding_slot(Cell* w) {
    ZUV_EXPECT_TYPE(w, lineage::word);
    return &w->data1;
}
inline Ref word_binding(const Cell* w) {
    ZUV_EXPECT_TYPE(w, lineage::word);
    return w->data1;
}
inline int32_t word_symbol(const Cell* w) {
    ZUV_EXPECT_TYPE(w, lineage::word);
    return w->int2();
}
inline int32_t word_index(const Cell* w) {
    ZUV_EXPECT_TYPE(w, lineage::word);
    return w->int3();
}
// A word that no longer names a context: unbound, with no index.
inline void unbind_word(Cell* w) {
    ZUV_EXPECT_TYPE(w, lineage::word);
    w->data1 = 0;
    w->data3 = static_cast<uint32_t>(-1);
}

// Any function: its context (word 1; a function!, routine! or an op! made from one), its spec
// block (word 2) and its body or native series (word 3). Natives and actions compare by their
// number (word 1).
inline Ref* function_context_slot(Cell* f) {
    ZUV_EXPECT_TYPE(f, family::any_function);
    return &f->data1;
}
inline Ref function_context(const Cell* f) {
    ZUV_EXPECT_TYPE(f, family::any_function);
    return f->data1;
}
inline Ref* function_spec_slot(Cell* f) {
    ZUV_EXPECT_TYPE(f, family::any_function);
    return &f->data2;
}
inline Ref function_spec(const Cell* f) {
    ZUV_EXPECT_TYPE(f, family::any_function);
    return f->data2;
}
inline Ref* function_body_slot(Cell* f) {
    ZUV_EXPECT_TYPE(f, family::any_function);
    return &f->data3;
}
inline Ref function_body(const Cell* f) {
    ZUV_EXPECT_TYPE(f, family::any_function);
    return f->data3;
}
inline uint32_t function_number(const Cell* f) {
    ZUV_EXPECT_TYPE(f, family::any_function);
    return f->data1;
}

// Any object: its context (word 1) and its handler record (word 3).
inline Ref* object_context_slot(Cell* o) {
    ZUV_EXPECT_TYPE(o, family::any_object);
    return &o->data1;
}
inline Ref object_context(const Cell* o) {
    ZUV_EXPECT_TYPE(o, family::any_object);
    return o->data1;
}
inline Ref* object_record_slot(Cell* o) {
    ZUV_EXPECT_TYPE(o, family::any_object);
    return &o->data3;
}
inline Ref object_record(const Cell* o) {
    ZUV_EXPECT_TYPE(o, family::any_object);
    return o->data3;
}
// Each cell of a handler record (a pair!, on-change* then on-deep-change*) keeps the
// handler's field index << 16 | its local count in word 2, 0xFFFF << 16 when absent.
inline uint32_t handler_word(const Cell* handler) {
    ZUV_EXPECT_TYPE(handler, type_bit(Type::pair));
    return handler->data2;
}
inline bool handler_present_q(const Cell* handler) { return (handler_word(handler) & 0xFFFF0000) != 0xFFFF0000; }

// A handle!'s entry in the external-resource table (word 3; negative for none).
inline int32_t handle_record(const Cell* h) {
    ZUV_EXPECT_TYPE(h, type_bit(Type::handle));
    return h->int3();
}

// An event! made by code keeps its cells in a block (node in word 2), marked by bit 0x10000
// of its flags (word 3); a backend's event keeps a message number there instead.
constexpr uint32_t made_event_flag = 0x10000;
inline uint32_t event_flags(const Cell* e) {
    ZUV_EXPECT_TYPE(e, type_bit(Type::event));
    return e->data3;
}
inline bool made_event_q(const Cell* e) { return (event_flags(e) & made_event_flag) != 0; }
inline Ref* made_event_block_slot(Cell* e) {
    ZUV_EXPECT_TYPE(e, type_bit(Type::event));
    return made_event_q(e) ? &e->data2 : nullptr;
}

// The 32-bit value (word 2) of integer! and the datatypes derived from it: a char!'s code
// point, a handle!'s value.
inline int32_t integer_value(const Cell* c) {
    ZUV_EXPECT_TYPE(c, lineage::integer);
    return c->int2();
}
// The double (words 2-3) of float! and the datatypes derived from it.
inline double float_value(const Cell* c) {
    ZUV_EXPECT_TYPE(c, lineage::float_);
    return c->float23();
}
// An event!'s message (word 2): a backend's message number, or a made event's block.
inline uint32_t event_message(const Cell* e) {
    ZUV_EXPECT_TYPE(e, type_bit(Type::event));
    return e->data2;
}

// logic! (word 1), the truth compared as a number.
inline int32_t logic_value(const Cell* c) {
    ZUV_EXPECT_TYPE(c, type_bit(Type::logic));
    return c->int1();
}

// The value a hash table of keyed entries (ids, owned series) keys each entry by: word 1 of
// the entry's first cell, an unset! cell while the entry lives (its header is 0 once purged).
constexpr uint64_t entry_layout = type_bit(Type::unset) | type_bit(Type::none_id);
inline uint32_t entry_key(const Cell* e) {
    ZUV_EXPECT_TYPE(e, entry_layout);
    return e->data1;
}
inline Ref* entry_key_slot(Cell* e) {
    ZUV_EXPECT_TYPE(e, entry_layout);
    return &e->data1;
}
inline void set_entry_key(Cell* e, uint32_t key) {
    ZUV_EXPECT_TYPE(e, type_bit(Type::unset));
    e->data1 = key;
}

// A free slot of the slot table: an integer! holding the index of the next free one.
inline int32_t next_free_slot(const Cell* slot) {
    ZUV_EXPECT_TYPE(slot, type_bit(Type::integer));
    return slot->int2();
}

// The makers of the values the memory floor itself makes (its tables' cells, the stacks'
// series, a call's word), each writing the whole cell with its flags cleared. The datatypes'
// makers of the same layouts forward here, so that each layout is written in one place.
inline void make_integer_at(Cell* c, int32_t value) {
    cell::make(c, Type::integer, 0, static_cast<uint32_t>(value));
}
// A series (or map!, bitset!, text key) over a buffer from a head index; word 3 is the
// datatype's own: a hash!'s or map!'s index, a vector!'s element type.
inline void make_series_at(Cell* c, Type t, Ref node, int32_t head = 0, uint32_t word3 = 0) {
    assert(in_family(series_layout, t));
    cell::make(c, t, static_cast<uint32_t>(head), node, word3);
}
// A word of any kind: its context (0 unbound), symbol id and index there (-1 while none is
// known).
inline void make_word_at(Cell* c, Type t, Ref context, int32_t symbol, int32_t index) {
    assert(in_family(lineage::word, t) && symbol >= 0);
    cell::make(c, t, context, static_cast<uint32_t>(symbol), static_cast<uint32_t>(index));
}
// A symbol record: the symbol it is a case variant of (-1 for none), the node of its cached
// string (0 until one is made) and of its UTF-8 name.
inline void make_symbol_at(Cell* record, int32_t alias, Ref string, Ref name) {
    assert(alias != 0 && name != 0);
    cell::make(record, Type::symbol, static_cast<uint32_t>(alias), string, name);
}
// An error! raised before the catalogue exists (early start-up): no context, only its
// category and id index, packed as category << 16 | id in word 2 (error::startup_code_of).
inline void make_startup_error_at(Cell* c, uint32_t category, uint32_t id) {
    assert(category <= 0xFFFF && id <= 0xFFFF);
    cell::make(c, Type::error, 0, category << 16 | id, 0);
}

}  // namespace zuv::refs
