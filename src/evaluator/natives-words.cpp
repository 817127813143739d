// Word, context and block-marker natives: get, set, unset, value?, bind, in, context?,
// construct, extend, new-line, new-line?; and set-many, shared with foreach.
#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "memory/actions.h"
#include "datatypes/context.h"
#include "memory/error.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives-list.h"
#include "evaluator/refinements.h"
#include "datatypes/object.h"
#include "datatypes/function.h"
#include "datatypes/word.h"
#include "memory/symbol.h"
#include "memory/words-builtin.h"
#include "memory/action-types.h"
#include "memory/datatype.h"
#include "memory/stack.h"

namespace zuv::natives {

namespace {

// Values of these types are spread over the words element by element; any other value, a string
// included, is assigned whole.
bool values_series(Type t) {
    switch (t) {
        case Type::block: case Type::paren: case Type::hash: case Type::map: case Type::path:
        case Type::lit_path: case Type::set_path: case Type::get_path:
            return true;
        default:
            return false;
    }
}

// Element i (1-based) of a series of values: the cell, or none past its tail.
Cell pick_value(const Cell* series, int32_t i) {
    // The length counts from the series index, so i is relative to it. Example: with [1 2], i = 3
    // gives none.
    Cell s = *series;
    if (i <= series::length(&s)) return *(block::head(&s) + (i - 1));
    return none::shared;
}

}  // namespace

// Two passes: every word and, unless any is set, every picked value is checked before any word is
// set, so an error leaves no word changed. With only, each word gets the whole value; with some,
// none values are skipped. Example: [a b c] with [1 2] sets c to none, or leaves c as it was with
// some.
void set_many(Cell* words, const Cell* value, int32_t count, bool any, bool only, bool some) {
    Cell v = *value;
    bool series = values_series(v.type()) && !only;
    for (int32_t i = 1; i <= count; ++i) {
        Cell* w = block::head(words) + (i - 1);
        // Each element of words must be a settable word, or script_invalid_arg names it.
        if (!scalar::settable_word_q(w->type())) error::raise(error::id::script_invalid_arg, w);
        if (series && !any && pick_value(&v, i).is(Type::unset)) error::raise(error::id::script_need_value, w);
    }
    for (int32_t i = 1; i <= count; ++i) {
        Cell w = *(block::head(words) + (i - 1));
        Cell x = series ? pick_value(&v, i) : v;
        if (some && x.is(Type::none)) continue;
        context::set(&w, &x);
    }
}

void get(bool, const int32_t* refs) {
    Cell w = *args::get::word();
    bool any = refs[refine::get::any] >= 0;
    if (scalar::settable_word_q(w.type())) {
        Cell v = *context::get(&w);
        // When a late_word function is installed and returns true for an unset word, the word is
        // read a second time before the no-value error is raised.
        if (!any && v.is(Type::unset) && interpreter::late_word && interpreter::late_word(&w)) v = *context::get(&w);
        if (!any && v.is(Type::unset)) error::raise(error::id::script_no_value, &w);
        stack::keep_last(&v);
    } else if (w.is(Type::object)) {
        Cell r;
        int32_t n = context::size_of(object::context_of(&w));
        block::make_at(&r, n);
        Cell* held = stack::push(&r);
        // The object's values are copied in slot order.
        for (int32_t i = 0; i < n; ++i) block::append(held, &context::block_values(object::context_of(&w))[i]);
        stack::keep_last(held);
    } else {
        // Any other value is taken as a path: it is wrapped in a one-element block and handed to
        // eval_path.
        Cell holder;
        block::make_at(&holder, 1);
        Cell* h = stack::push(&holder);
        block::append(h, &w);
        interpreter::eval_path(&w, h, 1, 1, false, true, false);
    }
}

void set(bool, const int32_t* refs) {
    Cell target = *args::set::word();
    Cell value = *args::set::value();
    bool any = refs[refine::set::any] >= 0, only = refs[refine::set::only] >= 0, some = refs[refine::set::some] >= 0;
    if (scalar::settable_word_q(target.type())) {
        if (!any && value.is(Type::unset)) error::raise(error::id::script_need_value, &target);
        context::set(&target, &value);
    } else if (target.is(Type::block)) {
        // set_many runs inside a native frame marked with body_word, and stack::unwind removes
        // that frame afterwards.
        stack::mark_native(&interpreter::body_word);
        set_many(&target, &value, series::length(&target), any, only, some);
        stack::unwind();
    } else if (target.is(Type::object)) {
        Ref ctx = object::context_of(&target);
        int32_t n = context::size_of(ctx);
        // The handler words are resolved once so that assign can compare each word's resolved
        // symbol with them.
        int32_t on_change = symbol::resolve(symbol::make("on-change*"));
        int32_t on_deep_change = symbol::resolve(symbol::make("on-deep-change*"));
        // Stores through the set engine (without its notification) and then tells the
        // handler, unless the word is one of the handlers themselves.
        auto assign = [&](int32_t i, const Cell* x) {
            Cell w = *context::word_at(ctx, i);
            // The flags are cleared on this copy of the word before it is used to store.
            w.header &= ~(context::bit::applied | header::new_line);
            // The old value is read before the store so that the change handler gets both the old
            // and the new value.
            Cell old = context::block_values(ctx)[word::index_of(&w)];
            context::set_in(&w, x, ctx, false);
            int32_t s = symbol::resolve(word::symbol_of(&w));
            // Only an object with a record gets the notification.
            if (object::record_of(&target) && s != on_change && s != on_deep_change) object::fire_on_change(&target, &w, &old, x);
        };
        // From another object, values are matched to words by name: a word the source lacks is
        // skipped and keeps its value.
        if (!only && value.is(Type::object)) {
            Ref from = object::context_of(&value);
            for (int32_t i = 0; i < n; ++i) {
                Cell w = *context::word_at(ctx, i);
                int32_t j = context::find_word(from, word::symbol_of(&w), true);
                if (j < 0) continue;
                Cell x = context::block_values(from)[word::index_of(context::word_at(from, j))];
                if (!any && x.is(Type::unset)) error::raise(error::id::script_need_value, &w);
            }
            for (int32_t i = 0; i < n; ++i) {
                int32_t j = context::find_word(from, word::symbol_of(context::word_at(ctx, i)), true);
                if (j < 0) continue;
                Cell x = context::block_values(from)[word::index_of(context::word_at(from, j))];
                if (some && x.is(Type::none)) continue;
                assign(i, &x);
            }
        } else {
            // Otherwise values go by position: word i gets element i + 1, or the whole value when
            // it is not a series of values or when only is set.
            bool series = values_series(value.type()) && !only;
            for (int32_t i = 0; i < n; ++i) {
                Cell w = *context::word_at(ctx, i);
                Cell x = series ? pick_value(&value, i + 1) : value;
                if (series && !any && x.is(Type::unset)) error::raise(error::id::script_need_value, &w);
            }
            for (int32_t i = 0; i < n; ++i) {
                Cell x = series ? pick_value(&value, i + 1) : value;
                if (some && x.is(Type::none)) continue;
                assign(i, &x);
            }
        }
    } else {
        stack::keep_last(&value);
        Cell holder;
        block::make_at(&holder, 1);
        Cell* h = stack::push(&holder);
        block::append(h, &target);
        stack::arguments_top = stack::arguments_base + 1;
        interpreter::eval_path(&target, h, 1, 1, true, false, false);
    }
    // Every branch ends with the value as the native's result.
    stack::keep_last(&value);
}

// A word is unset directly; for a block, only its word! elements are unset and all other elements
// are ignored.
void unset(bool, const int32_t*) {
    Cell w = *args::unset::word();
    if (w.is(Type::word)) {
        context::set(&w, &unset::shared);
    } else {
        int32_t n = series::length(&w);
        for (int32_t i = 0; i < n; ++i) {
            Cell e = *(block::head(&w) + i);
            if (e.is(Type::word)) context::set(&e, &unset::shared);
        }
    }
    unset::box();
    stack::keep();
}

void value_q(bool, const int32_t*) {
    Cell w = *args::value_q::value();
    bool has = true;
    // Non-word values always answer true; a word answers true only when it is bound, has a valid
    // index, and its slot exists and is not unset.
    if (scalar::settable_word_q(w.type())) {
        Ref ctx = word::binding_of(&w);
        if (!ctx || word::index_of(&w) < 0) has = false;
        else {
            Cell* v = context::value_at(ctx, word::index_of(&w));
            has = v && !v->is(Type::unset);
        }
    }
    logic::box(has);
    stack::keep();
}

namespace {

// Returns 0 for a value with no context, and a word or refinement gives the context it is bound
// to.
Ref context_behind(const Cell* c) {
    switch (c->type()) {
        case Type::object: case Type::error: case Type::port:
            return object::context_of(c);
        case Type::function: case Type::routine:
            return function::context_of(c);
        default:
            return scalar::settable_word_q(c->type()) || c->is(Type::refinement) ? word::binding_of(c) : 0;
    }
}

}  // namespace

void bind(bool, const int32_t* refs) {
    Cell target = *args::bind::word();
    Ref ctx = context_behind(args::bind::context());
    bool self = args::bind::context()->is(Type::object);
    // With no context to bind to, the target comes back unchanged.
    if (!ctx) {
        stack::keep_last(&target);
        return;
    }
    if (scalar::settable_word_q(target.type()) || target.is(Type::refinement)) {
        context::bind_word(ctx, &target);
        stack::keep_last(&target);
        return;
    }
    // /copy binds a copy made by the type's copy action; a type without one has the original bound
    // instead.
    if (refs[refine::bind::copy] >= 0) {
        auto copy = reinterpret_cast<slotfn::Copy>(datatype::action_of(target.type(), datatype::slot::copy));
        if (copy) {
            Cell* held = stack::push(&target);
            target = *copy(held, held, nullptr, true, nullptr);
        }
    }
    Cell* held = stack::push(&target);
    context::bind(held, ctx, self);
    stack::keep_last(held);
}

void in(bool, const int32_t*) {
    Ref ctx = context_behind(args::in::object());
    Cell w = *args::in::word();
    // A word missing from the context, or a value with no context, gives none.
    int32_t i = ctx ? context::find_word(ctx, word::symbol_of(&w), true) : -1;
    if (i < 0) {
        none::box();
        stack::keep();
        return;
    }
    // The result is always a plain word, so a set-word given to in comes back as a word bound to
    // the same slot.
    w.set_type(Type::word);
    word::bind_to(&w, ctx, word::index_of(context::word_at(ctx, i)));
    stack::keep_last(&w);
}

void context_q(bool, const int32_t*) {
    Cell w = *args::context_q::word();
    if (!word::binding_of(&w)) {
        none::box();
        stack::keep();
        return;
    }
    Cell owner = *context::owner_of(word::binding_of(&w));
    // An unbound word, or one bound to a context whose owner is not an object, function, error or
    // port, gives none.
    if (!owner.is(Type::object) && !owner.is(Type::function) && !owner.is(Type::error) && !owner.is(Type::port))
        owner = none::shared;
    stack::keep_last(&owner);
}

void construct(bool, const int32_t* refs) {
    Cell block = *args::construct::block();
    Cell* proto = args::construct::object(refs);
    Cell out;
    object::construct(&block, proto, &out, refs[refine::construct::only] >= 0);
    stack::keep_last(&out);
}

// refs: /case.
void extend(bool, const int32_t* refs) {
    Cell* target = args::extend::obj();
    // Only maps can be extended; any other target raises internal_not_done.
    if (!target->is(Type::map)) error::raise(error::id::internal_not_done);
    Cell* spec = args::extend::spec();
    // A map spec is first turned into its body block through the map reflect action.
    if (spec->is(Type::map)) {
        auto reflect = reinterpret_cast<slotfn::Reflect>(datatype::action_of(Type::map, datatype::slot::reflect));
        *spec = *reflect(spec, words::sym::body);
    }
    map::extend(target, spec, refs[refine::extend::case_] >= 0);
    stack::keep();
}

void new_line(bool, const int32_t* refs) {
    Cell pos = *args::new_line::position();
    bool value = args::new_line::value();
    int32_t step = 0;
    if (refs[refine::new_line::all] >= 0) step = 1;
    // /skip overrides /all, and a size below 1 is out of range. Without either, step stays 0 and
    // only the first element is changed.
    if (Cell* size = args::new_line::size(refs)) {
        step = integer::get(size);
        if (step < 1) error::raise(error::id::script_out_of_range, size);
    }
    int32_t n = series::length(&pos);
    if (step == 0) {
        if (n > 0) {
            Cell* c = block::head(&pos);
            if (value) c->header |= header::new_line;
            else c->header &= ~header::new_line;
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            Cell* c = block::head(&pos) + i;
            // Element i is marked when (i mod step is 0) equals value. Example: with step 2 and
            // five elements, true marks 0, 2 and 4 and clears 1 and 3; false clears 0, 2 and 4 and
            // marks 1 and 3.
            bool mark = (i % step == 0) == value;
            if (mark) c->header |= header::new_line;
            else c->header &= ~header::new_line;
        }
    }
    stack::keep_last(&pos);
}

void new_line_q(bool, const int32_t*) {
    Cell pos = *args::new_line_q::position();
    // An empty position, or one at its tail, answers false.
    bool r = series::length(&pos) > 0 && (block::head(&pos)->header & header::new_line);
    logic::box(r);
    stack::keep();
}

}  // namespace zuv::natives
