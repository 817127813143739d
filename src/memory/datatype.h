// Datatype registry: one record per datatype id (name, length, word) and the action table
// of one slot per action per datatype, with inheritance resolved when a datatype registers its
// typed table of actions.
// datatype! itself lives here too.
#pragma once
#include <cassert>
#include <cstdint>
#include <string_view>

#include "memory/action-slots.h"
#include "memory/action-types.h"
#include "memory/cell.h"

namespace zuv::datatype {

// Action slots, 1-based, in their fixed order (ZUV_ACTION_SLOTS, from the list of natives and
// actions).
namespace slot {
enum Action : int {
    none_ = 0,
#define ZUV_SLOT_ENUM(name, signature) name,
    ZUV_ACTION_SLOTS(ZUV_SLOT_ENUM)
#undef ZUV_SLOT_ENUM
};
}  // namespace slot
constexpr int action_count = zuv_action_count;

struct TypeRecord {
    const char* name;     // "integer!"
    int32_t name_length;  // without the final "!"
    Cell word;            // the word interned from the name, once the root block exists
};

extern TypeRecord records[type_records];
// A dense row of action_count entries per datatype: start-up fills every row, and each page
// of the table it touches costs a fault.
extern void* action_table[type_records][action_count];
extern int highest;

// An action table entry: the implementation's address, null for none.
using Entry = void*;
template <class F>
inline Entry fn(F* f) {
    return reinterpret_cast<void*>(f);
}

// A slot of a datatype's action table as its registration names it: the implementation,
// typed by the action's signature, inherit (the parent's entry) or empty.
struct Inherit {};
struct Empty {};
inline constexpr Inherit inherit{};
inline constexpr Empty empty{};

template <class F>
struct Slot {
    enum class Kind : uint8_t { unnamed, given, inherited, empty };
    Kind kind = Kind::unnamed;
    F fn = nullptr;
    constexpr Slot() = default;
    constexpr Slot(F f) : kind(Kind::given), fn(f) {}
    constexpr Slot(Inherit) : kind(Kind::inherited) {}
    constexpr Slot(Empty) : kind(Kind::empty) {}
};

// What the slots a table does not name hold: nothing, or the parent's entries.
struct Others {
    bool inherit = false;
    constexpr Others() = default;
    constexpr Others(Inherit) : inherit(true) {}
    constexpr Others(Empty) {}
};

// A datatype's action table, one field an action in slot order, written with designated
// initialisers that name each action the type fills: {.others = inherit, .mold = mold_word}.
struct Actions {
    Others others;
#define ZUV_ACTION_FIELD(name, signature) Slot<slotfn::signature> name;
    ZUV_ACTION_SLOTS(ZUV_ACTION_FIELD)
#undef ZUV_ACTION_FIELD
};

// Registers a datatype under the name and parent of the list of datatypes.
void register_type(Type type, const Actions& actions);
// Sets the actions a table names in a registered datatype's slots, the others unchanged: how a
// higher floor (I/O) gives a datatype the actions it implements there. A child registered
// before does not see them, so only a type whose children name those slots themselves is
// filled.
void fill(Type type, const Actions& actions);

inline void* action_of(Type t, int slot) {
    assert(slot >= 1 && slot <= action_count);
    return action_table[static_cast<uint8_t>(t)][slot - 1];
}

// True once a datatype has registered its actions.
extern bool registered[type_records];
inline bool registered_q(Type t) { return registered[static_cast<uint8_t>(t)]; }


// The id of the registered datatype of that name ("integer!", in any case), or -1.
int id_of_name(std::string_view name);

// datatype! values: header 1, data word 1 the id.
Cell* push(int id);
inline void make_at(Cell* c, int id) {
    assert(id > 0 && id < type_records);
    cell::make(c, Type::datatype, static_cast<uint32_t>(id));
}
inline uint32_t id_of(const Cell* c) {
    ZUV_EXPECT_TYPE(c, type_bit(Type::datatype));
    return c->data1;
}
inline void set_id(Cell* c, uint32_t id) {
    ZUV_EXPECT_TYPE(c, type_bit(Type::datatype));
    c->data1 = id;
}

void init_registry();
void init();

}  // namespace zuv::datatype
