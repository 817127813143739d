// Pure calls: a call of a function whose body is pure (PureBody) worked out with no frame.
// The body's tree is read into pure ops once (PureBuilder), the calls it makes linked to their
// callees' pure bodies through the table, and each call checks once, at its start, what every
// node it may reach would check; then pure_eval works out the value with the frames as C++
// values, and forgets all of it at the first step it cannot take.
#include "evaluator/compiled-tree.h"
#include "memory/symbol.h"

namespace zuv::interpreter::compiled {

using namespace detail;

namespace {

constexpr int32_t pure_frame_cells = 16;  // the most cells a pure call's frame may have
constexpr uint32_t pure_miss_limit = 8;   // calls not worked out so, before the body is no longer tried
constexpr uint32_t pure_unlinked_limit = 64;
// What the interpreter's own evaluation of a call may take of the machine stack, at most: a
// call worked out here must not go deeper than the interpreter could have.
constexpr uintptr_t pure_level_bytes = 16384;

// A body read into its pure ops, with what the interpreter would hold on its stacks at each
// step, as a tree's need counts it (need_within, need_at): the most any step of the body holds
// (need), and for each call what the steps around its callee's body hold.
class PureBuilder {
public:
    PureBuilder(PureBody& p, Block& body) : p_(p), in_(&body), in_cell_(&p.body) {}
    bool calls = false;
    int32_t max_index = -1;  // the highest place in the frame a local word reads
    Need need;

    const PureOp* build(const Node& n, Need at) {
        // An expression followed by a word (an argument before the next one, most often) is
        // taken by its plain step, which looks whether that word names an operator by now;
        // unless that word starts the next argument of the call being built, and is held to
        // name what it named when read (a word of a call or a conditional, whose guard checks
        // it, or a word read as a value, which takes no operator): then it names none.
        const bool pinned = n.end == pinned_end_;
        pinned_end_ = -1;
        const bool look = (n.flags & flag::look_after) && !pinned;
        if (look && (!(n.flags & flag::plain) || n.kind == Kind::infix)) return nullptr;
        need.cover(need_at(at));
        if (look) {
            PureOp& o = p_.ops.emplace_back();
            o.node = &n;
            return plain_op(n, o, true);
        }
        const Need in = need_within(n, at);
        if (n.kind == Kind::paren) {  // its one expression, in place
            Block* s = n.sub;
            if (!s || !s->single || s->statements.size() != 1) return nullptr;
            p_.blocks.emplace_back(s, &n.code);
            need.cover(in);
            return build_in(*s, n.code, *s->statements[0], in);
        }
        PureOp& o = p_.ops.emplace_back();
        o.node = &n;
        switch (n.kind) {
            case Kind::constant:
                o.code = PureCode::constant;
                return n.code.is(Type::unset) ? nullptr : &o;
            case Kind::word: {
                const Ref ctx = word::binding_of(&n.code);
                if (n.flags & flag::local) {
                    if (ctx != p_.context) return nullptr;  // another function's: not the frame worked out here
                    o.code = PureCode::local;
                    o.index = word::index_of(&n.code);
                    max_index = std::max(max_index, o.index);
                    return &o;
                }
                const Cell* c = ctx ? context::cell_of(ctx) : nullptr;
                if (!c || context::kind_of(c) != context::kind_global || context::on_stack(c)) return nullptr;
                o.code = PureCode::global;
                return &o;
            }
            case Kind::infix:
                if (n.op == no_op) return nullptr;
                o.code = PureCode::integer;
                o.op = n.op;
                p_.guards.push_back(&n);
                o.a = build(*n.a, in);
                pinned_end_ = pinned ? n.end : -1;  // (the right operand ends where the operator does)
                o.b = o.a ? build(*n.b, in) : nullptr;
                if (!o.b) return nullptr;
                if (o.a->code == PureCode::local && o.b->code == PureCode::constant && n.b->code.is(Type::integer)) {
                    o.code = PureCode::int_local;
                    o.index = o.a->index;
                    o.k = integer::get(&n.b->code);
                }
                return &o;
            case Kind::branch: {
                const int32_t blocks = conditional_blocks(n.branch);
                if (!n.early || (n.args[blocks]->flags & flag::look_after)) return nullptr;
                o.code = PureCode::branch;
                o.branch = n.branch;
                p_.guards.push_back(&n);
                if (!(o.a = build(*n.args[0], in))) return nullptr;
                o.compare = o.a->code == PureCode::int_local && is_comparison(o.a->op) &&
                            ((n.flags & flag::any_value) || typeset_has(&n.types[0], Type::logic));
                for (int32_t k = 1; k <= blocks; ++k) {
                    Block* s = k == 1 ? n.sub : n.sub2;
                    if (!s || !s->single || s->statements.size() != 1) return nullptr;
                    p_.blocks.emplace_back(s, &n.args[k]->code);
                    const PureOp* e = build_in(*s, n.args[k]->code, *s->statements[0], in);
                    if (!e) return nullptr;
                    (k == 1 ? o.b : o.c) = e;
                }
                return &o;
            }
            case Kind::control: {
                // A case of pairs whose blocks are each one expression: its conditions are
                // worked out in the frame of its rounds, a chosen block in the two frames more
                // that the native's run of it opens (as the tree's reading counts them).
                if (n.control != case_control || (n.args[0]->flags & flag::look_after)) break;
                Block* pairs = n.sub;
                o.code = PureCode::case_;
                p_.guards.push_back(&n);
                p_.blocks.emplace_back(pairs, &n.args[0]->code);
                const Need rounds = in + Need{4, 2, 0};
                for (size_t k = 0; k + 1 < pairs->statements.size(); k += 2) {
                    const Node& then = *pairs->statements[k + 1];
                    Block* s = then.sub;
                    if (!s || !s->single || s->statements.size() != 1) return nullptr;
                    const PureOp* c = build_in(*pairs, n.args[0]->code, *pairs->statements[k], rounds);
                    if (!c) return nullptr;
                    p_.blocks.emplace_back(s, &then.code);
                    const PureOp* e = build_in(*s, then.code, *s->statements[0], rounds + Need{4, 2, 0});
                    if (!e) return nullptr;
                    o.args.push_back(c);
                    o.args.push_back(e);
                }
                return &o;
            }
            case Kind::function: {
                // A function kept from the tracer (the library's) is the same: a pure body can
                // start no tracer.
                const bool untraced = n.layout && !n.uncached && !(n.value.header & function::flag::trace);
                if (!(n.early || untraced) || n.arg_count != n.count || n.count + n.layout_count > pure_frame_cells)
                    return nullptr;
                o.code = PureCode::call;
                o.at = in;
                p_.guards.push_back(&n);
                n.linked = true;
                for (int32_t k = 0; k < n.arg_count; ++k) {
                    pinned_end_ = k + 1 < n.arg_count ? pinned_before(*n.args[k], *n.args[k + 1]) : pinned ? n.end : -1;
                    const PureOp* a = build(*n.args[k], in);
                    if (!a) return nullptr;
                    o.args.push_back(a);
                    // An integer operator's value is an integer where it is one at all; and a
                    // pure value is never unset, which alone a typeset of all the others refuses.
                    const bool integer = a->code == PureCode::int_local && !is_comparison(a->op);
                    if (!(n.args[k]->flags & flag::checked) && !(integer && typeset_has(&n.arg_types[k], Type::integer)) &&
                        !takes_any_value(n.arg_types[k]))
                        o.unchecked |= 1u << k;
                }
                // An argument followed at once by the next one, a word: the look for an operator
                // that word names is the next one's read, which takes no operator as a value.
                for (int32_t k = 0; k + 1 < n.arg_count; ++k) {
                    const Node& next = *n.args[k + 1];
                    if (next.pos == n.args[k]->end && (next.shape == local_leaf || next.shape == word_leaf))
                        const_cast<PureOp*>(o.args[k])->look = false;
                }
                calls = true;
                return &o;
            }
            default:
                break;
        }
        // not, a type predicate or a measuring native of an operand worked out so, and a switch.
        if (!(n.flags & flag::plain) && n.kind == Kind::call && n.arg_nodes == 1 &&
            (n.control == type_control || n.control == not_control || (n.control == measure_control && n.tested < measure_to))) {
            o.code = n.control == measure_control ? PureCode::measure : PureCode::test;
            p_.guards.push_back(&n);
            pinned_end_ = pinned ? n.end : -1;
            o.a = build(*n.args[0], in);
            return o.a ? &o : nullptr;
        }
        // to, min or max of two operands worked out so.
        if (!(n.flags & flag::plain) && n.kind == Kind::call && n.arg_nodes == 2 && n.control == measure_control &&
            n.tested >= measure_to) {
            o.code = PureCode::measure_two;
            p_.guards.push_back(&n);
            pinned_end_ = pinned_before(*n.args[0], *n.args[1]);
            o.a = build(*n.args[0], in);
            pinned_end_ = pinned ? n.end : -1;
            o.b = o.a ? build(*n.args[1], in) : nullptr;
            return o.b ? &o : nullptr;
        }
        if (n.kind == Kind::control && n.control == switch_control) return switch_op(n, o, in);
        // Any other plain value (a pick, a field, a test of a type, a measure): its own plain
        // step, which checks what it reads, in the tree it was read in.
        if (!(n.flags & flag::plain) || n.kind == Kind::infix) return nullptr;
        return plain_op(n, o, false);
    }

    // A plain value by its own plain step, or, for the commonest of them, reading the frame in
    // place: a pick from a local's block, and a test of a local's value.
    const PureOp* plain_op(const Node& n, PureOp& o, bool look) {
        p_.reads_context = true;  // (the picks and tests read the frame, but their other cases the context)
        o.code = PureCode::plain;
        o.look = look;
        o.in = in_;
        o.in_cell = in_cell_;
        if (n.kind == Kind::field && n.pick && n.local_head && n.path_count == 2 && n.path_read[1].is(Type::integer) &&
            word::binding_of(&n.path_read[0]) == p_.context) {
            o.code = PureCode::pick_local;
            o.index = word::index_of(&n.path_read[0]);
            o.k = integer::get(&n.path_read[1]);
        } else if (n.kind == Kind::call && n.op == static_cast<uint8_t>(Shortcut::pick) && n.arg_nodes == 2 &&
                   n.args[0]->shape == local_leaf && !(n.args[0]->flags & flag::look_after) &&
                   word::binding_of(&n.args[0]->code) == p_.context && n.args[1]->kind == Kind::constant &&
                   n.args[1]->code.is(Type::integer) && typeset_has(&n.types[0], Type::block)) {
            o.code = PureCode::pick_call;
            o.index = word::index_of(&n.args[0]->code);
            o.k = integer::get(&n.args[1]->code);
            p_.guards.push_back(&n);
        } else if (n.control == type_control || n.control == not_control) {
            const Node& a = *n.args[0];
            if (a.shape == local_leaf && !(a.flags & flag::look_after) && word::binding_of(&a.code) == p_.context) {
                o.code = PureCode::test_local;
                o.index = word::index_of(&a.code);
                p_.guards.push_back(&n);
            }
        }
        return &o;
    }


private:
    // switch: its value, then for each block of its cases the block's one expression, worked
    // out in the native's frame.
    const PureOp* switch_op(const Node& n, PureOp& o, Need in) {
        if (n.args[1]->flags & flag::look_after) return nullptr;
        o.code = PureCode::switch_;
        p_.guards.push_back(&n);
        if (!(o.a = build(*n.args[0], in))) return nullptr;
        Block* cases = n.sub;
        o.in = cases;
        o.in_cell = &n.args[1]->code;
        p_.blocks.emplace_back(cases, &n.args[1]->code);
        for (const Node& c : cases->nodes) {
            if (!c.code.is(Type::block)) {
                o.args.push_back(nullptr);
                continue;
            }
            Block* s = c.sub;
            if (!s || !s->single || s->statements.size() != 1) return nullptr;
            p_.blocks.emplace_back(s, &c.code);
            const PureOp* e = build_in(*s, c.code, *s->statements[0], in + Need{4, 2, 0});
            if (!e) return nullptr;
            o.args.push_back(e);
        }
        return &o;
    }

    // Where an argument ends that is followed at once by the next one, of a word held to name
    // what it named when read (build), for the argument's build to take its end as pinned; -1
    // for none.
    static int32_t pinned_before(const Node& arg, const Node& next) {
        const bool held = next.kind == Kind::function || next.kind == Kind::branch || next.shape == local_leaf ||
                          next.shape == word_leaf;
        return held && next.pos == arg.end && next.code.is(Type::word) ? arg.end : -1;
    }

    PureBody& p_;
    Block* in_;             // the tree of the nodes being built, and the cell of its block
    const Cell* in_cell_;
    int32_t pinned_end_ = -1;  // a position in in_'s block: the node built next that ends there is pinned

    const PureOp* build_in(Block& s, const Cell& cell, const Node& n, Need at) {
        Block* const outer = in_;
        const Cell* const outer_cell = in_cell_;
        pinned_end_ = -1;
        in_ = &s;
        in_cell_ = &cell;
        const PureOp* o = build(n, at);
        in_ = outer;
        in_cell_ = outer_cell;
        return o;
    }
};

PureStep step_for(const PureOp& o);

// The pure ops of the body, when it is one pure expression.
void make_pure_ops(Block& b, const Cell& f, const Cell& body) {
    b.pure_state = pure_refused;
    if (!b.single || b.statements.size() != 1) return;
    auto p = std::make_unique<PureBody>();
    p->block = &b;
    p->context = function::context_of(&f);
    p->body = body;
    PureBuilder builder(*p, b);
    const PureOp* root = builder.build(*b.statements[0], Need{});
    if (!root) return;
    for (PureOp& o : p->ops)
        if (!(o.step = step_for(o))) return;
    p->root = root;
    p->max_index = builder.max_index;
    p->need = builder.need;
    b.pure_state = builder.calls ? pure_calling : pure_made;
    b.pure_body = std::move(p);
}

// A body that was quick only to be tried as a pure body (no plain expression, nor a conditional
// of a plain condition, which the quick runs take with no frame themselves) is quick no more
// once it is no pure body that calls, or no longer tried as one.
void settle_quick(Block& b) {
    if (b.pure_state == pure_calling || b.pure) return;
    const Node& s = *b.statements[0];
    if (!(s.kind == Kind::branch && (s.args[0]->flags & flag::plain))) b.quick = false;
}

// The pure ops of the body of function f, read into tree b, when it is one pure expression.
void make_pure(Block& b, const Cell& f, const Cell& body) {
    make_pure_ops(b, f, body);
    if (b.single && !b.statements.empty()) settle_quick(b);
}

// Each call of a pure body, and those of the bodies they reach, pointed at its callee's pure
// body, found through the table from the function's body as its call would find it: false
// where one has no tree yet or is no pure body.
bool link(PureBody& p, const Cell& body) {
    const uint32_t drops_before = drops;
    std::vector<PureBody*> reach{&p};
    p.body = body;
    for (size_t i = 0; i < reach.size(); ++i) {
        for (PureOp& o : reach[i]->ops) {
            if (o.code != PureCode::call) continue;
            const Cell& f = o.node->value;
            const Cell callee_body = function::series_cells(&f)[0];
            if (!callee_body.is(Type::block)) return false;
            Block* b = tree_of(&callee_body, block::buffer_length(&callee_body));
            if (!b) return false;
            if (b->pure_state == pure_untried) make_pure(*b, f, callee_body);
            if (b->pure_state != pure_calling && b->pure_state != pure_made) return false;
            PureBody* c = b->pure_body.get();
            if (c->context != function::context_of(&f) || c->max_index >= o.node->count + o.node->layout_count)
                return false;
            o.callee = c;
            o.need = o.at + c->need;
            if (std::find(reach.begin(), reach.end(), c) == reach.end()) {
                c->body = callee_body;
                reach.push_back(c);
            }
        }
    }
    if (drops != drops_before) return false;  // a tree met had changed in length
    for (PureBody* r : reach) r->context_cell = context::cell_of(r->context);
    p.reach = std::move(reach);
    p.link_drops = drops;
    p.link_moves = memory::moves;
    p.epoch = 0;
    return true;
}

// Whether every block the bodies reached run is as read and in the length read, as their
// trees' runs would check them.
bool verify(PureBody& p) {
    for (PureBody* r : p.reach) {
        Block& b = *r->block;
        if (block::buffer_length(&r->body) != b.tail || !statement_as_read(b, code_of(b, &r->body), 0)) return false;
        for (const auto& [s, cell] : r->blocks) {
            if (!in_length(*s, *cell)) return false;
            for (int32_t k = 0; k < static_cast<int32_t>(s->statements.size()); ++k)
                if (!statement_as_read(*s, code_of(*s, cell), k)) return false;
        }
    }
    return true;
}

}  // namespace

// What a pure evaluation may still take of the stacks, from the frame of the body it is in:
// room on the arguments stack, the calls stack and for nested parens, and the machine stack
// the interpreter's own evaluation of the same calls would have taken by then (vsp).
struct PureRun {
    Need room;
    uintptr_t vsp;
    Cell* top;  // where the next call's frame is laid out, above the stack's top
};

namespace {

// The value of a pure op into out, the frame of the body it belongs to at frame, by the op's
// own step (PureOp::step, chosen for its code and operator once the body is read): false where
// a step cannot be taken so. Each step is a small function of its own, so that the common ones
// (an operator of a local and a constant, a comparison choosing a block, a call) keep a small
// machine frame and hand on to the next op without a switch.
[[gnu::always_inline]] inline bool pure_eval(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    return o.step(o, frame, out, r);
}

// An operand: a constant or a local taken in place, any other by its step.
[[gnu::always_inline]] inline bool pure_operand(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    if (o.code == PureCode::local) return plain_value(frame + o.index, out);
    if (o.code == PureCode::constant) {
        *out = o.node->code;
        return true;
    }
    return pure_eval(o, frame, out, r);
}

// A plain value by its node's own plain step, in the tree it was read in.
[[gnu::noinline]] bool pure_plain(const PureOp& o, const Cell*, Cell* out, PureRun&) {
    const Cell* cells = code_of(*o.in, o.in_cell);
    return o.node->plain(*o.in, *o.node, cells, out) && (!o.look || !word_after_names_operator(*o.node, cells));
}

// The cell a pick of integer k names in a block, as the pick path's step reads it: none past
// either end; null where it is no plain value (its step then meets it).
[[gnu::always_inline]] inline const Cell* pure_pick(const Cell* v, int32_t k) {
    const int64_t p = int64_t(series::head(v)) + (k > 0 ? k - 1 : k);
    if (k == 0 || p < 0 || p >= block::buffer_length(v)) return &none::shared;
    const Cell* e = block::cell_at(v, static_cast<int32_t>(p));
    return field_as_is(e) ? e : nullptr;
}

// Whether a word after a plain value's expression names an operator by now (which would take
// the value as its left operand): looked at only for an expression followed by a word.
[[gnu::noinline]] bool operator_after(const PureOp& o) {
    return word_after_names_operator(*o.node, code_of(*o.in, o.in_cell));
}

bool pure_constant(const PureOp& o, const Cell*, Cell* out, PureRun&) {
    *out = o.node->code;
    return true;
}

bool pure_local(const PureOp& o, const Cell* frame, Cell* out, PureRun&) { return plain_value(frame + o.index, out); }

bool pure_global(const PureOp& o, const Cell*, Cell* out, PureRun&) {
    const Cell* v = slot_named(*o.node, &o.node->code);
    return v && plain_value(v, out);
}

// An operator of two operands, its result made in the left operand's cell, as the operator's
// call makes it.
template <IntegerOp Op>
bool pure_integer(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    Cell right;
    return pure_operand(*o.a, frame, out, r) && pure_operand(*o.b, frame, &right, r) &&
           ((out->is(Type::integer) && right.is(Type::integer) &&
             integer_result(Op, integer::get(out), integer::get(&right), out)) ||
            char_comparison(Op, out, &right, out) || number_result_rest(Op, out, &right, out));
}

// The same of a local and an integer constant.
template <IntegerOp Op>
bool pure_int_local(const PureOp& o, const Cell* frame, Cell* out, PureRun&) {
    const Cell* left = frame + o.index;
    if (!left->is(Type::integer)) return false;
    *out = *left;
    return integer_result(Op, integer::get(left), o.k, out);
}

// A conditional: the chosen block's expression, none where none is chosen.
[[gnu::always_inline]] inline bool pure_chosen(const PureOp& o, bool yes, const Cell* frame, Cell* out, PureRun& r) {
    const int32_t chosen = block_chosen(o.branch, yes);
    if (chosen == 0) {
        *out = none::shared;
        return true;
    }
    return pure_operand(chosen == 1 ? *o.b : *o.c, frame, out, r);
}

bool pure_branch(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    const Node& n = *o.node;
    Cell cond;
    if (!pure_operand(*o.a, frame, &cond, r)) return false;
    if (!(n.flags & flag::any_value) && !typeset_has(&n.types[0], cond.type())) return false;
    return pure_chosen(o, logic::truth(&cond), frame, out, r);
}

// The same of a comparison of a local integer with a constant: its logic! is of the types the
// conditional takes (found when read), and its truth is the comparison's.
template <IntegerOp Op>
bool pure_branch_compare(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    const PureOp& c = *o.a;
    const Cell* left = frame + c.index;
    if (!left->is(Type::integer)) return false;
    return pure_chosen(o, compare_integers(Op, integer::get(left), c.k), frame, out, r);
}

// The same of not, or a type predicate, of a local (its answer as pure_test_local gives it).
bool pure_test_local(const PureOp& o, const Cell* frame, Cell* out, PureRun&);
bool pure_branch_test(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    Cell cond;
    return pure_test_local(*o.a, frame, &cond, r) && pure_chosen(o, logic::truth(&cond), frame, out, r);
}

bool pure_pick_local(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    const Cell* v = frame + o.index;
    if (!v->is(Type::block)) [[unlikely]]
        return pure_plain(o, frame, out, r);
    const Cell* e = pure_pick(v, o.k);
    if (!e || (o.look && operator_after(o))) [[unlikely]]
        return false;
    *out = *e;
    return true;
}

bool pure_pick_call(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    // (Its word still names pick: a guard of the call.) A block's element as it is.
    const Cell* v = frame + o.index;
    if (!v->is(Type::block)) [[unlikely]]
        return pure_plain(o, frame, out, r);
    Cell index;
    integer::make_at(&index, o.k);
    if (o.look && operator_after(o)) [[unlikely]]
        return false;
    const Cell* e = block_pick(v, &index);
    if (e->is(Type::unset)) [[unlikely]]
        return false;  // (a pure value is never unset: the call meets it)
    *out = *e;
    return true;
}

bool pure_test_local(const PureOp& o, const Cell* frame, Cell* out, PureRun&) {
    // (Its word still names the function read: a guard of the call.)
    const Node& n = *o.node;
    const Cell* v = frame + o.index;
    if (!in_family(plain_value_types, v->type()) || !typeset_has(&n.types[0], v->type()) ||
        (o.look && operator_after(o))) [[unlikely]]
        return false;
    const bool yes = n.control == not_control ? !logic::truth(v) : v->type() == static_cast<Type>(n.tested);
    *out = yes ? logic::shared_true : logic::shared_false;
    return true;
}

// not, a type predicate or a measure of its operand's value, of a type the function takes.
bool pure_test(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    const Node& n = *o.node;
    Cell a;
    if (!pure_operand(*o.a, frame, &a, r)) return false;
    if (o.code == PureCode::measure) return measured(n.tested, a, out);
    if (a.is(Type::unset) || !typeset_has(&n.types[0], a.type())) return false;
    const bool yes = n.control == not_control ? !logic::truth(&a) : a.type() == static_cast<Type>(n.tested);
    *out = yes ? logic::shared_true : logic::shared_false;
    return true;
}

// to, min or max of two operands worked out so, for the values whose answer only reads them.
bool pure_measure_two(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    Cell first, second;
    return pure_operand(*o.a, frame, &first, r) && pure_operand(*o.b, frame, &second, r) &&
           measured_two(o.node->tested, first, second, out);
}

// switch: the block after the first of its cells of the value's type equal to it, as the native
// chooses it (integers and words, by the keys worked out as read; the native compares any
// other); none where none is.
bool pure_switch(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    const Node& n = *o.node;
    Cell v;
    if (!pure_operand(*o.a, frame, &v, r) || !typeset_has(&n.types[0], v.type())) return false;
    const Type t = v.type();
    if (t == Type::block) {
        *out = none::shared;
        return true;
    }
    if (t != Type::integer && t != Type::word) return false;
    const int32_t key = t == Type::integer ? integer::get(&v) : symbol::resolve(word::symbol_of(&v));
    Block& s = *o.in;
    const Cell* cells = code_of(s, o.in_cell) + s.head;
    const int32_t count = static_cast<int32_t>(s.keys.size());
    int32_t k = 0;
    while (k < count && (s.keys[static_cast<size_t>(k)] != key || cells[k].type() != t)) ++k;
    for (++k; k < count; ++k)
        if (o.args[static_cast<size_t>(k)]) return pure_operand(*o.args[static_cast<size_t>(k)], frame, out, r);
    *out = none::shared;
    return true;
}

// case: the first condition true chooses (one unset, which case refuses, is the full call's to
// meet); none true gives none.
bool pure_case(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    const size_t count = o.args.size();
    for (size_t k = 0; k < count; k += 2) {
        Cell cond;
        if (!pure_operand(*o.args[k], frame, &cond, r) || cond.is(Type::unset)) return false;
        if (logic::truth(&cond)) return pure_operand(*o.args[k + 1], frame, out, r);
    }
    *out = none::shared;
    return true;
}

// A call's frame and its callee's body worked out: in_arena, the frame laid out above those of
// the calls in progress (the arguments' own calls above it) and the callee's context pointed at
// it while its body runs, as its call points it, for a body whose steps read it; else the
// frame as a C++ value. (The room the interpreter's frames would take, counted in o.need,
// holds the frames laid out.)
template <bool in_arena>
[[gnu::always_inline]] inline bool pure_call_in(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    const Node& n = *o.node;
    const int32_t lead = n.count, cells = lead + n.layout_count;
    Cell own[in_arena ? 1 : pure_frame_cells];
    Cell* args = in_arena ? r.top : own;
    if constexpr (in_arena) {
        assert(args + cells < stack::arguments_end);
        r.top += cells;
    }
    for (int32_t i = 0; i < n.layout_count; ++i) args[lead + i] = n.layout[i];
    bool done = true;
    for (int32_t k = 0; k < n.arg_count && done; ++k) {
        Cell* at = args + n.arg_place[k];
        done = pure_operand(*o.args[k], frame, at, r) &&
               (!(o.unchecked >> k & 1) || typeset_has(&n.arg_types[k], at->type()));
    }
    // A library function whose machine entry allocates nothing (empty?, to-integer) answers from
    // its arguments at once, as its calls elsewhere do, where its body would take a few steps
    // more: the body only where the entry leaves the call to it.
    if (done && (n.value.header & function::flag::pure_entry) && run_machine_entry(&n.value, args, out, EntryWay::pure)) {
        if constexpr (in_arena) r.top = args;
        return true;
    }
    if (done) {
        const PureBody& c = *o.callee;
        Cell* ctx_cell = c.context_cell;
        Ref saved = 0;
        if constexpr (in_arena) {
            saved = context::values_node_in(ctx_cell);
            context::set_values_node_in(ctx_cell, memory::ref(args));
        }
        r.room -= o.at;
        r.vsp -= pure_level_bytes;
        done = pure_eval(*c.root, args, out, r);
        r.room += o.at;
        r.vsp += pure_level_bytes;
        if constexpr (in_arena) context::set_values_node_in(ctx_cell, saved);
    }
    if constexpr (in_arena) r.top = args;
    return done;
}

bool pure_call_op(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    // The stop asked from outside raises stack_limit: the machine stack's own check serves it.
    if (o.need.exceeds(r.room) || r.vsp < runtime::stack_limit + 2 * pure_level_bytes) [[unlikely]]
        return false;
    return o.callee->reads_context ? pure_call_in<true>(o, frame, out, r) : pure_call_in<false>(o, frame, out, r);
}

template <template <IntegerOp> class Of>
PureStep by_operator(uint8_t op) {
    switch (static_cast<IntegerOp>(op)) {
#define ZUV_PURE_OP(o) \
    case o: return Of<o>::step;
        ZUV_INTEGER_OPS(ZUV_PURE_OP)
#undef ZUV_PURE_OP
        default: return nullptr;
    }
}
template <IntegerOp Op> struct IntegerStep { static constexpr PureStep step = pure_integer<Op>; };
template <IntegerOp Op> struct IntLocalStep { static constexpr PureStep step = pure_int_local<Op>; };
template <IntegerOp Op> struct CompareStep { static constexpr PureStep step = pure_branch_compare<Op>; };

// The step of an op, for its code and operator.
PureStep step_for(const PureOp& o) {
    switch (o.code) {
        case PureCode::constant: return pure_constant;
        case PureCode::local: return pure_local;
        case PureCode::global: return pure_global;
        case PureCode::integer: return by_operator<IntegerStep>(o.op);
        case PureCode::int_local: return by_operator<IntLocalStep>(o.op);
        case PureCode::branch:
            if (o.compare) return by_operator<CompareStep>(o.a->op);
            return o.a->code == PureCode::test_local ? pure_branch_test : pure_branch;
        case PureCode::call: return pure_call_op;
        case PureCode::plain: return pure_plain;
        case PureCode::case_: return pure_case;
        case PureCode::test: case PureCode::measure: return pure_test;
        case PureCode::measure_two: return pure_measure_two;
        case PureCode::switch_: return pure_switch;
        case PureCode::pick_local: return pure_pick_local;
        case PureCode::pick_call: return pure_pick_call;
        case PureCode::test_local: return pure_test_local;
    }
    return nullptr;
}

[[gnu::noinline]] bool pure_missed(Block& q) {
    if (++q.pure_body->misses > pure_miss_limit) {
        q.pure_state = pure_off;
        settle_quick(q);
    }
    return false;
}

// A call of function f, whose body has tree q, worked out from its frame laid out at base
// (frame_cells of them, above the stack's top), its value into *out: false, with nothing done
// that anything could see, where it is to be made the usual way. Taken only for bodies that
// call: the others' quick runs are as short.
}  // namespace

namespace detail {

[[gnu::noinline]] bool pure_call(Block& q, const Cell& f, const Cell& body, int32_t frame_cells, const Cell* base,
                                 Cell* out) {
    if (q.pure_state == pure_untried) make_pure(q, f, body);
    if (q.pure_state != pure_calling) return false;
    PureBody& p = *q.pure_body;
    if (p.context != function::context_of(&f) || p.max_index >= frame_cells) return pure_missed(q);
    if (p.link_drops != drops || p.link_moves != memory::moves) [[unlikely]] {
        if (!link(p, body)) {
            if (++p.unlinked > pure_unlinked_limit) {
                q.pure_state = pure_off;
                settle_quick(q);
            }
            return false;
        }
    }
    if (p.epoch != code_epoch) [[unlikely]] {
        if (!verify(p)) return pure_missed(q);
        p.epoch = code_epoch;
    }
    for (PureBody* r : p.reach) {
        r->block->used = true;
        for (const Node* g : r->guards) {
            const Cell* v = slot_named(*g, &g->code);
            if (!v || !same(v, &g->value)) return pure_missed(q);
        }
    }
    // The call's own frame counted (its cells from out on, as the call's check has them).
    PureRun r{Need{static_cast<int32_t>(stack::arguments_end - out) - (2 + frame_cells),
                   static_cast<int32_t>(stack::calls_end - stack::calls_top) - 1,
                   static_cast<int32_t>(stack::call_cells) - static_cast<int32_t>(paren_depth)},
              reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - pure_level_bytes,
              const_cast<Cell*>(base) + frame_cells};
    if (p.need.exceeds(r.room) || r.vsp < runtime::stack_limit + pure_level_bytes)
        return pure_missed(q);
    Cell* ctx_cell = p.context_cell;
    const Ref saved = p.reads_context ? context::values_node_in(ctx_cell) : 0;
    if (p.reads_context) context::set_values_node_in(ctx_cell, memory::ref(base));
    Cell value;
    const bool done = pure_eval(*p.root, base, &value, r);
    if (p.reads_context) context::set_values_node_in(ctx_cell, saved);
    if (!done) return pure_missed(q);
    *out = value;
    return true;
}

}  // namespace detail

}  // namespace zuv::interpreter::compiled
