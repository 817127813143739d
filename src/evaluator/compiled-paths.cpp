// The steps on objects' fields: a field set by a path, a method's node pointed at another
// object's copy of the function it was read with, and the argument caches of methods met
// lately. A field is found (field_slot, in compiled-tree.h, inline in every step that reads
// one) by its place in the object's context, noted by the node while the object is the one it
// was found in and no buffer moves, and looked for first at the same place in another object
// (objects made from one prototype have their fields alike).
// Also the value of operators between numbers that an assignment stores with no frame.
#include "evaluator/compiled-tree.h"

namespace zuv::interpreter::compiled {

using namespace detail;

namespace {

// The argument caches of the methods met lately, by their spec's node. Each object made from
// a prototype holds its own copy of the prototype's functions, all made from one spec, and a
// copy not called yet has no cache of its own: a call of it by a path is laid out by another
// copy's. Emptied at each collection, which may free a cache or a spec.
constexpr int methods_seen_bits = 6;
MethodSeen methods_seen[1 << methods_seen_bits];
inline MethodSeen& method_entry(Ref spec) { return methods_seen[(spec * 0x9E3779B1u) >> (32 - methods_seen_bits)]; }

}  // namespace

namespace detail {

const MethodSeen* method_seen(const Cell& f) {
    const MethodSeen& seen = method_entry(function::spec_of(&f));
    return seen.spec == function::spec_of(&f) ? &seen : nullptr;
}
void note_method(const Cell& f, const Cell& cache) { method_entry(function::spec_of(&f)) = MethodSeen{function::spec_of(&f), cache}; }
void forget_methods() { std::memset(methods_seen, 0, sizeof methods_seen); }

// A method's node pointed at the function its field holds now, where that function was made
// from the same spec as the one read and takes its arguments alike (each object made from a
// prototype has its own copy of the prototype's functions, bound to it): the call is then laid
// out as read, and runs the body of the function it finds. False where it is no such function.
[[gnu::noinline]] bool retarget(const Node& n, const Cell& f) {
    constexpr uint32_t traced = function::flag::trace | function::flag::no_trace;
    if (!f.is(Type::function) || function::spec_of(&f) != function::spec_of(&n.value) ||
        ((f.header ^ n.value.header) & traced))
        return false;
    // The cache read in the function itself: the table of plans seen would only churn, each
    // object's copy being another function.
    Cell* cache = function::series_cells(&f) + 1;
    if (!cache->is(Type::block) || function::cache_plan(cache) != n.plan) return false;
    // The node's function has a cache that lays out its calls as read (a cache is made once, and
    // never written after). A copy whose cache holds the same is given that one: the copies of
    // a method called in turn then read one cache, and are known alike without a look at it.
    const Cell* held = function::series_cells(&n.value) + 1;
    const bool shared = held->is(Type::block) && function::cache_plan(held) == n.plan;
    if (!shared || series::node(cache) != series::node(held) || series::head(cache) != series::head(held)) {
        const Cell* types = block::head(cache);
        for (int32_t i = 0, count = plan::lead(n.plan) + plan::places(n.plan); i < count; ++i)
            if (!same(types + i, n.types + i)) return false;
        if (shared) *cache = *held;
    }
    Node& m = const_cast<Node&>(n);
    m.value = f;
    m.uncached = false;
    m.body = function::series_cells(&f)[0];
    m.body_moves = memory::moves;
    m.callee = nullptr;  // another body's tree
    m.early = n.layout && m.body.is(Type::block) && !(f.header & traced);
    return true;
}

// A field's path that names a function now, read as a field where the local word it starts
// with held no object as the body was read (a function's locals hold none until its body sets
// them, and a body is read as its run starts): the body is read again at once, from the values
// its words have now, so that its later runs call the method by its node. The run in progress
// goes on by the tree it has, which its last run frees. Only a tree of the table is read so,
// and once: a dropped one no longer is.
[[gnu::noinline]] void read_at_method(Block& b, const Node& n) {
    if (!n.local_head || n.pick || n.steps || b.dropped || !b.key || !b.self.is(Type::block) || key_of(&b.self) != b.key) return;
    const Cell* head = head_slot(n);
    if (!head || !head->is(Type::object)) return;
    const Cell* f = object::field_cell(head, n.path_read + 1);
    if (!f || !f->is(Type::function)) return;
    const Cell self = b.self;
    drop(b.key);
    find_slow(key_of(&self), &self, Find::now);
}

}  // namespace detail

namespace detail {

// A value worked out with no frame, where nothing its frames hold could be seen: a plain one;
// an operator of numbers between two such values, as its call would give it (a type it does
// not take, an overflow or a division by zero is left to the call, which has the frame its
// error names); a paren of one such statement. False, with nothing done, otherwise: the value
// is then made in full, from the start.
[[gnu::noinline]] bool frameless_value(Block& b, const Node& n, const Cell* cells, Cell* out, int depth) {
    if (n.flags & flag::plain) return n.plain(b, n, cells, out);
    if (depth > 16) return false;
    if (n.kind == Kind::infix) {
        if (n.op == no_op) return false;
        trusted(n, cells);
        const Cell* named = slot_named(n, &n.code);
        Cell right;
        return named && same(named, &n.value) && frameless_value(b, *n.a, cells, out, depth + 1) && is_operand(out) &&
               frameless_value(b, *n.b, cells, &right, depth + 1) &&
               number_result_from(static_cast<IntegerOp>(n.op), out, &right, out);
    }
    if (n.kind == Kind::paren) {
        trusted(n, cells);
        Block& s = *n.sub;
        if (!s.single || !in_length(s, n.code)) return false;
        const Cell* code = code_of(s, &n.code);
        return statement_as_read(s, code, 0) && frameless_value(s, *s.statements[0], code, out, depth + 1);
    }
    return false;
}

namespace {

bool frameless_kinds(const Node& n, int depth) {
    if (n.flags & flag::plain) return true;
    if (depth > 16) return false;
    if (n.kind == Kind::infix) return n.op != no_op && frameless_kinds(*n.a, depth + 1) && frameless_kinds(*n.b, depth + 1);
    if (n.kind == Kind::paren) return n.sub->single && frameless_kinds(*n.sub->statements[0], depth + 1);
    return false;
}

}  // namespace

[[gnu::noinline]] bool frameless_shape(const Node& set) {
    if (!set.frameless) set.frameless = frameless_kinds(*set.a, 0) ? 1 : 2;
    return set.frameless == 1;
}

}  // namespace detail

namespace {

// The field an assignment's path names, set to a value as set_plain_path sets it: quietly, in
// an object that tells no one of changes. False, with nothing done, where the path's walk is
// to set it (no such field, an object with a change handler, another type).
[[gnu::always_inline]] inline bool store_field(const Node& n, const Cell& value) {
    const Cell* object = nullptr;
    Cell* slot = field_slot(n, &object);
    if (!slot || object::record_of(object)) return false;
    *slot = value;
    // The field's word is marked set: the one the node noted with its object, or found in the
    // table of places the object was just found by.
    const Ref ctx = object::context_of(object);
    if (ctx == n.field_context && n.field_seen == memory::moves) [[likely]] {
        if (!n.field_word) n.field_word = context::word_at(ctx, n.field_index);
        n.field_word->header |= context::bit::applied;
    } else {
        assert(context::place_of(ctx).node == ctx);
        Cell* word = memory::ptr<Cell>(context::place_of(ctx).words) + n.field_index;
        assert(word == context::word_at(ctx, n.field_index));
        word->header |= context::bit::applied;
    }
    return true;
}

// An assignment of a field whose value is not plain now: stored at once where the path still
// names a field it may set quietly, else by the path's walk.
[[gnu::noinline]] int32_t set_field_full(Block& b, const Cell* blk, const Node& n) {
    return set_path_full(b, blk, n, store_field);
}

}  // namespace

namespace detail {

[[gnu::noinline]] int32_t exec_set_field(Block& b, const Cell* blk, const Node& n) {
    const Cell* code = code_of(b, blk);
    trusted(n, code);
    const Node& v = *n.a;
    if ((v.flags & flag::plain) || (!tracing && (n.frameless == 1 || (!n.frameless && frameless_shape(n))))) {
        Cell value;
        if (frameless_value(b, v, code, &value, 0) && (!(v.flags & flag::look_after) || !names_operator(code + v.end)) &&
            store_field(n, value)) [[likely]] {
            stack::push(&value);
            return v.end;
        }
    }
    return set_field_full(b, blk, n);
}

}  // namespace detail

void note_method(const Cell* f) {
    if (const PlanSeen* seen = f->is(Type::function) ? plan_entry(series_of(f)) : nullptr) note_method(*f, seen->cache);
}

}  // namespace zuv::interpreter::compiled
