// Path evaluation: the first word's value starts the walk; each further element selects
// through the eval-path action of the current value's datatype; a function met on the way
// is called with the rest of the path as its refinements.
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "memory/actions.h"
#include "datatypes/context.h"
#include "datatypes/object.h"
#include "memory/error.h"
#include "evaluator/call-plan.h"
#include "evaluator/compiled.h"
#include "evaluator/interpreter.h"
#include "evaluator/plain-expression.h"
#include "evaluator/trace.h"
#include "memory/action-types.h"
#include "datatypes/path.h"
#include "memory/datatype.h"
#include "memory/memory.h"
#include "memory/stack.h"

namespace zuv::interpreter {

namespace {

inline bool is_function(Type t) { return in_family(family::applicable, t); }

// A method of no arguments whose body reads one field (getter_value), met by a path with no
// refinements: its value with no call, as the compiled calls take it, where nothing the call
// does could be seen (no tracer, no listener, no trace asked of the function). Null where the
// call is to be made (a function not called yet has no plan to tell its arguments by).
[[gnu::noinline]] const Cell* getter_of(const Cell& f) {
    if (!f.is(Type::function) || tracing || body_listener || (f.header & (function::flag::trace | function::flag::no_trace)))
        return nullptr;
    const Cell* cells = function::series_cells(&f);
    if (!cells[1].is(Type::block) || plan::lead(function::cache_plan(cells + 1)) != 0) return nullptr;
    return getter_value(cells[0]);
}

inline bool same_bits(const Cell* a, const Cell* b) { return std::memcmp(a, b, sizeof(Cell)) == 0; }

// Values whose whole state is in their cell: a path that sets one of their fields changes a
// copy, which must be stored back into what held it.
inline bool held_by_copy(Type t) {
    switch (t) {
        case Type::pair: case Type::point2D: case Type::point3D: case Type::tuple: case Type::time:
        case Type::date: case Type::money: case Type::triple: case Type::event:
            return true;
        default:
            return false;
    }
}

// A copy of the path up to and including an element, for error messages.
Cell path_upto(const Cell* path, int32_t index) {
    Cell copy;
    Ref node = series::copy_part(series::node(path), series::head(path), index - series::head(path) + 1);
    series::make_at(&copy, path->type(), node);
    return copy;
}


// One step of the walk: the eval-path action of the value's datatype. The value is the
// caller's stack cell, which the action may change in place (a field set on a scalar).
Cell* select(Cell* value, const Cell* selector, const Cell* store, const Cell* container, const Cell* previous,
             const Cell* path, int32_t i, int32_t head, const Cell* element, bool last, bool notify, bool get) {
    void* f = datatype::action_of(value->type(), datatype::slot::eval_path);
    if (!f) {
        Cell type;
        datatype::make_at(&type, static_cast<int>(value->type()));
        Cell upto = path_upto(path, i);
        Cell e = *element;
        error::raise(error::id::script_bad_path_type, &upto, &type, &e);
    }
    Cell* sel = stack::push(selector);
    Cell* st = store ? stack::push(store) : nullptr;
    Cell* cont = container ? stack::push(container) : nullptr;
    Cell* prev = stack::push(previous);
    // Only the action called here sees the path: code it runs (a change handler) walks its
    // own paths, and runtime code calling an action directly sees none.
    struct Walk {
        const Cell* saved = path::walked;
        bool saved_gets = path::walk_gets;
        Walk(const Cell* p, bool gets) {
            path::walked = p;
            path::walk_gets = gets;
        }
        ~Walk() {
            path::walked = saved;
            path::walk_gets = saved_gets;
        }
    } walk(path, get);
    return reinterpret_cast<slotfn::EvalPath>(f)(value, sel, st, false, cont, prev, i - head, last, notify);
}

// Stores a changed copy back into what held it: step k's value came from step k - 1's value
// through step k - 1's selector, and step 0's from the path's first word. A holder that is
// itself held by copy (a date whose time changed) is written back in turn.
void write_back(Cell* chain, int32_t k, Cell* changed, const Cell* first, const Cell* path, int32_t head,
                const Cell* initial_container) {
    Cell updated = *changed;
    for (; k >= 0; --k) {
        if (k == 0) {
            Cell word = *first;
            context::set(&word, &updated);
            return;
        }
        Cell holder = chain[2 * (k - 1)];
        Cell selector = chain[2 * (k - 1) + 1];
        Cell* top = stack::arguments_top;
        const Cell* container = k >= 2 ? &chain[2 * (k - 2)] : initial_container;
        Cell before = k >= 2 ? *cell_at(path, head + k - 1) : *first;
        Cell* v = stack::push(&holder);
        Cell element = *cell_at(path, head + k);
        select(v, &selector, &updated, container, &before, path, head + k, head, &element, false, false, false);
        bool moved = held_by_copy(holder.type()) && !same_bits(v, &holder);
        updated = *v;
        stack::arguments_top = top;
        if (!moved) return;
    }
}

// The last object of a path of words through objects' fields and the word that names its
// field: the common `obj/field`, `obj/part/field`, which the short ways below take without the
// walk. Null where the path's first word names no object, a step is not a word, or a field on
// the way is missing, unset or no object; the walk then takes the path and raises its errors.
const Cell* field_owner(const Cell* object, const Cell* path, const Cell** field) {
    const int32_t head = series::head(path), tail = block::buffer_length(path);
    if (tail - head < 2) return nullptr;
    // Nothing here allocates, so the cells stay where they are.
    const Cell* e = cell_at(path, head + 1);
    for (const Cell* last = e + (tail - head - 2); e < last; ++e) {
        if (!e->is(Type::word)) return nullptr;
        object = object::field_cell(object, e);
        if (!object || !object->is(Type::object)) return nullptr;
    }
    if (!e->is(Type::word)) return nullptr;
    *field = e;
    return object;
}

const Cell* object_and_field(const Cell* path, const Cell** field) {
    const Cell* first = cell_at(path, series::head(path));
    if (!first->is(Type::word)) return nullptr;
    const Cell* object = context::bound_value(first);
    if (!object || !object->is(Type::object)) return nullptr;
    return field_owner(object, path, field);
}

// A field's value as a plain read gives it: set, and not a function to call.
const Cell* plain_field(const Cell* object, const Cell* field) {
    const Cell* v = field->is(Type::word) ? object::field_cell(object, field) : nullptr;
    return v && field_as_is(v) ? v : nullptr;
}

// A step's selector as the walk takes it: an integer or a word as written, a get-word's value,
// a paren's (path_paren) made into *made. Null for any other step (a paren to run, a word with
// no value).
inline const Cell* walk_selector(const Cell* e, Cell* made) {
    if (e->is(Type::integer) || e->is(Type::word)) [[likely]]
        return e;
    if (e->is(Type::get_word)) return context::bound_value(e);
    return e->is(Type::paren) && path_paren(e, made) ? made : nullptr;
}

// The value a path names from the value of its first word, its steps from e to last each taken
// by walk_step: nothing runs, nothing is pushed, nothing can fail. Null where a step is the
// walk's own (its errors, a function met on the way, a selector of another type).
const Cell* walked(const Cell* value, const Cell* e, const Cell* last, Cell* room) {
    for (; e < last; ++e) {
        Cell made;
        const Cell* selector = walk_selector(e, &made);
        if (!selector) return nullptr;
        value = walk_step(value, selector, room);
        if (!value) return nullptr;
    }
    return field_as_is(value) ? value : nullptr;
}

// The same from a path's first word: a value in place alone (none where it is made in room).
const Cell* walked_in_place(const Cell* path) {
    const int32_t head = series::head(path), tail = block::buffer_length(path);
    if (head < 0 || tail - head < 2) return nullptr;
    const Cell* first = cell_at(path, head);
    const Cell* value = first->is(Type::word) ? context::bound_value(first) : nullptr;
    if (!value || !field_as_is(value)) return nullptr;  // a function's refinements, say
    Cell room;
    const Cell* v = walked(value, first + 1, first + (tail - head), &room);
    return v == &room ? nullptr : v;
}

// A step by a selector of another type than an integer or a word: a map's value for any key
// it can hold, none for one it has not; the value after a block_key in a block (any but a
// hash!), none where there is none. Null for any other.
[[gnu::noinline]] const Cell* walk_key(const Cell* value, const Cell* selector, Cell* room) {
    const Type t = selector->type();
    if (value->is(Type::map)) {
        if (!map::valid_key_q(t)) return nullptr;
        *room = *value;
        return map::select(room, selector, false, false);
    }
    if (!block_key(t) || value->is(Type::hash) ||
        datatype::action_of(value->type(), datatype::slot::eval_path) != reinterpret_cast<void*>(&block::eval_path))
        return nullptr;
    *room = *value;
    return block_select(room, selector);
}

}  // namespace

bool path_paren(const Cell* paren, Cell* out) {
    static int depth = 0;
    if (depth >= 8) return false;
    ++depth;
    const bool got = simple_paren(paren, out);  // (which raises nothing)
    --depth;
    return got;
}

const Cell* walk_other(const Cell* value, const Cell* selector, Cell* room) {
    const bool word = selector->is(Type::word);
    if (word && value->is(Type::object)) return object::field_cell(value, selector);
    if (!word && !selector->is(Type::integer)) return walk_key(value, selector, room);
    if (value->is(Type::map)) {  // the value of a key, none for a key it has not
        *room = *value;
        return map::select(room, selector, false, false);
    }
    // The series whose eval-path action picks by an integer as pick does, and those of them
    // that select the value after a word (any block but a hash!).
    void* f = datatype::action_of(value->type(), datatype::slot::eval_path);
    if (word) {
        if (f != reinterpret_cast<void*>(&block::eval_path) || value->is(Type::hash)) return nullptr;
        *room = *value;
        return block::find_word(room, selector, false);
    }
    if (f != reinterpret_cast<void*>(&block::eval_path) && f != reinterpret_cast<void*>(&string::eval_path))
        return nullptr;
    *room = *value;
    return series::pick(room, integer::get(selector), nullptr);
}

bool poke_walked(const Cell* value, const Cell* e, const Cell* last, const Cell* stored) {
    if (e >= last || stored->is(Type::unset)) return false;
    Cell room, made;
    const Cell* into = walked(value, e, last - 1, &room);
    const Cell* selector = into ? walk_selector(last - 1, &made) : nullptr;
    return selector && store_step(into, selector, stored);
}

bool store_step(const Cell* into, const Cell* selector, const Cell* value) {
    if (into->is(Type::block)) {
        if (selector->is(Type::integer)) return block_poke(into, selector, value);
        if (!block_key(selector->type())) return false;
        // The cell after the key, found as the walk finds it (a word as any word of its name).
        Cell at = *into, key = *selector;
        slotfn::FindOptions only;
        only.only = true;
        const auto find = reinterpret_cast<slotfn::Find>(datatype::action_of(Type::block, datatype::slot::find));
        const Cell* found = find(&at, &key, only);
        return !found->is(Type::none) && block_poke(found, 2, value);
    }
    if (!into->is(Type::map) || !map::valid_key_q(selector->type())) return false;
    // (a map tells no owner of a store, and takes every key of these types)
    Cell m = *into, key = *selector, v = *value;
    map::put(&m, &key, &v, false, &key);
    return true;
}

const Cell* plain_path_value(const Cell* path) {
    const Cell* field;
    const Cell* object = object_and_field(path, &field);
    if (!object) return walked_in_place(path);  // through blocks by integers, say
    return plain_field(object, field);
}

bool set_plain_path(const Cell* path, const Cell* value) {
    const Cell* field;
    const Cell* object = object_and_field(path, &field);
    return object && object::set_field_quietly(object, field, value);
}

int32_t eval_path(const Cell* path_in, const Cell* block, int32_t pos, int32_t end, bool set, bool get, bool sub) {
    Cell path = *path_in;
    Cell* top_at_entry = stack::arguments_top;
    int32_t head = series::head(&path);
    int32_t tail = block::buffer_length(&path);
    if (head >= tail) error::raise(error::id::script_empty_path, &path);
    if (tracing) [[unlikely]] {
        fire_event(event::enter, &path, head, nullptr, nullptr);
        fire_event(event::fetch, &path, head, nullptr, nullptr);
    }
    Cell first = *cell_at(&path, head);
    if (!first.is(Type::word)) error::raise(error::id::script_word_first, &path);
    Cell value = *context::get(&first);
    if (value.is(Type::unset)) error::raise(error::id::script_unset_path, &path, &first);
    if (is_function(value.type())) {
        if (set) error::raise(error::id::script_invalid_path_set, &path);
        if (get) error::raise(error::id::script_invalid_path_get, &path);
        pos = call_named(&value, block, pos, end, true, &first, &path, head + 1);
        if (pending) return pos;
        Cell result = *stack::top();
        stack::arguments_top = top_at_entry;
        if (sub) stack::push(&result);
        else stack::keep_last(&result);
        return pos;
    }
    if (set && !tracing && value.is(Type::object)) {
        const Cell* field;
        const Cell* object = field_owner(&value, &path, &field);
        const Cell stored = *stack::arguments_base;
        if (object && object::set_field_quietly(object, field, &stored)) {
            stack::arguments_top = top_at_entry;
            if (sub) stack::push(&stored);
            else stack::keep_last(&stored);
            return pos;
        }
    }
    if (!set && !tracing && value.is(Type::object)) [[likely]] {
        const Cell* field;
        const Cell* object = field_owner(&value, &path, &field);
        const Cell* v = object ? object::field_cell(object, field) : nullptr;
        if (v && !v->is(Type::unset)) {
            Cell result = *v;
            if (!is_function(result.type())) {
                if (sub) stack::push(&result);
                else stack::keep_last(&result);
                return pos;
            }
            // A method: called with nothing of the path left for refinements.
            if (!get) {
                if (const Cell* got = getter_of(result)) {
                    Cell r = *got;
                    if (sub) stack::push(&r);
                    else stack::keep_last(&r);
                    return pos;
                }
                Cell name = *field;
                pos = call_named(&result, block, pos, end, true, &name, &path, tail);
                if (pending) return pos;
                compiled::note_method(&result);
                Cell r = *stack::top();
                stack::arguments_top = top_at_entry;
                if (sub) stack::push(&r);
                else stack::keep_last(&r);
                return pos;
            }
        }
    }
    // Steps the walk takes with nothing run (integers in blocks and series, get-words of
    // integers, words in objects): at once, the store too where it is an integer's in a block.
    if (!tracing) {
        const Cell* e = cell_at(&path, head + 1);
        const Cell* last = e + (tail - head - 1);
        if (set) {
            const Cell stored = *stack::arguments_base;
            if (poke_walked(&value, e, last, &stored)) {
                stack::arguments_top = top_at_entry;
                if (sub) stack::push(&stored);
                else stack::keep_last(&stored);
                return pos;
            }
        } else {
            Cell room;
            if (const Cell* v = walked(&value, e, last, &room)) {
                const Cell result = *v;
                if (sub) stack::push(&result);
                else stack::keep_last(&result);
                return pos;
            }
        }
    }
    Cell container = none::shared;
    bool has_container = false;
    Ref first_context = word::binding_of(&first);
    if (first_context && first_context != context::global) {
        Cell* owner = context::owner_of(first_context);
        if (!owner->is(Type::object)) {
            container = *owner;
            has_container = true;
        }
    }
    Cell previous = first;
    Cell store = set ? *stack::arguments_base : none::shared;
    // In set mode each step's value and selector stay on the stack (the chain): a value held
    // by copy, such as a pair in a block or a time in a word, is changed in its copy by its
    // datatype and must then be written back where it came from.
    Cell* chain = top_at_entry;
    Cell* base = top_at_entry;
    Cell initial_container = container;
    bool initial_has_container = has_container;
    for (int32_t i = head + 1; i < tail; ++i) {
        Cell element = *cell_at(&path, i);
        Cell selector = element;
        if (element.is(Type::get_word)) {
            selector = *context::get(&element);
        } else if (element.is(Type::paren) && (tracing || !path_paren(&element, &selector))) {
            stack::mark_interp_native(&body_word);
            eval_block(&element, true);
            if (pending) return pos;
            selector = *stack::arguments_base;
            stack::unwind();
            stack::pop(1);
        }
        if (tracing) [[unlikely]] {
            fire_event(event::fetch, &path, i, nullptr, nullptr);
            fire_event(event::push, &path, i, nullptr, &selector);
        }
        if (selector.is(Type::unset)) error::raise(error::id::script_invalid_path, &path, &element);
        bool last = i == tail - 1;
        bool notify = false;
        if (set && last && i - head >= 2 && has_container) {
            switch (container.type()) {
                ZUV_CASES_ANY_BLOCK:
                    notify = true;
                    break;
                case Type::object:
                    notify = object::record_of(&container) != 0 && previous.is(Type::word);
                    break;
                default:
                    break;
            }
        }
        if (set) {
            stack::push(&value);
            stack::push(&selector);
            base = stack::arguments_top;
        }
        Cell* v = stack::push(&value);
        // A store into a block that holds code counts as a change of code, before it is made.
        if (set && last && in_family(family::any_block, v->type())) block_written(v);
        Cell* result = select(v, &selector, set && last ? &store : nullptr, has_container ? &container : nullptr,
                              &previous, &path, i, head, &element, last, notify, get);
        Cell next = *result;
        if (set && last && held_by_copy(value.type()) && !same_bits(v, &value)) {
            blocks_written();  // written back up the path, where a block may hold it
            Cell changed = *v;
            stack::arguments_top = base;
            write_back(chain, (i - head) - 1, &changed, &first, &path, head,
                       initial_has_container ? &initial_container : nullptr);
        }
        stack::arguments_top = base;
        if (!set && !get && is_function(next.type())) {
            pos = call_named(&next, block, pos, end, true, &element, &path, i + 1);
            if (pending) return pos;
            if (value.is(Type::object)) compiled::note_method(&next);
            Cell r = *stack::top();
            stack::arguments_top = top_at_entry;
            if (sub) stack::push(&r);
            else stack::keep_last(&r);
            return pos;
        }
        container = value;
        has_container = true;
        value = next;
        previous = element;
    }
    stack::arguments_top = top_at_entry;
    if (tracing) [[unlikely]] fire_event(event::exit, &path, tail, nullptr, &value);
    if (sub) stack::push(&value);
    else stack::keep_last(&value);
    return pos;
}

}  // namespace zuv::interpreter
