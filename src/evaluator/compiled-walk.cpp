// Paths through blocks and maps: a word's value, then steps each an integer, a get-word, a
// word or a paren (`a/:i/:k`, `node/2`, `rows/:r/name`, `heap/(i + 1)`), walked in place by
// one node with nothing pushed, and the store of such a path's last step (`a/:i/:k: v`). Each step is taken as walk_step takes
// it: a value and selector of another pair of types, a function met on the way, give the path
// to the interpreter's walk, which then does all of it and raises its errors.
#include "evaluator/compiled-tree.h"

namespace zuv::interpreter::compiled {

using namespace detail;

namespace {

// A get-word step's value slot: the global one, or its function's frame's, whose context cell
// the step keeps (FieldStep::cell) while no buffer moves, as local_slot keeps a word's.
[[gnu::noinline]] const Cell* note_step_context(const FieldStep& s, const Cell* word) {
    s.cell = context::cell_of(word::binding_of(word));
    s.seen = memory::moves;
    return s.cell;
}
[[gnu::always_inline]] inline const Cell* step_value(const FieldStep& s, const Cell* word) {
    const Ref ctx = word::binding_of(word);
    const int32_t index = word::index_of(word);
    if (const Cell* slot = context::known_global_slot(ctx, index)) [[likely]]
        return slot;
    if (!ctx || index < 0) return nullptr;
    const Cell* c = s.seen == memory::moves && s.cell ? s.cell : note_step_context(s, word);
    if (context::on_stack(c) && context::values_node_in(c)) [[likely]]
        return memory::ptr<Cell>(context::values_node_in(c)) + index;
    return context::bound_value(word);
}

// A step's selector: an integer or a word as written, a get-word's value, a paren's
// (path_paren) made into *made. Null for any other paren.
[[gnu::always_inline]] inline const Cell* step_selector(const FieldStep& s, const Cell* e, Cell* made) {
    if (e->is(Type::get_word)) return step_value(s, e);
    if (e->is(Type::paren)) [[unlikely]]
        return path_paren(e, made) ? made : nullptr;
    return e;
}

// The value the node's path names after its first `to` cells, as walk gives it, where a step
// is a paren: walk takes none (walk_step takes no paren as a selector), and leaves such a
// path to this walk of it from its head. Null where it has no paren.
[[gnu::noinline]] const Cell* walk_parens(const Node& n, int32_t to, Cell* room) {
    const Cell* last = n.path_read + to;
    if (std::none_of(n.path_read + 1, last, [](const Cell& e) { return e.is(Type::paren); })) return nullptr;
    const Cell* v = head_slot(n);
    if (!v) return nullptr;
    const FieldStep* s = n.steps;
    for (const Cell* e = n.path_read + 1; e < last; ++e, ++s) {
        Cell made;
        const Cell* selector = step_selector(*s, e, &made);
        if (!selector || !(v = walk_step(v, selector, room))) return nullptr;
    }
    return field_as_is(v) ? v : nullptr;
}

// The value the node's path names after its first `to` cells (the head word and the steps
// after it), each step read from the words' values now: null where a step is the
// interpreter's walk's. (A function or unset met before the last step is refused by the step
// after it.)
[[gnu::always_inline]] inline const Cell* walk(const Node& n, int32_t to, Cell* room) {
    const Cell* v = head_slot(n);
    if (!v) [[unlikely]]
        return nullptr;
    const Cell* e = n.path_read + 1;
    const FieldStep* s = n.steps;
    for (const Cell* last = n.path_read + to; e < last; ++e, ++s) {
        const Cell* selector = e;
        if (e->is(Type::get_word) && !(selector = step_value(*s, e))) [[unlikely]]
            return nullptr;
        if (!(v = walk_step(v, selector, room))) [[unlikely]]
            return nullptr;
    }
    return field_as_is(v) ? v : nullptr;  // a function met last is called
}
// The same with a paren's step (walk_parens), out of walk's way.
[[gnu::always_inline]] inline const Cell* walk_any(const Node& n, int32_t to, Cell* room) {
    const Cell* v = walk(n, to, room);
    return v ? v : walk_parens(n, to, room);
}

// A store by a last step e that is no integer's in a block!: store_step's, its selector the
// step itself or a get-word's value (as found), or a paren's.
[[gnu::noinline]] bool store_other(const Cell* into, const Cell* e, const Cell* selector, const Cell& value) {
    Cell made;
    if (e->is(Type::paren)) selector = path_paren(e, &made) ? &made : nullptr;
    return selector && !value.is(Type::unset) && store_step(into, selector, &value);
}

// A store by the node's path where store_step takes its last step (a poke of an integer in a
// block!, the commonest, in line): false, with nothing done, for any other.
[[gnu::always_inline]] inline bool store_walked(const Node& n, const Cell& value) {
    Cell room;
    const Cell* into = walk_any(n, n.path_count - 1, &room);
    if (!into) [[unlikely]]
        return false;
    const Cell* e = n.path_read + n.path_count - 1;
    const Cell* selector = e->is(Type::get_word) ? step_value(n.steps[n.path_count - 2], e) : e;
    if (selector && selector->is(Type::integer) && into->is(Type::block)) [[likely]]
        return !value.is(Type::unset) && block_poke(into, selector, &value);
    return store_other(into, e, selector, value);
}

// A store not made so: stored in place where it can be, else by the path's walk.
[[gnu::noinline]] int32_t set_walked_full(Block& b, const Cell* blk, const Node& n) {
    return set_path_full(b, blk, n, store_walked);
}

}  // namespace

namespace detail {

namespace {

// plain_walk's value where walk has none: a path with a paren step's.
[[gnu::noinline]] bool plain_walk_parens(const Node& n, Cell* out) {
    Cell room;
    const Cell* v = walk_parens(n, n.path_count, &room);
    if (!v) return false;
    *out = *v;
    return true;
}

}  // namespace

bool plain_walk(const Block&, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    Cell room;
    const Cell* v = walk(n, n.path_count, &room);
    if (!v) [[unlikely]]
        return plain_walk_parens(n, out);
    *out = *v;
    return true;
}

[[gnu::noinline]] int32_t exec_walk(Block& b, const Cell* blk, const Node& n) {
    trusted(n, code_of(b, blk));
    Cell room;
    if (const Cell* v = walk_any(n, n.path_count, &room)) [[likely]] {
        stack::push(v);
        return n.end;
    }
    return eval_expression(blk, n.pos, b.tail, n.flags & flag::no_infix, true, false);
}

[[gnu::noinline]] int32_t exec_set_walk(Block& b, const Cell* blk, const Node& n) {
    const Cell* code = code_of(b, blk);
    trusted(n, code);
    const Node& v = *n.a;
    if (v.flags & flag::plain) {
        Cell value;
        if (plain_value_of(b, v, code, &value) && store_walked(n, value)) [[likely]] {
            stack::push(&value);
            return v.end;
        }
    }
    return set_walked_full(b, blk, n);
}

}  // namespace detail

}  // namespace zuv::interpreter::compiled
