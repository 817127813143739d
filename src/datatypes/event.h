// event!: one GUI event handed from the backend to the language level, or made by a program.
// Word 1 the type code, word 2 the backend's message reference (a backend event) or the node
// of a 4-cell series [face window offset picked] (a made event, 0 without one), word 3 flags.
#pragma once
#include <cstdint>

#include "datatypes/event-types.h"
#include "memory/cell.h"
#include "memory/value-refs.h"

namespace zuv::event {

// Flag bits of word 3; bits 0-15 hold a key's code point.
namespace flag {
constexpr uint32_t key_mask = 0xFFFF;
constexpr uint32_t made = refs::made_event_flag;  // made at the language level
constexpr uint32_t aux_down = 0x400000;
constexpr uint32_t alt_down = 0x800000;
constexpr uint32_t mid_down = 0x1000000;
constexpr uint32_t down = 0x2000000;
constexpr uint32_t away = 0x4000000;
constexpr uint32_t control = 0x10000000;
constexpr uint32_t shift = 0x20000000;
constexpr uint32_t alt = 0x40000000;
constexpr uint32_t command = 0x80000000;
}  // namespace flag

// The cells of a made event's series, in order.
enum MadeCell : int32_t { made_face = 0, made_window, made_offset, made_picked, made_count };

inline int32_t type_of(const Cell* e) {
    ZUV_EXPECT_TYPE(e, type_bit(Type::event));
    return e->int1();
}
inline uint32_t message_of(const Cell* e) { return refs::event_message(e); }
inline uint32_t flags_of(const Cell* e) { return refs::event_flags(e); }
inline bool made_q(const Cell* e) { return refs::made_event_q(e); }
inline void set_type_code(Cell* e, int32_t code) {
    ZUV_EXPECT_TYPE(e, type_bit(Type::event));
    e->data1 = static_cast<uint32_t>(code);
}
inline void set_message(Cell* e, uint32_t message) {
    ZUV_EXPECT_TYPE(e, type_bit(Type::event));
    e->data2 = message;
}
inline void set_flags(Cell* e, uint32_t flags) {
    ZUV_EXPECT_TYPE(e, type_bit(Type::event));
    e->data3 = flags;
}

// The shared type table. code_of raises script/not-event-type for a word that names no type;
// word_of gives the symbol id of a code's word, 0 for a code outside 1-type::count.
int32_t code_of(const Cell* word);
int32_t code_of_symbol(int32_t symbol);
int32_t word_of(int32_t code);

// A backend event: type code, the backend's message reference, flag bits (never `made`).
inline Cell* make_at(Cell* c, int32_t type, uint32_t message, uint32_t flags) {
    cell::make(c, Type::event, static_cast<uint32_t>(type), message, flags & ~flag::made);
    return c;
}
// An event made by code, before its fields are set: no type and no series yet.
inline Cell* make_made_at(Cell* c) {
    cell::make(c, Type::event, 0, 0, flag::made);
    return c;
}

// The field of an event by code (1-15) into out. A backend event's face, window, offset, key,
// picked and orientation come from the GUI, through upcall::calls.event_field.
void get_field(const Cell* e, int32_t code, Cell* out);

// Registers the datatype (id 54); the GUI's start-up calls it after the runtime's datatypes.
void init();

}  // namespace zuv::event
