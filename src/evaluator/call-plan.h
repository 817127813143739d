// What the calls of the interpreter and of compiled code share: the plan each function's
// argument cache carries, the integer operations worked out without a call, and the steps of
// a lean call (its arguments checked, a native run, its frame closed).
#pragma once
#include <cstdint>

#include "datatypes/block.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/string.h"
#include "datatypes/typeset.h"
#include "evaluator/arithmetic.h"
#include "evaluator/compiled.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives-list.h"
#include "evaluator/natives.h"
#include "evaluator/plain-expression.h"
#include "evaluator/trace.h"
#include "memory/actions.h"
#include "memory/error.h"
#include "memory/memory.h"
#include "memory/stack.h"
#include "runtime/throw.h"

namespace zuv::interpreter {

inline Cell* cell_at(const Cell* block, int32_t i) { return block::cell_at(block, i); }
using function::series_of;

constexpr uint32_t kind_shift = 20;  // argument kind in a cache typeset's header
enum ArgKind : uint32_t { normal = 0, literal = 1, quoted = 2, return_spec = 3 };
constexpr int max_refinements = 32;

// The kind of argument a cache's typeset stands for (ArgKind).
inline uint32_t kind_of(const Cell* ts) { return (ts->header >> kind_shift) & 3; }

// What a call needs to know of an argument cache, worked out once when the cache is made and
// kept in the cache cell's spare word (a block cell's third word holds nothing else).
// A plain cache is a run of ordinary arguments, then only refinements and their arguments,
// then for a function its locals: a call without apply fills such a frame by fetching the
// run, putting the unused refinements' places after it (a function's frame has them: off,
// and none for each of their arguments) and letting a path switch refinements on by name.
namespace plan {
constexpr uint32_t plain = 1u << 31;
constexpr uint32_t lead_mask = 0x1F;  // how many ordinary arguments come first
constexpr int extra_shift = 8;        // a native's refinement count, a function's locals
constexpr int integer_op_shift = 16;  // which integer operator a two-argument native is, if any
constexpr int shortcut_shift = 20;    // which native the calls know by name (Shortcut), if any
// A function's places after the run, before its locals: how many, and which of them are
// refinements (the rest are their arguments).
constexpr int places_shift = 16;
constexpr int refinement_bits_shift = 20;
constexpr int32_t max_places = 11;
inline int32_t lead(uint32_t p) { return static_cast<int32_t>(p & lead_mask); }
inline int32_t extra(uint32_t p) { return static_cast<int32_t>((p >> extra_shift) & 0xFF); }
inline int32_t places(uint32_t p) { return static_cast<int32_t>((p >> places_shift) & 0xF); }
inline uint32_t refinement_bits(uint32_t p) { return (p >> refinement_bits_shift) & 0x7FF; }
}  // namespace plan

inline bool typeset_has(const Cell* ts, Type t) { return typeset::has_type(ts, t); }
inline bool is_native(Type t) { return t == Type::native || t == Type::action; }

[[noreturn, gnu::cold]] void raise_expect(const Cell* name, const Cell* value, const Cell* arg_word);

// The argument just fetched (the stack's top) against its place's typeset in the cache.
[[gnu::always_inline]] inline void check_argument(const Cell& f, const Cell& cache, int32_t i, const Cell* name) {
    Cell* got = stack::arguments_top - 1;
    // The cache's cells are derived again after each fetch: an evaluation may move them.
    if (!typeset_has(block::head(&cache) + i, got->type())) [[unlikely]] {
        Cell w = function::argument_word(&f, i);
        raise_expect(name, got, &w);
    }
}

// A plain native's refinements, all unused.
constexpr struct UnusedRefinements {
    int32_t refs[max_refinements];
    constexpr UnusedRefinements() : refs() {
        for (int32_t& r : refs) r = -1;
    }
} unused_refinements;

// An operator whose two arguments in the frame are numbers, worked out in place: true when
// done (false for any other native, or where the action does more, number_result_from).
[[gnu::always_inline]] inline bool integer_in_place(uint32_t p) {
    auto op = static_cast<IntegerOp>((p >> plan::integer_op_shift) & 0xF);
    Cell* args = stack::arguments_base;
    return op != no_op && number_result_from(op, &args[0], &args[1], &args[0]);
}

// A function's refinement places after its leading arguments: off for each refinement,
// none for each of their arguments.
inline void push_places(uint32_t p) {
    uint32_t refinements = plan::refinement_bits(p);
    for (int32_t i = 0, n = plan::places(p); i < n; ++i) {
        if (refinements & (1u << i)) logic::push(false);
        else none::push();
    }
}

// Whether an action called with its arguments in the current frame may write a block that
// holds code.
[[gnu::always_inline]] inline bool action_writes(int32_t index) {
    const actions::Writes w = actions::writes[index - 1];
    if (w == actions::Writes::never) return false;
    if (w == actions::Writes::always) return true;
    const Cell* target = stack::arguments_base;
    if (w == actions::Writes::spec_block) {
        // A value made from a datatype or an object: at most the spec is written (an object's
        // or a function's by its binding, nested blocks and all). A map or a block made from a
        // block of data, or from one reduced just now, writes no code.
        if (target->is(Type::object) || target->is(Type::datatype)) return object::spec_writes_code(target + 1);
        return true;
    }
    const auto writes_code = [](const Cell* c) { return in_family(family::any_block, c->type()) && holds_code(c); };
    if (w == actions::Writes::two_targets) return writes_code(target) || writes_code(target + 1);
    return writes_code(target);
}
// Runs a native or action whose arguments are in the current frame. One that may write a
// block counts a step of code_epoch before it runs: a nested evaluation that reads the block
// again then sees what was written before it, and the caller, after it returns, what was
// written at all.
// An error it raises is taken here into pending form, as an exit it leaves.
[[gnu::always_inline]] inline void run_native(const Cell& f, const int32_t* refs) {
    int32_t index = function::number_of(&f);
    try {
        if (f.is(Type::native)) {
            if (natives::writes_blocks[index - 1]) blocks_written();
            natives::table[index - 1](false, refs);
        } else {
            if (action_writes(index)) blocks_written();
            actions::table[index - 1](refs);
        }
    } catch (const runtime::Throw& t) {
        take_thrown(t.code);
    }
}

// The naming value of a call's events: its word, or the function itself for a call of a
// function value that no word names.
const Cell* event_ref(const Cell* name, const Cell* fn);

// The argument caches of the functions called lately, by the node of their internal series:
// reading one in the function's series is a chain of dependent loads on every call, and on
// every integer operator a loop meets. A made cache never changes; the node's function does
// only when a collection frees or moves the node, and each collection empties the table.
struct PlanSeen {
    Ref series;
    uint32_t plan;
    Cell cache;
};
constexpr int plans_seen_bits = 6;
extern PlanSeen plans_seen[1 << plans_seen_bits];

// The functions made at start-up lie at node addresses that share their low bits often: the
// entry is taken from the high bits of a product, in which every bit of the node counts.
inline PlanSeen& plan_seen(Ref series) { return plans_seen[(series * 0x9E3779B1u) >> (32 - plans_seen_bits)]; }

// The table's entry for a function's internal series, filled from its argument cache when
// missing; null while the function has no cache.
inline const PlanSeen* plan_entry(Ref series) {
    PlanSeen& seen = plan_seen(series);
    if (seen.series == series) [[likely]]
        return &seen;
    const Cell* slot = memory::buffer_of(series)->cells() + 1;
    if (!slot->is(Type::block)) return nullptr;
    seen = PlanSeen{series, function::cache_plan(slot), *slot};
    return &seen;
}

// The plan of a function value's argument cache (copied into cache), or 0 while it has none.
[[gnu::always_inline]] inline uint32_t plan_of_cache(const Cell* fn, Cell* cache) {
    const PlanSeen* seen = plan_entry(series_of(fn));
    if (!seen) [[unlikely]]
        return 0;
    *cache = seen->cache;
    return seen->plan;
}

// Natives the calls know by name: append, select, pick and poke, whose common case can fail
// at nothing, allocate nothing and run no code and is then done with no frame at all (see
// frameless), and the conditionals, whose chosen block the call runs itself (the last three).
// A native's plan keeps which.
enum class Shortcut : uint32_t { none, append, select, pick, poke, if_, unless, either };
inline Shortcut shortcut_of(const Cell* fn) {
    const int32_t index = function::number_of(fn);
    if (fn->is(Type::action))
        return index == actions::index::append ? Shortcut::append
               : index == actions::index::select ? Shortcut::select
               : index == actions::index::pick   ? Shortcut::pick
               : index == actions::index::poke   ? Shortcut::poke
                                                 : Shortcut::none;
    if (!fn->is(Type::native) || index < 1 || index > natives::capacity) return Shortcut::none;
    const natives::Entry entry = natives::table[index - 1];
    return entry == natives::if_       ? Shortcut::if_
           : entry == natives::unless  ? Shortcut::unless
           : entry == natives::either  ? Shortcut::either
                                       : Shortcut::none;
}
inline Shortcut shortcut_in(uint32_t p) { return static_cast<Shortcut>((p >> plan::shortcut_shift) & 0xF); }
// The conditionals' own rules, which every tier follows: the block conditional k runs for its
// condition's truth, 1 (its first) or 2 (either's second), or 0 for none, its value then none!;
// how many blocks it takes after its condition; and its condition's truth, where either refuses
// an unset condition, which if and unless take for true.
constexpr bool is_conditional(Shortcut k) { return k >= Shortcut::if_; }
constexpr int32_t block_chosen(Shortcut k, bool truth) {
    if (k == Shortcut::either) return truth ? 1 : 2;
    return truth == (k == Shortcut::if_) ? 1 : 0;
}
constexpr int32_t conditional_blocks(Shortcut k) { return k == Shortcut::either ? 2 : 1; }
inline bool condition_truth(Shortcut k, const Cell* cond) {
    return k == Shortcut::either ? logic::true_q(cond, true, cond) : logic::truth(cond);
}

// The count (two or three) of plain arguments read before any frame is opened, their types
// checked: the position after them, or -1, with nothing done, when one is not plain or not of
// its type.
int32_t plain_args(const Cell& cache, const Cell* block, int32_t pos, int32_t end, Cell* args, int32_t count);
// The common cases done with no frame: append of a one-cell value, or a block to splice, at
// a tail with room; the lookups of element_in_place; if and unless with no body to run.
// The result is pushed as a call's is (and for a statement also put in the frame's result
// slot). False, with nothing done, for any other case.
bool frameless(Shortcut k, Cell* args, bool sub);
// The count of leading arguments a native's shortcut takes with no frame: three for poke, two
// for the others.
constexpr int32_t frameless_count(Shortcut k) { return k == Shortcut::poke ? 3 : 2; }
// select of a key in a map or of a block_key in a block, pick of an integer index in a block
// or a text, and poke of one within a block with no owner, their arguments at args: done in
// place, the result in args[0], where the action leaves it. False, with nothing done, for any
// other case. select and pick only read: they can neither fail nor change anything, and
// compiled code takes them as plain values.
bool element_in_place(Shortcut k, Cell* args);
// The keys a block's select compares in place, cell by cell: for a cell of their own
// kind no action is called, and for one of another none that could raise or run code. (A key
// of these types is one cell to them, with or without /only.)
constexpr bool block_key(Type t) { return t == Type::integer || t == Type::string || (t >= Type::word && t <= Type::issue); }
// The keys a map's select finds by their hash and a comparison that calls no action, with
// /case or without: for them the lookup neither raises nor allocates.
constexpr bool map_key(Type t) {
    return t == Type::integer || t == Type::char_ || t == Type::string || t == Type::word || t == Type::lit_word ||
           t == Type::set_word || t == Type::get_word;
}
// The values make and to make with no frame (see make_at_once): make of a string! or a block!
// of a capacity given as an integer from 0 to made_capacity, and to string! of a char. For
// them the action neither raises nor runs code (a char is its own form).
constexpr int32_t made_capacity = 1 << 20;
constexpr bool made_type_at_once(bool to, uint32_t type) {
    return type == static_cast<uint32_t>(Type::string) || (!to && type == static_cast<uint32_t>(Type::block));
}
inline bool made_at_once(bool to, uint32_t type, const Cell* spec) {
    if (!made_type_at_once(to, type)) return false;
    if (to) return spec->is(Type::char_);
    return spec->is(Type::integer) && static_cast<uint32_t>(integer::get(spec)) <= static_cast<uint32_t>(made_capacity);
}
// select of such a key in a block of the family but a hash!, which is left the cell after the
// key's or none (and is given as the result).
const Cell* block_select(Cell* block, const Cell* key);
constexpr bool only_reads(Shortcut k) { return k == Shortcut::select || k == Shortcut::pick; }
// The same with pick and poke of an integer index in a block!, the commonest of its cases, in
// line (the compiled steps' hot loops do little else with blocks of data).
[[gnu::always_inline]] inline Cell* block_element(memory::SeriesBuffer* buffer, const Cell* block, const Cell* index) {
    return block_element(buffer, block, integer::get(index));
}
// A pick of an integer index in a block!: the element, none past either end.
[[gnu::always_inline]] inline const Cell* block_pick(const Cell* block, int32_t i) {
    const Cell* e = block_element(series::buffer(block), block, i);
    return e ? e : &none::shared;
}
[[gnu::always_inline]] inline const Cell* block_pick(const Cell* block, const Cell* index) {
    return block_pick(block, integer::get(index));
}
// A poke of an integer index in a block! with no owner, within it: false, with nothing done,
// for any other.
[[gnu::always_inline]] inline bool block_poke(const Cell* block, int32_t i, const Cell* value) {
    memory::SeriesBuffer* buffer = series::buffer(block);
    Cell* e = block_element(buffer, block, i);
    if (!e || (buffer->flags & memory::flag::owned)) return false;
    *e = *value;
    if (buffer->flags & memory::flag::code) [[unlikely]]
        ++code_epoch;  // the block may be code being run
    return true;
}
[[gnu::always_inline]] inline bool block_poke(const Cell* block, const Cell* index, const Cell* value) {
    return block_poke(block, integer::get(index), value);
}
[[gnu::always_inline]] inline bool element_at_once(Shortcut k, Cell* args) {
    if (k != Shortcut::select && args[0].is(Type::block) && args[1].is(Type::integer)) [[likely]] {
        if (k == Shortcut::pick) {
            args[0] = *block_pick(&args[0], &args[1]);
            return true;
        }
        if (!block_poke(&args[0], &args[1], &args[2])) return false;
        args[0] = args[2];
        return true;
    }
    return element_in_place(k, args);
}
// The same for a native whose arguments are in the current frame (p its plan).
[[gnu::always_inline]] inline bool element_in_frame(uint32_t p) {
    const Shortcut k = shortcut_in(p);
    return k >= Shortcut::select && k <= Shortcut::poke && element_at_once(k, stack::arguments_base);
}
// append of a one-cell value, or a block to splice, at the tail of a block! or a string!
// with room, done in place, the series in args[0] as the action leaves it: false, with
// nothing done, for any other case.
[[gnu::always_inline]] inline bool append_at_once(Cell* args) {
    Cell* first = &args[0];
    if (first->is(Type::block)) {
        if (!block::append_in_place(first, &args[1], false)) return false;
        block_written(first);  // one more cell: the block may be code being run
        return true;
    }
    return first->is(Type::string) && string::append_in_place(first, &args[1]);
}
// The same for append with its arguments in the current frame (p its plan).
[[gnu::always_inline]] inline bool append_in_frame(uint32_t p) {
    return shortcut_in(p) == Shortcut::append && append_at_once(stack::arguments_base);
}
// A native of its plain arguments read already (p its plan; count of them): its frame, the
// arguments in it, and the run.
int32_t native_with(const Cell* fn, uint32_t p, const Cell* args, int32_t count, const Cell* block, int32_t pos,
                    bool sub, const Cell* name);

// A conditional's chosen block run in its frame, as its native would run it (the arguments
// are in place and checked): false, with nothing done, for any other native.
[[gnu::always_inline]] inline bool run_conditional(Shortcut k) {
    if (!is_conditional(k)) return false;
    const Cell* args = stack::arguments_base;
    const int32_t chosen = block_chosen(k, condition_truth(k, args));
    if (chosen == 0) {
        stack::keep_last(&none::shared);
        return true;
    }
    const Cell block = args[chosen];
    // In the native's own frame above its arguments: errors in the block still name it. A
    // tracer sees the block's frame, as a block run anywhere else has.
    if (tracing) [[unlikely]] {
        eval_block(&block, true);
        return true;
    }
    // From its tree once it has one: a block the call could not read when it was read (a
    // function it names not called yet, say) is read on its own second run.
    if (!compiled::run_pushed(&block)) eval_block_pushed(&block);
    if (!pending) stack::keep_last(stack::arguments_top - 1);
    return true;
}

// A native's frame closed and its result put where the call's goes.
[[gnu::always_inline]] inline int32_t end_native(const Cell& f, const Cell* block, int32_t pos, bool sub,
                                                 const Cell* name) {
    if (sub) stack::unwind();
    else stack::unwind_last();
    stack::collapse_top();
    if (tracing) [[unlikely]]  // the native itself may have started a tracer
        fire_event(event::return_, block, pos, event_ref(name, &f), sub ? stack::top() : stack::arguments_base);
    return pos;
}

// One ordinary argument from the code at pos, pushed: a plain one read at once, any other
// evaluated as the general call evaluates it, a missing one refused with the general call's
// error. Gives the position after it (with pending set, the exit's). The code's cells stay
// put while plain arguments are read, so `cells` is found again only after an evaluation. So
// do the values of words: one that the look-ahead for operators after an argument has looked
// up comes in `looked`, and is read from its slot as this argument.
[[gnu::always_inline]] inline int32_t push_argument(const Cell& f, int32_t place, const Cell* name, const Cell* block,
                                                    const Cell*& cells, int32_t pos, int32_t end, const Cell*& looked) {
    Cell v;
    int32_t after = -1;
    if (pos < end) [[likely]] {
        const Cell* value = looked;
        looked = nullptr;
        if (value ? plain_value(value, &v) : simple_operand(cells + pos, &v)) [[likely]]
            after = simple_operators_in(cells, pos + 1, end, &v, &looked);
    }
    if (after >= 0) [[likely]] {
        stack::push(&v);
        return after;
    }
    if (pos >= end) {
        Cell w = function::argument_word(&f, place);
        error::raise(error::id::script_no_arg, name, &w);
    }
    pos = eval_expression(block, pos, end, false, true, false);
    cells = cell_at(block, 0);
    return pos;
}

// The throws a function's frame takes: an error, made pending on its way to its try, and a
// return or exit, which end there; any other passes on. A body's run that holds a tree in use
// (Use) takes them itself, inside the run that ends the use: the use's cleanup and the catch
// are then one machine frame's, and an error is unwound once rather than resumed from the
// cleanup into the frame's own catch.
[[gnu::cold]] inline void take_body_throw(const runtime::Throw& t) {
    take_thrown(t.code, runtime::throw_return, runtime::throw_exit);
}

// Runs an interpreted function body in its frame while a tracer watches or the function asks
// to be traced or not; a return or exit ends here.
void eval_function_body_traced(const Cell* fn, const Cell& body, Ref ctx);

// A function body's statements run by run_body in the function's frame (its context's values
// there, the frame marked as the function's), the last value made the frame's result; a
// return or exit ends here. False while another exit (break, continue, throw) or an error is
// pending, on to whoever takes it.
// With heard, a body listener (a profile) hears the body's start and end; the compiled calls,
// which take their own way only while none listens, leave it out.
template <bool heard = true, class RunBody>
[[gnu::always_inline]] inline bool run_body_in_frame(const Cell* fn, const Cell& body, RunBody&& run_body) {
    if (heard && body_listener) [[unlikely]] body_listener(fn, false);
    try {
        if (!(fn->header & function::flag::entry) || !machine_entry_in_frame(fn)) [[likely]]
            run_body();
        if (!pending) stack::keep_last(stack::arguments_top - 1);
        if (heard && body_listener) [[unlikely]] body_listener(fn, true);
    } catch (const runtime::Throw& t) {
        // Heard before a throw that passes on.
        if (heard && body_listener) [[unlikely]] body_listener(fn, true);
        take_body_throw(t);
    }
    // The body itself started a tracer; an error leaves with no more events, as it is thrown.
    if (tracing && !error_pending()) [[unlikely]] {
        uint32_t code = pending;  // kept aside during the event
        pending = 0;
        fire_event(event::epilog, &body, series::buffer_length(&body), nullptr, fn);
        pending = code;
    }
    if (pending == runtime::throw_return || pending == runtime::throw_exit) pending = 0;
    return !pending;
}

// Runs an interpreted function body in its frame; a return or exit ends here. run_body runs
// the body's statements above the arguments and locals, the last value left pushed (the
// compiled calls give the tree they found for it).
template <class RunBody>
[[gnu::always_inline]] inline void eval_function_body_with(const Cell* fn, const Cell& body, Ref ctx, RunBody&& run_body) {
    if (tracing || (fn->header & (function::flag::trace | function::flag::no_trace))) [[unlikely]] {
        eval_function_body_traced(fn, body, ctx);
        return;
    }
    Cell* ctx_cell = context::cell_of(ctx);
    const Ref saved_values = context::values_node_in(ctx_cell);
    context::set_values_node_in(ctx_cell, memory::ref(stack::arguments_base));
    stack::CallFrame* frame = stack::top_frame();
    frame->header |= stack::kind::func_flag;
    if (!run_body_in_frame(fn, body, run_body)) return;
    frame->header &= ~stack::kind::func_flag;
    context::set_values_node(ctx, saved_values);
}
inline void eval_function_body(const Cell* fn, const Cell& body, Ref ctx) {
    eval_function_body_with(fn, body, ctx, [&] {
        if (!compiled::run_pushed(&body)) eval_block_pushed(&body);
    });
}

// A function's frame opened for a call named by `name`, the function pushed below it: gives
// the function's context. Arguments and locals live in that context while the call runs;
// unrolls past the frame put the context's values back.
[[gnu::always_inline]] inline Ref open_function_frame(const Cell& f, const Cell* name) {
    stack::push(&f);
    const Ref ctx = function::context_of(&f);
    stack::mark(name, stack::kind::interp_func);
    stack::CallFrame* frame = stack::top_frame();
    frame->function_context = ctx;
    frame->saved_values = context::values_node(ctx);
    return ctx;
}

// A function's locals (a count of its cache), after its arguments and refinement places: the
// first false (the slot /local itself takes), the others none.
inline void push_locals(int32_t locals) {
    if (locals >= 1) {
        logic::push(false);
        for (int32_t i = 1; i < locals; ++i) none::push();
    }
}

// A routine! run in the frame its arguments fill (opened as a function's): its result is left
// in the frame's first cell, the frame's top just after it.
void run_routine(const Cell* fn);

// A function!'s body run in the frame its arguments and locals fill.
[[gnu::always_inline]] inline void run_function(const Cell& f, Ref ctx) {
    if (const Cell body = function::series_cells(&f)[0]; body.is(Type::block)) [[likely]]
        eval_function_body(&f, body, ctx);
    else
        unset::box();
}

// The leading arguments of a plain cache from the one at index `from` on, fetched from the
// code at pos into the frame open for them, each checked: the position after them (with
// pending set, the exit's).
int32_t fetch_lead_from(const Cell& f, const Cell& cache, uint32_t p, int32_t from, const Cell* block, int32_t pos,
                        int32_t end, const Cell* name);

}  // namespace zuv::interpreter
