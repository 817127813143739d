// Control-flow natives: conditionals, loops without a series, the non-local exits and the
// traps (catch, try).
#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/numeric.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "memory/actions.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "memory/error.h"
#include "evaluator/call-plan.h"
#include "evaluator/interpreter.h"
#include "evaluator/loops.h"
#include "evaluator/natives-list.h"
#include "evaluator/refinements.h"
#include "evaluator/primitives.h"
#include "memory/symbol.h"
#include "memory/words-builtin.h"
#include "evaluator/trace.h"
#include "memory/memory.h"
#include "memory/stack.h"
#include "runtime/throw.h"

namespace zuv::natives {

using interpreter::pending;

namespace {

// (The round and the exit taken, loop_round and loop_exit_taken, are loops.h's, in line in
// every loop's rounds.)

// Rounds of a counted loop from *round on, once its body has a tree: run in one call while
// each ends with no exit. Gives the exit of the round that ended with one (*round at it), or
// none with *round at the round to run the usual way, its counter set already (past the last
// when all ran).
Exit counted_rounds(interpreter::compiled::LoopBody& body, Cell* word, int64_t* round, int64_t last) {
    try {
        if (!body.run_counted(word, round, last)) return Exit::none;
    } catch (const runtime::Throw& t) {
        interpreter::take_thrown(t.code, runtime::throw_break, runtime::throw_continue);
    }
    return loop_exit_taken();
}

// Rounds of a while loop once its condition and body have their trees, run in one call while
// none ends with an exit (run_while): the exit of the round that ended with one, *in_body
// telling whose; none with *ended where the condition was found false, else with *in_body
// telling which round is to run the usual way next.
Exit while_rounds(interpreter::compiled::LoopBody& cond, interpreter::compiled::LoopBody& body, bool* in_body,
                  bool* ended) {
    try {
        if (!cond.run_while(body, in_body)) return Exit::none;
    } catch (const runtime::Throw& t) {
        interpreter::take_thrown(t.code, runtime::throw_break, runtime::throw_continue);
    }
    *ended = !pending;
    return loop_exit_taken();
}

// The same for the rounds of a loop of its body alone, ended by the body's true value with
// until (run_rounds).
Exit body_rounds(interpreter::compiled::LoopBody& body, bool until, bool* ended) {
    try {
        if (!body.run_rounds(until)) return Exit::none;
    } catch (const runtime::Throw& t) {
        interpreter::take_thrown(t.code, runtime::throw_break, runtime::throw_continue);
    }
    *ended = !pending;
    return loop_exit_taken();
}

// The rest of a round begun before the loop's frame opened, from statement first on.
Exit rest_of(interpreter::compiled::LoopBody& body, size_t first) {
    stack::reset();
    stack::check_limit();
    try {
        body.run_rest(first);
    } catch (const runtime::Throw& t) {
        interpreter::take_thrown(t.code, runtime::throw_break, runtime::throw_continue);
    }
    return loop_exit_taken();
}

}  // namespace

Exit loop_body(interpreter::compiled::LoopBody& body) { return loop_round(body); }
Exit loop_rest(interpreter::compiled::LoopBody& body, size_t first) {
    return first > 0 || body.resumes() ? rest_of(body, first) : loop_round(body);
}

int32_t count_to_integer(Cell* c) {
    if (c->is(Type::float_)) {
        // A count that no integer! holds (an infinity, NaN, 2^31 and past) is refused as
        // `to integer!` refuses it: clipped, an infinite count ran for ever in effect.
        int32_t n;
        if (!numeric::to_int32(float_::get(c), &n)) scalar::raise_type(error::id::script_type_limit, Type::integer);
        integer::make_at(c, n);
    }
    return integer::get(c);
}

namespace {

// Runs a chosen block into the native's result slot, in the native's own frame above its
// arguments (which keep the block alive), from its tree once it has one: the block's own frame
// would only be opened and closed again, and errors in it still name the native. A tracer sees the block's frame, as
// a block run anywhere else has.
void eval_into_result(const Cell& block) {
    if (interpreter::tracing) [[unlikely]] {
        interpreter::eval_block(&block, true);
        return;
    }
    if (!interpreter::compiled::run_pushed(&block)) interpreter::eval_block_pushed(&block);
    if (!pending) stack::keep_last(stack::arguments_top - 1);
}

// A conditional's chosen block run into the result, by the rules every tier of calls follows
// (block_chosen): none! where it runs none.
void run_chosen(interpreter::Shortcut k, const Cell* cond, const Cell* first, const Cell* second) {
    const int32_t chosen = interpreter::block_chosen(k, interpreter::condition_truth(k, cond));
    if (chosen == 0) {
        none::box();
        stack::keep();
        return;
    }
    eval_into_result(chosen == 1 ? *first : *second);
}

}  // namespace

void if_(bool, const int32_t*) {
    run_chosen(interpreter::Shortcut::if_, args::if_::cond(), args::if_::then_blk(), nullptr);
}

void unless(bool, const int32_t*) {
    run_chosen(interpreter::Shortcut::unless, args::unless::cond(), args::unless::then_blk(), nullptr);
}

void either(bool, const int32_t*) {
    run_chosen(interpreter::Shortcut::either, args::either::cond(), args::either::true_blk(), args::either::false_blk());
}

void any(bool, const int32_t*) {
    Cell block = *args::any::conds();
    stack::push(&block);
    any_from(block, series::head(&block), block::buffer_length(&block));
}

void any_from(const Cell& block, int32_t pos, int32_t tail) {
    while (pos < tail) {
        Cell* mark = stack::arguments_top;
        pos = interpreter::eval_next(&block, pos, tail, true);
        if (pending) return;
        Cell v = *stack::top();
        if (logic::truth(&v)) {
            stack::keep_last(&v);
            return;
        }
        stack::arguments_top = mark;
    }
    none::box();
    stack::keep();
}

void all(bool, const int32_t*) {
    Cell block = *args::all::conds();
    stack::push(&block);
    int32_t pos = series::head(&block);
    int32_t tail = block::buffer_length(&block);
    if (pos >= tail) {
        none::box();
        stack::keep();
        return;
    }
    all_from(block, pos, tail, none::shared);
}

void all_from(const Cell& block, int32_t pos, int32_t tail, Cell last) {
    while (pos < tail) {
        Cell* mark = stack::arguments_top;
        pos = interpreter::eval_next(&block, pos, tail, true);
        if (pending) return;
        last = *stack::top();
        if (!logic::truth(&last)) {
            none::box();
            stack::keep();
            return;
        }
        stack::arguments_top = mark;
    }
    stack::keep_last(&last);
}

void while_(bool, const int32_t*) {
    interpreter::compiled::LoopBody cond(*args::while_::cond()), body(*args::while_::body());
    stack::mark_loop(&interpreter::body_word);
    cond.begin();
    body.begin();
    while_loop(cond, body);
}

void while_loop(interpreter::compiled::LoopBody& cond, interpreter::compiled::LoopBody& body, int32_t rest) {
    const Exit first = rest >= 0 ? loop_rest(body, static_cast<size_t>(rest)) : Exit::none;
    if (first == Exit::other) return;
    // (A round begun and ended by break ends the loop.)
    for (; first != Exit::break_;) {
        // Once both have their trees, the rounds run in one call while none ends with an exit.
        if (cond.has_tree() && body.has_tree()) {
            bool in_body = false, ended = false;
            const Exit e = while_rounds(cond, body, &in_body, &ended);
            if (!in_body && (e == Exit::break_ || e == Exit::continue_)) error::raise(error::id::throw_while_cond);
            if (e == Exit::other) return;
            if (e == Exit::break_ || ended) break;
            if (e == Exit::continue_) continue;
            if (in_body) {
                // The condition ran true: the body's round the usual way.
                const Exit b = loop_round(body);
                if (b == Exit::break_) break;
                if (b == Exit::other) return;
                continue;
            }
        }
        Exit e = loop_round(cond);
        if (e == Exit::break_ || e == Exit::continue_) error::raise(error::id::throw_while_cond);
        if (e == Exit::other) return;
        if (!logic::true_result_q()) break;
        e = loop_round(body);
        if (e == Exit::break_) break;
        if (e == Exit::other) return;
    }
    stack::reset();
    unset::box();
    stack::keep();
    stack::unwind_last();
}

void until(bool, const int32_t*) {
    interpreter::compiled::LoopBody body(*args::until::body());
    stack::mark_loop(&interpreter::body_word);
    body.begin();
    until_loop(body);
}

void until_loop(interpreter::compiled::LoopBody& body, int32_t rest) {
    Exit first = rest >= 0 ? loop_rest(body, static_cast<size_t>(rest)) : Exit::none;
    if (first == Exit::other) return;
    if (rest >= 0 && first == Exit::none && logic::true_result_q()) first = Exit::break_;
    for (; first != Exit::break_;) {
        if (body.has_tree()) {
            bool ended = false;
            const Exit e = body_rounds(body, true, &ended);
            if (e == Exit::break_ || ended) break;
            if (e == Exit::other) return;
            if (e == Exit::continue_) continue;
        }
        Exit e = loop_round(body);
        if (e == Exit::break_) break;
        if (e == Exit::other) return;
        if (e == Exit::continue_) continue;
        if (logic::true_result_q()) break;
    }
    stack::unwind_last();
}

void loop(bool, const int32_t*) {
    const int32_t n = count_to_integer(args::loop::count());
    interpreter::compiled::LoopBody body(*args::loop::body());
    counted_loop(body, nullptr, n);
}

void repeat(bool, const int32_t*) {
    Cell word = *args::repeat::word();
    const int32_t n = count_to_integer(args::repeat::value());
    interpreter::compiled::LoopBody body(*args::repeat::body());
    counted_loop(body, &word, n);
}

void counted_loop(interpreter::compiled::LoopBody& body, Cell* word, int32_t n, int64_t from, int32_t rest) {
    if (n <= 0) {
        none::box();
        stack::keep();
        return;
    }
    stack::mark_loop(&interpreter::body_word);
    body.begin();
    const Exit first = rest >= 0 ? loop_rest(body, static_cast<size_t>(rest)) : Exit::none;
    if (first == Exit::other) return;
    // Counted in 64 bits: a count of the largest integer ends past it.
    for (int64_t i = rest >= 0 ? from + 1 : from; first != Exit::break_ && i <= n; ++i) {
        // Set once a round: setting a word of an object tells the object.
        bool counter_set = false;
        if (body.has_tree()) {
            const Exit e = counted_rounds(body, word, &i, n);
            if (e == Exit::break_) break;
            if (e == Exit::other) return;
            if (e == Exit::continue_ || i > n) continue;
            counter_set = true;
        }
        if (word && !counter_set) {
            Cell counter;
            integer::make_at(&counter, static_cast<int32_t>(i));
            context::set(word, &counter);
        }
        Exit e = loop_round(body);
        if (e == Exit::break_) break;
        if (e == Exit::other) return;
    }
    stack::unwind_last();
}

void forever(bool, const int32_t*) {
    interpreter::compiled::LoopBody body(*args::forever::body());
    stack::mark_loop(&interpreter::body_word);
    body.begin();
    forever_loop(body);
}

void forever_loop(interpreter::compiled::LoopBody& body, int32_t rest) {
    const Exit first = rest >= 0 ? loop_rest(body, static_cast<size_t>(rest)) : Exit::none;
    if (first == Exit::other) return;
    for (; first != Exit::break_;) {
        if (body.has_tree()) {
            bool ended = false;
            const Exit e = body_rounds(body, false, &ended);
            if (e == Exit::break_) break;
            if (e == Exit::other) return;
            if (e == Exit::continue_) continue;
        }
        Exit e = loop_round(body);
        if (e == Exit::break_) break;
        if (e == Exit::other) return;
    }
    stack::unwind_last();
}

void switch_(bool, const int32_t* refs) {
    const Cell* found = switch_lookup(true);
    if (found) {
        Cell body = *found;
        eval_into_result(body);
        return;
    }
    if (Cell* otherwise = args::switch_::case_(refs)) {
        Cell body = *otherwise;
        eval_into_result(body);
        return;
    }
    none::box();
    stack::keep();
}

void case_(bool, const int32_t* refs) {
    bool all_cases = refs[refine::case_::all] >= 0;
    Cell cases = *args::case_::cases();
    int32_t pos = series::head(&cases);
    int32_t tail = block::buffer_length(&cases);
    if (pos >= tail) {
        none::box();
        stack::keep();
        return;
    }
    stack::mark_native(&interpreter::anon_word);
    case_from(cases, pos, tail, all_cases);
}

void case_from(const Cell& cases, int32_t pos, int32_t tail, bool all_cases, const Cell* first) {
    Cell result = none::shared;
    bool matched = false;
    while (pos < tail || first) {
        matched = false;
        Cell* mark = stack::arguments_top;
        Cell cond;
        if (first) {
            cond = *first;
            first = nullptr;
        } else {
            pos = interpreter::eval_next(&cases, pos, tail, true);
            if (pending) return;
            cond = *stack::top();
            stack::arguments_top = mark;
        }
        if (pos >= tail) {
            Cell case_word;
            word::make_at(&case_word, Type::word, context::global, symbol::make("case"), -1);
            error::raise(error::id::script_need_value, &case_word);
        }
        if (logic::true_q(&cond, true, &cond)) {
            Cell* next = block::cell_at(&cases, pos);
            if (next->is(Type::block)) {
                Cell body = *next;
                if (!case_body(body, &result)) return;
                stack::arguments_top = mark;
                ++pos;
            } else {
                pos = interpreter::eval_next(&cases, pos, tail, true);
                if (pending) return;
                result = *stack::top();
                stack::arguments_top = mark;
            }
            matched = true;
            if (!all_cases) break;
        } else {
            ++pos;
        }
    }
    if (!matched) result = none::shared;
    stack::keep_last(&result);
    stack::unwind_last();
}

bool case_body(const Cell& body, Cell* result) {
    stack::mark_native(&interpreter::anon_word);
    interpreter::eval_block(&body, true);
    if (pending) return false;
    *result = *stack::arguments_base;
    stack::unwind();
    return true;
}

void break_(bool, const int32_t* refs) { pending = stack::unroll_break(refs[refine::break_::return_] >= 0, false); }
void continue_(bool, const int32_t*) { pending = stack::unroll_break(false, true); }
void exit(bool, const int32_t*) { pending = stack::unroll_return(false, false); }
void return_(bool, const int32_t*) { pending = stack::unroll_return(true, false); }

void throw_(bool, const int32_t* refs) {
    if (refs[refine::throw_::name] < 0) {
        stack::arguments_top = args::throw_::value() + 1;
        unset::push();
    }
    if (interpreter::tracing) [[unlikely]] {
        Cell thrown = *args::throw_::value();
        interpreter::fire_event(interpreter::event::throw_, nullptr, -1, nullptr, &thrown);
    }
    pending = stack::unroll_value(runtime::throw_throw);
}

void catch_(bool, const int32_t* refs) {
    Cell block = *args::catch_::block();
    Cell* word = args::catch_::word(refs);
    bool named = word != nullptr;
    Cell names = named ? *word : none::shared;
    stack::mark_catch(&interpreter::body_word);
    try {
        interpreter::eval_block(&block, true);
    } catch (const runtime::Throw& t) {
        interpreter::take_thrown(t.code, runtime::throw_throw);
    }
    if (!pending) {
        stack::unwind_last();
        return;
    }
    if (pending != runtime::throw_throw) return;
    // The thrown value and its name stand at the catch frame's base.
    Cell value = stack::arguments_base[0];
    Cell name = stack::arguments_base[1];
    bool match = !named;
    if (named && name.is(Type::word)) {
        auto same = [&](const Cell* w) { return symbol::resolve(word::symbol_of(w)) == symbol::resolve(word::symbol_of(&name)); };
        if (names.is(Type::word)) {
            match = same(&names);
        } else {
            int32_t n = series::length(&names);
            for (int32_t i = 0; i < n && !match; ++i) {
                Cell* w = block::head(&names) + i;
                if (!w->is(Type::word)) {
                    pending = 0;  // the error replaces the throw
                    Cell part;
                    word::make_at(&part, Type::word, context::global, symbol::make("name"), -1);
                    error::raise(error::id::script_invalid_refine_arg, &part, &names);
                }
                match = same(w);
            }
        }
    }
    if (!match) {
        // On outward with the same value and name.
        --stack::calls_top;
        pending = stack::unroll_value(runtime::throw_throw);
        return;
    }
    pending = 0;
    if (interpreter::tracing) [[unlikely]] interpreter::fire_event(interpreter::event::catch_, nullptr, -1, nullptr, &value);
    stack::keep_last(&value);
    stack::unwind_last();
}

void try_(bool, const int32_t* refs) {
    Cell block = *args::try_::block();
    bool all_codes = refs[refine::try_::all] >= 0;
    if (all_codes) stack::mark_try_all(words::global::try_);
    else stack::mark_try(words::global::try_);
    // An error leaves the blocks it came through unfinished: the one this try stands in goes
    // on where it was.
    const Cell block_running = interpreter::current_block;
    try {
        error::no_memory_as_error([&] { interpreter::eval_block(&block, true); });
    } catch (const runtime::Throw& t) {
        if (t.code != runtime::throw_error) {
            if (!all_codes || !interpreter::is_exit_code(t.code)) throw;
            pending = t.code;
        } else {
            // The error unrolled to here and popped the try frame; it is the newest cell.
            stack::keep_error_result();
            interpreter::current_block = block_running;
            error::capture_stack(stack::arguments_base);
            return;
        }
    }
    if (interpreter::error_pending()) {
        // The same error, come back as a pending code.
        interpreter::take_pending_error();
        interpreter::current_block = block_running;
        error::capture_stack(stack::arguments_base);
        return;
    }
    if (pending) {
        if (!all_codes) return;  // break, continue, return, exit and throw pass on
        // A throw left its value and then its name: the value is the result.
        if (pending == runtime::throw_throw) --stack::arguments_top;
        pending = 0;
    }
    stack::unwind_last();
}

}  // namespace zuv::natives
