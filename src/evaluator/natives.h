// The natives table (index -> entry) and the actions table of stack-level action entries.
// A native entry reads its arguments from the current frame (argument n at
// arguments_base + n) and leaves its result in the frame's first cell; it receives one
// integer per refinement of its spec: -1 when unused, else the frame position of the
// refinement's first argument.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "memory/actions.h"
#include "memory/cell.h"
#include "memory/datatype.h"

namespace zuv::natives {

using Entry = void (*)(bool check, const int32_t* refinements);
extern Entry table[capacity];
extern int32_t next_index;
// Whether a call of the native at an index may change the cells of a block that was there
// before it (by writing them, or in their number): code read from such a block must then be
// looked at again. The natives that only compute, test or run code (which tells of its own
// changes) say no; any other says yes.
extern bool writes_blocks[capacity];

// One native's place in the table: its index, its entry and whether it writes blocks (see
// writes_blocks). Each room that defines natives registers them from its generated list
// (src/ROOM/natives-list.h): natives::register_entries({ZUV_IO_NATIVES(ZUV_NATIVE_REGISTRATION)}).
struct Registration {
    int32_t index;
    Entry entry;
    bool writes_blocks;
};
#define ZUV_NATIVE_REGISTRATION(entry, name, index, writes) \
    ::zuv::natives::Registration{index, ::zuv::natives::entry, writes},

// Empties the table and registers the evaluator's natives; the other rooms register theirs
// after it.
void init();
void register_entries(std::initializer_list<Registration> entries);

// Runs a script (a file! or url!) through the library's do-file, as `do` of a file does;
// args is what do-file passes on as system/script/args. The script's value goes into result.
// Raises internal/not-done while the library has no do-file.
void do_file(const Cell* script, const Cell* args, Cell* result);

// Set by print and prin: 1 when the last output ended with a line feed.
extern int32_t last_print_newline;
// The shift native's arithmetic: left, logical (unsigned) right, or arithmetic right; a
// negative count shifts by 0, 32 bits or more leave only the sign (or nothing).
int32_t shift_bits(int32_t data, int32_t bits, bool left, bool logical);

}  // namespace zuv::natives

namespace zuv::actions {

using Entry = void (*)(const int32_t* refinements);
extern Entry table[count];
// Which actions may change the cells of a block that was there before the call: never, when
// their first argument (what they act on) is of the block family, when either of their first
// two is (swap and move write both), or always (they write their other series arguments too).
// make binds the words of a block it is given (the spec of an object or a function, nested
// blocks and all, as they stand) and may bind what a prototype holds: made from a datatype or
// an object, it writes only where the spec is a block that holds code, or holds such a block.
enum class Writes : uint8_t { never, target_block, two_targets, always, spec_block };
extern Writes writes[count];
// Indexes (1-based) of the arithmetic actions the interpreter works out in place for two
// integers, and of append and select, whose common cases it does with no frame.
namespace index {
constexpr int32_t add = datatype::slot::add, divide = datatype::slot::divide, multiply = datatype::slot::multiply,
                  remainder = datatype::slot::remainder, subtract = datatype::slot::subtract,
                  append = datatype::slot::append, select = datatype::slot::select,
                  pick = datatype::slot::pick, poke = datatype::slot::poke;
}

void init();

}  // namespace zuv::actions
