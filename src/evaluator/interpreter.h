// The interpreter: walks a block one expression at a time over the argument and call
// stacks. Positions are cell indexes from the first cell of the code block's buffer, so an
// evaluation survives the collector moving that buffer.
//
// Non-local exits (break, continue, return, exit, throw) do not throw C++ exceptions on
// their way out of interpreted code: the exit's native unrolls the stacks and leaves its
// code in `pending`; every evaluation step returns at once while a code is pending, and
// the construct the exit is for (a loop, a function, a catch) takes it. C++ code that
// cannot return early turns a pending code into a throw with throw_pending, and those
// constructs take the thrown form too. An error is thrown from where it is raised, deep in
// C++ code, but taken into pending form (take_thrown) at the nearest place where the core
// called that code, and travels on to its try as the exits do: a C++ throw costs for every
// machine frame it crosses.
#pragma once
#include <cstdint>

#include "datatypes/context.h"
#include "datatypes/series.h"
#include "memory/cell.h"
#include "memory/stack.h"
#include "runtime/throw.h"

namespace zuv::interpreter {

extern Cell current_block;
extern uint32_t tracing;
extern uint32_t pending;
// Counts the steps after which the cells of a block that holds code may differ: a write into
// such a block (block_written), or a call of a native or action that may write blocks it is
// not told of (natives::writes_blocks, actions::writes). Code read from a block and found as
// read at one count is so while the count stays: checking the count after each call stands
// for checking every cell.
extern uint32_t code_epoch;
// Counts one such step.
[[gnu::always_inline]] inline void blocks_written() { ++code_epoch; }
// The tail of a block being run, taken again after each of its statements: code a statement
// runs may have shortened the block, and the cells past its tail now are no code of it.
[[gnu::always_inline]] inline int32_t tail_now(const Cell* block, int32_t tail) {
    const int32_t n = series::buffer_length(block);
    return n < tail ? n : tail;
}
// Whether a block was read into a tree: only such a block holds code a tree relies on.
[[gnu::always_inline]] inline bool holds_code(const Cell* block) {
    return series::buffer(block)->flags & memory::flag::code;
}
// Counts a step for a write into one block alone, so that filling a block of data (the
// common case in a loop) counts none.
[[gnu::always_inline]] inline void block_written(const Cell* block) {
    if (holds_code(block)) [[unlikely]]
        ++code_epoch;
}

void init();

// Parens run without frames, so parens nested in parens (a paren can even hold itself) are
// counted here and refused past the depth the frames' own stack allows.
extern uint32_t paren_depth;
struct ParenDepth {
    ParenDepth() {
        if (++paren_depth > static_cast<uint32_t>(stack::call_cells)) [[unlikely]] {
            --paren_depth;
            stack::overflow();
        }
    }
    ~ParenDepth() { --paren_depth; }
    ParenDepth(const ParenDepth&) = delete;
    ParenDepth& operator=(const ParenDepth&) = delete;
};

// Evaluates every expression of a block! or paren! and leaves the last value as the
// frame's result (keep_last: in the caller's result slot; else as its newest cell).
void eval_block(const Cell* block, bool keep_last);
// The same inside the current frame, whose first cell takes the result: for a loop's body,
// run in the loop's own frame (the block must be held below the frame, as a loop's argument
// is). On a pending exit it returns at once.
void eval_block_in_frame(const Cell* block);
// The same at the top of the current frame, whose cells below stay as they are (a native's
// arguments, a function's arguments and locals): the last value is left pushed (unset for an
// empty block). For code run while no tracer watches (a tracer sees each block's frame). On a
// pending exit it returns at once.
void eval_block_pushed(const Cell* block);
// One expression from pos inside a <body> frame; gives the index after it.
int32_t eval_next(const Cell* block, int32_t pos, int32_t end, bool sub);
int32_t do_next(const Cell* block);
int32_t eval_expression(const Cell* block, int32_t pos, int32_t end, bool no_infix, bool sub, bool no_call);
// The operators after a complete expression whose value lies at top_at_entry (the stack's
// top cell), each taking it as its left operand: the position after the last.
int32_t infix_from(const Cell* block, int32_t pos, int32_t end, Cell* top_at_entry, bool sub);

// Call modes of apply.
namespace mode {
constexpr uint32_t apply_all = 1, apply = 2, safer = 4;
}

// An operator's call on an integer left operand and a right one that needs no evaluation (an
// integer, or a word whose value is one), for the arithmetic and comparison functions only:
// writes the result over left and gives true; false leaves everything to the full call.
// The function is given by its type and internal series (an op! cell holds both for the
// function it wraps, read without unwrapping it); right is the operand's cell of code, null
// at the end of the code.
bool infix_integer(Type fn_type, Ref fn_series, Cell* left, const Cell* right);
// Empties what the calls and infix_integer remember of the functions they have met: at
// start-up and at each collection, which frees and moves the nodes they know them by.
void forget_functions_seen();

// The op! value that a cell of code names, if it is a word naming one: what makes the value
// before it an operator's left operand. Null otherwise.
inline const Cell* operator_named(const Cell* at) {
    if (!at->is(Type::word)) return nullptr;
    const Cell* v = context::bound_value(at);
    return v && v->is(Type::op) ? v : nullptr;
}

// Calls any function value with its arguments fetched from the code at pos (or, with a
// path, its refinements from the path's elements after path_pos).
int32_t call_any_function(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* path,
                          int32_t path_pos, const Cell* name, const Cell* object, uint32_t mode, bool infix);
// A call of the function value a word names (with a path, its refinements named by the
// path's elements after path_pos): while no tracer watches, a native, action or function
// whose argument cache is plain is called by a lean path that fetches the arguments it plans,
// else call_any_function calls it.
int32_t call_named(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* name,
                   const Cell* path = nullptr, int32_t path_pos = 0);
// An operator's call, its left operand at the stack's top: the lean way for a native or
// action of two plain arguments while no tracer watches, else call_any_function's.
int32_t call_operator(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* name);
// call_named's lean calls without a path, for a native or action, a function and a routine.
int32_t call_native(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* name);
int32_t call_plain_function(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* name);
int32_t call_routine(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* name);
// Calls a function value with argument values given by runtime code (handlers,
// comparators, callbacks): its frame is laid out from its spec, unused refinements off,
// missing arguments none. The result goes into result. With write_back, the final values of
// the arguments after the first are copied there (a callback may move a series argument).
// callback_kind: the kind of runtime code calling (trace.h callback::), which decides whether
// a tracer follows the call; 0 for none.
void apply_function(const Cell* fn, const Cell* name, const Cell* args, int count, Cell* result,
                    Cell* write_back = nullptr, uint32_t callback_kind = 0);

// How much of a call's setting a library function's machine entry (function::machine_entry)
// may do without: none (it may run code, so errors, exits and `stack` must find the frame);
// the frame (it can neither fail nor run code, but allocates); or also any allocation.
enum class EntryWay : uint8_t { in_frame, frameless, pure };
// The library's machine entries, set at start-up (null while there are none): runs fn's entry
// on its frame's cells (arguments, refinement places and locals in spec order), its value
// into *out. False where it leaves the call to the body (an unusual argument, a way it cannot
// take, its body or a word the body calls no longer as the library made them), with nothing
// done that anything could see. In a frame, a pending exit may be left set, as the body would.
extern bool (*run_machine_entry)(const Cell* fn, Cell* frame, Cell* out, EntryWay way);
// fn's entry run in the frame of its call, open with its arguments and locals: its value
// pushed, true; false, with nothing pushed, where the body is to run.
[[gnu::noinline]] bool machine_entry_in_frame(const Cell* fn);

// Runs a function! whose arguments are already in its frame.
void call_function(const Cell* fn, Ref context, const Cell* name, uint32_t trace_mask);

// apply_function for callbacks that watch their arguments (the lexer's callback, PARSE's
// tracer): the final values of args[1..n) are copied back into args. Gives the result.
Cell call_with(const Cell* fn, const Cell* name, Cell* args, int32_t n, uint32_t callback_kind = 0);
// Gives the functions an object holds the argument caches their first calls would make, so that
// the objects made from it share them (each has its own copy of every function).
void give_arg_caches(const Cell* object);
// Gives a function, native, action or routine its argument cache where it has none yet and the
// cache can be made with no error.
void give_arg_cache(const Cell* fn);
int32_t eval_path(const Cell* path, const Cell* block, int32_t pos, int32_t end, bool set, bool get, bool sub);
// A path of two words whose first names an object! and whose second one of its fields, read
// or set without the walk: the field's value when it is one a plain read gives (set, not a
// function), or true when the value is stored (the object has the field and no change
// handler). Null or false leave everything to eval_path. Callers skip them while a tracer
// watches.
const Cell* plain_path_value(const Cell* path);
bool set_plain_path(const Cell* path, const Cell* value);
// A step of a path's walk its datatype's eval-path action is not needed for (walk_step): a
// series' element by an integer, made into *room, where the action picks it so; an object's
// field by a word. Null for any other pair of value and selector.
const Cell* walk_other(const Cell* value, const Cell* selector, Cell* room);
// A paren step's value where it holds one plain expression (simple_paren), which nothing
// could see run, nor run twice, made into *out: false for any other. (A paren may hold a path
// that holds it: the parens looked into so, one inside another, are a few at most.)
bool path_paren(const Cell* paren, Cell* out);
// A store by a path's last step, from the value its other steps name, that its walk would make
// with no one to tell: an integer's within a block! with no owner, the value's after a key in
// one (found as the walk's read finds it), a key's in a map. False, with nothing done, for any
// other (the walk then makes it, or raises its error).
bool store_step(const Cell* into, const Cell* selector, const Cell* value);
// A store by a path whose last step store_step takes, from the value of its first word, its
// other steps from e to last - 1 taken as plain_path_value's walk takes them: false, with
// nothing done, for any other.
bool poke_walked(const Cell* value, const Cell* e, const Cell* last, const Cell* stored);

// Throws the pending exit as a C++ exception (for C++ code that cannot return early).
[[noreturn]] void throw_pending();
// In a catch handler where the core called C++ code and can return early: takes the caught
// code into pending form when it is an error (which has unrolled the language stacks to its
// try already) or one of the exits the catching construct takes (exit1, exit2; 0 for none).
// Any other code is thrown on as it came.
[[gnu::cold]] void take_thrown(uint32_t code, uint32_t exit1 = 0, uint32_t exit2 = 0);
// Whether the code pending is an error on its way to its try.
[[gnu::always_inline]] inline bool error_pending() { return pending == runtime::throw_error; }
// A pending error taken by its try (or by C++ code at the top): pending cleared, the error!
// value (or the startup error) made the current frame's only cell, as a throw of it leaves it.
void take_pending_error();
// Takes a caught throw code back into pending form when it is an exit.
bool is_exit_code(uint32_t code);

// Asked before a word with no value is refused: where the word is one that code the start-up
// left for later sets, that code runs now and the answer is true, the word to be read again.
// Null while no code waits.
extern bool (*late_word)(const Cell* word);

// The canonical words that name anonymous frames.
extern Cell body_word;
extern Cell anon_word;
extern Cell set_path_word;

}  // namespace zuv::interpreter
