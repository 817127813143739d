// The loops' rounds from their bodies' trees: a body held for the whole loop, each round run
// into the frame the loop has just emptied, a body of plain values, assignments and pokes run
// with nothing pushed but its last value, and a while loop's plain condition taken as a truth.
#include "evaluator/compiled-run.h"
#include "evaluator/loops.h"

namespace zuv::interpreter::compiled {

using namespace detail;

void LoopBody::release() {
    if (--tree_->users == 0 && tree_->dropped) retire(tree_);
}

// The body's tree, held for the rest of the loop: found, or read as find says (as a function's
// body is, on its second run, say). Null when it has none, or when its statements are plain
// values and plain assignments alone, which the interpreter's own short ways take as fast.
[[gnu::noinline]] Block* LoopBody::take(Find find) {
    const int32_t tail = block::buffer_length(&block_);
    if (series::head(&block_) < 0 || series::head(&block_) >= tail) return nullptr;
    const uint64_t key = key_of(&block_);
    const Entry& e = front[slot_of(key)];
    Block* b = e.key == key ? e.block : find_slow(key, &block_, find);
    if (!b || b->tail != tail) return nullptr;
    ++b->users;
    // Run since the last collection, as a body called is: an inner loop's tree is kept by the
    // next one though no run of the loop is in progress then, rather than read again.
    b->used = true;
    return b;
}

// Only a tree read already is taken here, never one read now: a body that has not run yet
// (an inner loop whose earlier runs made no round) would be read before the calls in it were
// ever made, and a call the reader knows nothing of leaves the block without a tree until
// the next collection.
void LoopBody::begin() {
    if (tracing || rounds_ != 0) return;
    if (given_) tree_ = given_;
    else if (!(tree_ = take(Find::kept))) return;
    rounds_ = 1;
    // Every round starts from the emptied frame: the room for the tree is the same for all.
    room_ = room_for(*tree_, stack::arguments_base);
}

bool LoopBody::count_round() {
    if (tracing) return false;
    // A loop of a few rounds runs as fast interpreted, with no reading, unless its body was
    // read before: an inner loop run many times, with few rounds each.
    if (++rounds_ == 1) {
        if (!(tree_ = take(Find::second_run))) return false;
    } else if (rounds_ < rounds_before_reading || !(tree_ = take(Find::now))) {
        return false;
    }
    // Every round starts from the same stacks: the room for the tree is the same for all.
    room_ = room_for(*tree_);
    return run_tree();
}

namespace {

// A body of plain values, plain assignments and pokes (Block::effects) run as run_plain runs a
// plain one, each poke done in place by its effect step: the count of statements run, the last
// one's value in *out. A poke done so can neither fail nor be heard; one into code counts a
// step of code_epoch, which the next statement's look at its cells meets. (An assignment's
// steps are plain_statement's, written out here: a loop's round with the call in it measured
// about 1 % more instructions on a loop of assignments.)
// (The statements and their count are held in locals: a step called may write any memory as
// far as the compiler knows, and the vector's fields were read again at every statement.)
// With exit, a conditional that may leave the round (Block::loop_exits) is taken as
// loop_choice takes it: its value, or the exit it makes noted in *exit where it stops there.
// A block of effects it chooses is run here too (run_chosen): where that stops part way, the
// round stops at the conditional with the block's place noted in *stop.
bool run_chosen(const Node& n, int32_t k, Cell* out, LoopBody::Stop* stop);
// An append of a plain value (append_lead) to a block! or a string! at a round's lead, made in place
// as the action's common case makes it (append_at_once), the series into *out: false, with
// nothing done, where the call is to be made in full (append no longer the action read, no
// room at the tail, a buffer with an owner to tell, any other series). A block of code
// appended to counts a step of code_epoch, which the next statement's look at its cells meets.
[[gnu::noinline]] bool appended(const Block& s, const Node& n, const Cell* cells, Cell* out) {
    const Cell* named = slot_named(n, &n.code);
    if (!named || !same(named, &n.value)) return false;
    const Node& x = *n.args[0];
    const Node& v = *n.args[1];
    Cell args[2];
    if (!argument_value_before(s, x, v, cells, &args[0]) ||
        !argument_value_of(s, v, cells, &args[1]) || !typeset_has(&n.types[0], args[0].type()) ||
        !typeset_has(&n.types[1], args[1].type()) || !append_at_once(args))
        return false;
    *out = args[0];
    return true;
}
// Whether a statement is such an append: a call of two plain arguments naming the action.
bool append_lead(const Node& n) {
    return n.kind == Kind::call && static_cast<Shortcut>(n.op) == Shortcut::append && n.count == 2 && n.arg_nodes >= 2 &&
           n.value.is(Type::action) && (n.args[0]->flags & n.args[1]->flags & flag::plain);
}
// An assignment's update step (update_step_of) taken on its slot: the commonest, a count or a
// sum by a constant or a local, called at once, in line, rather than through the node.
[[gnu::always_inline]] inline bool update_by(Plain step, const Block& s, const Node& n, const Cell* cells, Cell* slot) {
    if (step == plain_update<constant_leaf, op_add>) return plain_update<constant_leaf, op_add>(s, n, cells, slot);
    if (step == plain_update<local_leaf, op_add>) return plain_update<local_leaf, op_add>(s, n, cells, slot);
    return step(s, n, cells, slot);
}
// (count is the block's count of statements, or of the first ones to run so: Block::lead; first,
// the statement to start from, those before it run already.)
[[gnu::always_inline]] inline size_t run_effects(Block& s, const Cell* cells, size_t count, Cell* out,
                                                 Chose* exit = nullptr, LoopBody::Stop* stop = nullptr, size_t first = 0) {
    const Node* const* const statements = s.statements.data();
    size_t done = first;
    for (; done < count; ++done) {
        const Node& n = *statements[done];
        if (!statement_as_read(s, cells, static_cast<int32_t>(done))) break;
        if (n.kind == Kind::set_word) {
            Cell* slot;
            if (n.plain && (slot = update_target(n)) && update_by(n.plain, s, n, cells, slot)) [[likely]] {
                *out = *slot;
                continue;
            }
            if (!plain_value_of(s, *n.a, cells, out)) break;
            if ((n.flags & flag::local) && (slot = local_target(n))) [[likely]]
                *slot = *out;
            else if (n.slot_moves == memory::moves)
                *const_cast<Cell*>(n.slot) = *out;
            else if (!assign_noting(n, out))
                break;
        } else if (n.effect) {
            if (((n.flags & flag::look_after) && operator_follows(n, cells)) || !effect_steps[n.effect](s, n, cells, out))
                break;
        } else if ((n.kind == Kind::branch && !(n.flags & flag::plain)) || !plain_value_of(s, n, cells, out)) {
            // (A conditional read as no plain value has no plain step to try: loop_choice's.)
            // An append at a body's lead is made here; a body of effects has none.
            if (!exit && append_lead(n) && !((n.flags & flag::look_after) && operator_follows(n, cells)) &&
                appended(s, n, cells, out))
                continue;
            if (!exit || n.kind != Kind::branch) break;
            int32_t k;
            const Chose chose = loop_choice(s, n, cells, out, &k);
            if (chose == Chose::value || (chose == Chose::effects && run_chosen(n, k, out, stop))) continue;
            *exit = chose == Chose::effects ? Chose::stop : chose;
            break;
        }
    }
    return done;
}

// How many of the first statements of a body not of effects run_effects takes (Block::lead),
// never its last: the others are run the usual way, the last with its value pushed. An append
// of a plain value is taken too (appended): a loop that builds a row does little else.
[[gnu::noinline]] size_t look_for_lead(Block& b) {
    assert(!b.effects && !b.statements.empty());
    size_t lead = 0;
    const size_t most = std::min<size_t>(b.statements.size() - 1, UINT8_MAX - 1);
    while (lead < most) {
        const Node& s = *b.statements[lead];
        if (!(s.kind == Kind::set_word ? (s.a->flags & flag::plain) : (s.flags & flag::plain) || s.effect || append_lead(s)))
            break;
        ++lead;
    }
    b.lead = static_cast<uint8_t>(lead + 1);
    return lead;
}
[[gnu::always_inline]] inline size_t lead_of(Block& b) {
    if (b.lead) [[likely]]
        return b.lead - 1;
    return look_for_lead(b);
}

// A round of a body not of effects whose first statements (lead_of) are run as an effects
// body's, with nothing pushed; from the first other one on, the usual way. (Out of line: the
// rounds of other bodies keep their registers.)
[[gnu::noinline]] void run_led(Block& b, const Cell& block) {
    Cell value;
    const size_t done = run_effects(b, code_of(b, &block), lead_of(b), &value);
    run_statements(b, &block, done, b.statements[done]->pos);
}

// A conditional's chosen block of effects (k) run with no frame: true, its value in *out, where
// it ran to its end. Where it stopped part way, the block's place and the condition (in *out at
// entry) are noted in *stop, for the loop's frame to take the block on from there; nothing is
// noted where it stopped at its first statement, the conditional then to run again in full
// (its condition is plain: working it out again changes nothing).
[[gnu::noinline]] bool run_chosen(const Node& n, int32_t k, Cell* out, LoopBody::Stop* stop) {
    Block& s = k == 1 ? *n.sub : *n.sub2;
    const Cell cond = *out;
    const size_t done = run_effects(s, code_of(s, &n.args[k]->code), s.statements.size(), out);
    if (done == s.statements.size()) [[likely]]
        return true;
    if (done > 0 && stop) {
        stop->k = k;
        stop->inner = done;
        stop->cond = cond;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Flat rounds (FlatBody): a body's statements read into flat ops once, then each loop's rounds
// checked once as they begin and run from the ops.

constexpr uint8_t flat_untried = 0, flat_ready = 1, flat_off = 2;
// Rounds begun so that did not run flat to the loop's end, past which the body is no longer
// tried so (a round that runs to the end flat takes one off).
constexpr uint32_t flat_miss_limit = 64;
// The kinds of FlatFixup, and an operand that is another op's cell (found when read).
// (flat_code: a block's cells, the body's or one of blocks', by its place there.)
enum : uint8_t { flat_local, flat_global, flat_constant, flat_op, flat_code };

class FlatBuilder {
public:
    FlatBuilder(FlatBody& f, const Block& body) : f_(f), body_(body) {}

    // A statement's ops, its own last: false where it has none.
    bool statement(const Node& n) {
        if (n.kind == Kind::branch) return conditional(n);
        if (n.kind == Kind::set_word) {
            if (!n.a || !(n.a->flags & flag::plain)) return false;
            // (A block's assignment notes the cell it stores into first: the cell is not
            // stored into before the value is worked out, so noting it first notes it as is.)
            const uint32_t saved = inside_ ? add(n, FlatCode::save) : 0;
            const Ref v = expression(*n.a);
            if (!v.ok) return false;
            // (An operator's value, the commonest, worked out into the slot at once.)
            // (Not where the right operand is the word assigned, whose cell the result would
            // be made over as it is read.)
            const Node* right = n.a->kind == Kind::infix ? n.a->b : nullptr;
            const bool into = v.kind == flat_op && static_cast<size_t>(v.index) + 1 == f_.ops.size() &&
                              f_.ops.back().code == FlatCode::integer && right && right->kind != Kind::paren &&
                              !(right->kind == Kind::word && word::symbol_of(&right->code) == word::symbol_of(&n.code));
            const uint32_t o = into ? static_cast<uint32_t>(v.index) : add(n, FlatCode::set);
            if (into) f_.ops[o].code = FlatCode::set_integer;
            else use(o, 0, v);
            if (n.flags & flag::local) {
                if (!local(n)) return false;
                f_.fixups.push_back({o, 3, flat_local, word::index_of(&n.code), &n});
            } else {
                f_.fixups.push_back({o, 3, flat_global, slot(n), &n});
            }
            if (inside_) {
                FlatFixup to = f_.fixups.back();
                to.op = saved;
                f_.fixups.push_back(to);
            }
            sets_.push_back(&n);
            return true;
        }
        if (n.kind == Kind::call && n.effect && static_cast<Shortcut>(n.op) == Shortcut::poke && n.arg_nodes == 3 &&
            (n.args[0]->flags & n.args[1]->flags & n.args[2]->flags & flag::plain)) {
            look(n);
            guard(n);
            const Ref x = expression(*n.args[0], read_next(*n.args[0], *n.args[1]));
            const Ref y = x.ok ? expression(*n.args[1], read_next(*n.args[1], *n.args[2])) : Ref{};
            const Ref z = y.ok ? expression(*n.args[2]) : Ref{};
            if (!z.ok) return false;
            const uint32_t o = add(n, inside_ ? FlatCode::poke_noted : FlatCode::poke);
            use(o, 0, x);
            use(o, 1, y);
            use(o, 2, z);
            return true;
        }
        // An append of the body's own, in place while the series has room (one of a block
        // cannot be given back).
        if (!inside_ && append_lead(n)) {
            look(n);
            guard(n);
            const Ref x = expression(*n.args[0], read_next(*n.args[0], *n.args[1]));
            const Ref y = x.ok ? expression(*n.args[1]) : Ref{};
            if (!y.ok) return false;
            const uint32_t o = add(n, FlatCode::append);
            use(o, 0, x);
            use(o, 1, y);
            return true;
        }
        if (!(n.flags & flag::plain)) return false;
        const Ref v = expression(n);
        if (!v.ok) return false;
        use(add(n, FlatCode::value), 0, v);
        return true;
    }

    // A conditional: its condition's ops, the branch op, then each block's statements, either's
    // first ending in a jump past its second. A block's last statement may be a break of no
    // refinement or a return, which the usual way takes.
    bool conditional(const Node& n) {
        if (!n.early || !(n.args[0]->flags & flag::plain)) return false;
        const int32_t blocks = conditional_blocks(n.branch);
        guard(n);
        const Ref c = expression(*n.args[0]);
        if (!c.ok) return false;
        const uint32_t o = add(n, FlatCode::branch);
        use(o, 0, c);
        f_.conditional = true;
        uint32_t jump = 0;
        const int32_t outer = in_;
        const bool was_inside = inside_;
        inside_ = true;
        for (int32_t k = 1; k <= blocks; ++k) {
            Block* s = k == 1 ? n.sub : n.sub2;
            if (!s || s->statements.empty() || s->statements.back()->end != s->tail) return false;
            f_.blocks.emplace_back(s, &n.args[k]->code);
            in_ = static_cast<int32_t>(f_.blocks.size()) - 1;
            int32_t value = -1;
            for (size_t i = 0; i < s->statements.size(); ++i) {
                const Node& t = *s->statements[i];
                if (i + 1 == s->statements.size() && leaves(t)) {
                    guard(t);
                    add(t, FlatCode::exit);
                    break;
                }
                if (!statement(t)) return false;
                // (A conditional's value is the one its own branch op chooses: none kept here.)
                value = t.kind == Kind::branch ? -2 : static_cast<int32_t>(f_.ops.size()) - 1;
            }
            (k == 1 ? f_.ops[o].first : f_.ops[o].second) = value;
            in_ = outer;
            if (k == 1 && blocks == 2) jump = add(n, FlatCode::jump);
            if (k == 1) f_.ops[o].skip = static_cast<uint32_t>(f_.ops.size());
        }
        inside_ = was_inside;
        if (blocks == 2) f_.ops[jump].skip = static_cast<uint32_t>(f_.ops.size());
        // (An operator named after the last block by now takes the block as its left operand.)
        look(*n.args[blocks]);
        return true;
    }
    // The cell an op's value is in, once its operands' cells are found (null: a branch's, which
    // it chooses as it runs).
    static const Cell* value_of(const FlatOp& o) {
        switch (o.code) {
            case FlatCode::set: case FlatCode::set_integer: return o.to;
            case FlatCode::poke: case FlatCode::poke_noted: return o.z;
            case FlatCode::branch: return nullptr;
            case FlatCode::plain: case FlatCode::append: return &o.out;
            default: return o.x;
        }
    }

    // Whether no assignment stores into the slot of a word a guard reads: a flat assignment
    // stores a plain value, which names no operator, but it could store over a function's word
    // (`pick: 0`). Words of one spelling are held to be the same word.
    bool sets_apart() const {
        for (const Node* s : sets_) {
            const int32_t symbol = word::symbol_of(&s->code);
            for (const Node* g : f_.guards)
                if (word::symbol_of(&g->code) == symbol) return false;
        }
        return true;
    }

    // The ops' cells of other ops, once they are all read (the ops stay where they are).
    void link() {
        for (const auto& [o, place, from] : links_) {
            const Cell* c = &f_.ops[from].out;
            FlatOp& op = f_.ops[o];
            if (place == 3) op.to = const_cast<Cell*>(c);
            else (place == 0 ? op.x : place == 1 ? op.y : op.z) = c;
        }
    }

    uint16_t statement_count = 0;

private:
    // An operand: a fixup's kind and index (a constant's node), or another op's place.
    struct Ref {
        bool ok = false;
        uint8_t kind = 0;
        int32_t index = 0;
        const Node* node = nullptr;
    };
    FlatBody& f_;
    const Block& body_;
    int32_t in_ = -1;  // the block the nodes built now are in: its place in blocks, -1 the body
    bool inside_ = false;  // the ops built now are a conditional's block's
    std::vector<const Node*> sets_;
    std::vector<std::tuple<uint32_t, uint8_t, uint32_t>> links_;

    uint32_t add(const Node& n, FlatCode code) {
        FlatOp& o = f_.ops.emplace_back();
        o.code = code;
        o.node = &n;
        o.statement = statement_count;
        o.inside = inside_;
        return static_cast<uint32_t>(f_.ops.size()) - 1;
    }
    // A break of no refinement whose word names the native as read: the usual way runs it, and
    // leaves the loop. A return is not taken: a loop that returns from a conditional is mostly
    // a search of a few rounds (`repeat i n [if ... [return false]]`), whose flat entry costs
    // more than its rounds save, and whose returning round would run twice.
    static bool leaves(const Node& t) {
        return t.kind == Kind::call && native_entry(t.value) == natives::break_ && t.count == 0 && t.arg_nodes == 0;
    }
    void use(uint32_t o, uint8_t place, const Ref& r) {
        if (r.kind == flat_op) {
            links_.emplace_back(o, place, static_cast<uint32_t>(r.index));
            return;
        }
        f_.fixups.push_back({o, place, r.kind, r.index, r.node});
        // (A word's value stored or given as it is is to be a plain one.)
        if ((place == 0 && (f_.ops[o].code == FlatCode::set || f_.ops[o].code == FlatCode::value ||
                            f_.ops[o].code == FlatCode::branch || f_.ops[o].code == FlatCode::choose)) ||
            (place == 2 && (f_.ops[o].code == FlatCode::poke || f_.ops[o].code == FlatCode::poke_noted)))
            f_.ops[o].check = r.kind != flat_constant;
    }
    void look(const Node& n) {
        if (n.flags & flag::look_after) f_.looks.emplace_back(&n, in_);
    }
    // Whether an argument is followed at once by the next one's word, read as a value of the
    // type its op checks (an index an integer, a value a plain one, an operand a number): a
    // word naming an operator by now is then met by that check, and needs no look of its own.
    static bool read_next(const Node& arg, const Node& next) {
        const Node& w = next.kind == Kind::infix ? *next.a : next;
        return next.pos == arg.end && (w.shape == local_leaf || w.shape == word_leaf);
    }
    // A word that must still name the function read, looked at once for all its nodes.
    void guard(const Node& n) {
        for (const Node* g : f_.guards)
            if (same(&g->code, &n.code) && same(&g->value, &n.value)) return;
        f_.guards.push_back(&n);
    }
    // A local word: of the same function's frame as every other.
    bool local(const Node& n) {
        if (!f_.local) f_.local = &n;
        return word::binding_of(&n.code) == word::binding_of(&f_.local->code) && word::index_of(&n.code) >= 0;
    }
    int32_t slot(const Node& n) {
        f_.slot_nodes.push_back(&n);
        return static_cast<int32_t>(f_.slot_nodes.size()) - 1;
    }

    Ref expression(const Node& n, bool next_read = false) {
        if (!next_read) look(n);
        switch (n.kind) {
            case Kind::constant:
                if (n.code.is(Type::unset) || !in_family(itself_types, n.code.type())) return {};
                return {true, flat_constant, 0, &n};
            case Kind::word:
                if (n.shape == local_leaf && (n.flags & flag::local))
                    return local(n) ? Ref{true, flat_local, word::index_of(&n.code), &n} : Ref{};
                if (n.shape != word_leaf) return plain(n);
                return {true, flat_global, slot(n), &n};
            case Kind::infix: {
                if (!(n.flags & flag::plain) || n.op == no_op) return plain(n);
                for (const Node* x : {n.a, n.b})
                    if (x->kind == Kind::constant && !is_operand(&x->code)) return plain(n);
                guard(n);
                const Ref a = expression(*n.a), b = a.ok ? expression(*n.b) : Ref{};
                if (!b.ok) return {};
                const uint32_t o = add(n, FlatCode::integer);
                f_.ops[o].op = n.op;
                use(o, 0, a);
                use(o, 1, b);
                return {true, flat_op, static_cast<int32_t>(o), nullptr};
            }
            case Kind::call: {
                if (!(n.flags & flag::plain) || static_cast<Shortcut>(n.op) != Shortcut::pick || n.count != 2 ||
                    n.arg_nodes != 2 || !typeset_has(&n.types[0], Type::block) || !typeset_has(&n.types[1], Type::integer))
                    return plain(n);
                guard(n);
                const Ref a = expression(*n.args[0], read_next(*n.args[0], *n.args[1])), b = a.ok ? expression(*n.args[1]) : Ref{};
                if (!b.ok) return {};
                const uint32_t o = add(n, FlatCode::pick);
                use(o, 0, a);
                use(o, 1, b);
                return {true, flat_op, static_cast<int32_t>(o), nullptr};
            }
            case Kind::branch: {
                // A conditional's value, each block one expression: its own ops, then a set
                // of its value into the choose op's cell, either's first ending in a jump.
                if (!(n.flags & flag::plain) || !n.early || !(n.args[0]->flags & flag::plain)) return plain(n);
                const int32_t blocks = conditional_blocks(n.branch);
                guard(n);
                const Ref c = expression(*n.args[0]);
                if (!c.ok) return {};
                const uint32_t o = add(n, FlatCode::choose);
                use(o, 0, c);
                f_.conditional = true;
                uint32_t jump = 0;
                const int32_t outer = in_;
                for (int32_t k = 1; k <= blocks; ++k) {
                    Block* s = k == 1 ? n.sub : n.sub2;
                    if (!s || !s->single || s->statements.size() != 1) return {};
                    f_.blocks.emplace_back(s, &n.args[k]->code);
                    in_ = static_cast<int32_t>(f_.blocks.size()) - 1;
                    const Ref v = expression(*s->statements[0]);
                    in_ = outer;
                    if (!v.ok) return {};
                    const uint32_t p = add(n, FlatCode::set);
                    use(p, 0, v);
                    links_.emplace_back(p, 3, o);
                    if (k == 1 && blocks == 2) jump = add(n, FlatCode::jump);
                    if (k == 1) f_.ops[o].skip = static_cast<uint32_t>(f_.ops.size());
                }
                if (blocks == 2) f_.ops[jump].skip = static_cast<uint32_t>(f_.ops.size());
                look(*n.args[blocks]);
                return {true, flat_op, static_cast<int32_t>(o), nullptr};
            }
            case Kind::paren: {
                Block* s = n.sub;
                if (!(n.flags & flag::plain) || !s || !s->single || s->statements.size() != 1) return {};
                f_.blocks.emplace_back(s, &n.code);
                const int32_t outer = in_;
                in_ = static_cast<int32_t>(f_.blocks.size()) - 1;
                const Ref e = expression(*s->statements[0]);
                in_ = outer;
                return e;
            }
            default:
                return plain(n);
        }
    }
    // Any other plain expression: its own plain step, from its block's cells as found when the
    // rounds begin (a look at them all, then: none of them changes while the rounds run flat).
    Ref plain(const Node& n) {
        if (!(n.flags & flag::plain) || !n.plain || n.kind == Kind::set_word || n.kind == Kind::set_field) return {};
        const uint32_t o = add(n, FlatCode::plain);
        f_.ops[o].block = in_ < 0 ? &body_ : f_.blocks[static_cast<size_t>(in_)].first;
        f_.fixups.push_back({o, 0, flat_code, in_, nullptr});
        return {true, flat_op, static_cast<int32_t>(o), nullptr};
    }
};

// The flat ops of a loop's body (or a while loop's condition), where every statement has them.
[[gnu::noinline]] void make_flat(Block& b) {
    b.flat_state = flat_off;
    if (b.statements.empty() || b.statements.size() > UINT16_MAX) return;
    auto f = std::make_unique<FlatBody>();
    FlatBuilder builder(*f, b);
    for (const Node* n : b.statements) {
        if (!builder.statement(*n)) return;
        ++builder.statement_count;
    }
    if (!builder.sets_apart()) return;
    // (One plain value taken by its own plain step, a while loop's `all [...]` say, is taken as
    // fast by that step alone, with no round of ops around it.)
    if (f->ops.size() == 2 && f->ops[0].code == FlatCode::plain && f->ops[1].code == FlatCode::value) return;
    builder.link();
    f->count = b.statements.size();
    f->slots.resize(f->slot_nodes.size());
    size_t stores = 0;
    for (FlatOp& o : f->ops) {
        if (o.code == FlatCode::save || o.code == FlatCode::poke_noted) ++stores;
        if (o.code == FlatCode::branch && o.statement + 1u == f->count && !o.inside) {
            o.last = true;
            // (The round's value, a block's that ends in a conditional of its own: not kept.)
            if (o.first == -2 || o.second == -2) return;
        }
    }
    f->codes.resize(f->blocks.size() + 1);
    f->undo.resize(stores);
    b.flat = std::move(f);
    b.flat_state = flat_ready;
}

}  // namespace

bool detail::flat_rounds(Block& b) {
    if (b.flat_state == flat_untried) make_flat(b);
    return b.flat_state == flat_ready;
}

namespace {

[[gnu::noinline]] FlatBody* flat_missed(Block& b) {
    if (++b.flat->misses > flat_miss_limit) b.flat_state = flat_off;
    return nullptr;
}

// A body's flat ops checked for the rounds about to run (its block's cells given), their
// operands' cells found: null where a step would not be taken so now, nothing done then.
[[gnu::noinline]] FlatBody* flat_begun(Block& b, const Cell& block) {
    if (b.flat_state == flat_untried) make_flat(b);
    if (b.flat_state != flat_ready) return nullptr;
    FlatBody& f = *b.flat;
    if (!in_length(b, block)) return flat_missed(b);
    const Cell* cells = code_of(b, &block);
    if (b.all_epoch != code_epoch)
        for (int32_t k = 0, count = static_cast<int32_t>(f.count); k < count; ++k)
            if (!statement_as_read(b, cells, k)) return flat_missed(b);
    // (The plain ops' cells, found again where a buffer moved: any cell found anew, the
    // operands' cells are all found again, though a look below may stop the rounds first.)
    auto code_found = [&f](size_t place, const Cell* code) {
        if (f.codes[place] == code) return;
        f.codes[place] = code;
        f.fixed = false;
    };
    code_found(0, cells);
    size_t place = 0;
    for (const auto& [s, cell] : f.blocks) {
        if (!in_length(*s, *cell)) return flat_missed(b);
        const Cell* code = code_of(*s, cell);
        code_found(++place, code);
        for (int32_t k = 0, count = static_cast<int32_t>(s->statements.size()); k < count; ++k)
            if (!statement_as_read(*s, code, k)) return flat_missed(b);
        // (A conditional's run the usual way would open frames: where they would meet the
        // stacks' ends, the rounds meet them the usual way. Nothing a flat round does takes room.)
        if (f.conditional && !(stack::calls_top + 4 < stack::calls_end && stack::arguments_top + 16 < stack::arguments_end &&
                               reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >= runtime::stack_limit + 65536))
            return flat_missed(b);
    }
    Cell* frame = nullptr;
    if (f.local) {
        const Cell* c = context::cell_of(word::binding_of(&f.local->code));
        const Ref values = context::on_stack(c) && context::kind_of(c) != context::kind_object ? context::values_node_in(c) : 0;
        if (!values) return flat_missed(b);
        frame = memory::ptr<Cell>(values);
    }
    // (The operands' cells are found again only where the frame or a slot is not the one they
    // were found in last.)
    if (frame != f.frame) f.fixed = false;
    for (size_t i = 0; i < f.slot_nodes.size(); ++i) {
        const Node& n = *f.slot_nodes[i];
        const Cell* slot = n.kind == Kind::set_word ? update_target(n) : slot_named(n, &n.code);
        if (!slot) return flat_missed(b);
        if (f.slots[i] != slot) f.fixed = false;
        f.slots[i] = const_cast<Cell*>(slot);
    }
    for (const Node* g : f.guards) {
        const Cell* named = slot_named(*g, &g->code);
        if (!named || !same(named, &g->value)) return flat_missed(b);
    }
    for (const auto& [n, in] : f.looks) {
        const Cell* at = in < 0 ? cells : code_of(*f.blocks[static_cast<size_t>(in)].first, f.blocks[static_cast<size_t>(in)].second);
        if (operator_follows(*n, at)) return flat_missed(b);
    }
    f.epoch = code_epoch;
    f.left = false;
    if (f.fixed) return &f;
    f.frame = frame;
    f.fixed = true;
    FlatOp* ops = f.ops.data();
    for (const FlatFixup& x : f.fixups) {
        Cell* c = x.kind == flat_local ? frame + x.index
                  : x.kind == flat_global ? f.slots[static_cast<size_t>(x.index)]
                  : x.kind == flat_code   ? const_cast<Cell*>(f.codes[static_cast<size_t>(x.index + 1)])
                                          : const_cast<Cell*>(&x.node->code);
        FlatOp& o = ops[x.op];
        switch (x.place) {
            case 0: o.x = c; break;
            case 1: o.y = c; break;
            case 2: o.z = c; break;
            default: o.to = c; break;
        }
    }
    // (The last statement's value: its last op's, or where it is a conditional, the one its
    // branch op chooses, as it runs.)
    f.result = &none::shared;
    for (FlatOp& o : f.ops) {
        if (o.code != FlatCode::branch) continue;
        o.y = o.first >= 0 ? FlatBuilder::value_of(ops[o.first]) : &none::shared;
        o.z = o.second >= 0 ? FlatBuilder::value_of(ops[o.second]) : &none::shared;
    }
    for (size_t i = f.ops.size(); i-- > 0;) {
        const FlatOp& o = ops[i];
        if (o.statement + 1u != f.count || o.inside) continue;
        if (o.code != FlatCode::branch) f.result = FlatBuilder::value_of(o);
        break;
    }
    return &f;
}

// Where a round's op is not taken so: its statement, to go on the usual way. An op of a
// conditional's block gives back first the stores the block made, the conditional then to be
// run again in full the usual way.
[[gnu::noinline]] size_t flat_stop(FlatBody& f, const FlatOp* o) {
    if (o->inside)
        while (f.logged) {
            const auto& [at, was] = f.undo[--f.logged];
            *at = was;
        }
    return o->statement;
}

// A poke of a conditional's block, the element's cell noted first: false where it is not
// taken so, or wrote code (the conditional then runs again in full the usual way, which
// looks at the cells).
[[gnu::noinline]] bool flat_poke_noted(FlatBody& f, const FlatOp& o) {
    const Cell* s = o.x;
    const Cell* v = o.z;
    if (!s->is(Type::block) || !o.y->is(Type::integer) || (o.check && !in_family(plain_value_types, v->type())) ||
        !typeset_has(&o.node->types[2], v->type()))
        return false;
    Cell* e = block_element(series::buffer(s), s, integer::get(o.y));
    if (e) f.undo[f.logged++] = {e, *e};
    const Cell value = *v;
    return block_poke(s, integer::get(o.y), &value) && code_epoch == f.epoch;
}

// An append op's: false, with nothing done, where it is not made in place so (no room at the
// series' tail, a value of another type).
[[gnu::noinline]] bool flat_append(FlatOp& o) {
    Cell args[2] = {*o.x, *o.y};
    if (!in_family(plain_value_types, args[1].type()) || !typeset_has(&o.node->types[0], args[0].type()) ||
        !typeset_has(&o.node->types[1], args[1].type()) || !append_at_once(args))
        return false;
    o.out = args[0];
    return true;
}

// A round of flat ops: the count of statements run, the last one's value in *out where all
// of them ran. Short of the count, or with f.left, the rounds go on the usual way from there.
// (Branches: the body has conditionals' ops, run out of line with the steps of conditionals in
// line there: in line in each loop, they would cost the other ops their registers. A round of
// a body of none meeting one hands the rest of the round on to them.)
size_t flat_round_branches(FlatBody& f, Cell* out, FlatOp* o);
template <bool Branches>
[[gnu::always_inline]] inline size_t flat_ops(FlatBody& f, Cell* out, FlatOp* o) {
    // (A stop in a body of no conditional has no stores to give back.)
    auto stop = [&f](const FlatOp* at) __attribute__((always_inline)) {
        if constexpr (Branches) return flat_stop(f, at);
        else return static_cast<size_t>(at->statement);
    };
    FlatOp* const end = f.ops.data() + f.ops.size();
    for (; o != end; ++o) {
        switch (o->code) {
            case FlatCode::integer:
                if (!number_result_from(static_cast<IntegerOp>(o->op), o->x, o->y, &o->out)) [[unlikely]]
                    return stop(o);
                break;
            case FlatCode::pick: {
                const Cell* s = o->x;
                if (!s->is(Type::block) || !o->y->is(Type::integer)) [[unlikely]]
                    return stop(o);
                const Cell* e = block_element(series::buffer(s), s, integer::get(o->y));
                // (A plain value alone: an assignment stores none that names an operator or a
                // function, which the looks at the rounds' start would have to see again.)
                if (!e) e = &none::shared;
                else if (!in_family(plain_value_types, e->type())) [[unlikely]]
                    return stop(o);
                o->out = *e;
                break;
            }
            case FlatCode::set:
                if (o->check && !in_family(plain_value_types, o->x->type())) [[unlikely]]
                    return stop(o);
                *o->to = *o->x;
                break;
            case FlatCode::set_integer:
                if (!number_result_from(static_cast<IntegerOp>(o->op), o->x, o->y, o->to)) [[unlikely]]
                    return stop(o);
                break;
            case FlatCode::poke: {
                const Cell* s = o->x;
                const Cell* v = o->z;
                if (!s->is(Type::block) || !o->y->is(Type::integer) || (o->check && !in_family(plain_value_types, v->type())) ||
                    !typeset_has(&o->node->types[2], v->type())) [[unlikely]]
                    return stop(o);
                const Cell value = *v;
                if (!block_poke(s, integer::get(o->y), &value)) [[unlikely]]
                    return stop(o);
                // (A poke into code: the rounds go on the usual way, which looks at the cells.)
                if (code_epoch != f.epoch) [[unlikely]] {
                    f.left = true;
                    *out = value;
                    return o->statement + 1u;
                }
                break;
            }
            case FlatCode::value:
                if (o->check && !in_family(plain_value_types, o->x->type())) [[unlikely]]
                    return stop(o);
                break;
            case FlatCode::plain: {
                // (A plain value alone, as a pick's.)
                const Node& n = *o->node;
                if (!n.plain(*o->block, n, o->x, &o->out) || !in_family(plain_value_types, o->out.type())) [[unlikely]]
                    return stop(o);
                break;
            }
            case FlatCode::append:
                if (!flat_append(*o)) [[unlikely]]
                    return stop(o);
                // (Into code: the rounds go on the usual way, as after a poke into code.)
                if (code_epoch != f.epoch) [[unlikely]] {
                    f.left = true;
                    *out = o->out;
                    return o->statement + 1u;
                }
                break;
            // A conditional's ops: in a body of none, the rest of the round out of line from the
            // first of them on.
            case FlatCode::branch: {
                if constexpr (!Branches) return flat_round_branches(f, out, o);
                // (A plain condition is never unset: its truth is the same for every conditional.)
                const Cell* c = o->x;
                if ((o->check && !in_family(plain_value_types, c->type())) ||
                    (!(o->node->flags & flag::any_value) && !typeset_has(&o->node->types[0], c->type()))) [[unlikely]]
                    return stop(o);
                // (A conditional in a block notes its stores after its outer one's.)
                if (!o->inside) f.logged = 0;
                const int32_t k = block_chosen(o->node->branch, logic::truth(c));
                if (o->last) f.result = k == 1 ? o->y : k == 2 ? o->z : &none::shared;
                if (k != 1) o = f.ops.data() + o->skip - 1;
                break;
            }
            case FlatCode::choose: {
                if constexpr (!Branches) return flat_round_branches(f, out, o);
                const Cell* c = o->x;
                if ((o->check && !in_family(plain_value_types, c->type())) ||
                    (!(o->node->flags & flag::any_value) && !typeset_has(&o->node->types[0], c->type()))) [[unlikely]]
                    return stop(o);
                const int32_t k = block_chosen(o->node->branch, logic::truth(c));
                if (k == 0) o->out = none::shared;
                if (k != 1) o = f.ops.data() + o->skip - 1;
                break;
            }
            case FlatCode::jump:
                if constexpr (!Branches) return flat_round_branches(f, out, o);
                o = f.ops.data() + o->skip - 1;
                break;
            case FlatCode::poke_noted:
                if constexpr (!Branches) return flat_round_branches(f, out, o);
                if (!flat_poke_noted(f, *o)) [[unlikely]]
                    return stop(o);
                break;
            case FlatCode::save:
                if constexpr (!Branches) return flat_round_branches(f, out, o);
                f.undo[f.logged++] = {o->to, *o->to};
                break;
            case FlatCode::exit:
                if constexpr (!Branches) return flat_round_branches(f, out, o);
                // (The usual way runs the conditional again, and leaves the loop.)
                f.broke = true;
                return stop(o);
            // (Every code has its case: no look at the code's range before the jump to it.)
            default: __builtin_unreachable();
        }
    }
    *out = *f.result;
    return f.count;
}
// (Out of line: a round of conditionals, in line in each loop, would cost those loops' other
// rounds their registers too.)
[[gnu::noinline]] size_t flat_round_branches(FlatBody& f, Cell* out, FlatOp* o) { return flat_ops<true>(f, out, o); }
// A round of a body whose ops have conditionals (branches, f.conditional) or none: which, held
// by the loop's rounds in a local of their own from their start, rather than read again from
// the body (which the ops write through pointers) at each round.
[[gnu::always_inline]] inline size_t flat_round(FlatBody& f, Cell* out, bool branches) {
    assert(branches == f.conditional);
    if (branches) [[unlikely]]
        return flat_round_branches(f, out, f.ops.data());
    return flat_ops<false>(f, out, f.ops.data());
}
[[gnu::always_inline]] inline size_t flat_round(FlatBody& f, Cell* out) { return flat_round(f, out, f.conditional); }
// Whether a body's flat ops, read now where they were not yet, have conditionals.
[[gnu::always_inline]] inline bool flat_branches(Block& b) {
    return b.flat_state != flat_off && flat_rounds(b) && b.flat->conditional;
}
// A while loop's flat condition: 1 true, 0 false (its value in *out), -1 where it is to be
// worked out the usual way.
[[gnu::always_inline]] inline int flat_truth(FlatBody& c, Cell* out) {
    Cell v;
    if (flat_round(c, &v) != 1) [[unlikely]]
        return -1;
    if (logic::truth(&v)) return 1;
    *out = v;
    return 0;
}
// The rounds left flat short of the loop's end: counted against the body.
// (A round left at a break ends the loop: no miss.)
[[gnu::noinline]] void flat_left(Block& b) {
    FlatBody& f = *b.flat;
    if (f.broke) {
        f.broke = false;
        return;
    }
    if (++f.misses > flat_miss_limit) b.flat_state = flat_off;
}
[[gnu::always_inline]] inline void flat_ended(Block& b) {
    if (b.flat->misses) --b.flat->misses;
}
// A round begun flat, between rounds of the usual way: the statement the usual way goes on
// from (count where the round is done). A round not all flat, or one whose poke wrote code,
// ends the body's flat rounds (f made null), counted against it; f stays where it ran all flat.
[[gnu::always_inline]] inline size_t flat_step(Block& b, FlatBody*& f, Cell* value, size_t count, bool branches) {
    const size_t first = flat_round(*f, value, branches);
    if (first == count && !f->left) [[likely]]
        return count;
    flat_left(b);
    f = nullptr;
    return first;
}
// Whether a slot a loop sets at each round (its counter, foreach's words) is no guard's: the
// rounds would store over the function that guard checks. Null where it is one.
[[gnu::noinline]] FlatBody* flat_apart(FlatBody* f, const Cell* slot) {
    if (!f || !slot) return f;
    for (const Node* g : f->guards)
        if (slot_named(*g, &g->code) == slot) return nullptr;
    return f;
}

// A round with no frame run to its end or to where it stopped: Chose::value where it ran to
// its end, the exit its conditional chose where one did, stop where the loop's frame is to take
// it on from *done.
// (count is the body's count of statements, held by the caller for all its rounds; first, the
// statement the round goes on from, those before it run flat.)
[[gnu::always_inline]] inline Chose unframed_round(Block& b, const Cell& body, size_t count, LoopBody::Stop* done,
                                                   Cell* value, size_t first = 0) {
    done->done = first;
    if (!in_length(b, body)) [[unlikely]]
        return Chose::stop;
    Chose exit = Chose::stop;
    done->done = run_effects(b, code_of(b, &body), count, value, &exit, done, first);
    return done->done == count ? Chose::value : exit;
}
// Where the rounds with no frame end for a round that stopped short of its end (a continue
// goes on with the next round: false then).
[[gnu::always_inline]] inline bool stopped(Chose round, LoopBody::Unframed* at) {
    *at = round == Chose::break_ ? LoopBody::broken : round == Chose::return_ ? LoopBody::returned : LoopBody::at_body;
    return round != Chose::continue_;
}

// A loop's round from the body's tree, into the frame the loop has just emptied, after it
// looked for a tracer (one started since is met by the statements' own check): false, with
// nothing done, where the body no longer has the tree's length. Its last value is kept as the
// frame's result (Keep), the frame being empty at entry.
// The tree is held for the loop (users), so it needs no mark of use at each round. A body of
// effects runs with nothing pushed: run to its end, its value is stored as the result at once,
// with no push to copy down after; from the first statement not taken so now on, the usual
// way. A round whose value no one reads (Keep false) leaves nothing pushed where it ran plain
// to its end, its last value pushed else.
// A body not of effects runs its first statements that are (Block::lead) so too, the others
// the usual way: a loop in the body does not cost the assignments before it their pushes.
template <bool Keep = true>
[[gnu::always_inline]] inline bool round_from_tree(Block& b, const Cell& block) {
    // (A plain body is one of effects too: its statements take the same steps in run_effects.)
    assert(!b.plain || b.effects);
    assert(stack::arguments_top == stack::arguments_base);
    if (!in_length(b, block)) [[unlikely]]
        return false;
    if (b.effects) {
        Cell value;
        const size_t count = b.statements.size();
        const size_t done = run_effects(b, code_of(b, &block), count, &value);
        if (done == count) [[likely]] {
            // (The room for the tree covers the one cell.)
            if (Keep) stack::keep_last(&value);
            return true;
        }
        run_statements(b, &block, done, b.statements[done]->pos);
    } else if (b.lead != 1 && lead_of(b) > 0) [[unlikely]] {
        run_led(b, block);
    } else {
        run_statements(b, &block, 0, b.head);
    }
    if (Keep && !pending) [[likely]]
        stack::keep_last(stack::arguments_top - 1);
    return true;
}

}  // namespace

bool LoopBody::run_tree() { return room_ && round_from_tree(*tree_, block_); }

// A round of a loop's block from its tree into the emptied frame, its value kept as the
// frame's result (with keep): false, with nothing done, where the round is to run the usual
// way (a tracer, no room, the block no longer in the tree's length). A round whose value no
// one reads (a while loop's body: the next round empties the frame first, and the loop's own
// value is not the body's) leaves it pushed.
// (A round that keeps no value is a while loop's body, whose condition has just checked the
// limit in the same round.)
template <bool keep = true>
[[gnu::always_inline]] inline bool round_kept(Block& b, const Cell& block, bool room) {
    stack::reset();
    if (keep) stack::check_limit();
    if (tracing || !room || !round_from_tree<keep>(b, block)) [[unlikely]]
        return false;
    return true;
}

// Whether the value a round kept as the frame's result is true, as logic::true_result_q tells
// (which refuses an unset one), the common case in line.
[[gnu::always_inline]] inline bool kept_true() {
    const Cell* r = stack::arguments_base;
    if (r->is(Type::unset)) [[unlikely]]
        return logic::true_result_q();
    return logic::truth(r);
}

// A while loop's condition of one plain expression (no assignment): its truth worked out with
// nothing pushed, 1 or 0, the frame left as round_kept leaves it where it is false (its value
// kept as the result); -1, with nothing done, where the round is to be taken the usual way.
// Nothing a plain step does can fail or be seen, and the body's round empties the frame
// before it runs: a true condition needs no value kept at all.
[[gnu::always_inline]] inline int plain_truth(Block& c, const Cell& block, bool room) {
    stack::check_limit();
    if (tracing || !room || !in_length(c, block)) [[unlikely]]
        return -1;
    const Cell* cells = code_of(c, &block);
    Cell value;
    if (!statement_as_read(c, cells, 0) || !plain_value_of(c, *c.statements[0], cells, &value) ||
        value.is(Type::unset)) [[unlikely]]
        return -1;
    if (logic::truth(&value)) [[likely]]
        return 1;
    stack::keep_last(&value);
    return 0;
}

void LoopBody::run_rest(size_t first) {
    assert(tree_ && first < tree_->statements.size());
    if (stop_ && stop_->k) [[unlikely]] {
        resume_rest(first);
        return;
    }
    run_statements(*tree_, &block_, first, tree_->statements[first]->pos);
    if (!pending) stack::keep_last(stack::arguments_top - 1);
}

// The rest of a round stopped inside the chosen block of its conditional first: that block
// taken on in the conditional's frame, then the statements after the conditional.
void LoopBody::resume_rest(size_t first) {
    const Node& n = *tree_->statements[first];
    const Stop stop = *stop_;
    stop_ = nullptr;
    resume_statement(*tree_, &block_, first, [&] { return branch_rest(&block_, n, stop.cond, stop.k, stop.inner); });
    if (pending) return;
    stack::keep_last(stack::arguments_top - 1);
}

LoopBody::Unframed LoopBody::run_unframed(Block& c, const Cell& cond, Block& b, const Cell& body, Stop* done,
                                          Cell* value) {
    assert(c.pure && (b.effects || b.loop_exits == 1 || b.flat_state == flat_ready) && !tracing);
    const size_t count = b.statements.size();
    // The condition's truth as plain_truth works it out: -1 where the loop's frame is to take it.
    auto truth = [&c, &cond, value]() __attribute__((always_inline)) {
        // (A stop asked from outside lowers the limit: it is heard in the loop's frame.)
        if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit || !in_length(c, cond))
            [[unlikely]]
            return -1;
        const Cell* cells = code_of(c, &cond);
        if (!statement_as_read(c, cells, 0) || !plain_value_of(c, *c.statements[0], cells, value) ||
            value->is(Type::unset)) [[unlikely]]
            return -1;
        return logic::truth(value) ? 1 : 0;
    };
    // Flat rounds first, while each is taken so, the condition's too where it is flat; from the
    // first statement not taken so on, the round goes on as below (first: count, at its end).
    size_t first = 0;
    if (FlatBody* f = b.flat_state != flat_off ? flat_begun(b, body) : nullptr) {
        FlatBody* fc = c.flat_state != flat_off ? flat_begun(c, cond) : nullptr;
        const bool branches = f->conditional;
        for (;;) {
            first = flat_round(*f, value, branches);
            if (first != count || f->left) [[unlikely]]
                break;
            int t = fc && reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >= runtime::stack_limit
                        ? flat_truth(*fc, value)
                        : -1;
            if (t < 0) t = truth();
            if (t <= 0) {
                if (t == 0) flat_ended(b);
                return t == 0 ? ended : at_condition;
            }
        }
        flat_left(b);
    }
    for (;;) {
        Unframed at;
        if (first < count) {
            if (const Chose round = unframed_round(b, body, count, done, value, first);
                round != Chose::value && stopped(round, &at)) [[unlikely]]
                return at;
        }
        first = 0;
        const int t = truth();
        if (t <= 0) return t == 0 ? ended : at_condition;
    }
}

LoopBody::Unframed LoopBody::run_until_unframed(Block& b, const Cell& body, Stop* done, Cell* value, bool forever) {
    assert((b.effects || b.loop_exits == 1 || b.flat_state == flat_ready) && !tracing);
    const size_t count = b.statements.size();
    // Flat rounds first, as run_unframed takes them.
    size_t first = 0;
    if (FlatBody* f = b.flat_state != flat_off ? flat_begun(b, body) : nullptr) {
        const bool branches = f->conditional;
        for (;;) {
            first = flat_round(*f, value, branches);
            if (first != count || f->left) [[unlikely]]
                break;
            if (!forever && logic::truth(value)) {
                flat_ended(b);
                return ended;
            }
            if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit) [[unlikely]]
                return at_condition;
        }
        flat_left(b);
    }
    for (;;) {
        const Chose round = first < count ? unframed_round(b, body, count, done, value, first) : Chose::value;
        first = 0;
        if (round != Chose::value) [[unlikely]] {
            if (Unframed at; stopped(round, &at)) return at;
        } else if (!forever && logic::truth(value)) {
            // (A plain value is never unset: its truth is the round's.)
            return ended;
        }
        if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit) [[unlikely]]
            return at_condition;
    }
}

LoopBody::Unframed LoopBody::run_counted_unframed(Block& b, const Cell& body, Cell* counter, int64_t* round, int64_t last,
                                                  Stop* done, Cell* value) {
    assert((b.effects || b.loop_exits == 1 || b.flat_state == flat_ready) && !tracing);
    const size_t count = b.statements.size();
    // Flat rounds first, as run_unframed takes them; the round that leaves them goes on below
    // from its first statement not taken so, its counter as the round left it.
    size_t first = 0;
    if (FlatBody* f = b.flat_state != flat_off && *round <= last ? flat_apart(flat_begun(b, body), counter)
                                                                             : nullptr) {
        const bool branches = f->conditional;
        int64_t i = *round;
        for (; i <= last; ++i) {
            *round = i;
            if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit) [[unlikely]]
                return at_condition;
            if (counter) integer::make_at(counter, static_cast<int32_t>(i));
            first = flat_round(*f, value, branches);
            if (first != count || f->left) [[unlikely]]
                break;
        }
        if (i > last) {
            flat_ended(b);
            return ended;
        }
        flat_left(b);
    }
    for (int64_t i = *round; i <= last; ++i) {
        *round = i;
        if (first == 0) {
            if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit) [[unlikely]]
                return at_condition;
            if (counter) integer::make_at(counter, static_cast<int32_t>(i));
        }
        if (first < count) {
            if (const Chose r = unframed_round(b, body, count, done, value, first); r != Chose::value) [[unlikely]] {
                if (Unframed at; stopped(r, &at)) return at;
                *value = unset::shared;  // a round a continue ended has no value
            }
        }
        first = 0;
    }
    return ended;
}

namespace {

// foreach's rounds with no frame over a block! or (Text) a text, as run_foreach_unframed gives
// them: the type, and whether a round takes one item or several (Many), looked at once for all
// the rounds. A round past the tail sets its words past it to none, as the native's step does.
// (One word's slot is given by itself, kept in a register for all the rounds.)
template <bool Text, bool Many, bool Flat = false>
[[gnu::always_inline]] inline LoopBody::Unframed foreach_unframed(Block& b, const Cell& body, Cell* slot,
                                                                 Cell* const* slots, int32_t words, const Cell& series,
                                                                 int32_t* at, LoopBody::Stop* done, Cell* value) {
    const size_t count = b.statements.size();
    *value = unset::shared;
    // Flat rounds while each is taken so (as run_unframed takes them); the round that leaves
    // them goes on from its first statement not taken so, the rounds after it as below.
    // (Words set at each round that are no guard's.)
    auto begun = [&]() {
        FlatBody* f = flat_apart(flat_begun(b, body), slot);
        for (int32_t i = 0; Many && i < words; ++i) f = flat_apart(f, slots[i]);
        return f;
    };
    // (Flat: tried at all, a body whose flat ops are not known to be none; the rounds of any
    // other keep no look for it.)
    FlatBody* f = Flat ? begun() : nullptr;
    bool retry = Flat && !f && b.flat_state == flat_ready;
    const bool branches = Flat && flat_branches(b);
    for (;;) {
        const int32_t pos = *at;
        // (Nothing a round does changes the series' length or its units' width: only a poke in
        // place can reach it.)
        const int32_t length = Text ? series::buffer_length(&series) : block::buffer_length(&series);
        if (pos >= length) {
            if (Flat && f) flat_ended(b);
            return LoopBody::ended;
        }
        if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit) [[unlikely]]
            return LoopBody::at_condition;
        if (Text) {
            natives::item_in_line(series, pos, slot);
        } else if (!Many) {
            *slot = *block::cell_at(&series, pos);
        } else {
            const Cell* v = block::cell_at(&series, pos);
            const int32_t left = length - pos;
            for (int32_t i = 0; i < words; ++i) *slots[i] = i < left ? v[i] : none::shared;
        }
        *at = pos + (Many ? words : 1);
        size_t first = 0;
        if (Flat && f && (first = flat_step(b, f, value, count, branches)) == count) continue;
        if (const Chose r = unframed_round(b, body, count, done, value, first); r != Chose::value) [[unlikely]] {
            if (LoopBody::Unframed stop; stopped(r, &stop)) return stop;
            *value = unset::shared;  // a round a continue ended has no value
        }
        if (Flat && retry) [[unlikely]] {
            retry = false;
            f = begun();
        }
    }
}

// The rounds of a body that may run flat, of one word, flat while each is taken so, apart: the rounds
// of any other body keep no look for them.
[[gnu::noinline]] LoopBody::Unframed foreach_flat_unframed(Block& b, const Cell& body, Cell* slot, const Cell& series,
                                                           int32_t* at, LoopBody::Stop* done, Cell* value) {
    if (series.is(Type::block)) return foreach_unframed<false, false, true>(b, body, slot, nullptr, 1, series, at, done, value);
    return foreach_unframed<true, false, true>(b, body, slot, nullptr, 1, series, at, done, value);
}

// The rounds of several words, apart: in line with the others, they cost a round of one word
// more than a dozen instructions of registers kept.
[[gnu::noinline]] LoopBody::Unframed foreach_many_unframed(Block& b, const Cell& body, Cell* const* slots, int32_t words,
                                                           const Cell& series, int32_t* at, LoopBody::Stop* done,
                                                           Cell* value) {
    if (b.flat_state != flat_off) {
        return foreach_unframed<false, true, true>(b, body, nullptr, slots, words, series, at, done, value);
    }
    return foreach_unframed<false, true>(b, body, nullptr, slots, words, series, at, done, value);
}

}  // namespace

LoopBody::Unframed LoopBody::run_foreach_unframed(Block& b, const Cell& body, Cell* const* slots, int32_t words,
                                                  const Cell& series, int32_t* at, Stop* done, Cell* value) {
    assert((b.effects || b.loop_exits == 1 || b.flat_state == flat_ready) && !tracing && natives::items_in_line_q(series.type()));
    assert(words >= 1 && (words == 1 || series.is(Type::block)));
    if (words > 1) return foreach_many_unframed(b, body, slots, words, series, at, done, value);
    if (b.flat_state != flat_off) return foreach_flat_unframed(b, body, slots[0], series, at, done, value);
    if (series.is(Type::block)) return foreach_unframed<false, false>(b, body, slots[0], nullptr, 1, series, at, done, value);
    return foreach_unframed<true, false>(b, body, slots[0], nullptr, 1, series, at, done, value);
}

namespace {

// How a while loop's rounds taken one after another (effects_rounds) ended: with the condition
// found false (its value kept as the frame's result) or an exit pending (ended); at a body no
// longer in its tree's length, nothing of its round run (body_length); else with the loop to go
// on the usual way from its condition, plainly (condition) or in full (framed_condition).
enum class WhileRounds : uint8_t { ended, body_length, condition, framed_condition };

// A while loop's rounds of a plain condition and a body of effects, while each is taken so:
// nothing in them can push, call, fail or be heard, nor start a tracer, so the frame stays
// empty and the checks of the general rounds (a tracer, the room, an exit pending) are made
// once. The first step not taken so sends the rest of the loop to the general rounds, from
// where it stood: a condition to be taken in full, or the body's round run on from its
// statement not taken so. With skip, the first condition is known true. (Out of line: a loop
// of any other body keeps the general rounds' registers.) A body that may run flat, its
// conditionals' blocks with it, is taken here too while its rounds are.
[[gnu::noinline]] WhileRounds effects_rounds(Block& c, const Cell& cond, Block& b, const Cell& body, bool skip,
                                             bool* in_body) {
    stack::reset();
    const Node& e = *c.statements[0];
    const size_t count = b.statements.size();
    Cell value;
    // Flat rounds while each is taken so, as run_unframed takes them.
    FlatBody* f = b.flat_state != flat_off ? flat_begun(b, body) : nullptr;
    FlatBody* fc = f && c.flat_state != flat_off ? flat_begun(c, cond) : nullptr;
    bool retry = !f && b.flat_state == flat_ready;
    const bool branches = flat_branches(b);
    for (;;) {
        if (!skip) {
            if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit || !in_length(c, cond))
                [[unlikely]]
                return WhileRounds::framed_condition;
            int t = fc ? flat_truth(*fc, &value) : -1;
            if (t < 0) {
                const Cell* cells = code_of(c, &cond);
                if (!statement_as_read(c, cells, 0) || !condition_value(c, e, cells, &value) || value.is(Type::unset))
                    [[unlikely]]
                    return WhileRounds::framed_condition;
                t = logic::truth(&value);
            }
            if (!t) {
                *in_body = false;
                stack::keep_last(&value);
                if (f) flat_ended(b);
                return WhileRounds::ended;
            }
        }
        skip = false;
        *in_body = true;
        if (!in_length(b, body)) [[unlikely]]
            return WhileRounds::body_length;
        size_t first = 0;
        if (f) {
            first = flat_step(b, f, &value, count, branches);
            if (f) [[likely]]
                continue;
            fc = nullptr;
            if (first == count) continue;
        }
        const size_t done = run_effects(b, code_of(b, &body), count, &value, nullptr, nullptr, first);
        if (done != count) [[unlikely]] {
            run_statements(b, &body, done, b.statements[done]->pos);
            return pending ? WhileRounds::ended : WhileRounds::condition;
        }
        if (retry) [[unlikely]] {
            retry = false;
            f = flat_begun(b, body);
            fc = f && c.flat_state != flat_off ? flat_begun(c, cond) : nullptr;
        }
    }
}

}  // namespace

bool LoopBody::run_while(LoopBody& body, bool* in_body) {
    Block& c = *tree_;
    Block& b = *body.tree_;
    // (One plain expression and no assignment: the tree's pure, read so once.)
    const bool plain_condition = c.pure;
    assert(plain_condition == (c.plain && c.statements.size() == 1 && c.statements[0]->kind != Kind::set_word));
    // The first round's condition: true where found so before (for this call's first round
    // alone), -1 where it is to be taken in full, 2 where it is to be worked out.
    int first = known_true_ && room_ && !tracing ? 1 : 2;
    known_true_ = false;
    if (plain_condition && b.effects && room_ && body.room_ && !tracing) {
        switch (effects_rounds(c, block_, b, body.block_, first == 1, in_body)) {
            case WhileRounds::ended: return true;
            case WhileRounds::body_length: return false;
            case WhileRounds::condition: first = 2; break;
            case WhileRounds::framed_condition: first = -1; break;
        }
    }
    for (;;) {
        *in_body = false;
        int truth;
        if (first != 2) [[unlikely]] {
            truth = first;
            first = 2;
        } else {
            truth = plain_condition ? plain_truth(c, block_, room_) : -1;
        }
        if (truth == 0) return true;
        if (truth < 0) {
            if (!round_kept(c, block_, room_)) [[unlikely]]
                return false;
            if (pending || !kept_true()) [[unlikely]]
                return true;
        }
        *in_body = true;
        if (!round_kept<false>(b, body.block_, body.room_)) [[unlikely]]
            return false;
        if (pending) [[unlikely]]
            return true;
    }
}

bool LoopBody::run_rounds(bool until) {
    Block& b = *tree_;
    // A body of effects, while each round is taken so, as run_while takes one: the frame stays
    // empty, the round's value held here until the loop ends or a round is not taken so.
    if (b.effects && room_ && !tracing) {
        stack::reset();
        const size_t count = b.statements.size();
        Cell value;
        for (;;) {
            if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit || !in_length(b, block_))
                [[unlikely]]
                break;
            const size_t done = run_effects(b, code_of(b, &block_), count, &value);
            if (done != count) [[unlikely]] {
                run_statements(b, &block_, done, b.statements[done]->pos);
                if (pending) return true;
                stack::keep_last(stack::arguments_top - 1);
                if (until && kept_true()) return true;
                break;
            }
            // (A plain value is never unset: its truth is the round's.)
            if (until && logic::truth(&value)) {
                stack::keep_last(&value);
                return true;
            }
        }
    }
    for (;;) {
        if (!round_kept(b, block_, room_)) [[unlikely]]
            return false;
        if (pending || (until && kept_true())) [[unlikely]]
            return true;
    }
}

namespace {

// A counted loop's rounds the usual way, each from the tree into the emptied frame, count
// setting the counter: false where a round is to run the usual way, true where the loop ended
// or an exit is pending. (Out of line: the rounds of a body of effects, in line in the loop,
// keep the registers and the steps in line they have.)
template <typename Count>
[[gnu::noinline]] bool counted_rounds(Block& b, const Cell& block, int64_t* round, int64_t last, Count& count) {
    for (int64_t i = *round; i <= last; ++i) {
        *round = i;
        count(i);
        stack::reset();
        stack::check_limit();
        if (tracing || !round_from_tree(b, block)) [[unlikely]]
            return false;
        if (pending) [[unlikely]]
            return true;
    }
    *round = last + 1;
    return true;
}

}  // namespace

bool LoopBody::run_counted(Cell* word, int64_t* round, int64_t last) {
    Block& b = *tree_;
    // A function's local counter (`repeat k n` in a function naming k local) is stored straight
    // into its frame, whose context cell stays where it is while no buffer moves: the values it
    // points at now are the frame's, as set would find them. Any other word is set as ever.
    // Which it is, is looked at again only once a buffer moved.
    const Cell* frame_context = nullptr;
    uint32_t seen = ~0u;  // never a count of moves before the word is looked at
    auto count = [word, &frame_context, &seen](int64_t i) __attribute__((always_inline)) {
        if (!word) return;
        if (seen == memory::moves) [[likely]] {
            if (!frame_context) {
                Cell counter;
                integer::make_at(&counter, static_cast<int32_t>(i));
                context::set(word, &counter);
                return;
            }
            if (const Ref values = context::values_node_in(frame_context)) [[likely]] {
                integer::make_at(memory::ptr<Cell>(values) + word::index_of(word), static_cast<int32_t>(i));
                return;
            }
        }
        Cell counter;
        integer::make_at(&counter, static_cast<int32_t>(i));
        context::set(word, &counter);
        frame_context = nullptr;
        seen = memory::moves;
        const Ref ctx = word::binding_of(word);
        if (ctx && word::index_of(word) >= 0 && word->is(Type::word)) {
            const Cell* c = context::cell_of(ctx);
            if (context::on_stack(c) && context::kind_of(c) != context::kind_object) frame_context = c;
        }
    };
    // Every round starts from the same stacks: the room for the tree is the same for all.
    if (!room_for(b, stack::arguments_base)) [[unlikely]] {
        count(*round);
        return false;
    }
    // A body of effects, while each round is taken so, as run_while takes one: the frame stays
    // empty, the last round's value held here and kept as the result once the rounds end, or
    // before a round not taken so runs on the usual way (which keeps its own). So too a body
    // that may run flat (its conditionals'): the first round not taken so goes on the usual way.
    if (b.effects && !tracing && *round <= last) {
        stack::reset();
        const size_t statements = b.statements.size();
        Cell value;
        int64_t i = *round;
        // Flat rounds while each is taken so, as run_counted_unframed takes them, the counter
        // set by the rounds (a word that is no guard's).
        auto begun = [&]() {
            FlatBody* f = flat_begun(b, block_);
            if (f && word)
                for (const Node* g : f->guards)
                    if (word::symbol_of(&g->code) == word::symbol_of(word)) return static_cast<FlatBody*>(nullptr);
            return f;
        };
        FlatBody* f = b.flat_state != flat_off ? begun() : nullptr;
        bool retry = !f && b.flat_state == flat_ready;
        const bool branches = flat_branches(b);
        for (; i <= last; ++i) {
            if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit || !in_length(b, block_))
                [[unlikely]]
                break;
            *round = i;
            count(i);
            size_t first = 0;
            if (f && (first = flat_step(b, f, &value, statements, branches)) == statements) continue;
            const size_t done = run_effects(b, code_of(b, &block_), statements, &value, nullptr, nullptr, first);
            if (done != statements) [[unlikely]] {
                run_statements(b, &block_, done, b.statements[done]->pos);
                if (pending) return true;
                value = stack::arguments_top[-1];
                ++i;
                break;
            }
            if (retry) [[unlikely]] {
                retry = false;
                f = begun();
            }
        }
        if (f && i > last) flat_ended(b);
        // (None ran where the first stopped at once: the rounds below keep theirs.)
        if (i != *round || i > last) stack::keep_last(&value);
        if (i > last) {
            *round = last + 1;
            return true;
        }
        *round = i;
    }
    return counted_rounds(b, block_, round, last, count);
}


}  // namespace zuv::interpreter::compiled
