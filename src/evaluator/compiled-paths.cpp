// The steps on objects' fields: a field set by a path, a method's node pointed at another
// object's copy of the function it was read with (or at another prototype's method, laid out
// for its spec), and the argument caches of methods met lately. A field is found (field_slot, in compiled-tree.h, inline in every step that reads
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

namespace {

constexpr int most_variants = 4;

// The layout of the call a method node reads for a function of another spec, as the reading
// lays out a call with no refinements named: null where the node's call cannot be laid out so
// (refinements named in the path, another count of leading arguments, a constant argument its
// place would refuse, a function not called yet).
std::unique_ptr<MethodVariant> variant_for(const Node& n, const Cell& f) {
    const Cell* cache = function::series_cells(&f) + 1;
    if (n.named_count != 0 || n.arg_nodes != n.count || !cache->is(Type::block)) return nullptr;
    const uint32_t p = function::cache_plan(cache);
    const int32_t lead = plan::lead(p), places = plan::places(p), locals = plan::extra(p);
    if (!(p & plan::plain) || lead != n.count || lead + places + locals >= 256) return nullptr;
    const Cell* types = block::head(cache);
    for (int32_t k = 0; k < lead; ++k)
        if ((n.args[k]->flags & flag::checked) && !typeset_has(types + k, n.args[k]->code.type())) return nullptr;
    auto v = std::make_unique<MethodVariant>();
    const uint32_t refinements = plan::refinement_bits(p);
    const int32_t frame = places + locals;
    v->owned_cells = std::make_unique<Cell[]>(static_cast<size_t>(lead + places + frame + lead + 1));
    Cell* typesets = v->owned_cells.get();
    Cell* layout = typesets + lead + places;
    std::copy_n(types, lead + places, typesets);
    for (int32_t i = 0; i < places; ++i) layout[i] = refinements >> i & 1 ? logic::shared_false : none::shared;
    for (int32_t i = 0; i < locals; ++i) layout[places + i] = i == 0 ? logic::shared_false : none::shared;
    Cell* arg_types = layout + frame;
    v->owned_places = std::make_unique<uint8_t[]>(static_cast<size_t>(lead + 1));
    for (int32_t k = 0; k < lead; ++k) {
        v->owned_places[k] = static_cast<uint8_t>(k);
        arg_types[k] = typesets[k];
    }
    v->fn = f;
    v->plan = p;
    v->types = typesets;
    v->layout = layout;
    v->layout_count = static_cast<uint8_t>(frame);
    v->arg_place = v->owned_places.get();
    v->arg_types = arg_types;
    v->arg_count = static_cast<uint8_t>(lead);
    return v;
}

// The node's call laid out as the variant has it.
void take_variant(Node& m, const MethodVariant& v) {
    m.plan = v.plan;
    m.types = v.types;
    m.layout = v.layout;
    m.layout_count = v.layout_count;
    m.arg_place = v.arg_place;
    m.arg_types = v.arg_types;
    m.arg_count = v.arg_count;
}

// A method node given the layout of f's spec, kept among its variants (the one it was read
// with first of them): false where it has none, and is to leave the call to the interpreter.
[[gnu::noinline]] bool switch_spec(Block& b, Node& m, const Cell& f) {
    if (m.kind != Kind::method) return false;
    const Ref spec = function::spec_of(&f);
    int count = 0;
    for (const MethodVariant* v = m.variants; v; v = v->next, ++count) {
        if (function::spec_of(&v->fn) == spec) {
            if (!v->usable) return false;  // a spec whose calls the node cannot lay out
            take_variant(m, *v);
            return true;
        }
    }
    if (count >= most_variants) return false;
    // A function not called yet has no cache to lay out its calls by: it is left to the
    // interpreter this once, whose call makes one, and looked at again when next met.
    if (!function::series_cells(&f)[1].is(Type::block)) return false;
    if (!m.variants) {
        // The layout read, so that the node goes back to it.
        auto read = std::make_unique<MethodVariant>();
        read->fn = m.value;
        read->plan = m.plan;
        read->types = m.types;
        read->layout = m.layout;
        read->layout_count = m.layout_count;
        read->arg_place = m.arg_place;
        read->arg_types = m.arg_types;
        read->arg_count = m.arg_count;
        m.variants = read.get();
        b.variants.push_back(std::move(read));
    }
    std::unique_ptr<MethodVariant> made = variant_for(m, f);
    const bool usable = made != nullptr;
    if (!made) {
        made = std::make_unique<MethodVariant>();  // noted as refused, so as not to look again
        made->fn = f;
        made->usable = false;
    } else {
        take_variant(m, *made);
    }
    made->next = m.variants;
    m.variants = made.get();
    b.variants.push_back(std::move(made));
    return usable;
}

// Whether a cache's typesets are those the node's call was laid out by.
inline bool same_types(const Node& n, const Cell* cache) {
    const Cell* types = block::head(cache);
    for (int32_t i = 0, count = plan::lead(n.plan) + plan::places(n.plan); i < count; ++i)
        if (!same(types + i, n.types + i)) return false;
    return true;
}

// The tree of a method's body where the table's front holds it (each object's copy has its
// own, run in turn as the node passes from object to object): one look, taken as the node is
// pointed at the copy, so that the call finds its callee noted as a call by a word does. Its
// length is the body's while code_epoch stays at the count it was found so (len_epoch, which
// noted_callee looks at); else, or where the front holds none, the call looks in the table
// (find_callee), which reads a copy's body once it has run a few times.
inline Block* front_tree(const Cell& body) {
    if (!body.is(Type::block)) return nullptr;
    // A copy's body while the table holds no copy's tree (past the copies given trees, their
    // trees dropped): none to look for, in a front whose slot, one of thousands the copies of
    // a few thousand objects spread over, is seldom in the processor's caches. (The body's
    // buffer is the one its call reads next.)
    if (copy_trees == 0 && (series::buffer(&body)->flags & memory::flag::method_copy)) return nullptr;
    const uint64_t key = key_of(&body);
    // (a block that could not be read is noted by its key with no tree, so as not to be read
    // again at each run)
    const Entry& e = front[slot_of(key)];
    if (e.key != key || !e.block) return nullptr;
    e.block->used = true;  // (run since the last collection, as tree_of marks it)
    return e.block;
}

// The node pointed at a function it can call as laid out now.
inline void point_at(Node& m, const Cell& f) {
    constexpr uint32_t traced = function::flag::trace | function::flag::no_trace;
    m.value = f;
    m.uncached = false;
    m.body = function::series_cells(&f)[0];
    m.body_moves = memory::moves;
    m.callee = front_tree(m.body);
    m.callee_drops = drops;
    m.callee_moves = memory::moves;
    m.early = m.layout && m.body.is(Type::block) && !(f.header & traced);
}

// retarget for a function of another spec than the node's: the node takes that spec's layout,
// and goes back to the one of the function it holds where f's cache turns out not to be
// laid out so after all.
// A function holding the cache its spec's variant found to lay out the calls so (the copies of
// one method called in turn, objects of a few prototypes met at one call) takes the variant at
// once: its cache's typesets and its body's shape were looked at for the first of them.
[[gnu::noinline]] bool retarget_spec(Block& b, Node& m, const Cell& f) {
    const Ref spec = function::spec_of(&f);
    const Cell* cache = function::series_cells(&f) + 1;
    for (const MethodVariant* v = m.variants; v; v = v->next) {
        if (function::spec_of(&v->fn) != spec) continue;
        if (v->usable && v->cache.is(Type::block) && same(cache, &v->cache)) {
            take_variant(m, *v);
            point_at(m, f);
            m.accessor = v->accessor && m.early;
            return true;
        }
        break;
    }
    if (!switch_spec(b, m, f)) return false;
    cache = function::series_cells(&f) + 1;
    if (!cache->is(Type::block) || function::cache_plan(cache) != m.plan || !same_types(m, cache)) {
        if (!switch_spec(b, m, m.value)) m.early = false;
        return false;
    }
    point_at(m, f);
    note_accessor(m);
    for (MethodVariant* v = m.variants; v; v = v->next) {
        if (function::spec_of(&v->fn) != spec) continue;
        v->cache = *cache;
        v->accessor = m.accessor;
        break;
    }
    return true;
}

}  // namespace

namespace {

// retarget past its short way: a copy whose argument cache is not the one of the function the
// node holds (met for the first time, or given a cache of its own), or a node read with another
// copy's cache (uncached).
[[gnu::noinline]] bool retarget_cache(Node& m, const Cell& f, Cell* cache) {
    if (!cache->is(Type::block) || function::cache_plan(cache) != m.plan) return false;
    // The node's function has a cache that lays out its calls as read (a cache is made once, and
    // never written after). A copy whose cache holds the same is given that one: the copies of
    // a method called in turn then read one cache, and are known alike without a look at it.
    const Cell* held = function::series_cells(&m.value) + 1;
    if (!same(cache, held)) {
        if (!same_types(m, cache)) return false;
        if (held->is(Type::block) && function::cache_plan(held) == m.plan) *cache = *held;
    }
    // (the copies of one method have bodies of one shape: whether they are accessors is looked
    // at again only where the node could not call the one it held)
    const bool uncached = m.uncached;
    point_at(m, f);
    if (uncached) note_accessor(m);
    return true;
}

}  // namespace

// A method's node pointed at the function its field holds now, where that function was made
// from the same spec as the one read and takes its arguments alike (each object made from a
// prototype has its own copy of the prototype's functions, bound to it), or from another spec
// whose calls it can lay out (another prototype's method of the same name): the call is then
// laid out so, and runs the body of the function it finds. False where it is no such function.
// Its short way is the call site that meets the copies of one method in turn, each holding the
// cache the node's function holds: a few loads of the copy's internal series, its body's tree
// taken from the table's front, the node written, nothing saved or called on the way.
[[gnu::noinline]] bool retarget(Block& b, const Node& n, const Cell& f) {
    constexpr uint32_t traced = function::flag::trace | function::flag::no_trace;
    if (!f.is(Type::function) || ((f.header ^ n.value.header) & traced)) return false;
    if (function::spec_of(&f) != function::spec_of(&n.value)) [[unlikely]]
        return retarget_spec(b, const_cast<Node&>(n), f);
    // The cache read in the function itself: the table of plans seen would only churn, each
    // object's copy being another function.
    Node& m = const_cast<Node&>(n);
    Cell* cells = function::series_cells(&f);
    if (!same(cells + 1, function::series_cells(&m.value) + 1) || m.uncached || !cells[1].is(Type::block) ||
        function::cache_plan(cells + 1) != m.plan) [[unlikely]]
        return retarget_cache(m, f, cells + 1);
    // (read before the node is written, which the compiler would take as a write to it)
    const Cell body = cells[0];
    const uint32_t moves = memory::moves;
    m.value = f;
    m.body = body;
    m.body_moves = moves;
    m.callee = front_tree(body);
    m.callee_drops = drops;
    m.callee_moves = moves;
    m.early = m.layout && body.is(Type::block) && !(f.header & traced);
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

// The field's value stored at its slot, found by field_slot (nothing since) in an object that
// tells no one of changes, and its word marked set.
[[gnu::always_inline]] inline void store_at(const Node& n, const Cell* object, Cell* slot, const Cell& value) {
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
}
// The field an assignment's path names, set to a value as set_plain_path sets it: quietly, in
// an object that tells no one of changes. False, with nothing done, where the path's walk is
// to set it (no such field, an object with a change handler, another type).
[[gnu::always_inline]] inline bool store_field(const Node& n, const Cell& value) {
    const Cell* object = nullptr;
    Cell* slot = field_slot(n, &object);
    if (!slot || object::record_of(object)) return false;
    store_at(n, object, slot, value);
    return true;
}

// The same where the path names a key in a map or a block of words now, not a field (a
// record read as a map, say): stored as the path's walk stores it, where poke_walked can.
[[gnu::noinline]] bool store_key(const Node& n, const Cell& value) {
    const Cell* head = head_slot(n);
    return head && poke_walked(head, n.path_read + 1, n.path_read + n.path_count, &value);
}
[[gnu::always_inline]] inline bool store_field_or_key(const Node& n, const Cell& value) {
    return store_field(n, value) || store_key(n, value);
}

// An assignment of a field whose value is not plain now, or which is no field now: stored at
// once where the path still names a field it may set quietly or a key, else by the path's walk.
[[gnu::noinline]] int32_t set_field_full(Block& b, const Cell* blk, const Node& n) {
    return set_path_full(b, blk, n, store_field_or_key);
}

}  // namespace

namespace detail {

[[gnu::noinline]] int32_t exec_set_field(Block& b, const Cell* blk, const Node& n) {
    const Cell* code = code_of(b, blk);
    trusted(n, code);
    const Node& v = *n.a;
    if ((v.flags & flag::plain) || (!tracing && (n.frameless == 1 || (!n.frameless && frameless_shape(n))))) {
        Cell value;
        if (n.effect > set_field_entry && set_field_steps[n.effect - set_field_entry](b, n, code, &value)) [[likely]] {
            stack::push(&value);
            return v.end;
        }
        if (frameless_value(b, v, code, &value, 0) && (!(v.flags & flag::look_after) || !names_operator(code + v.end)) &&
            store_field_or_key(n, value)) [[likely]] {
            stack::push(&value);
            return v.end;
        }
    }
    return set_field_full(b, blk, n);
}

namespace {

// A plain operand's value: a leaf's cell where it lies (its type is number_result_from's to
// check), any other worked out into room; null where it is not plain now.
[[gnu::always_inline]] inline const Cell* operand_of(const Block& b, const Node& r, const Cell* cells, Cell* room) {
    trusted(r, cells);
    switch (r.shape) {
        case constant_leaf: return &r.code;
        case local_leaf: return local_slot(r);
        case word_leaf: return slot_named(r, &r.code);
        case field_leaf: {
            const Cell* object;
            return field_slot(r, &object);
        }
        default: break;
    }
    // A paren of one plain expression (`p/x: p/x + (dt * p/vx)`), as its plain step takes it,
    // its expression's step called from here.
    if (r.kind == Kind::paren && (r.flags & flag::plain)) {
        Block& s = *r.sub;
        if (!in_length(s, r.code)) return nullptr;
        const Cell* code = code_of(s, &r.code);
        const Node& e = *s.statements[0];
        return statement_as_read(s, code, 0) && e.plain(s, e, code, room) ? room : nullptr;
    }
    return r.plain(b, r, cells, room) ? room : nullptr;
}

}  // namespace

// A field's assignment of an operator whose left operand is the field itself (`p/x: p/x + dx`,
// `c/count: c/count + 1`), the commonest of them: the field's slot found once, the operator
// worked out from it and the value stored back, as exec_set_field's short way would make it
// in two looks. Nothing a plain right operand does can be seen or change the field, so the slot
// read after it holds what the interpreter's left operand read before it. (It is read after it
// so that the slot's find and the store, which marks the field's word by the table of places
// the find may have used, have nothing between them that could note another place there.)
template <IntegerOp Op>
bool set_field_update(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    const Node& v = *n.a;
    const Cell* named = slot_named(v, &v.code);
    if (!named || !same(named, &v.value)) [[unlikely]]
        return false;
    Cell room;
    const Cell* right = operand_of(b, *v.b, cells, &room);
    if (!right) [[unlikely]]
        return false;
    const Cell* object = nullptr;
    Cell* slot = field_slot(n, &object);
    if (!slot || object::record_of(object) || !number_result_from(Op, slot, right, out)) [[unlikely]]
        return false;
    if ((v.flags & flag::look_after) && names_operator(cells + v.end)) [[unlikely]]
        return false;
    store_at(n, object, slot, *out);
    return true;
}
template bool set_field_update<op_add>(const Block&, const Node&, const Cell*, Cell*);
template bool set_field_update<op_subtract>(const Block&, const Node&, const Cell*, Cell*);
template bool set_field_update<op_multiply>(const Block&, const Node&, const Cell*, Cell*);
template bool set_field_update<op_divide>(const Block&, const Node&, const Cell*, Cell*);

// Whether a field's assignment is of that shape: a path of a word and a field, set to an
// operator of one of those four whose left operand is a path of the same word and field, and
// whose right one is plain.
IntegerOp field_update_op(const Node& n) {
    if (n.kind != Kind::set_field || n.pick || n.path_count != 2 || !n.path_read || !n.a) return no_op;
    const Node& v = *n.a;
    if (v.kind != Kind::infix || !(v.flags & flag::plain) || v.a->shape != field_leaf || !(v.b->flags & flag::plain))
        return no_op;
    const Node& f = *v.a;
    if (f.pick || f.path_count != 2 || !f.path_read || f.local_head != n.local_head) return no_op;
    const Cell* x = n.path_read;
    const Cell* y = f.path_read;
    if (!x[0].is(Type::word) || !y[0].is(Type::word) || word::binding_of(&x[0]) != word::binding_of(&y[0]) ||
        word::index_of(&x[0]) != word::index_of(&y[0]) || word::symbol_of(&x[0]) != word::symbol_of(&y[0]) ||
        !x[1].is(Type::word) || !y[1].is(Type::word) || word::symbol_of(&x[1]) != word::symbol_of(&y[1]))
        return no_op;
    switch (v.op) {
        case op_add: case op_subtract: case op_multiply: case op_divide: return static_cast<IntegerOp>(v.op);
        default: return no_op;
    }
}

// An assignment of a field as a loop's round takes it (Node::effect): its value worked out
// with no frame and stored as exec_set_field's short way stores it, the value into *out.
// False, with nothing done, where exec_set_field is to take it (which meets the same case).
bool set_field_effect(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    const Node& v = *n.a;
    const bool got = (v.flags & flag::plain) ? v.plain(b, v, cells, out)
                                             : !tracing && frameless_value(const_cast<Block&>(b), v, cells, out, 0);
    // (a key's store may allocate, which a round's effects do not: exec_set_field makes it)
    return got && (!(v.flags & flag::look_after) || !names_operator(cells + v.end)) && store_field(n, *out);
}

}  // namespace detail

void note_method(const Cell* f) {
    if (const PlanSeen* seen = f->is(Type::function) ? plan_entry(series_of(f)) : nullptr) note_method(*f, seen->cache);
}

}  // namespace zuv::interpreter::compiled
