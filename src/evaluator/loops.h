// The loop protocol shared by the loop natives: a loop frame named <body>, the result slot
// reset before each iteration, break and continue taken here, other exits passed on.
#pragma once
#include <cstdint>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "evaluator/compiled.h"
#include "evaluator/interpreter.h"
#include "memory/cell.h"
#include "memory/stack.h"
#include "runtime/throw.h"

namespace zuv::natives {

enum class Exit { none, break_, continue_, other };
// Evaluates one iteration's body, read once for the whole loop, into the loop frame's result
// slot.
Exit loop_body(interpreter::compiled::LoopBody& body);
// The exit a body's run left pending, taken when it is the loop's.
[[gnu::always_inline]] inline Exit loop_exit_taken() {
    if (!interpreter::pending) [[likely]]
        return Exit::none;
    switch (interpreter::pending) {
        case runtime::throw_break: interpreter::pending = 0; return Exit::break_;
        case runtime::throw_continue: interpreter::pending = 0; return Exit::continue_;
        default: return Exit::other;
    }
}
// loop_body's round, in line in the rounds of a loop that takes its own step between them
// (foreach's): a call for each round cost a short body as much again as its step.
[[gnu::always_inline]] inline Exit loop_round(interpreter::compiled::LoopBody& body) {
    stack::reset();
    stack::check_limit();
    try {
        // In the loop's frame: the body's frame would only be opened and closed again. A
        // tracer sees the body's own frame, as a block run anywhere else has.
        if (interpreter::tracing) [[unlikely]] interpreter::eval_block(&body.block(), true);
        else if (!body.run_in_frame()) interpreter::eval_block_in_frame(&body.block());
    } catch (const runtime::Throw& t) {
        interpreter::take_thrown(t.code, runtime::throw_break, runtime::throw_continue);
    }
    return loop_exit_taken();
}
// The same for the rest of a round begun before the loop's frame opened, from its statement
// first on (none of it run: the whole round).
Exit loop_rest(interpreter::compiled::LoopBody& body, size_t first);
// The item a step of one word takes at position at (in the buffer's length) of a block! (its
// cell) or a text (its char, read straight from the buffer as pick reads it): the steps every
// foreach takes most, in line in its rounds. False, with nothing read, for any other series,
// whose step is the general one's.
[[gnu::always_inline]] inline bool item_in_line(const Cell& series, int32_t at, Cell* out) {
    if (series.is(Type::block)) [[likely]] {
        *out = *block::cell_at(&series, at);
        return true;
    }
    if (!string::family_q(series.type())) return false;
    char_::make_at(out, string::char_at(&series, at));
    return true;
}
// Whether item_in_line takes the items of a series of this type.
constexpr bool items_in_line_q(Type t) { return t == Type::block || string::family_q(t); }

// A float! count truncated toward zero, in place; gives the count.
int32_t count_to_integer(Cell* count);

// The loops' rounds once their natives have their arguments in the frame, shared by the
// natives and by the compiled step of a loop whose blocks are written out (which hands over
// the trees its node keeps for them): each ends the loop as its native ends it, or returns with
// the exit pending that is not the loop's. while_loop, until_loop and forever_loop run in the
// loop frame opened and their bodies begun; counted_loop (loop, and repeat with its word) and
// foreach_loop open it themselves.
// A while loop whose body's round was begun before its frame opened (LoopBody::run_unframed)
// gives the statement its round goes on from as rest (-1: none, the rounds start with the
// condition's).
void while_loop(interpreter::compiled::LoopBody& cond, interpreter::compiled::LoopBody& body, int32_t rest = -1);
// (until, forever and the counted loops the same, from the round begun: a counted loop's round from, its
// counter set where rest is one; the round to begin else.)
void until_loop(interpreter::compiled::LoopBody& body, int32_t rest = -1);
void forever_loop(interpreter::compiled::LoopBody& body, int32_t rest = -1);
void counted_loop(interpreter::compiled::LoopBody& body, Cell* word, int32_t count, int64_t from = 1, int32_t rest = -1);
void foreach_loop(interpreter::compiled::LoopBody& body, Cell words, Cell data, int32_t rest = -1);

}  // namespace zuv::natives
