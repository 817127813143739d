// What the runner's files share: the statements' and calls' steps (compiled-run.cpp), the plain
// steps (compiled-plain.cpp) and the loops' rounds (compiled-loops.cpp) find a node's slots and
// path cells the same way, run a tree's statements the same way, and call one another's steps.
#pragma once

#include "evaluator/compiled-tree.h"

namespace zuv::interpreter::compiled::detail {

[[gnu::noinline]] inline int32_t interpret(const Block& b, const Cell* blk, const Node& n) {
    return eval_expression(blk, n.pos, b.tail, n.flags & flag::no_infix, true, false);
}
[[gnu::noinline]] inline int32_t missed(Block& b, const Cell* blk, const Node& n) {
    ++b.misses;
    return interpret(b, blk, n);
}

// The slot a local set-word stores into, found as local_slot finds a word's: null where the
// store is set_in_place's (no values on the stack now). Its node keeps the context's cell in
// field_cell while no buffer moves (field_seen): its slot stays a global slot's alone, which
// the stores look at first.
// Only a context whose values lie on the stack is noted (an object's never is: a context keeps
// its kind, and its stores are set_in_place's), so that the noted one is read at once.
[[gnu::noinline]] inline Cell* find_target(const Node& n) {
    Cell* c = context::cell_of(word::binding_of(&n.code));
    if (context::kind_of(c) == context::kind_object || !context::on_stack(c)) return nullptr;
    n.field_cell = c;
    n.field_seen = memory::moves;
    if (const Ref values = context::values_node_in(c)) return memory::ptr<Cell>(values) + word::index_of(&n.code);
    return nullptr;
}
[[gnu::always_inline]] inline Cell* local_target(const Node& n) {
    // (field_seen starts at 0, which moves may be: field_cell null then)
    if (n.field_seen == memory::moves && n.field_cell) [[likely]] {
        assert(context::on_stack(n.field_cell));
        if (const Ref values = context::values_node_in(n.field_cell)) [[likely]] {
            // (no null pointer: the callers' looks for one are then on the other paths alone)
            Cell* slot = memory::ptr<Cell>(values) + word::index_of(&n.code);
            if (!slot) __builtin_unreachable();
            return slot;
        }
        return nullptr;
    }
    return find_target(n);
}
// The slot an assignment's update step (update_step_of) stores into: a local's in its frame,
// any other word's as its node noted it (assign_noting); null where the store takes the long way.
[[gnu::always_inline]] inline Cell* update_target(const Node& n) {
    if (n.flags & flag::local) return local_target(n);
    return n.slot_moves == memory::moves ? const_cast<Cell*>(n.slot) : nullptr;
}
[[gnu::always_inline]] inline const Cell* slot_of_word(const Node& n) {
    if (!(n.flags & flag::local)) return slot_named(n, &n.code);
    return local_slot(n);
}

// The buffer of a node's path, kept by the node while no buffer moves: the path stays alive
// while the tree holds its cell, and a buffer replaced by another counts as a move.
[[gnu::noinline]] inline const memory::SeriesBuffer* find_path_buffer(const Node& n) {
    n.path_buffer = series::buffer(&n.code);
    n.path_moves = memory::moves;
    return n.path_buffer;
}
// A node's path cells from its head, as read (the path cell itself is found as read already):
// null where the path's length is no longer the one read.
[[gnu::always_inline]] inline const Cell* path_elements(const Node& n, int32_t count) {
    const memory::SeriesBuffer* buffer = n.path_moves == memory::moves ? n.path_buffer : find_path_buffer(n);
    const int32_t head = series::head(&n.code);
    if (static_cast<int32_t>(buffer->used_bytes() / sizeof(Cell)) - head != count) return nullptr;
    return buffer->cells() + head;
}
inline bool path_as_read(const Node& n) {
    const Cell* elements = path_elements(n, n.path_count);
    if (!elements) return false;
    const Cell* read = n.path_read;
    for (int32_t i = 0; i < n.path_count; ++i)
        if (!same(elements + i, read + i)) return false;
    return true;
}
// The same for the two words of an object/field path.
[[gnu::always_inline]] inline bool field_path_as_read(const Node& n) {
    const Cell* elements = path_elements(n, 2);
    const Cell* read = n.path_read;
    return elements && same(elements, read) && same(elements + 1, read + 1);
}


// A leaf's value: false where its cell or its value is no longer what was read.
template <uint8_t L>
[[gnu::always_inline]] inline bool leaf_of(const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    if constexpr (L == constant_leaf) {
        *out = n.code;
        return true;
    } else if constexpr (L == local_leaf || L == word_leaf) {
        const Cell* v = slot_of_word(n);
        return v && plain_value(v, out);
    } else {
        const Cell* v = field_value(n);
        if (!v) return false;
        *out = *v;
        return true;
    }
}
// A leaf's value, as plain_value_of takes it.
[[gnu::always_inline]] inline bool leaf_value(const Node& n, const Cell* cells, Cell* out) {
    switch (n.shape) {
        case constant_leaf: return leaf_of<constant_leaf>(n, cells, out);
        case local_leaf: return leaf_of<local_leaf>(n, cells, out);
        case word_leaf: return leaf_of<word_leaf>(n, cells, out);
        case field_leaf: return leaf_of<field_leaf>(n, cells, out);
        default: return false;
    }
}

// An operand that is no leaf, by its plain step, a paren's taken here as plain_paren takes it:
// with no precedence among operators, most such operands are parens, and each is spared a call.
[[gnu::always_inline]] inline bool operand_value(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    if (n.kind != Kind::paren) return n.plain(b, n, cells, out);
    trusted(n, cells);
    Block& s = *n.sub;
    if (!in_length(s, n.code)) return false;
    const Cell* code = code_of(s, &n.code);
    const Node& e = *s.statements[0];
    return statement_as_read(s, code, 0) && e.plain(s, e, code, out);
}

// An operand of an operator that is a leaf, as a number's cell (or null where it has no value).
template <uint8_t L>
[[gnu::always_inline]] inline const Cell* number_leaf(const Node& n, const Cell* cells) {
    trusted(n, cells);
    if constexpr (L == constant_leaf) {
        return &n.code;
    } else {
        const Cell* v;
        const Cell* object;
        if constexpr (L == field_leaf) v = field_slot(n, &object);
        else if constexpr (L == local_leaf) v = local_slot(n);
        else v = slot_named(n, &n.code);
        return v;  // its type is number_result_from's to check
    }
}

// An operator between two leaves, its operation chosen when the block is read: each operand
// is taken as a number (an integer! or a float!) at once, or the step is not plain now. The
// result is made from the left operand's cell, as the interpreter makes it. (Here rather than
// with the other plain steps: a while loop's round takes the commonest conditions at once.)
template <uint8_t A, uint8_t B, IntegerOp Op>
inline bool plain_integer(const Block&, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    const Cell* named = slot_named(n, &n.code);
    const Cell* left;
    const Cell* right;
    return named && same(named, &n.value) && (left = number_leaf<A>(*n.a, cells)) &&
           (right = number_leaf<B>(*n.b, cells)) && number_result_from(Op, left, right, out);
}

// A while loop's plain condition's value, as plain_value_of works it out: the commonest, a
// local's order to another local or to a constant, worked out at once, in line, rather than
// through the node. (Taken by the rounds of a body of effects alone: in the other rounds the
// looks for them cost the conditions of other kinds more than they save.)
[[gnu::always_inline]] inline bool condition_value(const Block& c, const Node& e, const Cell* cells, Cell* out) {
    bool got;
    if (e.plain == plain_integer<local_leaf, local_leaf, op_less>) got = plain_integer<local_leaf, local_leaf, op_less>(c, e, cells, out);
    else if (e.plain == plain_integer<local_leaf, constant_leaf, op_less>)
        got = plain_integer<local_leaf, constant_leaf, op_less>(c, e, cells, out);
    else if (e.plain == plain_integer<local_leaf, local_leaf, op_less_equal>)
        got = plain_integer<local_leaf, local_leaf, op_less_equal>(c, e, cells, out);
    else got = e.plain(c, e, cells, out);
    return got && (!(e.flags & flag::look_after) || !operator_follows(e, cells));
}

// An assignment of a word by an operator whose left operand is that word (`i: i + 1`,
// `sum: sum + x`), the commonest statement of a loop: the operator worked out from the slot
// it stores into, found once, as plain_integer and the store would make it in two looks. (A
// local's slot is in its frame; a word of the global context or an object's is the one its
// node noted: the left operand, the same word, reads the same slot.)
// This is the set-word's own plain step, called by the statements' run alone (a set-word
// is never a plain value): given the slot, it stores there and gives true, or false with
// nothing done where the value is not plain now.
// A right operand that is no leaf (a paren, a pick, a chain of operators: `sum: sum + pick a k`)
// is worked out by its own plain step first: no plain step stores anything, so the slot read
// after it holds what the interpreter's left operand read before it.
// The look for an operator after the value comes first, so that its rare answers (a local
// after it, nothing noted now) are a jump to the same step made with the look in full
// (Looked), and the common path saves no registers for them.
// (Here rather than with the other plain steps: a loop's round calls the commonest at once.)
template <uint8_t B, IntegerOp Op>
bool plain_update_looked(const Block& b, const Node& n, const Cell* cells, Cell* slot);
template <uint8_t B, IntegerOp Op, bool Looked = false>
inline bool plain_update(const Block& b, const Node& n, const Cell* cells, Cell* slot) {
    const Node& v = *n.a;
    trusted(v, cells);
    // (An operator named after the value by now makes it its left operand: nothing stored.)
    if constexpr (Looked) {
        if (operator_follows(v, cells)) return false;
    } else if ((v.flags & flag::look_after) && !no_operator_noted(v)) [[unlikely]] {
        return plain_update_looked<B, Op>(b, n, cells, slot);
    }
    const Cell* named = slot_named(v, &v.code);
    const Cell* right;
    Cell room;
    if constexpr (B == not_leaf) {
        if (!named || !same(named, &v.value) || !operand_value(b, *v.b, cells, &room)) [[unlikely]]
            return false;
        right = &room;
    } else {
        if (!named || !same(named, &v.value) || !(right = number_leaf<B>(*v.b, cells))) [[unlikely]]
            return false;
    }
    return number_result_from(Op, slot, right, slot);
}
template <uint8_t B, IntegerOp Op>
[[gnu::cold, gnu::noinline]] bool plain_update_looked(const Block& b, const Node& n, const Cell* cells, Cell* slot) {
    return plain_update<B, Op, true>(b, n, cells, slot);
}

// The steps shared between the runner's files.
int32_t exec_call(Block& b, const Cell* blk, const Node& n);
Step poke_step(const Node& n);
extern const Plain effect_steps[];

// A plain assignment's store as set_in_place makes it, its slot noted by the node when it is
// the global context's or an object's (while no buffer moves): false, with nothing done, where
// set takes the long way.
// An object's field is noted once set_in_place has marked its word set, as every set marks it:
// the object tells no one of changes (it never comes to, its handlers being fixed when it is
// made), and its marks are cleared only by make once its spec has run, while nothing is noted,
// and by modify, which counts a move.
[[gnu::noinline]] inline bool assign_noting(const Node& n, const Cell* v) {
    Cell* slot = context::set_in_place(&n.code, v);
    if (!slot) return false;
    const Ref ctx = word::binding_of(&n.code);
    const Cell* c = context::cell_of(ctx);
    if (ctx && !context::on_stack(c) &&
        (context::kind_of(c) == context::kind_global ||
         (context::kind_of(c) == context::kind_object && object::specs_running == 0))) {
        n.slot = slot;
        n.slot_moves = memory::moves;
    }
    return true;
}

// A statement, its value pushed: a plain assignment stored in place at once, as exec_set would.
// A statement followed by another as read (push false) pushes no value of a plain assignment:
// the next one starts from the stack's top at the block's entry, and the room the tree was run
// with covers the push the interpreter makes there.
[[gnu::always_inline]] inline int32_t exec_statement(Block& b, const Cell* blk, const Node& n, bool push = true) {
    if (n.kind == Kind::set_word && (n.a->flags & flag::plain)) {
        if (n.plain) {
            Cell* slot = update_target(n);
            if (slot && n.plain(b, n, code_of(b, blk), slot)) [[likely]] {
                if (push) stack::push(slot);
                return n.end;
            }
        }
        Cell v;
        if (plain_value_of(b, *n.a, code_of(b, blk), &v)) [[likely]] {
            // A local's node never notes a slot: its store is looked for in the frame first.
            if (n.flags & flag::local) {
                if (Cell* slot = local_target(n)) [[likely]] {
                    *slot = v;
                    if (push) stack::push(&v);
                    return n.end;
                }
            } else if (n.slot_moves == memory::moves) [[likely]] {
                *const_cast<Cell*>(n.slot) = v;
                if (push) stack::push(&v);
                return n.end;
            }
            if (assign_noting(n, &v)) {
                if (push) stack::push(&v);
                return n.end;
            }
        }
    }
    return exec_expression(b, blk, n);
}

// The statements from pos on as the interpreter runs them, each from the stack's top at mark.
[[gnu::noinline]] inline void interpret_rest(const Cell* blk, int32_t pos, int32_t tail, Cell* mark) {
    // The tail as read may be past the block's end now: the statement that cut it short is
    // what sent the run here, and the cells past its tail are no code of it.
    tail = tail_now(blk, tail);
    for (;;) {
        series::set_head(&current_block, pos);
        pos = eval_expression(blk, pos, tail, false, true, false);
        if (pending) [[unlikely]]
            break;
        tail = tail_now(blk, tail);
        if (pos >= tail) break;
        stack::arguments_top = mark;
    }
}

// How far a quick body got with no frame: not at all (it runs in its frame as any body does),
// to its value, or to a conditional's chosen block, which is not pure and is to run in the
// frame from the condition worked out (Chosen).
enum class Quick : uint8_t { no, done, chosen };
struct Chosen {
    Cell cond;
    int32_t k;  // the block: 1 or 2
};

// Defined with the conditionals' steps.
int32_t branch_in_frame(Block& b, const Cell* blk, const Node& n, const Cell& cond, int32_t k, uint32_t epoch);

// A native's frame, opened at frame with the native at top, closed at once with every frame
// opened within it: the value put where the native was, as the unwinds of each frame leave
// it, and a tracer the run may have started told of the return. The node's end.
[[gnu::always_inline]] inline int32_t close_frames_at(const Cell* blk, const Node& n, stack::CallFrame* frame, Cell* top,
                                                      const Cell value) {
    stack::calls_top = frame;
    stack::arguments_base = stack::frame_base(frame);
    *top = value;
    stack::arguments_top = top + 1;
    if (tracing) [[unlikely]]
        fire_event(event::return_, blk, n.end, event_ref(&n.code, &n.value), top);
    return n.end;
}

// A return of a value made at once from where the stacks stand, as the native makes it from its
// own frame: its caller has found that a function takes it, no try/all barrier on the way.
[[gnu::always_inline]] inline void return_now(const Cell& value) {
    *stack::arguments_base = value;
    pending = stack::unroll_return(true, true);
}

// What a loop's round run with no frame makes of a conditional of its body whose step is no
// plain one: its value (none where it chooses no block, the chosen block's where that is one
// plain value, in *out); the exit its chosen block makes, one break, continue or return of a
// value (that value in *out); effects, nothing of it run, where the chosen block (*chosen, 1
// or 2) is one of effects for the round to run itself, the condition's value in *out; or
// stop, with nothing done, where the round is to go on in the loop's frame from this
// statement, which then meets the same.
enum class Chose : uint8_t { stop, value, break_, continue_, return_, effects };
Chose loop_choice(Block& s, const Node& n, const Cell* cells, Cell* out, int32_t* chosen);
// A conditional whose chosen block (k) ran with no frame to its done-th statement, where it
// stopped: the rest run in the frame the native opens for it, as for any run of the block, the
// conditional's value left pushed where the native was (or its exit pending). blk is the
// block holding the conditional.
int32_t branch_rest(const Cell* blk, const Node& n, const Cell& cond, int32_t k, size_t done);
// Whether a loop's body is one of effects and such conditionals alone (Block::loop_exits).
bool loop_exits(Block& b);
// Whether a loop's body runs with no frame while each statement is taken so.
[[gnu::always_inline]] inline bool unframed_body(Block& b) {
    return b.effects || b.loop_exits == 1 || (b.loop_exits == 0 && loop_exits(b));
}

// A block of one statement run from its tree, as run_statements runs it: its value pushed.
// With chosen, the statement is a conditional begun already (a quick body's, see quick_value),
// to be taken on from its chosen block.
[[gnu::always_inline]] inline void run_single(Block& b, const Cell* blk, const Chosen* chosen = nullptr) {
    const Node& n = *b.statements[0];
    Cell* mark = stack::arguments_top;
    uint64_t saved[2];
    std::memcpy(saved, &current_block, sizeof saved);
    std::memcpy(&current_block, blk, sizeof saved);
    series::set_head(&current_block, n.pos);
    if (tracing || (b.all_epoch != code_epoch && !statement_as_read(b, code_of(b, blk), 0))) [[unlikely]] {
        interpret_rest(blk, n.pos, b.tail, mark);
    } else {
        assert(cells_as_read(b, code_of(b, blk), 0));
        const int32_t pos = chosen ? branch_in_frame(b, blk, n, chosen->cond, chosen->k, code_epoch)
                                   : exec_statement(b, blk, n);
        // The statement ended elsewhere than read, before the block's tail as it is now.
        if (pos < b.tail && !pending && pos < tail_now(blk, b.tail)) [[unlikely]] {
            stack::arguments_top = mark;
            interpret_rest(blk, pos, b.tail, mark);
        }
    }
    std::memcpy(&current_block, saved, sizeof saved);
}

// The statements of a block from the first-th on (at pos), each from the stack's top at entry;
// the last value stays pushed.
[[gnu::always_inline]] inline void run_statements(Block& b, const Cell* blk, size_t first, int32_t pos) {
    if (b.single && first == 0) {
        run_single(b, blk);
        return;
    }
    Cell* mark = stack::arguments_top;
    // Kept as two words: a cell copied field by field costs a dozen moves more.
    uint64_t saved[2];
    std::memcpy(saved, &current_block, sizeof saved);
    std::memcpy(&current_block, blk, sizeof saved);
    const Node* const* s = b.statements.data() + first;
    const Node* const* const last = b.statements.data() + b.statements.size();
    for (;;) {
        const Node& n = **s;
        // (The block's cells are found only where a statement is to be looked at.)
        if (pos != n.pos || tracing ||
            (b.all_epoch != code_epoch && !statement_as_read(b, code_of(b, blk), static_cast<int32_t>(s - b.statements.data()))))
            [[unlikely]] {
            interpret_rest(blk, pos, b.tail, mark);
            break;
        }
        assert(cells_as_read(b, code_of(b, blk), static_cast<int32_t>(s - b.statements.data())));
        series::set_head(&current_block, pos);
        pos = exec_statement(b, blk, n, s + 1 == last);
        if (pending) [[unlikely]]
            break;
        if (pos >= b.tail) break;
        // Code the statement ran may have shortened the block (a write into it counts a step).
        if (b.all_epoch != code_epoch && pos >= tail_now(blk, b.tail)) [[unlikely]]
            break;
        stack::arguments_top = mark;
        if (++s == last) [[unlikely]] {
            interpret_rest(blk, pos, b.tail, mark);
            break;
        }
    }
    std::memcpy(&current_block, saved, sizeof saved);
}

// A statement of a block begun already with no frame (a conditional whose chosen block
// stopped part way), taken on by go_on at its place as run_statements runs a statement (the
// block and its place the current ones), then the statements after it: the last value left
// pushed, nothing more where an exit is pending. go_on gives the position its statement ended at.
template <class GoOn>
[[gnu::always_inline]] inline void resume_statement(Block& b, const Cell* blk, size_t at, GoOn go_on) {
    Cell* mark = stack::arguments_top;
    uint64_t saved[2];
    std::memcpy(saved, &current_block, sizeof saved);
    std::memcpy(&current_block, blk, sizeof saved);
    series::set_head(&current_block, b.statements[at]->pos);
    const int32_t pos = go_on();
    // (Code the statement ran may have shortened the block.)
    if (!pending && pos < tail_now(blk, b.tail)) {
        stack::arguments_top = mark;
        if (at + 1 < b.statements.size()) run_statements(b, blk, at + 1, pos);
        else interpret_rest(blk, pos, b.tail, mark);
    }
    std::memcpy(&current_block, saved, sizeof saved);
}

}  // namespace zuv::interpreter::compiled::detail
