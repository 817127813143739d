// Function calls: argument fetching from code, paths and apply blocks, type checks,
// refinements, and running function bodies.
#include <algorithm>
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/series.h"
#include "datatypes/char.h"
#include "datatypes/string.h"
#include "datatypes/typeset.h"
#include "datatypes/context.h"
#include "datatypes/object.h"
#include "memory/error.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "evaluator/call-plan.h"
#include "evaluator/compiled.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives-list.h"
#include "evaluator/natives.h"
#include "evaluator/plain-expression.h"
#include "memory/symbol.h"
#include "memory/words-builtin.h"
#include "evaluator/trace.h"
#include "memory/datatype.h"
#include "memory/memory.h"
#include "memory/stack.h"
#include "runtime/fatal.h"
#include "runtime/throw.h"

namespace zuv::interpreter {

PlanSeen plans_seen[1 << plans_seen_bits];

void raise_expect(const Cell* name, const Cell* value, const Cell* arg_word) {
    Cell type;
    datatype::make_at(&type, static_cast<int>(value->type()));
    error::raise(error::id::script_expect_arg, name, &type, arg_word);
}

const Cell* event_ref(const Cell* name, const Cell* fn) {
    return name->is(Type::word) && word::symbol_of(name) == word::symbol_of(&anon_word) ? fn : name;
}

namespace {

struct Call {
    const Cell* fn;
    Type fn_type;
    const Cell* block;
    int32_t pos;
    int32_t end;
    const Cell* name;
    uint32_t mode;
    int32_t refs[max_refinements];
    int32_t ref_count;
    int32_t arg_count;
    bool infix;  // an operator's call: its right operand takes no operator after it
};

int32_t fetch_argument(Call& call, uint32_t kind, int32_t place) {
    if (call.pos >= call.end) {
        Cell w = function::argument_word(call.fn, place);
        error::raise(error::id::script_no_arg, call.name, &w);
    }
    Cell c = *cell_at(call.block, call.pos);
    if (kind != normal && tracing) [[unlikely]] fire_event(event::fetch, call.block, call.pos, nullptr, &c);
    switch (kind) {
        case literal:
            stack::push(&c);
            if (tracing) [[unlikely]] fire_event(event::push, call.block, call.pos + 1, nullptr, stack::top());
            return ++call.pos;
        case quoted:
            switch (c.type()) {
                case Type::paren:
                    stack::mark_interp_native(&anon_word);
                    eval_block(&c, true);
                    if (pending) return call.pos;
                    stack::unwind();
                    break;
                case Type::get_word:
                    stack::push(context::get(&c));
                    break;
                case Type::get_path:
                    eval_path(&c, call.block, call.pos + 1, call.end, false, true, true);
                    if (pending) return call.pos;
                    break;
                default:
                    stack::push(&c);
            }
            if (tracing) [[unlikely]] fire_event(event::push, call.block, call.pos + 1, nullptr, stack::top());
            return ++call.pos;
        default: {
            int32_t end = (call.mode & mode::safer) && call.pos + 1 < call.end ? call.pos + 1 : call.end;
            Cell v;
            if (!tracing && simple_operand(cell_at(call.block, call.pos), &v)) [[likely]] {
                int32_t after = call.pos + 1;
                if (!call.infix) after = simple_operators(call.block, after, end, &v);
                if (after >= 0) {
                    stack::push(&v);
                    return call.pos = after;
                }
            }
            call.pos = eval_expression(call.block, call.pos, end, call.infix, true, false);
            return call.pos;
        }
    }
}

IntegerOp integer_op_of(const Cell* fn) {
    int32_t index = function::number_of(fn);
    if (fn->is(Type::action)) {
        switch (index) {
            case actions::index::add: return op_add;
            case actions::index::subtract: return op_subtract;
            case actions::index::multiply: return op_multiply;
            case actions::index::divide: return op_divide;
            case actions::index::remainder: return op_remainder;
            case datatype::slot::and_t: return op_and;
            case datatype::slot::or_t: return op_or;
            case datatype::slot::xor_t: return op_xor;
            default: return no_op;
        }
    }
    if (!fn->is(Type::native) || index < 1 || index > natives::capacity) return no_op;
    natives::Entry entry = natives::table[index - 1];
    if (entry == natives::lesser_q) return op_less;
    if (entry == natives::greater_q) return op_greater;
    if (entry == natives::lesser_or_equal_q) return op_less_equal;
    if (entry == natives::greater_or_equal_q) return op_greater_equal;
    // strict-equal? is left to its native: the steps' equality folds the case of two words,
    // which the strict comparison keeps.
    if (entry == natives::equal_q) return op_equal;
    if (entry == natives::not_equal_q) return op_not_equal;
    return no_op;
}


uint32_t plan_of(const Cell* fn, const Cell* all, int32_t count, bool native) {
    // The return specification, after every place, is no place of the plan.
    std::vector<Cell> kept;
    kept.reserve(static_cast<size_t>(count));  // one allocation, not one per doubling
    for (int32_t i = 0; i < count; ++i)
        if (!all[i].is(Type::typeset) || kind_of(&all[i]) != return_spec) kept.push_back(all[i]);
    const Cell* cells = kept.data();
    const int32_t n = static_cast<int32_t>(kept.size());
    int32_t lead = 0;
    while (lead < n && cells[lead].is(Type::typeset) && kind_of(&cells[lead]) == normal) ++lead;
    uint32_t p = 0;
    // Two ordinary arguments that both take integers, and nothing else.
    if (native && n == 2 && lead == 2 && typeset_has(&cells[0], Type::integer) && typeset_has(&cells[1], Type::integer))
        p |= static_cast<uint32_t>(integer_op_of(fn)) << plan::integer_op_shift;
    if (native) p |= static_cast<uint32_t>(shortcut_of(fn)) << plan::shortcut_shift;
    int32_t extra = 0;
    bool plain = lead <= static_cast<int32_t>(plan::lead_mask);
    if (lead < n) {
        const Cell& next = cells[lead];
        const Cell& last = cells[n - 1];
        if (native) {
            plain = plain && (next.is(Type::refinement) || (lead == n - 1 && next.is(Type::integer)));
            if (last.is(Type::integer)) extra = integer::get(&last);
        } else {
            // Refinements with their arguments, then at most the locals' count.
            int32_t places = 0;
            uint32_t refinements = 0;
            for (int32_t i = lead; i < n && plain; ++i) {
                const Cell& c = cells[i];
                if (c.is(Type::integer) && i == n - 1) {
                    extra = integer::get(&c);
                } else if (places < plan::max_places && (c.is(Type::refinement) || c.is(Type::typeset))) {
                    if (c.is(Type::refinement)) refinements |= 1u << places;
                    ++places;
                } else {
                    plain = false;
                }
            }
            if (places > 0 && !cells[lead].is(Type::refinement)) plain = false;
            p |= static_cast<uint32_t>(places) << plan::places_shift | refinements << plan::refinement_bits_shift;
        }
    }
    // A native's refinements each take a slot of the call's refs; a function's locals only a byte.
    if (plain && extra >= 0 && extra <= (native ? max_refinements : 255))
        p |= plan::plain | static_cast<uint32_t>(lead) | static_cast<uint32_t>(extra) << plan::extra_shift;
    return p;
}

void make_arg_cache(const Cell* fn) {
    Cell cache;
    block::make_at(&cache, 8);
    Cell* held = stack::push(&cache);
    Cell spec = function::spec_block(fn);
    bool native = is_native(fn->type());
    int32_t ordinal = 1;
    int32_t locals = -1;
    // The runtime's own symbols: interning the names again cost most of a native's cache.
    int32_t local_sym = symbol::resolve(word::symbol_of(words::global::local));
    int32_t return_sym = symbol::resolve(words::sym::return_);
    int32_t n = series::buffer_length(&spec);
    Cell returns = none::shared;
    for (int32_t i = 0; i < n; ++i) {
        Cell c = *cell_at(&spec, i);
        uint32_t kind;
        switch (c.type()) {
            case Type::word: kind = normal; goto argument;
            case Type::lit_word: kind = quoted; goto argument;
            case Type::get_word: kind = literal; goto argument;
            case Type::set_word:
                if (symbol::resolve(word::symbol_of(&c)) != return_sym) error::raise(error::id::script_bad_func_def, &c);
                kind = return_spec;
            argument: {
                Cell ts;
                Cell next = i + 1 < n ? *cell_at(&spec, i + 1) : none::shared;
                if (next.is(Type::block) && series::length(&next) > 0) {
                    Cell* made = typeset::from_block_in(held, &next);
                    ts = *made;
                    series::buffer(held)->tail -= sizeof(Cell);
                } else {
                    typeset::make_default_at(&ts);
                }
                ts.header |= kind << kind_shift;
                // The return specification takes no place: it is kept after every place, so
                // that the places keep the frame's indexes in the cache and a plan covers them.
                if (kind == return_spec) returns = ts;
                else block::append(held, &ts);
                break;
            }
            case Type::refinement:
                if (symbol::resolve(word::symbol_of(&c)) == local_sym) {
                    int32_t count = 0;
                    for (int32_t j = i; j < n && !cell_at(&spec, j)->is(Type::set_word); ++j) ++count;
                    locals = count;
                    i = n;  // nothing after /local occupies an argument place
                    break;
                }
                // A native's refinement carries its ordinal where a word keeps its index.
                if (native) word::set_index(&c, ordinal++);
                block::append(held, &c);
                break;
            default:
                break;
        }
    }
    if (returns.is(Type::typeset)) block::append(held, &returns);
    Cell count;
    if (!native && locals >= 0) {
        integer::make_at(&count, locals);
        block::append(held, &count);
    } else if (native && ordinal >= 2) {
        integer::make_at(&count, ordinal - 1);
        block::append(held, &count);
    }
    uint32_t made_plan = plan_of(fn, block::head(held), series::length(held), native);
    Cell* slot = memory::buffer_of(series_of(fn))->cells() + 1;
    *slot = *held;
    series::set_head(slot, 0);
    function::set_cache_plan(slot, made_plan);
    stack::pop(1);
}

// Walks the path elements (or apply block) that name refinements.
// Refinements named by the elements of a path after the function's word, or, for apply
// without /all, by the refinement! values of the argument block after its arguments (each
// followed by an expression whose truth switches it on).
void refinements_by_name(Call& call, Cell* cache_block, const Cell* path, int32_t path_pos) {
    bool function_like = !is_native(call.fn_type);
    int32_t cache_n = series::length(cache_block);
    bool apply = !path;
    int32_t path_n = apply ? 0 : series::buffer_length(path);
    for (int32_t p = path_pos;; ++p) {
        Cell e;
        bool on = true;
        if (apply) {
            if (call.pos >= call.end) break;
            e = *cell_at(call.block, call.pos);
            if (!e.is(Type::refinement)) {
                bool has_refinements = false;
                for (int32_t i = 0; i < cache_n; ++i)
                    if ((block::head(cache_block) + i)->is(Type::refinement)) has_refinements = true;
                if (!has_refinements) break;
                error::raise(error::id::script_bad_refine, &e);
            }
            ++call.pos;
            Cell* mark = stack::arguments_top;
            call.pos = eval_expression(call.block, call.pos, call.end, false, true, false);
            if (pending) return;
            on = logic::truth(stack::top());
            stack::arguments_top = mark;
        } else {
            if (p >= path_n) break;
            e = *cell_at(path, p);
            if (e.is(Type::get_word)) {
                on = logic::truth(context::get(&e));
            } else if (!e.is(Type::word) && !e.is(Type::refinement)) {
                error::raise(error::id::script_bad_refine, &e);
            }
        }
        // Find the refinement in the cache by symbol.
        int32_t index = -1, cache_pos = -1;
        int32_t frame_index = 0;
        // The same spelling matches at once; another one by its canonical symbol.
        int32_t spelled = word::symbol_of(&e);
        int32_t wanted = -1;
        const Cell* cells = block::head(cache_block);
        for (int32_t i = 0; i < cache_n; ++i) {
            const Cell* c = cells + i;
            if (c->is(Type::refinement) &&
                (word::symbol_of(c) == spelled ||
                 symbol::resolve(word::symbol_of(c)) == (wanted < 0 ? wanted = symbol::resolve(spelled) : wanted))) {
                index = frame_index;
                cache_pos = i;
                break;
            }
            if (c->is(Type::typeset) && ((c->header >> kind_shift) & 3) == return_spec) continue;
            if (c->is(Type::typeset) || c->is(Type::refinement)) ++frame_index;
        }
        if (cache_pos < 0) {
            Cell elem = e;
            elem.set_type(Type::word);
            error::raise(error::id::script_no_refine, call.name, &elem);
        }
        Cell* ref = block::head(cache_block) + cache_pos;
        if (function_like) {
            Cell* slot = stack::arguments_base + index;
            if (logic::truth(slot)) error::raise(error::id::script_dup_refine, path ? path : &e);
            logic::make_at(slot, on);
            // Each argument is evaluated at the stack top, above the whole frame (a call or an
            // operator in it uses the stack above where it starts), then put in its place.
            int32_t place = index;
            for (int32_t i = cache_pos + 1; i < cache_n; ++i) {
                Cell ts = *(block::head(cache_block) + i);
                if (!ts.is(Type::typeset)) break;
                uint32_t kind = (ts.header >> kind_shift) & 3;
                if (kind == return_spec) continue;  // return: is no argument
                ++place;
                Cell* top = stack::arguments_top;
                fetch_argument(call, kind, place);
                if (pending) return;
                Cell got = *(stack::arguments_top - 1);
                stack::arguments_top = top;
                if (on && !typeset_has(&ts, got.type())) {
                    Cell w = function::argument_word(call.fn, place);
                    raise_expect(call.name, &got, &w);
                }
                if (!on) cell::make(&got, Type::none);
                stack::arguments_base[place] = got;
            }
        } else {
            int32_t ordinal = word::index_of(ref);
            if (on) {
                if (call.refs[ordinal - 1] != -1) error::raise(error::id::script_dup_refine, path ? path : &e);
                call.refs[ordinal - 1] = static_cast<int32_t>(stack::arguments_top - stack::arguments_base);
            }
            for (int32_t i = cache_pos + 1; i < cache_n; ++i) {
                Cell ts = *(block::head(cache_block) + i);
                if (!ts.is(Type::typeset) || kind_of(&ts) == return_spec) break;
                int32_t place = index + (i - cache_pos);
                fetch_argument(call, (ts.header >> kind_shift) & 3, place);
                if (pending) return;
                Cell* got = stack::arguments_top - 1;
                if (on) {
                    if (!typeset_has(&ts, got->type())) {
                        Cell w = function::argument_word(call.fn, place);
                        raise_expect(call.name, got, &w);
                    }
                } else {
                    stack::pop(1);
                }
            }
        }
    }
}

// The arguments are in place: a native runs now, a function's body is run by the caller.
inline int32_t enter(Call& call, bool native) {
    if (tracing) [[unlikely]]
        fire_event(event::call, call.block, call.mode & mode::apply ? 0 : call.pos, event_ref(call.name, call.fn), call.fn);
    if (native) run_native(*call.fn, call.refs);
    return call.pos;
}

// A call whose cache is plain: the leading arguments fetched in order (an operator's left
// one is already on the stack), the refinements' places (all unused for a native), those a
// path names switched on, then a function's empty locals.
int32_t fetch_plain_and_call(Call& call, Cell& cache, uint32_t p, bool native, bool infix, const Cell* path,
                             int32_t path_pos) {
    int32_t lead = plan::lead(p), extra = plan::extra(p);
    if (native) {
        call.ref_count = extra;
        if (extra) std::memset(call.refs, 0xFF, sizeof(int32_t) * static_cast<size_t>(extra));  // -1: unused
    }
    for (int32_t i = 0; i < lead; ++i) {
        if (i > 0 || !infix) {
            // The common plain argument is taken here, without the general fetch.
            Cell v;
            int32_t after = -1;
            if (call.pos < call.end && !tracing && simple_operand(cell_at(call.block, call.pos), &v)) [[likely]] {
                after = call.pos + 1;
                if (!call.infix) after = simple_operators(call.block, after, call.end, &v);
            }
            if (after >= 0) {
                stack::push(&v);
                call.pos = after;
            } else {
                fetch_argument(call, normal, i);
                if (pending) return call.pos;
            }
        }
        check_argument(*call.fn, cache, i, call.name);
    }
    call.arg_count += lead;
    if (native) {
        // An integer operator whose operands both came out integers (the right one from a
        // call, say) is worked out here, as infix_integer does.
        if (!tracing && integer_in_place(p)) {
            stack::arguments_top = stack::arguments_base + 1;
            return call.pos;
        }
    } else {
        push_places(p);
    }
    if (path) {
        refinements_by_name(call, &cache, path, path_pos);
        if (pending) return call.pos;
    }
    if (!native) push_locals(extra);
    return enter(call, native);
}

int32_t fetch_and_call(Call& call, const Cell* path, int32_t path_pos, bool infix) {
    if (infix) ++stack::arguments_top;
    Cell* cache_slot = memory::buffer_of(series_of(call.fn))->cells() + 1;
    if (!cache_slot->is(Type::block)) make_arg_cache(call.fn);
    Cell cache = *(memory::buffer_of(series_of(call.fn))->cells() + 1);
    bool native = is_native(call.fn_type);
    uint32_t p = function::cache_plan(&cache);
    if ((p & plan::plain) && !call.mode) return fetch_plain_and_call(call, cache, p, native, infix, path, path_pos);
    int32_t n = series::length(&cache);
    call.ref_count = 0;
    if (native && n > 0) {
        Cell* last = block::head(&cache) + (n - 1);
        if (last->is(Type::integer)) call.ref_count = integer::get(last);
    }
    // -1 (unused) in every slot: all bytes 0xFF.
    std::memset(call.refs, 0xFF, sizeof(int32_t) * static_cast<size_t>(std::clamp(call.ref_count, 0, max_refinements)));

    bool fetching = true;
    bool left_taken = !infix;
    int32_t locals = -1;
    int32_t place = 0;
    // The cache's cells, derived again after each fetch (an evaluation may move them).
    const Cell* cells = block::head(&cache);
    for (int32_t i = 0; i < n; ++i) {
        Cell e = cells[i];
        switch (e.type()) {
            case Type::typeset: {
                uint32_t kind = (e.header >> kind_shift) & 3;
                if (kind == return_spec) break;
                if (fetching) {
                    if (!left_taken) {
                        left_taken = true;
                    } else if ((call.mode & (mode::apply | mode::apply_all)) && call.pos >= call.end) {
                        none::push();
                    } else if (typeset_has(&e, Type::unset) && call.pos >= call.end && kind == quoted) {
                        unset::push();
                    } else {
                        fetch_argument(call, kind, place);
                        if (pending) return call.pos;
                        cells = block::head(&cache);
                    }
                    Cell* got = stack::arguments_top - 1;
                    if (!typeset_has(&e, got->type())) [[unlikely]] {
                        Cell w = function::argument_word(call.fn, place);
                        raise_expect(call.name, got, &w);
                    }
                    ++call.arg_count;
                } else {
                    if ((call.mode & (mode::apply_all | mode::safer)) == mode::apply_all && call.pos < call.end) {
                        fetch_argument(call, kind, place);
                        if (pending) return call.pos;
                        cells = block::head(&cache);
                        stack::pop(1);
                    }
                    if (!native) none::push();
                }
                ++place;
                break;
            }
            case Type::refinement:
                if ((call.mode & mode::apply_all) && call.pos < call.end) {
                    fetch_argument(call, normal, place);
                    if (pending) return call.pos;
                    cells = block::head(&cache);
                    Cell* got = stack::arguments_top - 1;
                    if (!got->is(Type::logic)) raise_expect(call.name, got, &e);
                    fetching = logic::truth(got);
                    if (native) {
                        if (fetching) call.refs[word::index_of(&e) - 1] = static_cast<int32_t>(got - stack::arguments_base);
                        stack::pop(1);
                    }
                } else {
                    // Refinement arguments are taken by name, not in order. A native's frame
                    // holds no places for them: the rest of the cache has nothing to do.
                    if (native) i = n;
                    else logic::push(false);
                    fetching = false;
                }
                ++place;
                break;
            case Type::integer:
                if (!native) locals = integer::get(&e);
                break;
            default:
                break;
        }
    }
    if (path || (call.mode & mode::apply)) {
        refinements_by_name(call, &cache, path, path_pos);
        if (pending) return call.pos;
    }
    if (!native) push_locals(locals);
    return enter(call, native);
}

}  // namespace

// Runs an interpreted function body in its frame while a tracer watches or the function asks
// to be traced or not; a return or exit ends here.
void eval_function_body_traced(const Cell* fn, const Cell& body, Ref ctx) {
    Cell* ctx_cell = context::cell_of(ctx);
    Ref saved_values = context::values_node_in(ctx_cell);
    context::set_values_node_in(ctx_cell, memory::ref(stack::arguments_base));
    stack::set_func_flag(true);
    uint32_t saved_tracing = tracing;
    if (fn->header & function::flag::trace) tracing = tracer_armed;
    if (fn->header & function::flag::no_trace) tracing = 0;
    if (tracing) [[unlikely]] fire_event(event::prolog, &body, series::head(&body), nullptr, fn);
    try {
        if (tracing) [[unlikely]] {
            eval_block(&body, true);
        } else {
            // Above the arguments and locals, in the function's own frame: from its tree, as
            // any other body runs (a library function kept from the tracer is one of these).
            if (!compiled::run_pushed(&body)) eval_block_pushed(&body);
            if (!pending) stack::keep_last(stack::arguments_top - 1);
        }
    } catch (const runtime::Throw& t) {
        take_thrown(t.code, runtime::throw_return, runtime::throw_exit);
    }
    // An error leaves with no more events, as it is thrown.
    if (tracing && !error_pending()) [[unlikely]] {
        uint32_t code = pending;  // kept aside during the event
        pending = 0;
        fire_event(event::epilog, &body, series::buffer_length(&body), nullptr, fn);
        pending = code;
    }
    // Only an attribute's change is undone: `trace false` inside a body (trace itself is
    // one) stops the events for the rest of the evaluation.
    if (fn->header & (function::flag::trace | function::flag::no_trace)) tracing = saved_tracing;
    if (pending == runtime::throw_return || pending == runtime::throw_exit) pending = 0;
    if (pending) return;  // break, continue or throw: on to whoever takes them
    stack::clear_func_flag(stack::top_frame());
    context::set_values_node(ctx, saved_values);
}

namespace {

// What a machine-value routine's spec says of its arguments, worked out at its first call: for
// each, its word's symbol and the datatype or typeset its type block's first word names (none
// where any value goes). Kept for the routines called last, each known by its series node and
// its entry, so that a call reads no spec.
struct RoutineTypes {
    Ref series = 0;
    int32_t entry = 0;
    int32_t argc = 0;
    int32_t symbols[32];
    Cell allowed[32];
};
RoutineTypes routine_types[8];

[[gnu::noinline]] const RoutineTypes& types_of_routine(const Cell& f, int32_t entry, int32_t argc) {
    const Ref series = function::series_of(&f);
    RoutineTypes& t = routine_types[(series >> 4) & 7];
    if (t.series == series && t.entry == entry && t.argc == argc) return t;
    t.series = 0;  // until made whole: a type block below may raise
    // The type block after each argument word.
    Cell spec = function::spec_block(&f);
    const int32_t n = series::length(&spec);
    int32_t k = 0;
    for (int32_t i = 0; i < n && k < argc; ++i) {
        const Cell* c = block::head(&spec) + i;
        if (c->is(Type::refinement)) break;
        if (!c->is(Type::word)) continue;
        t.symbols[k] = word::symbol_of(c);
        t.allowed[k] = none::shared;
        for (int32_t j = i + 1; j < n; ++j) {
            Cell* types = block::head(&spec) + j;
            if (types->is(Type::block)) {
                if (series::length(types) > 0) {
                    Cell first = *block::head(types);
                    if (!first.is(Type::word)) error::raise(error::id::script_invalid_type_spec, &first);
                    if (std::strcmp(symbol::name(word::symbol_of(&first)), "any-type!") != 0) {
                        // Anything but a datatype or a typeset lets no value through.
                        const Cell* named = context::get(&first);
                        t.allowed[k] = named->is(Type::typeset) || named->is(Type::datatype) ? *named
                                                                                               : logic::shared_false;
                    }
                }
                break;
            }
            if (!types->is(Type::string)) break;
        }
        ++k;
    }
    for (; k < argc; ++k) {
        t.symbols[k] = 0;
        t.allowed[k] = none::shared;
    }
    t.series = series;
    t.entry = entry;
    t.argc = argc;
    return t;
}

[[noreturn, gnu::cold, gnu::noinline]] void refuse_routine_argument(const Cell* got, int32_t symbol) {
    Cell routine_name, type, word;
    stack::get_call_word(&routine_name);
    datatype::make_at(&type, static_cast<int>(got->type()));
    word::make_unbound(&word, symbol, Type::word);
    error::raise(error::id::script_expect_arg, &routine_name, &type, &word);
}

// A machine-value routine's call: each argument checked against its type block's first word,
// as its spec had it at the first call, then taken as the value the entry wants.
[[gnu::noinline]] void run_value_routine(const Cell& f, const routine::Entry* entry, int32_t index) {
    const int32_t argc = routine::arg_count(&f);
    const RoutineTypes& t = types_of_routine(f, index, argc);
    Cell* args = stack::arguments_base;
    routine::Value values[32];
    for (int32_t i = argc - 1; i >= 0; --i) {
        Cell* a = args + i;
        const Cell& allowed = t.allowed[i];
        if (!allowed.is(Type::none)) {
            const bool ok = allowed.is(Type::typeset) ? typeset::has(&allowed, static_cast<uint32_t>(a->type()))
                            : allowed.is(Type::datatype) && static_cast<Type>(datatype::id_of(&allowed)) == a->type();
            if (!ok) refuse_routine_argument(a, t.symbols[i]);
        }
        switch (a->type()) {
            case Type::logic: values[i].logic = logic::get(a); break;
            case Type::integer: values[i].integer = integer::get(a); break;
            case Type::float_: values[i].number = float_::get(a); break;
            default: values[i].cell = a;
        }
    }
    const int32_t return_kind = [&] {
        const Cell* cells = function::series_cells(&f);
        return cells[4].is(Type::integer) ? integer::get(&cells[4]) : 0;
    }();
    routine::Value r = entry->values(values);
    Cell result = unset::shared;
    switch (return_kind) {
        case static_cast<int32_t>(Type::logic): result = r.logic ? logic::shared_true : logic::shared_false; break;
        case static_cast<int32_t>(Type::integer): integer::make_at(&result, r.integer); break;
        case static_cast<int32_t>(Type::float_):
            cell::make(&result, Type::float_);
            float_::set(&result, r.number);
            break;
        default: break;
    }
    *args = result;
    stack::arguments_top = args + 1;
}

}  // namespace

// Calls a routine! whose arguments are in the current frame: its C++ entry takes the
// argument cells, or their machine values after a check of each against its type block.
// Every routine the library binds takes cells: that call comes first, and reads nothing of
// the spec (the calls checked the arguments' types against the spec's type blocks already).
void run_routine(const Cell* fn) {
    const Cell f = *fn;
    const int32_t index = integer::get(&function::series_cells(&f)[2]);
    const routine::Entry* entry = routine::entry_at(index);
    if (!entry) [[unlikely]]
        error::raise(error::id::internal_routines);
    if (entry->writes) blocks_written();  // its C++ may write any series it is given
    if (!(f.header & routine::takes_cells)) [[unlikely]] {
        if (!entry->values) error::raise(error::id::internal_routines);
        run_value_routine(f, entry, index);
        return;
    }
    if (!entry->cells) [[unlikely]]
        error::raise(error::id::internal_routines);
    Cell* args = stack::arguments_base;
    const int32_t argc = routine::arg_count(&f);
    // The first few addresses are written whatever the count (an entry reads only its own):
    // most routines take four arguments or fewer, and a counted loop cost more than the stores.
    Cell* addresses[32];
    for (int32_t i = 0; i < 4; ++i) addresses[i] = args + i;
    for (int32_t i = 4; i < argc; ++i) addresses[i] = args + i;
    stack::mark_native(&body_word);
    const Cell result = *entry->cells(addresses);
    stack::unwind();
    *args = result;
    stack::arguments_top = args + 1;
}

namespace {

// The integer operations of the two operators infix_integer met last, looked at first: a
// loop's body meets one or two most often (a comparison and a sum, say).
struct OpSeen {
    Ref series;
    IntegerOp op;
};
OpSeen ops_seen[2];

}  // namespace

Cell library_modulo = none::shared;
bool (*library_modulo_intact)() = nullptr;
uint32_t library_modulo_epoch = ~0u;

bool library_modulo_checked() {
    if (!library_modulo_intact || !library_modulo_intact()) return false;
    library_modulo_epoch = code_epoch;
    return true;
}

void forget_functions_seen() {
    compiled::collected();
    for (PlanSeen& seen : plans_seen) seen.series = 0;
    ops_seen[0] = ops_seen[1] = OpSeen{0, no_op};
}

bool infix_integer(Type fn_type, Ref fn_series, Cell* left, const Cell* right) {
    if (!right || !is_operand(left)) return false;
    IntegerOp op;
    if (!is_native(fn_type)) {
        if (!library_modulo_q(fn_type, fn_series)) return false;
        op = op_modulo;
    } else if (ops_seen[0].series == fn_series) [[likely]] {
        op = ops_seen[0].op;
    } else if (ops_seen[1].series == fn_series) {
        op = ops_seen[1].op;
        std::swap(ops_seen[0], ops_seen[1]);
    } else {
        // Which operation, as the argument cache's plan says (a cache not made yet is made by
        // the full call, the first time).
        const PlanSeen* seen = plan_entry(fn_series);
        if (!seen) return false;
        op = static_cast<IntegerOp>((seen->plan >> plan::integer_op_shift) & 0xF);
        ops_seen[1] = ops_seen[0];
        ops_seen[0] = OpSeen{fn_series, op};
    }
    if (op == no_op) return false;
    if (right->is(Type::word)) right = context::bound_value(right);
    else if (right->is(Type::path)) right = plain_path_value(right);
    return right && number_result_from(op, left, right, left);
}

bool (*run_machine_entry)(const Cell* fn, Cell* frame, Cell* out, EntryWay way) = nullptr;

bool machine_entry_in_frame(const Cell* fn) {
    if (!run_machine_entry) return false;
    Cell* out = none::push();
    if (run_machine_entry(fn, stack::arguments_base, out, EntryWay::in_frame)) return true;
    stack::pop(1);
    return false;
}

void call_function(const Cell* fn, Ref context, const Cell* name, uint32_t trace_mask) {
    if (fn->is(Type::routine)) {
        run_routine(fn);
        return;
    }
    Cell f = *fn;
    Cell body = function::series_cells(&f)[0];
    if (!body.is(Type::block)) {
        unset::box();
        return;
    }
    eval_function_body(&f, body, context);
}

namespace {

// What a plain call of a function from runtime code was found to need, kept for the function
// applied last (a sort's comparator, a callback called over and over): while no buffer moves
// and no block is written, its body, its argument cache and its plan are as they were.
struct Applied {
    Ref series = 0;
    uint32_t moves = 0, epoch = 0;
    Cell body;
    uint32_t plan = 0;
    int32_t places = 0, locals = 0;
    uint32_t refinements = 0;
};
Applied applied;

void apply_in_frame(const Cell& fn, const Cell body, const Cell* name_in, Cell* base, int32_t frame_cells, int count,
                    Cell* result, Cell* write_back);

// A plain function given its leading arguments alone, while no tracer watches (p its cache's
// plan), whose body could not be worked out with no frame (compiled::apply_quick): its frame
// laid out straight above the stack's top, the function where the frame's result goes, and
// the body run in it as call_function runs it. False, with nothing done, where the stack has
// no room for the frame (the general way then raises what it raises).
[[gnu::always_inline]] inline bool apply_plain(const Cell& fn, const Applied& a, const Cell* name_in, const Cell* args, int count, Cell* result,
                 Cell* write_back) {
    const Cell body = a.body;
    const int32_t places = a.places, locals = a.locals, frame_cells = count + places + locals;
    Cell* mark = stack::arguments_top;
    Cell* base = mark + 1;
    if (!body.is(Type::block) || base + frame_cells + 1 >= stack::arguments_end) return false;
    for (int32_t i = 0; i < count; ++i) base[i] = args[i];
    for (int32_t i = 0; i < places; ++i)
        base[count + i] = (a.refinements >> i & 1) ? logic::shared_false : none::shared;
    for (int32_t i = 0; i < locals; ++i) base[count + places + i] = i == 0 ? logic::shared_false : none::shared;
    apply_in_frame(fn, body, name_in, base, frame_cells, count, result, write_back);
    return true;
}

// The rest of apply_plain's call, where the body runs in its frame: apart, so that the short
// way keeps a small machine frame.
[[gnu::noinline]] void apply_in_frame(const Cell& fn, const Cell body, const Cell* name_in, Cell* base, int32_t frame_cells,
                                      int count, Cell* result, Cell* write_back) {
    Cell* mark = base - 1;
    *mark = fn;
    stack::arguments_top = base;
    const Cell name = (name_in && name_in->is(Type::word)) ? *name_in : anon_word;
    const Ref ctx = function::context_of(&fn);
    stack::mark(&name, stack::kind::interp_func);
    stack::CallFrame* f = stack::top_frame();
    f->function_context = ctx;
    f->saved_values = context::values_node(ctx);
    stack::arguments_top = base + frame_cells;
    eval_function_body_with(&fn, body, ctx, [&] {
        if (!compiled::run_pushed(&body)) eval_block_pushed(&body);
    });
    if (!pending && write_back)
        for (int i = 1; i < count; ++i) write_back[i] = base[i];
    if (!pending) stack::unwind_func();
    if (pending) throw_pending();
    *result = *stack::top();
    stack::arguments_top = mark;
}

// The function's entry in applied, made anew where it is not the one kept: false where the
// function has no argument cache yet (its first call, which the general way makes).
[[gnu::noinline]] bool note_applied(const Cell& fn) {
    const Cell* cache = memory::buffer_of(series_of(&fn))->cells() + 1;
    if (!cache->is(Type::block)) return false;
    const uint32_t p = function::cache_plan(cache);
    applied = Applied{series_of(&fn), memory::moves, code_epoch, function::series_cells(&fn)[0], p,
                      plan::places(p), plan::extra(p), plan::refinement_bits(p)};
    return true;
}

void apply_general(const Cell* fn_in, const Cell* name_in, const Cell* args, int count, Cell* result, Cell* write_back,
                   uint32_t callback_kind);

}  // namespace

void apply_function(const Cell* fn_in, const Cell* name_in, const Cell* args, int count, Cell* result, Cell* write_back,
                    uint32_t callback_kind) {
    // Runtime code calling back (a comparator, an actor, a rule's action) may have written the
    // code the callback runs, unless it says it wrote nothing.
    if (!(callback_kind & callback::wrote_nothing)) blocks_written();
    callback_kind &= ~callback::wrote_nothing;
    if (fn_in->is(Type::function) && !tracing && !(fn_in->header & (function::flag::trace | function::flag::no_trace))) {
        const Cell fn = *fn_in;
        // A body of one plain expression is worked out with no frame at all, as the compiled
        // calls work it out.
        if (compiled::apply_quick(fn, args, count, result)) return;
        if ((applied.series == series_of(&fn) && applied.moves == memory::moves && applied.epoch == code_epoch) ||
            note_applied(fn)) {
            const uint32_t p = applied.plan;
            if ((p & plan::plain) && plan::lead(p) == count && apply_plain(fn, applied, name_in, args, count, result, write_back))
                return;
        }
    }
    apply_general(fn_in, name_in, args, count, result, write_back, callback_kind);
}

namespace {

[[gnu::noinline]] void apply_general(const Cell* fn_in, const Cell* name_in, const Cell* args, int count, Cell* result,
                                     Cell* write_back, uint32_t callback_kind) {
    // A tracer follows runtime callbacks only of the kinds the system asks for.
    uint32_t saved_tracing = tracing;
    if (tracing && callback_kind && !callback_traced(callback_kind)) tracing = 0;
    struct Restore {
        uint32_t value;
        ~Restore() { tracing = value; }
    } restore{saved_tracing};
    Cell fn = *fn_in;
    if (fn.is(Type::op)) fn = op::function_of(&fn);
    Cell name = (name_in && name_in->is(Type::word)) ? *name_in : anon_word;
    Cell* mark = stack::arguments_top;
    stack::push(&fn);
    Cell* cache_slot = memory::buffer_of(series_of(&fn))->cells() + 1;
    if (!cache_slot->is(Type::block)) make_arg_cache(&fn);
    Cell cache = *(memory::buffer_of(series_of(&fn))->cells() + 1);
    bool native = is_native(fn.type());
    Ref ctx = 0;
    if (native) {
        stack::mark_interp_native(&name);
    } else {
        ctx = function::context_of(&fn);
        stack::mark(&name, stack::kind::interp_func);
        stack::CallFrame* f = stack::top_frame();
        f->function_context = ctx;
        f->saved_values = context::values_node(ctx);
    }
    int next = 0;
    int32_t locals = -1;
    const uint32_t p = function::cache_plan(&cache);
    if (!native && (p & plan::plain)) {
        // The leading arguments, then the refinements' places and the locals, as a plain call
        // lays them out.
        for (int32_t i = 0, lead = plan::lead(p); i < lead; ++i) {
            if (next < count) stack::push(&args[next++]);
            else none::push();
        }
        push_places(p);
        locals = plan::extra(p);
    } else {
        bool in_refinement = false;
        for (int32_t i = 0, n = series::length(&cache); i < n; ++i) {
            Cell e = *(block::head(&cache) + i);
            if (e.is(Type::typeset)) {
                if (((e.header >> kind_shift) & 3) == return_spec) continue;
                if (in_refinement) {
                    if (!native) none::push();
                    continue;
                }
                if (next < count) stack::push(&args[next++]);
                else none::push();
            } else if (e.is(Type::refinement)) {
                in_refinement = true;
                if (!native) logic::push(false);
            } else if (e.is(Type::integer) && !native) {
                locals = integer::get(&e);
            }
        }
    }
    if (native) {
        run_native(fn, unused_refinements.refs);  // no refinement is used
        if (!pending) stack::unwind();
    } else {
        push_locals(locals);
        Cell* first = stack::arguments_base;
        call_function(&fn, ctx, &name, 0);
        if (!pending && write_back)
            for (int i = 1; i < next; ++i) write_back[i] = first[i];
        if (!pending) stack::unwind_func();
    }
    if (pending) throw_pending();
    *result = *stack::top();
    stack::arguments_top = mark;
}

// Whether a function's argument cache can be made with no error: its spec may have been
// changed since the function was made (a type block's word unset, say), and the error that
// would raise belongs to a call of the function, not to whatever makes the cache early.
bool cache_made_quietly(const Cell* fn) {
    const Cell spec = function::spec_block(fn);
    const int32_t return_sym = symbol::resolve(words::sym::return_);
    for (int32_t i = 0, n = series::buffer_length(&spec); i < n; ++i) {
        const Cell* c = cell_at(&spec, i);
        if (c->is(Type::set_word) && symbol::resolve(word::symbol_of(c)) != return_sym) return false;
        if (!c->is(Type::block)) continue;
        for (int32_t k = 0, m = series::length(const_cast<Cell*>(c)); k < m; ++k) {
            const Cell* item = block::head(c) + k;
            const Cell* v = item->is(Type::word) ? context::bound_value(item) : item;
            if (!v) return false;
            switch (v->type()) {
                case Type::datatype: case Type::typeset: case Type::block: break;
                case Type::word: if (item->is(Type::word)) break; return false;
                default: return false;
            }
        }
    }
    return true;
}

}  // namespace

void give_arg_caches(const Cell* object) {
    const Ref ctx = object::context_of(object);
    const Cell* c = context::cell_of(ctx);
    if (context::on_stack(c) || !context::values_node_in(c)) return;
    for (int32_t i = 0, n = context::size_of(ctx); i < n; ++i) {
        // Read again after each cache made, which may move the values.
        const Cell f = context::block_values(ctx)[i];
        if (f.is(Type::function)) give_arg_cache(&f);
    }
}

void give_arg_cache(const Cell* fn) {
    if (!(memory::buffer_of(series_of(fn))->cells() + 1)->is(Type::block) && cache_made_quietly(fn)) make_arg_cache(fn);
}

Cell call_with(const Cell* fn, const Cell* name, Cell* args, int32_t n, uint32_t callback_kind) {
    Cell result;
    apply_function(fn, name, args, n, &result, args, callback_kind);
    return result;
}

namespace {

// A call's state as the general fetch wants it, for what the lean paths hand over to it.
inline void start_call(Call& call, const Cell& f, const Cell* block, int32_t pos, int32_t end, const Cell* name) {
    call.fn = &f;
    call.fn_type = f.type();
    call.block = block;
    call.pos = pos;
    call.end = end;
    call.name = name;
    call.mode = 0;
    call.ref_count = 0;
    call.arg_count = 0;
    call.infix = false;
}


// The leading ordinary arguments of a plain cache, fetched from the code at pos into the
// frame just opened: the position after them (with pending set, the exit's position).
[[gnu::always_inline]] inline int32_t fetch_lead(const Cell& f, const Cell& cache, uint32_t p, const Cell* block,
                                                 int32_t pos, int32_t end, const Cell* name, int32_t from = 0) {
    const Cell* cells = cell_at(block, 0);
    const Cell* looked = nullptr;
    for (int32_t i = from, lead = plan::lead(p); i < lead; ++i) {
        pos = push_argument(f, i, name, block, cells, pos, end, looked);
        if (pending) return pos;
        check_argument(f, cache, i, name);
    }
    return pos;
}

// A plain function's refinements that a path names, switched on in the frame, their arguments
// fetched as the leading ones are: the position after them. Only for a path whose every
// element is a word spelled as one of the refinements, none named twice, each taking ordinary
// arguments alone; -1, with nothing done, for any other (the general way takes it, and raises
// its errors). In a plain cache a place's cell and its frame slot have one index.
int32_t refinements_by_plan(const Cell& f, const Cell& cache, uint32_t p, const Cell* block, int32_t pos, int32_t end,
                            const Cell* name, const Cell* path, int32_t path_pos) {
    const int32_t lead = plan::lead(p), places = plan::places(p);
    const uint32_t refinements = plan::refinement_bits(p);
    const Cell* types = block::head(&cache);
    int32_t named[plan::max_places];
    int32_t count = 0;
    uint32_t seen = 0;
    for (int32_t e = path_pos, n = block::buffer_length(path); e < n; ++e) {
        const Cell* element = cell_at(path, e);
        if (!element->is(Type::word)) return -1;
        int32_t found = -1;
        for (int32_t k = 0; k < places && found < 0; ++k)
            if ((refinements >> k & 1) && word::symbol_of(types + lead + k) == word::symbol_of(element)) found = k;
        if (found < 0 || (seen >> found & 1)) return -1;
        for (int32_t k = found + 1; k < places && !(refinements >> k & 1); ++k)
            if (kind_of(types + lead + k) != normal) return -1;
        seen |= 1u << found;
        named[count++] = found;
    }
    const Cell* cells = cell_at(block, 0);
    const Cell* looked = nullptr;
    for (int32_t j = 0; j < count; ++j) {
        logic::make_at(stack::arguments_base + lead + named[j], true);
        for (int32_t k = named[j] + 1; k < places && !(refinements >> k & 1); ++k) {
            const int32_t place = lead + k;
            // Read at the stack top, above the whole frame, then put in its place.
            pos = push_argument(f, place, name, block, cells, pos, end, looked);
            if (pending) return pos;
            Cell v = *--stack::arguments_top;
            if (!typeset_has(block::head(&cache) + place, v.type())) [[unlikely]] {
                Cell w = function::argument_word(&f, place);
                raise_expect(name, &v, &w);
            }
            stack::arguments_base[place] = v;
        }
    }
    return pos;
}

// The refinements a path names switched on, their arguments fetched from the code at pos:
// the position after them.
[[gnu::noinline]] int32_t refinements_by_path(const Cell& f, Cell& cache, const Cell* block, int32_t pos, int32_t end,
                                              const Cell* name, const Cell* path, int32_t path_pos) {
    Call call;
    start_call(call, f, block, pos, end, name);
    refinements_by_name(call, &cache, path, path_pos);
    return call.pos;
}

// Runs a native with the refinements a path names, once its leading arguments are in place.
[[gnu::noinline]] int32_t run_native_by_path(const Cell& f, Cell& cache, uint32_t p, const Cell* block, int32_t pos,
                                             int32_t end, const Cell* name, const Cell* path, int32_t path_pos) {
    Call call;
    start_call(call, f, block, pos, end, name);
    call.ref_count = plan::extra(p);
    std::memset(call.refs, 0xFF, sizeof(int32_t) * static_cast<size_t>(call.ref_count));
    refinements_by_name(call, &cache, path, path_pos);
    if (pending) return call.pos;
    run_native(f, call.refs);
    return call.pos;
}

}  // namespace

int32_t fetch_lead_from(const Cell& f, const Cell& cache, uint32_t p, int32_t from, const Cell* block, int32_t pos,
                        int32_t end, const Cell* name) {
    return fetch_lead(f, cache, p, block, pos, end, name, from);
}

// Nothing in reading plain arguments can fail or run code, so the call may go on as if they
// had been read in its frame.
int32_t plain_args(const Cell& cache, const Cell* block, int32_t pos, int32_t end, Cell* args, int32_t count) {
    const Cell* cells = cell_at(block, 0);
    for (int32_t i = 0; i < count; ++i) {
        if (pos >= end || !simple_operand(cells + pos, &args[i])) return -1;
        pos = simple_operators_in(cells, pos + 1, end, &args[i]);
        if (pos < 0) return -1;
    }
    const Cell* types = block::head(&cache);
    for (int32_t i = 0; i < count; ++i)
        if (!typeset_has(types + i, args[i].type())) return -1;
    return pos;
}

const Cell* block_select(Cell* block, const Cell* key) {
    const auto select = reinterpret_cast<slotfn::Select>(datatype::action_of(block->type(), datatype::slot::select));
    Cell k = *key;
    return select(block, &k, slotfn::SelectOptions{});
}

bool element_in_place(Shortcut k, Cell* args) {
    Cell* first = &args[0];
    if (k == Shortcut::select) {
        // A map's value by an integer, a word or a text: the hashed lookup the action makes,
        // which neither raises nor allocates for these keys (a table of names or of counts).
        const Type t = args[1].type();
        if (first->is(Type::map)) {
            if (!map_key(t)) return false;
            map::select(first, &args[1], false, false);
            return true;
        }
        // A block's by a block_key: the action's search with no refinement, as the call would
        // run it (a hash! looks by its index, which a collection may have to rebuild).
        if (!block::family_q(first->type()) || first->is(Type::hash) || !block_key(t)) return false;
        *first = *block_select(first, &args[1]);
        return true;
    }
    // A text's character by index: a cipher's or a lexer's hot read, as the series action
    // reads it.
    if (k == Shortcut::pick && first->is(Type::string) && args[1].is(Type::integer)) {
        const int64_t p = series::pick_position(first, integer::get(&args[1]));
        if (p < 0) {
            *first = none::shared;
        } else {
            const uint32_t unit = series::buffer(first)->unit();
            char_::make_at(first, string::get_char(series::unit_address(first, static_cast<int32_t>(p)), unit));
        }
        return true;
    }
    if (!block::family_q(first->type()) || !args[1].is(Type::integer)) return false;
    if (k == Shortcut::pick) {
        const Cell* got = block::pick_cell(first, integer::get(&args[1]));
        *first = got ? *got : none::shared;
        return true;
    }
    if (!block::poke_in_place(first, integer::get(&args[1]), &args[2])) return false;
    block_written(first);  // the block may be code being run
    *first = args[2];
    return true;
}

bool frameless(Shortcut k, Cell* args, bool sub) {
    Cell* first = &args[0];
    switch (k) {
        case Shortcut::append:
            if (!append_at_once(args)) return false;
            break;
        case Shortcut::select:
        case Shortcut::pick:
        case Shortcut::poke:
            if (!element_in_place(k, args)) return false;
            break;
        case Shortcut::if_:
        case Shortcut::unless:
            if (block_chosen(k, logic::truth(first)) != 0) return false;
            *first = none::shared;
            break;
        default:
            return false;
    }
    stack::push(first);
    if (!sub) *stack::arguments_base = *first;
    return true;
}

[[gnu::noinline]] int32_t native_with(const Cell* fn, uint32_t p, const Cell* args, int32_t count, const Cell* block,
                                      int32_t pos, bool sub, const Cell* name) {
    Cell f = *fn;
    stack::push(&f);
    stack::mark_interp_native(name);
    for (int32_t i = 0; i < count; ++i) stack::push(&args[i]);
    if (!run_conditional(shortcut_in(p))) run_native(f, unused_refinements.refs);
    if (pending) return pos;
    return end_native(f, block, pos, sub, name);
}

namespace {

// The cells an argument taken as written by a quoted word still evaluates: a paren, a get-word's
// value, a get-path's (fetch_argument's cases).
constexpr bool taken_evaluated(Type t) { return t == Type::paren || t == Type::get_word || t == Type::get_path; }

// A native called without a path whose leading arguments take some of their cells as written
// (a loop's 'word), then at most refinements, all unused: its frame opened and each argument
// fetched by its kind as the general call fetches it, with none of that call's bookkeeping
// (no refinement to look for, no apply mode). -1, with nothing done, for any other argument
// cache, which the general call takes.
[[gnu::noinline]] int32_t native_by_kinds(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub,
                                          const Cell* name) {
    const PlanSeen* seen = plan_entry(series_of(fn));
    if (!seen) return -1;
    Cell cache = seen->cache;
    const Cell* types = block::head(&cache);
    const int32_t n = series::length(&cache);
    int32_t lead = 0;
    while (lead < n && types[lead].is(Type::typeset) && kind_of(types + lead) != return_spec) ++lead;
    // The refinements' count, the cache's last cell, within what the unused refinements cover.
    if (lead < n && !types[lead].is(Type::refinement) && !(lead == n - 1 && types[lead].is(Type::integer))) return -1;
    if (lead < n && (!types[n - 1].is(Type::integer) || integer::get(types + n - 1) > max_refinements)) return -1;
    Cell f = *fn;
    stack::push(&f);
    stack::mark_interp_native(name);
    const Cell* cells = cell_at(block, 0);
    const Cell* looked = nullptr;
    // The cache's cells, derived again where an argument's evaluation has moved buffers.
    uint32_t moves = memory::moves;
    for (int32_t i = 0; i < lead; ++i) {
        if (memory::moves != moves) [[unlikely]] {
            types = block::head(&cache);
            moves = memory::moves;
        }
        const Cell* ts = types + i;
        const uint32_t kind = kind_of(ts);
        if (kind == normal) {
            pos = push_argument(f, i, name, block, cells, pos, end, looked);
            if (pending) return pos;
        } else {
            // A word's value looked up ahead is of no use to a cell taken as written.
            looked = nullptr;
            if (pos < end && !tracing && (kind == literal || !taken_evaluated(cells[pos].type()))) [[likely]] {
                // The cell as written (a loop's word, most often): nothing to evaluate.
                stack::push(cells + pos);
                ++pos;
            } else if (kind == quoted && pos >= end && typeset_has(ts, Type::unset)) {
                unset::push();
            } else {
                Call call;
                start_call(call, f, block, pos, end, name);
                pos = fetch_argument(call, kind, i);
                if (pending) return pos;
                cells = cell_at(block, 0);  // a paren taken so has run code
            }
        }
        if (memory::moves != moves) [[unlikely]] {
            types = block::head(&cache);
            moves = memory::moves;
        }
        if (!typeset_has(types + i, (stack::arguments_top - 1)->type())) [[unlikely]] {
            Cell w = function::argument_word(&f, i);
            raise_expect(name, stack::arguments_top - 1, &w);
        }
    }
    run_native(f, unused_refinements.refs);
    if (pending) return pos;
    return end_native(f, block, pos, sub, name);
}

// The lean calls, with and without a path (the one without one, the common call, keeps
// to the registers).
template <bool by_path>
int32_t native_call(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* name,
                    const Cell* path, int32_t path_pos) {
    Cell cache;
    uint32_t p = plan_of_cache(fn, &cache);
    if (!(p & plan::plain)) [[unlikely]] {
        if (!by_path)
            if (const int32_t after = native_by_kinds(fn, block, pos, end, sub, name); after >= 0) return after;
        return call_any_function(fn, block, pos, end, sub, path, path_pos, name, nullptr, 0, false);
    }
    if (!by_path) {
        if (const Shortcut k = shortcut_in(p); k != Shortcut::none && k != Shortcut::either && plan::lead(p) == frameless_count(k)) {
            Cell args[3];
            const int32_t count = frameless_count(k);
            const int32_t after = plain_args(cache, block, pos, end, args, count);
            if (after >= 0)
                return frameless(k, args, sub) ? after : native_with(fn, p, args, count, block, after, sub, name);
        }
    }
    Cell f = *fn;
    stack::push(&f);
    stack::mark_interp_native(name);
    pos = fetch_lead(f, cache, p, block, pos, end, name);
    if (pending) return pos;
    if (!integer_in_place(p) && (by_path || !element_in_frame(p))) {
        // The refinements are unused unless a path names them.
        if (by_path) pos = run_native_by_path(f, cache, p, block, pos, end, name, path, path_pos);
        else if (!run_conditional(shortcut_in(p))) run_native(f, unused_refinements.refs);
        if (pending) return pos;
    }
    return end_native(f, block, pos, sub, name);
}

template <bool by_path>
int32_t function_call(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* name,
                      const Cell* path, int32_t path_pos) {
    Cell cache;
    uint32_t p = plan_of_cache(fn, &cache);
    if (!(p & plan::plain)) [[unlikely]]
        return call_any_function(fn, block, pos, end, sub, path, path_pos, name, nullptr, 0, false);
    Cell f = *fn;
    const Ref ctx = open_function_frame(f, name);
    pos = fetch_lead(f, cache, p, block, pos, end, name);
    if (pending) return pos;
    push_places(p);
    if (by_path) {
        int32_t lean = refinements_by_plan(f, cache, p, block, pos, end, name, path, path_pos);
        pos = lean >= 0 ? lean : refinements_by_path(f, cache, block, pos, end, name, path, path_pos);
        if (pending) return pos;
    }
    push_locals(plan::extra(p));
    run_function(f, ctx);
    if (pending) return pos;
    if (sub) stack::unwind_func();
    else stack::unwind_func_last();
    stack::collapse_top();
    if (tracing) [[unlikely]]  // the body may have started a tracer
        fire_event(event::return_, block, pos, event_ref(name, &f), sub ? stack::top() : stack::arguments_base);
    return pos;
}

// A routine of a plain cache called without a path (a type predicate, say): its frame laid
// out as a function's, its entry run on it.
int32_t routine_call(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* name) {
    Cell cache;
    uint32_t p = plan_of_cache(fn, &cache);
    if (!(p & plan::plain)) [[unlikely]]
        return call_any_function(fn, block, pos, end, sub, nullptr, 0, name, nullptr, 0, false);
    Cell f = *fn;
    open_function_frame(f, name);
    pos = fetch_lead(f, cache, p, block, pos, end, name);
    if (pending) return pos;
    push_places(p);
    push_locals(plan::extra(p));
    run_routine(&f);
    if (sub) stack::unwind_func();
    else stack::unwind_func_last();
    stack::collapse_top();
    return pos;
}

}  // namespace

int32_t call_native(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* name) {
    return native_call<false>(fn, block, pos, end, sub, name, nullptr, 0);
}

int32_t call_plain_function(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* name) {
    return function_call<false>(fn, block, pos, end, sub, name, nullptr, 0);
}

int32_t call_routine(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* name) {
    return routine_call(fn, block, pos, end, sub, name);
}

int32_t call_operator(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* name) {
    Cell cache;
    uint32_t p = is_native(fn->type()) ? plan_of_cache(fn, &cache) : 0;
    if (!(p & plan::plain) || plan::lead(p) != 2) [[unlikely]]
        return call_any_function(fn, block, pos, end, sub, nullptr, 0, name, nullptr, 0, true);
    Cell f = *fn;
    // The left operand, at the top, is the frame's first argument.
    stack::mark_interp_native(name);
    stack::take_back_slot();
    check_argument(f, cache, 0, name);
    // The right operand takes no operator after it: those apply to this one's result.
    Cell v;
    if (pos < end && simple_operand(cell_at(block, pos), &v)) [[likely]] {
        stack::push(&v);
        ++pos;
    } else if (pos < end) {
        pos = eval_expression(block, pos, end, true, true, false);
        if (pending) return pos;
    } else {
        Call call;  // for the missing operand's error
        start_call(call, f, block, pos, end, name);
        call.infix = true;
        fetch_argument(call, normal, 1);
    }
    check_argument(f, cache, 1, name);
    if (!integer_in_place(p)) {
        run_native(f, unused_refinements.refs);
        if (pending) return pos;
    }
    if (sub) stack::unwind();
    else stack::unwind_last();
    if (tracing) [[unlikely]]  // the operator itself may have started a tracer
        fire_event(event::return_, block, pos, event_ref(name, &f), sub ? stack::top() : stack::arguments_base);
    return pos;
}

int32_t call_named(const Cell* fn, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* name,
                   const Cell* path, int32_t path_pos) {
    if (!name->is(Type::word)) name = &anon_word;  // a function picked by an index or a paren
    if (!tracing) [[likely]] {
        switch (fn->type()) {
            case Type::native: case Type::action:
                return path ? native_call<true>(fn, block, pos, end, sub, name, path, path_pos)
                            : native_call<false>(fn, block, pos, end, sub, name, nullptr, 0);
            case Type::function:
                return path ? function_call<true>(fn, block, pos, end, sub, name, path, path_pos)
                            : function_call<false>(fn, block, pos, end, sub, name, nullptr, 0);
            case Type::routine:
                if (!path) return routine_call(fn, block, pos, end, sub, name);
                break;
            default: break;
        }
    }
    return call_any_function(fn, block, pos, end, sub, path, path_pos, name, nullptr, 0, false);
}

int32_t call_any_function(const Cell* fn_in, const Cell* block, int32_t pos, int32_t end, bool sub, const Cell* path,
                          int32_t path_pos, const Cell* name_in, const Cell* object, uint32_t mode, bool infix) {
    Cell fn = *fn_in;
    Cell name = (name_in && name_in->is(Type::word)) ? *name_in : anon_word;
    if (!name.is(Type::word)) name = anon_word;
    if (tracing) [[unlikely]] fire_event(event::open, block, pos, nullptr, &name);
    if (!infix) stack::push(&fn);
    Call call;  // refs: fetch_and_call sets as many as the function has refinements
    call.fn = &fn;
    call.fn_type = fn.type();
    call.block = block;
    call.pos = pos;
    call.end = end;
    call.name = &name;
    call.mode = mode;
    call.ref_count = 0;
    call.arg_count = 0;
    call.infix = infix;
    switch (fn.type()) {
        case Type::native: case Type::action:
            stack::mark_interp_native(&name);
            fetch_and_call(call, path, path_pos, infix);
            if (pending) return call.pos;
            if (sub) stack::unwind();
            else stack::unwind_last();
            break;
        case Type::function: case Type::routine: {
            // Arguments and locals live in the function's own context; a function picked
            // from an object reaches the object's fields through its body's binding.
            Ref ctx = function::context_of(&fn);
            stack::mark(&name, stack::kind::interp_func);
            // Unrolls past this frame put the context's values back.
            stack::CallFrame* f = stack::top_frame();
            f->function_context = ctx;
            f->saved_values = context::values_node(ctx);
            fetch_and_call(call, path, path_pos, infix);
            if (pending) return call.pos;
            call_function(&fn, ctx, &name, 0);
            if (pending) return call.pos;
            if (sub) stack::unwind_func();
            else stack::unwind_func_last();
            break;
        }
        default:
            runtime::quit(runtime::no_switch_match, 0);
    }
    if (!infix) stack::collapse_top();
    if (tracing) [[unlikely]]
        fire_event(event::return_, block, call.pos, event_ref(&name, &fn), sub ? stack::top() : stack::arguments_base);
    return call.pos;
}

}  // namespace zuv::interpreter
