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
// (count is the block's count of statements, or of the first ones to run so: Block::lead.)
[[gnu::always_inline]] inline size_t run_effects(Block& s, const Cell* cells, size_t count, Cell* out,
                                                 Chose* exit = nullptr, LoopBody::Stop* stop = nullptr) {
    const Node* const* const statements = s.statements.data();
    size_t done = 0;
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

// A round with no frame run to its end or to where it stopped: Chose::value where it ran to
// its end, the exit its conditional chose where one did, stop where the loop's frame is to take
// it on from *done.
// (count is the body's count of statements, held by the caller for all its rounds.)
[[gnu::always_inline]] inline Chose unframed_round(Block& b, const Cell& body, size_t count, LoopBody::Stop* done,
                                                   Cell* value) {
    done->done = 0;
    if (!in_length(b, body)) [[unlikely]]
        return Chose::stop;
    Chose exit = Chose::stop;
    done->done = run_effects(b, code_of(b, &body), count, value, &exit, done);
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
    assert(c.pure && (b.effects || b.loop_exits == 1) && !tracing);
    const size_t count = b.statements.size();
    for (;;) {
        Unframed at;
        if (const Chose round = unframed_round(b, body, count, done, value); round != Chose::value && stopped(round, &at))
            [[unlikely]]
            return at;
        // (A stop asked from outside lowers the limit: it is heard in the loop's frame.)
        if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit || !in_length(c, cond))
            [[unlikely]]
            return at_condition;
        const Cell* cells = code_of(c, &cond);
        if (!statement_as_read(c, cells, 0) || !plain_value_of(c, *c.statements[0], cells, value) ||
            value->is(Type::unset)) [[unlikely]]
            return at_condition;
        if (!logic::truth(value)) return ended;
    }
}

LoopBody::Unframed LoopBody::run_until_unframed(Block& b, const Cell& body, Stop* done, Cell* value, bool forever) {
    assert((b.effects || b.loop_exits == 1) && !tracing);
    const size_t count = b.statements.size();
    for (;;) {
        const Chose round = unframed_round(b, body, count, done, value);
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
    assert((b.effects || b.loop_exits == 1) && !tracing);
    const size_t count = b.statements.size();
    for (int64_t i = *round; i <= last; ++i) {
        *round = i;
        if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit) [[unlikely]]
            return at_condition;
        if (counter) integer::make_at(counter, static_cast<int32_t>(i));
        if (const Chose r = unframed_round(b, body, count, done, value); r != Chose::value) [[unlikely]] {
            if (Unframed at; stopped(r, &at)) return at;
            *value = unset::shared;  // a round a continue ended has no value
        }
    }
    return ended;
}

namespace {

// foreach's rounds with no frame over a block! or (Text) a text, as run_foreach_unframed gives
// them: the type, and whether a round takes one item or several (Many), looked at once for all
// the rounds. A round past the tail sets its words past it to none, as the native's step does.
// (One word's slot is given by itself, kept in a register for all the rounds.)
template <bool Text, bool Many>
[[gnu::always_inline]] inline LoopBody::Unframed foreach_unframed(Block& b, const Cell& body, Cell* slot,
                                                                 Cell* const* slots, int32_t words, const Cell& series,
                                                                 int32_t* at, LoopBody::Stop* done, Cell* value) {
    const size_t count = b.statements.size();
    *value = unset::shared;
    for (;;) {
        const int32_t pos = *at;
        // (Nothing a round does changes the series' length or its units' width: only a poke in
        // place can reach it.)
        const int32_t length = Text ? series::buffer_length(&series) : block::buffer_length(&series);
        if (pos >= length) return LoopBody::ended;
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
        if (const Chose r = unframed_round(b, body, count, done, value); r != Chose::value) [[unlikely]] {
            if (LoopBody::Unframed stop; stopped(r, &stop)) return stop;
            *value = unset::shared;  // a round a continue ended has no value
        }
    }
}

// The rounds of several words, apart: in line with the others, they cost a round of one word
// more than a dozen instructions of registers kept.
[[gnu::noinline]] LoopBody::Unframed foreach_many_unframed(Block& b, const Cell& body, Cell* const* slots, int32_t words,
                                                           const Cell& series, int32_t* at, LoopBody::Stop* done,
                                                           Cell* value) {
    return foreach_unframed<false, true>(b, body, nullptr, slots, words, series, at, done, value);
}

}  // namespace

LoopBody::Unframed LoopBody::run_foreach_unframed(Block& b, const Cell& body, Cell* const* slots, int32_t words,
                                                  const Cell& series, int32_t* at, Stop* done, Cell* value) {
    assert((b.effects || b.loop_exits == 1) && !tracing && natives::items_in_line_q(series.type()));
    assert(words >= 1 && (words == 1 || series.is(Type::block)));
    if (words > 1) return foreach_many_unframed(b, body, slots, words, series, at, done, value);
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
// of any other body keeps the general rounds' registers.)
[[gnu::noinline]] WhileRounds effects_rounds(Block& c, const Cell& cond, Block& b, const Cell& body, bool skip,
                                             bool* in_body) {
    stack::reset();
    const Node& e = *c.statements[0];
    const size_t count = b.statements.size();
    Cell value;
    for (;;) {
        if (!skip) {
            if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit || !in_length(c, cond))
                [[unlikely]]
                return WhileRounds::framed_condition;
            const Cell* cells = code_of(c, &cond);
            if (!statement_as_read(c, cells, 0) || !condition_value(c, e, cells, &value) || value.is(Type::unset))
                [[unlikely]]
                return WhileRounds::framed_condition;
            if (!logic::truth(&value)) {
                *in_body = false;
                stack::keep_last(&value);
                return WhileRounds::ended;
            }
        }
        skip = false;
        *in_body = true;
        if (!in_length(b, body)) [[unlikely]]
            return WhileRounds::body_length;
        const size_t done = run_effects(b, code_of(b, &body), count, &value);
        if (done != count) [[unlikely]] {
            run_statements(b, &body, done, b.statements[done]->pos);
            return pending ? WhileRounds::ended : WhileRounds::condition;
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
    // before a round not taken so runs on the usual way (which keeps its own).
    if (b.effects && !tracing && *round <= last) {
        stack::reset();
        const size_t statements = b.statements.size();
        Cell value;
        int64_t i = *round;
        for (; i <= last; ++i) {
            if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit || !in_length(b, block_))
                [[unlikely]]
                break;
            *round = i;
            count(i);
            const size_t done = run_effects(b, code_of(b, &block_), statements, &value);
            if (done != statements) [[unlikely]] {
                run_statements(b, &block_, done, b.statements[done]->pos);
                if (pending) return true;
                value = stack::arguments_top[-1];
                ++i;
                break;
            }
        }
        // (None ran where the first stopped at once: the rounds below keep theirs.)
        if (i != *round || i > last) stack::keep_last(&value);
        if (i > last) {
            *round = last + 1;
            return true;
        }
        *round = i;
    }
    for (int64_t i = *round; i <= last; ++i) {
        *round = i;
        count(i);
        stack::reset();
        stack::check_limit();
        if (tracing || !round_from_tree(b, block_)) [[unlikely]]
            return false;
        if (pending) [[unlikely]]
            return true;
    }
    *round = last + 1;
    return true;
}


}  // namespace zuv::interpreter::compiled
