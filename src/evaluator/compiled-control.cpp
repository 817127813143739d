// The calls compiled code answers itself: any, all, case and reduce of a block written out, whose
// expressions run from the block's own tree (any and all with no frame at all where each is
// plain now),
// and not and the type predicates of a plain argument, which are plain values themselves.
// Each checks that its word still names the native it was read with; where anything is not as
// read, or a tracer listens, the interpreter takes the whole call, or the native its rest.
#include <cmath>
#include <cstdint>
#include <optional>

#include "datatypes/char.h"
#include "datatypes/integer.h"
#include "evaluator/compiled-run.h"
#include "evaluator/loops.h"
#include "evaluator/primitives.h"
#include "memory/actions.h"
#include "memory/symbol.h"

namespace zuv::interpreter::compiled {

using namespace detail;

namespace {

// Whether a native is one of the loops a node runs from its trees, which one into *which.
bool loop_kind(natives::Entry entry, uint8_t* which) {
    const int k = entry == natives::while_    ? loop_while
                  : entry == natives::until   ? loop_until
                  : entry == natives::forever ? loop_forever
                  : entry == natives::loop    ? loop_count
                  : entry == natives::repeat  ? loop_repeat
                  : entry == natives::foreach ? loop_foreach
                                              : -1;
    if (k < 0) return false;
    *which = static_cast<uint8_t>(k);
    return true;
}

}  // namespace

Control control_of(const Cell& fn, uint8_t* tested) {
    if (fn.is(Type::routine)) {
        const Cell* cells = function::series_cells(&fn);
        if (!cells[2].is(Type::integer)) return no_control;
        const routine::Entry* entry = routine::entry_at(integer::get(&cells[2]));
        if (!entry || entry->tests_type < 0 || routine::arg_count(&fn) != 1) return no_control;
        *tested = static_cast<uint8_t>(entry->tests_type);
        return type_control;
    }
    const int32_t index = function::number_of(&fn);
    if (fn.is(Type::action)) {
        namespace slot = datatype::slot;
        const int m = index == slot::length_q ? measure_length
                      : index == slot::head_q ? measure_head
                      : index == slot::tail_q ? measure_tail
                      : index == slot::index_q ? measure_index
                      : index == slot::even_q ? measure_even
                      : index == slot::odd_q  ? measure_odd
                      : index == slot::absolute ? measure_absolute
                      : index == slot::negate ? measure_negate
                      : index == slot::to     ? measure_to
                                              : -1;
        if (m < 0) return no_control;
        *tested = static_cast<uint8_t>(m);
        return measure_control;
    }
    if (!fn.is(Type::native)) return no_control;
    if (index < 1 || index > natives::capacity) return no_control;
    const natives::Entry entry = natives::table[index - 1];
    const int m = entry == natives::zero_q        ? measure_zero
                  : entry == natives::negative_q    ? measure_negative
                  : entry == natives::positive_q    ? measure_positive
                  : entry == natives::sign_q        ? measure_sign
                  : entry == natives::square_root   ? measure_square_root
                  : entry == natives::min           ? measure_min
                  : entry == natives::max           ? measure_max
                  : entry == natives::shift         ? measure_shift
                                                    : -1;
    if (m >= 0) {
        *tested = static_cast<uint8_t>(m);
        return measure_control;
    }
    return entry == natives::any ? any_control
           : entry == natives::all ? all_control
           : entry == natives::case_ ? case_control
           : entry == natives::not_ ? not_control
           : entry == natives::reduce ? reduce_control
           : entry == natives::return_ ? return_control
           : entry == natives::switch_ ? switch_control
           : loop_kind(entry, tested) ? loop_control
                                    : no_control;
}

namespace {

// The series whose measures only read them: one look at a mask of their types.
constexpr uint64_t measured_series = family::any_block | family::any_string | type_bit(Type::binary);

// What a measuring native answers for a value of a type whose answer only reads it (a series
// of the series' own actions, a number), into *out: false for any other type, whose call is
// then made (to answer, or to refuse it). In line, so that each measure's step keeps its own
// case alone.
[[gnu::always_inline]] inline bool measured_in_line(uint8_t which, const Cell& a, Cell* out) {
    const Type t = a.type();
    const bool series = in_family(measured_series, t);
    const bool real = t == Type::float_ || t == Type::percent;
    switch (which) {
        case measure_length: {
            // (a head past the tail counts as at it, as the action's copy of the cell has it)
            if (series) [[likely]] {
                integer::make_at(out, series::length_of(&a));
                return true;
            }
            if (t != Type::none) return false;
            *out = none::shared;
            return true;
        }
        case measure_head: case measure_tail:
            if (!series) return false;
            *out = (which == measure_head ? series::head(&a) == 0 : series::at_tail_q(&a)) ? logic::shared_true
                                                                                           : logic::shared_false;
            return true;
        case measure_index:
            if (!series) return false;
            integer::make_at(out, series::head(&a) + 1);
            return true;
        case measure_even: case measure_odd:
            if (t != Type::integer) return false;
            *out = ((integer::get(&a) & 1) == 0) == (which == measure_even) ? logic::shared_true : logic::shared_false;
            return true;
        case measure_absolute: case measure_negate:
            // The value changed in its own cell, as the action changes it; the one integer with
            // no opposite is refused by the call.
            *out = a;
            if (t == Type::integer && integer::get(&a) != INT32_MIN) {
                const int32_t i = integer::get(&a);
                integer::set(out, which == measure_negate || i < 0 ? -i : i);
                return true;
            }
            if (t != Type::float_) return false;
            float_::set(out, which == measure_negate ? 0.0 - float_::get(&a) : float_::abs(float_::get(&a)));
            return true;
        case measure_square_root:
            if (t != Type::integer && !real) return false;
            float_::make_at(out, std::sqrt(t == Type::integer ? static_cast<double>(integer::get(&a)) : float_::get(&a)));
            return true;
        default: {
            int sign;
            if (t == Type::integer) sign = integer::get(&a) > 0 ? 1 : integer::get(&a) < 0 ? -1 : 0;
            else if (real) sign = float_::get(&a) > 0.0 ? 1 : float_::get(&a) < 0.0 ? -1 : 0;
            else return false;
            if (which == measure_sign) {
                integer::make_at(out, sign);
                return true;
            }
            const bool yes = which == measure_zero ? (t == Type::integer ? integer::get(&a) == 0 : float_::get(&a) == 0.0)
                             : which == measure_negative ? sign < 0
                                                         : sign > 0;
            *out = yes ? logic::shared_true : logic::shared_false;
            return true;
        }
    }
}

}  // namespace

bool measured(uint8_t which, Cell a, Cell* out) { return measured_in_line(which, a, out); }

// Plain expressions alone, each read to where the next starts and the last to the tail: none
// an assignment.
bool plain_expressions(const Block& b) {
    if (b.statements.empty() || b.statements.back()->end != b.tail) return false;
    for (const Node* s : b.statements)
        if (!(s->flags & flag::plain) || s->kind == Kind::set_word || s->kind == Kind::set_field) return false;
    return true;
}

// Pairs of a condition and a block written out, to the tail.
bool case_pairs(const Block& b) {
    const size_t count = b.statements.size();
    if (count == 0 || count % 2 != 0 || b.statements.back()->end != b.tail) return false;
    for (size_t k = 1; k < count; k += 2)
        if (b.statements[k]->kind != Kind::constant || !b.statements[k]->code.is(Type::block)) return false;
    return true;
}

namespace {

// Whether a call node still names the function it was read with.
[[gnu::always_inline]] inline bool names_read(const Node& n) {
    const Cell* v = slot_named(n, &n.code);
    return v && same(v, &n.value);
}

// A word after the block may name an operator by now, which would take the block as its left
// operand: not the call read. (A block that ends the call has the slot after it noted by its
// node. The look is out of line, so that the calls followed by no word keep their registers.)
[[gnu::noinline]] bool operator_after(const Node& n, const Cell* cells, const Node& a) {
    return a.end == n.end ? operator_follows(a, cells) : names_operator(cells + n.end);
}
[[gnu::always_inline]] inline bool block_as_read(const Node& n, const Cell* cells, const Node& a) {
    return !(a.flags & flag::look_after) || !operator_after(n, cells, a);
}
[[gnu::always_inline]] inline bool block_as_read(const Node& n, const Cell* cells) { return block_as_read(n, cells, *n.args[0]); }

// Whether a statement's plain value found tells that the word it starts with names no operator:
// a word's or a local's plain read takes no operator, and a call's or a conditional's plain
// step takes its word only where it still names the function read. (Its left-most operand, for
// operators: the word is the first cell of the statement.)
bool led_by_plain_word(const Node& next, int32_t at) {
    const Node* l = &next;
    while (l->kind == Kind::infix) l = l->a;
    return l->pos == at && (l->shape == local_leaf || l->shape == word_leaf || l->kind == Kind::call ||
                            l->kind == Kind::branch || l->kind == Kind::control);
}

// Block::looks_left, looked at once.
[[gnu::noinline]] bool note_looks_left(Block& s) {
    const size_t count = s.statements.size();
    bool yes = true;
    for (size_t k = 0; yes && k + 1 < count; ++k) {
        const Node& e = *s.statements[k];
        yes = !(e.flags & flag::look_after) || led_by_plain_word(*s.statements[k + 1], e.end);
    }
    s.looks_left = yes ? 1 : 2;
    return yes;
}

// any (All false) or all of a block's plain expressions from their trees, its cells as read:
// the value, or false where one is not plain now. Each expression's look for an operator after
// it is made where the run stops at it, and where it goes on from it only where the next one's
// plain read does not tell (Block::looks_left): where that one is not plain, nothing has been
// done that anything could see, and the native's way meets the operator.
template <bool All>
[[gnu::noinline]] bool any_all_looked(Block& s, const Cell* code, Cell* out) {
    const bool left = s.looks_left == 1 || (s.looks_left == 0 && note_looks_left(s));
    const int32_t count = static_cast<int32_t>(s.statements.size());
    Cell v;
    for (int32_t k = 0; k < count; ++k) {
        const Node& e = *s.statements[k];
        if (!statement_as_read(s, code, k) || !e.plain(s, e, code, &v)) return false;
        const bool look = (e.flags & flag::look_after) != 0;
        if (logic::truth(&v) != All) {
            if (look && operator_follows(e, code)) return false;
            *out = All ? none::shared : v;
            return true;
        }
        if (look && !left && operator_follows(e, code)) return false;
    }
    *out = All ? v : none::shared;
    return true;
}

// any or all whose expressions are all plain now: the value with no frame (each expression
// evaluated in its own frame by the native could neither fail nor be heard there). The common
// case, every statement found as read at once and each look after one the run goes on from
// left to the next one, is taken here, with no more held across the expressions' steps than
// the run needs; any_all_looked takes the others.
template <bool All>
bool plain_any_all(const Block&, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    if (!names_read(n) || !block_as_read(n, cells)) return false;
    Block& s = *n.sub;
    const Cell& block = n.args[0]->code;
    if (!in_length(s, block)) return false;
    const Cell* code = code_of(s, &block);
    if (s.all_epoch != code_epoch || s.looks_left != 1) [[unlikely]]
        return any_all_looked<All>(s, code, out);
    Cell v;
    const Node* const* p = s.statements.data();
    const Node* const* const end = p + s.statements.size();
    for (; p != end; ++p) {
        const Node& e = **p;
        assert(cells_as_read(s, code, static_cast<int32_t>(p - s.statements.data())));
        if (!e.plain(s, e, code, &v)) return false;
        if (logic::truth(&v) != All) {
            if ((e.flags & flag::look_after) && operator_follows(e, code)) return false;
            *out = All ? none::shared : v;
            return true;
        }
    }
    *out = All ? v : none::shared;
    return true;
}

// case of plain conditions, each choosing a block of one plain expression: the chosen block's
// value, none where no condition holds, with no frame (the native's, its rounds' and the
// chosen block's frames could each be opened, so that the stacks' ends are met where the
// native meets them).
bool plain_case(const Block&, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    if (n.plain_misses >= plain_miss_limit || !names_read(n) || !block_as_read(n, cells)) return false;
    Block& s = *n.sub;
    const Cell& block = n.args[0]->code;
    if (!in_length(s, block) || stack::calls_top + 4 >= stack::calls_end || stack::arguments_top + 8 >= stack::arguments_end)
        return false;
    const Cell* code = code_of(s, &block);
    const int32_t count = static_cast<int32_t>(s.statements.size());
    for (int32_t k = 0; k < count; k += 2) {
        Cell cond;
        if (!statement_as_read(s, code, k) || !statement_as_read(s, code, k + 1) ||
            !plain_value_of(s, *s.statements[k], code, &cond))
            return false;
        if (!logic::truth(&cond)) continue;
        const Node& then = *s.statements[k + 1];
        Block& t = *then.sub;
        const Cell* body;
        if (in_length(t, then.code) && statement_as_read(t, body = code_of(t, &then.code), 0) &&
            plain_value_of(t, *t.statements[0], body, out)) [[likely]]
            return true;
        ++n.plain_misses;
        return false;
    }
    *out = none::shared;
    return true;
}

// not, or a type predicate, of a plain argument: its answer, while the argument is of a type
// the function takes. Which of the two, and whether the function takes a value of any type
// but unset (the one look its typeset then needs), are known when the node is read: the step
// is the one made for them, these being the conditions most conditionals test.
template <bool Not, bool Any>
bool plain_test(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    Cell a;
    if (!names_read(n) || !argument_value_of(b, *n.args[0], cells, &a)) return false;
    if (Any ? a.is(Type::unset) : !typeset_has(&n.types[0], a.type())) [[unlikely]]
        return false;
    const bool yes = Not ? !logic::truth(&a) : a.type() == static_cast<Type>(n.tested);
    *out = yes ? logic::shared_true : logic::shared_false;
    return true;
}

Plain test_step(const Node& n) {
    const bool any = n.types && takes_any_value(n.types[0]);
    if (n.control == not_control) return any ? plain_test<true, true> : plain_test<true, false>;
    return any ? plain_test<false, true> : plain_test<false, false>;
}

// to of a datatype and a number, for an integer! or float! made from an integer, a char or a
// float (one in the integers' range, for an integer!), and a char! made from an integer or a
// char, into *out: false for any other, whose call is then made (to answer, or to refuse it).
bool converted(const Cell& type, const Cell& a, Cell* out) {
    if (!type.is(Type::datatype)) return false;
    const Type to = static_cast<Type>(datatype::id_of(&type)), t = a.type();
    const bool whole = t == Type::integer || t == Type::char_, real = t == Type::float_ || t == Type::percent;
    if (to == Type::integer) {
        if (whole) {
            integer::make_at(out, integer::get(&a));
            return true;
        }
        const std::optional<int32_t> v = real ? integer::from_double(float_::get(&a)) : std::nullopt;
        if (!v) return false;
        integer::make_at(out, *v);
        return true;
    }
    // (a code point past the last, or below 0, is the action's to refuse)
    if (to == Type::char_) {
        if (!whole || integer::get(&a) < 0 || static_cast<uint32_t>(integer::get(&a)) > char_::max_code_point) return false;
        char_::make_at(out, static_cast<uint32_t>(integer::get(&a)));
        return true;
    }
    if (to != Type::float_ || (!whole && !real)) return false;
    float_::make_at(out, whole ? static_cast<double>(integer::get(&a)) : float_::get(&a));
    return true;
}

}  // namespace

bool measured_two(uint8_t which, const Cell& a, const Cell& b, Cell* out) {
    if (which == measure_to) return converted(a, b, out);
    // shift (right, the sign kept: a plain call names no refinement) of two integers, its one
    // rule the native's
    if (which == measure_shift) {
        if (!a.is(Type::integer) || !b.is(Type::integer)) return false;
        integer::make_at(out, natives::shift_bits(integer::get(&a), integer::get(&b), false, false));
        return true;
    }
    // min and max of two integers: the lesser or greater value as given, a tie giving max the
    // first and min the second
    if (!a.is(Type::integer) || !b.is(Type::integer)) return false;
    const bool lesser = integer::get(&a) < integer::get(&b);
    *out = (which == measure_max) != lesser ? a : b;
    return true;
}

namespace {

// A measuring native of a plain argument (to, min and max: of two): its answer, for the types
// whose answer only reads them.
bool plain_measure(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    Cell a;
    if (n.tested >= measure_to) {
        Cell first;
        return names_read(n) && plain_value_of(b, *n.args[0], cells, &first) && plain_value_of(b, *n.args[1], cells, &a) &&
               measured_two(n.tested, first, a, out);
    }
    return names_read(n) && argument_value_of(b, *n.args[0], cells, &a) && measured_in_line(n.tested, a, out);
}

// The same for a measure of one argument, its step made for the measure (length?, even? and
// the others are most often a loop's condition or a conditional's).
template <uint8_t W>
bool plain_measure_of(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    Cell a;
    return names_read(n) && argument_value_of(b, *n.args[0], cells, &a) && measured_in_line(W, a, out);
}

Plain measure_step(uint8_t which) {
    switch (which) {
#define MEASURE(m) \
    case m: return plain_measure_of<m>;
        MEASURE(measure_length) MEASURE(measure_head) MEASURE(measure_tail) MEASURE(measure_index)
        MEASURE(measure_zero) MEASURE(measure_even) MEASURE(measure_odd) MEASURE(measure_negative)
        MEASURE(measure_positive) MEASURE(measure_sign) MEASURE(measure_absolute) MEASURE(measure_negate)
        MEASURE(measure_square_root)
#undef MEASURE
        default: return plain_measure;
    }
}

[[gnu::noinline]] int32_t interpret_call(Block& b, const Cell* blk, const Node& n, bool miss) {
    if (miss) ++b.misses;
    return eval_expression(blk, n.pos, b.tail, n.flags & flag::no_infix, true, false);
}

// The start the control nodes share: a tracer listening, or the call or its block no longer as
// read, leave the whole call to the interpreter (false, its end in *end); otherwise the
// native's frame is opened as the native's call opens it (by open_control; case opens its own).
[[gnu::always_inline]] inline bool control_as_read(Block& b, const Cell* blk, const Node& n, int32_t* end) {
    const Cell* cells = code_of(b, blk);
    trusted(n, cells);
    if (tracing) [[unlikely]] {
        *end = interpret_call(b, blk, n, false);
        return false;
    }
    if (!names_read(n) || !block_as_read(n, cells) || !in_length(*n.sub, n.args[0]->code)) [[unlikely]] {
        *end = interpret_call(b, blk, n, true);
        return false;
    }
    return true;
}
[[gnu::always_inline]] inline bool open_control(Block& b, const Cell* blk, const Node& n, int32_t* end) {
    if (!control_as_read(b, blk, n, end)) [[unlikely]]
        return false;
    stack::push(&n.value);
    stack::mark_interp_native(&n.code);
    return true;
}

// The end of a native's call run from its node: its frame closed as the call closes it, or,
// where an exit is pending, nothing more done.
[[gnu::always_inline]] inline int32_t close_control(const Cell& f, const Cell* blk, const Node& n, const Cell* name) {
    if (pending) [[unlikely]]
        return n.end;
    return end_native(f, blk, n.end, true, name);
}
[[gnu::always_inline]] inline int32_t close_control(const Cell& f, const Cell* blk, const Node& n) {
    return close_control(f, blk, n, &n.code);
}

// An expression of a control's block, as the native's evaluation of it has it: a plain one
// at once (in its own frame it could neither fail nor be heard), any other in a frame of its
// own. Its value into *out, the position after it into *pos; false where an exit is pending.
[[gnu::always_inline]] inline bool expression_value(Block& s, const Cell& block, const Node& e, Cell* out, int32_t* pos) {
    if ((e.flags & flag::plain) && plain_value_of(s, e, code_of(s, &block), out)) {
        *pos = e.end;
        return true;
    }
    Cell* mark = stack::arguments_top;
    stack::mark_interp_native(&body_word);
    *pos = exec_full(s, &block, e);
    if (pending) [[unlikely]]
        return false;
    stack::unwind();
    *out = *stack::top();
    stack::arguments_top = mark;
    return true;
}

// any or all in the native's frame, as the native lays it out: each expression found as read
// runs from the block's tree in a frame of its own, as the native's evaluation of it has; from
// the first one not as read on, the native's own rounds.
[[gnu::noinline]] int32_t exec_any_all(Block& b, const Cell* blk, const Node& n) {
    if (int32_t end; !open_control(b, blk, n, &end)) [[unlikely]]
        return end;
    Block& s = *n.sub;
    const Cell block = n.args[0]->code;
    const Cell f = n.value;
    stack::push(&block);  // the argument
    stack::push(&block);  // and the native's own hold of it
    const bool all = n.control == all_control;
    const int32_t count = static_cast<int32_t>(s.statements.size());
    Cell last = none::shared;
    int32_t pos = s.head;
    for (int32_t k = 0; k < count && pos < s.tail; ++k) {
        const Node& e = *s.statements[k];
        if (pos != e.pos || tracing || !statement_as_read(s, code_of(s, &block), k)) [[unlikely]]
            break;
        Cell* mark = stack::arguments_top;
        if (!expression_value(s, block, e, &last, &pos)) [[unlikely]]
            return n.end;
        if (logic::truth(&last) != all) {
            if (all) {
                none::box();
                stack::keep();
            } else {
                stack::keep_last(&last);
            }
            return end_native(f, blk, n.end, true, &n.code);
        }
        stack::arguments_top = mark;
    }
    if (all) natives::all_from(block, pos, s.tail, last);
    else natives::any_from(block, pos, s.tail);
    return close_control(f, blk, n);
}

// A case's chosen block run as the native runs it (case_body): in a frame of its own, the
// block's frame within it, from the tree read for it where it has one. False where an exit is
// pending.
[[gnu::always_inline]] inline bool case_chosen(const Node& then, Cell* result) {
    const Cell body = then.code;
    if (!then.sub || tracing) [[unlikely]]
        return natives::case_body(body, result);
    stack::mark_native(&anon_word);
    stack::mark_interp_eval(&body_word);
    run_chosen_block(*then.sub, body);
    if (pending) [[unlikely]]
        return false;
    stack::keep_last(stack::arguments_top - 1);
    stack::unwind_last();
    *result = *stack::arguments_base;
    stack::unwind();
    return true;
}

// A frame written at f as stack::mark writes one (the room for it looked at by the caller).
[[gnu::always_inline]] inline void put_frame(stack::CallFrame* f, const Cell& word, uint32_t kind, const Cell* saved_base) {
    f->header = (static_cast<uint32_t>(word::symbol_of(&word)) << 8) | kind;
    f->saved_base = memory::ref(saved_base);
    f->word_context = word::binding_of(&word);
    f->function_context = 0;
    f->saved_values = 0;
}
// Whether frames more frames and cells more cells fit on the stacks, and the machine stack is
// within its limit (which a stop asked from outside lowers): the marks and pushes that a
// construct makes one after another can then be made in one step, as none of their checks
// would fail. Where one would, the construct takes them one by one, to fail at the same one.
[[gnu::always_inline]] inline bool room_for_frames(int32_t frames, int32_t cells) {
    return stack::calls_top + frames < stack::calls_end && stack::arguments_top + cells < stack::arguments_end &&
           reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >= runtime::stack_limit;
}

// The native's two frames and the chosen block's two, laid out in one step as exec_case lays
// them out (the caller has found room for them): the base of the block's run.
[[gnu::always_inline]] inline void open_case_frames(const Node& n, Cell* top, stack::CallFrame* opened) {
    top[0] = n.value;
    top[1] = n.args[0]->code;
    put_frame(opened, n.code, stack::kind::interp_native, stack::arguments_base);
    put_frame(opened + 1, anon_word, stack::kind::native, top + 1);
    put_frame(opened + 2, anon_word, stack::kind::native, top + 2);
    put_frame(opened + 3, body_word, stack::kind::interp_eval, top + 2);
    stack::calls_top = opened + 4;
    stack::arguments_base = top + 2;
    stack::arguments_top = top + 2;
}

// A case's chosen block run in the frames the native and its run of the block open, laid out
// in one step (the caller has found room for them) and closed in one step after it: from its
// done-th statement on, those before it run already with no frame.
[[gnu::noinline]] int32_t case_in_frames(const Cell* blk, const Node& n, Block& t, const Cell& body, size_t done) {
    Cell* const top = stack::arguments_top;
    stack::CallFrame* const opened = stack::calls_top;
    open_case_frames(n, top, opened);
    if (done == 0) run_chosen_block(t, body);
    else run_chosen_rest(t, body, done);
    if (pending) [[unlikely]]
        return n.end;
    return close_frames_at(blk, n, opened, top, stack::arguments_top[-1]);
}

// case of plain conditions (Block::plain_conditions): the conditions worked out with no frame
// (in the native's rounds they could neither fail nor be heard), and a chosen block of plain
// statements run so too, as a conditional runs one; none where no condition holds. The
// native's frames and the block's could each be opened, so that the stacks' ends are met
// where the native meets them; they are opened only for a chosen block of other statements,
// or for the rest of one that stops being plain. -1, with nothing done that anything could
// see, where the case is to run in its frames from the start (a condition not plain now).
[[gnu::always_inline]] inline int32_t case_unframed(const Cell* blk, const Node& n) {
    Block& s = *n.sub;
    if (!s.plain_conditions || !room_for_frames(4, 4)) return -1;
    const Cell* code = code_of(s, &n.args[0]->code);
    const int32_t count = static_cast<int32_t>(s.statements.size());
    for (int32_t k = 0; k < count; k += 2) {
        Cell cond;
        if (!statement_as_read(s, code, k) || !statement_as_read(s, code, k + 1) ||
            !plain_value_of(s, *s.statements[k], code, &cond)) [[unlikely]]
            return -1;
        if (!logic::truth(&cond)) continue;
        const Node& then = *s.statements[k + 1];
        Block* t = then.sub;
        if (!t || !in_length(*t, then.code)) [[unlikely]]
            return -1;
        if (!t->plain) return case_in_frames(blk, n, *t, then.code, 0);
        Cell out;
        const size_t done = run_plain_block(*t, code_of(*t, &then.code), &out);
        if (done == t->statements.size()) [[likely]] {
            stack::push(&out);
            return n.end;
        }
        return case_in_frames(blk, n, *t, then.code, done);
    }
    stack::push(&none::shared);
    return n.end;
}

// case in the native's frame, as the native lays it out, with the frame of its own it opens
// for its rounds: each condition found as read worked out from the block's tree, as
// expression_value does, and the block after the first true one run in a frame of its own;
// from the first condition not as read on, the native's own rounds.
// The native's two frames, and the chosen block's two, are each opened in one step where the
// stacks have room for both, and all four closed in one step once the block has run: the
// frames are those the marks write, for errors, exits and the stack's depth to meet.
[[gnu::noinline]] int32_t exec_case(Block& b, const Cell* blk, const Node& n) {
    if (int32_t end; !control_as_read(b, blk, n, &end)) [[unlikely]]
        return end;
    if (const int32_t end = case_unframed(blk, n); end >= 0) [[likely]]
        return end;
    Block& s = *n.sub;
    const Cell block = n.args[0]->code;
    Cell* const top = stack::arguments_top;  // where the native is, the result to come
    stack::CallFrame* const opened = stack::calls_top;  // the native's frame
    if (room_for_frames(2, 2)) [[likely]] {
        top[0] = n.value;
        top[1] = block;
        put_frame(opened, n.code, stack::kind::interp_native, stack::arguments_base);
        put_frame(opened + 1, anon_word, stack::kind::native, top + 1);
        stack::calls_top = opened + 2;
        stack::arguments_base = top + 2;
        stack::arguments_top = top + 2;
    } else {
        stack::push(&n.value);
        stack::mark_interp_native(&n.code);
        stack::push(&block);
        stack::mark_native(&anon_word);
    }
    const int32_t count = static_cast<int32_t>(s.statements.size());
    int32_t pos = s.head;
    for (int32_t k = 0; k < count; k += 2) {
        const Node& c = *s.statements[k];
        const Node& then = *s.statements[k + 1];
        if (pos != c.pos || tracing || !statement_as_read(s, code_of(s, &block), k) ||
            !statement_as_read(s, code_of(s, &block), k + 1)) [[unlikely]]
            break;
        const uint32_t epoch = code_epoch;
        Cell cond;
        if (!expression_value(s, block, c, &cond, &pos)) [[unlikely]]
            return n.end;
        // The condition ended elsewhere than read, or changed code: the native's way on.
        if (pos != then.pos || code_epoch != epoch) [[unlikely]] {
            natives::case_from(block, pos, s.tail, false, &cond);
            return close_control(n.value, blk, n);
        }
        if (cond.is(Type::unset)) [[unlikely]]
            logic::true_q(&cond, true, &cond);  // refused as the native refuses it
        if (!logic::truth(&cond)) {
            pos = then.end;
            continue;
        }
        Cell result;
        if (then.sub && !tracing && stack::calls_top == opened + 2 && room_for_frames(2, 0)) [[likely]] {
            Cell* const base = stack::arguments_top;
            put_frame(opened + 2, anon_word, stack::kind::native, stack::arguments_base);
            put_frame(opened + 3, body_word, stack::kind::interp_eval, base);
            stack::calls_top = opened + 4;
            stack::arguments_base = base;
            run_chosen_block(*then.sub, then.code);
            if (pending) [[unlikely]]
                return n.end;
            result = stack::arguments_top[-1];
        } else {
            Cell* mark = stack::arguments_top;
            if (!case_chosen(then, &result)) [[unlikely]]
                return n.end;
            stack::arguments_top = mark;
        }
        // The native's frame closed with the rounds' and the block's.
        return close_frames_at(blk, n, opened, top, result);
    }
    natives::case_from(block, pos, s.tail, false);
    return close_control(n.value, blk, n);
}


[[noreturn, gnu::cold, gnu::noinline]] void refuse_value(const Node& n, const Cell* got) {
    Cell w = function::argument_word(&n.value, 0);
    raise_expect(&n.code, got, &w);
}

#ifndef NDEBUG
// The block a word or a char chooses, looked for through the cells as the keys find it: what the
// table of a switch's cells of its datatype (KeyedCases) gives at once.
const Node* scanned_keyed_case(Block& s, const Cell* cells, const Cell& value) {
    const int32_t count = static_cast<int32_t>(s.statements.size());
    int32_t k = 0;
    while (k < count && !(s.keys[static_cast<size_t>(k)] == natives::switch_key(value) && cells[k].type() == value.type()))
        ++k;
    for (++k; k < count; ++k)
        if (cells[k].is(Type::block)) return &s.nodes[static_cast<size_t>(k)];
    return nullptr;
}

// The block an integer chooses, looked for through the cells as the keys find it: what a switch's
// table of its integers (Block::chosen) gives at once.
const Node* scanned_case(Block& s, const Cell* cells, const Cell& value) {
    const int32_t count = static_cast<int32_t>(s.statements.size());
    int32_t k = 0;
    while (k < count && !(s.keys[static_cast<size_t>(k)] == integer::get(&value) && cells[k].is(Type::integer))) ++k;
    for (++k; k < count; ++k)
        if (cells[k].is(Type::block)) return &s.nodes[static_cast<size_t>(k)];
    return nullptr;
}
#endif

}  // namespace

namespace {

// A switch's cells of one datatype (word! or char!) with the block each chooses as the native
// finds it (the first block after the first cell of that datatype and key), in a table by their
// keys (KeyedCases), hashed, or placed by the keys themselves where they lie close together:
// made from the cells as read, which the switch has found so, as
// integer_cases makes the integers' table when the block is read. False where there is none
// to make.
[[gnu::always_inline]] inline uint32_t keyed_place(int32_t key, int32_t shift) {
    return (static_cast<uint32_t>(key) * 0x9E3779B1u) >> shift;
}
[[gnu::noinline]] bool note_keyed_cases(Block& s, Type t, KeyedCases& table) {
    const size_t count = s.nodes.size();
    size_t keyed = 0;
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (size_t k = 0; k < count; ++k)
        if (s.nodes[k].code.is(t)) {
            ++keyed;
            lo = std::min<int64_t>(lo, s.keys[k]);
            hi = std::max<int64_t>(hi, s.keys[k]);
        }
    if (keyed == 0 || count > 30000) {
        table.state = 2;
        return false;
    }
    // Keys close together (chars, most often) are their own places: one look, no probe.
    if (hi - lo < 256) {
        table.keys.clear();
        table.chosen.assign(static_cast<size_t>(hi - lo + 1), -1);
        table.from = static_cast<int32_t>(lo);
        int32_t next_block = -1;
        for (size_t k = count; k-- > 0;) {
            const Cell& c = s.nodes[k].code;
            if (c.is(t)) table.chosen[static_cast<size_t>(s.keys[k] - lo)] = static_cast<int16_t>(next_block);
            if (c.is(Type::block)) next_block = static_cast<int32_t>(k);
        }
        table.state = 3;
        return true;
    }
    int32_t bits = 3;
    while ((size_t{1} << bits) < 2 * keyed) ++bits;
    const size_t size = size_t{1} << bits;
    table.keys.assign(size, 0);
    table.chosen.assign(size, -2);
    table.shift = 32 - bits;
    int32_t next_block = -1;  // the first block after the cell looked at
    // (from the last cell back, so that a key's first cell is the one its place keeps)
    for (size_t k = count; k-- > 0;) {
        const Cell& c = s.nodes[k].code;
        if (c.is(t)) {
            const int32_t key = s.keys[k];
            uint32_t at = keyed_place(key, table.shift);
            while (table.chosen[at] != -2 && table.keys[at] != key) at = (at + 1) & (size - 1);
            table.keys[at] = key;
            table.chosen[at] = static_cast<int16_t>(next_block);
        }
        if (c.is(Type::block)) next_block = static_cast<int32_t>(k);
    }
    table.state = 1;
    return true;
}

// The block a value chooses by a table made by the keys themselves (KeyedCases' state 3): its
// node, null for none.
[[gnu::always_inline]] inline const Node* case_by_place(Block& s, const KeyedCases& table, const Cell& value) {
    // (a char's key is its code point, read at once)
    const int32_t key = value.is(Type::char_) ? integer::get(&value) : natives::switch_key(value);
    const uint32_t i = static_cast<uint32_t>(key) - static_cast<uint32_t>(table.from);
    const int32_t j = i < table.chosen.size() ? table.chosen[i] : -1;
    return j >= 0 ? &s.nodes[static_cast<size_t>(j)] : nullptr;
}
// The block a word! or char! value chooses by the table of the switch's cells of its datatype,
// its cases as read: true, the block's node (null for none) in *chosen; false where the switch
// has no such table.
[[gnu::always_inline]] inline bool case_by_key(Block& s, KeyedCases& table, const Cell& value, const Node** chosen) {
    if (table.state == 3) [[likely]] {
        *chosen = case_by_place(s, table, value);
        return true;
    }
    if (table.state != 1) [[unlikely]] {
        if (table.state == 2 || !note_keyed_cases(s, value.type(), table)) return false;
        if (table.state == 3) {
            *chosen = case_by_place(s, table, value);
            return true;
        }
    }
    const int32_t key = natives::switch_key(value);
    const uint32_t mask = static_cast<uint32_t>(table.chosen.size() - 1);
    uint32_t at = keyed_place(key, table.shift);
    int32_t j;
    while ((j = table.chosen[at]) != -2 && table.keys[at] != key) at = (at + 1) & mask;
    *chosen = j >= 0 ? &s.nodes[static_cast<size_t>(j)] : nullptr;
    return true;
}

// The block a switch's tables choose for its value, its cases as read (cells, from the block's
// head): true, the block's node (null for none) in *chosen, where a table of the value's
// datatype answers (its integers close together, its words, its chars); false where none does
// and the cells are to be looked through.
[[gnu::always_inline]] inline bool chosen_by_table(Block& s, const Cell* cells, const Cell& value, const Node** chosen) {
    const Type t = value.type();
    *chosen = nullptr;
    if (t == Type::integer && !s.chosen.empty()) {
        const int64_t i = int64_t(integer::get(&value)) - s.chosen_from;
        const int32_t j = i >= 0 && i < static_cast<int64_t>(s.chosen.size()) ? s.chosen[static_cast<size_t>(i)] : -1;
        if (j >= 0) *chosen = &s.nodes[static_cast<size_t>(j)];
        assert(*chosen == scanned_case(s, cells, value));
        return true;
    }
    if ((t == Type::word && case_by_key(s, s.word_cases, value, chosen)) ||
        (t == Type::char_ && case_by_key(s, s.char_cases, value, chosen))) {
        assert(*chosen == scanned_keyed_case(s, cells, value));
        return true;
    }
    return false;
}

// The case a switch's cases as read choose for a plain key (an integer, a char or a word): as
// switch_chosen finds it once the switch is known to be the call read.
// (Checked: the key's type is one of those, and the cases have their length as read.)
template <bool Checked = false>
[[gnu::always_inline]] inline bool case_chosen(const Node& n, const Cell& value, const Node** chosen) {
    Block& s = *n.sub;
    const Cell& cases = n.args[1]->code;
    const Type t = value.type();
    if ((!Checked && (!natives::keyed_case(t) || !in_length(s, cases))) || !typeset_has(&n.types[0], t) ||
        stack::calls_top >= stack::calls_end || stack::arguments_top + 5 >= stack::arguments_end)
        return false;
    const int32_t count = static_cast<int32_t>(s.statements.size());
    if (s.all_epoch != code_epoch)
        for (int32_t k = 0; k < count; ++k)
            if (!statement_as_read(s, code_of(s, &cases), k)) return false;
    const Cell* at = code_of(s, &cases) + s.head;
    if (chosen_by_table(s, at, value, chosen)) return true;
    int32_t k = 0;
    const int32_t key = natives::switch_key(value);
    while (k < count && !(s.keys[static_cast<size_t>(k)] == key && at[k].type() == t)) ++k;
    for (++k; k < count; ++k)
        if (at[k].is(Type::block)) {
            *chosen = &s.nodes[static_cast<size_t>(k)];
            break;
        }
    return true;
}

}  // namespace

bool switch_chosen(const Node& n, const Cell* cells, const Cell& value, const Node** chosen) {
    return names_read(n) && block_as_read(n, cells, *n.args[1]) && case_chosen(n, value, chosen);
}

namespace {

// The rest of a chosen block that stopped being plain at its done-th statement, in the
// switch's frame, laid out as the native's call lays it out.
[[gnu::noinline]] int32_t switch_choice_rest(const Cell* blk, const Node& n, const Cell* name, Block& body, const Cell& block,
                                             size_t done, std::initializer_list<Cell> args) {
    const Cell f = n.value;
    stack::push(&f);
    stack::mark_interp_native(name);
    for (const Cell& a : args) stack::push(&a);
    run_chosen_rest(body, block, done);
    if (!pending) stack::keep_last(stack::arguments_top - 1);
    return close_control(f, blk, n, name);
}

// A chosen block that is no plain one, run from its tree (body, null where it has none, as an
// empty block has none) in the switch's frame, laid out as the native's call lays it out
// (switch/default's, whose cases the native would look through).
[[gnu::noinline]] int32_t switch_choice_framed(const Cell* blk, const Node& n, const Cell* name, Block* body, const Cell& block,
                                               std::initializer_list<Cell> args) {
    const Cell f = n.value;
    stack::push(&f);
    stack::mark_interp_native(name);
    for (const Cell& a : args) stack::push(&a);
    if (body) [[likely]] {
        run_chosen_block(*body, block);
    } else {
        const Cell run = block;
        if (!run_pushed(&run)) eval_block_pushed(&run);
    }
    if (!pending) stack::keep_last(stack::arguments_top - 1);
    return close_control(f, blk, n, name);
}

// A block a switch chose (body, its tree, null where it has none) for a plain key (an integer,
// a char or a word), its cases as read: a block of plain statements run with no frame, as a
// conditional runs one (the switch's frame could be opened, so that the stacks' ends are met
// where the native meets them), the frame opened only for the rest of a block that stops
// being plain, its arguments those given. -1, with nothing done, where the switch is to run in
// its frame from the start.
int32_t run_switch_choice(const Cell* blk, const Node& n, const Cell* name, Block* body, const Cell& block,
                          std::initializer_list<Cell> args) {
    if (!body || !body->plain || !in_length(*body, block)) return -1;
    Cell out;
    const size_t done = run_plain_block(*body, code_of(*body, &block), &out);
    if (done == body->statements.size()) [[likely]] {
        stack::push(&out);
        return n.end;
    }
    return switch_choice_rest(blk, n, name, *body, block, done, args);
}

// A switch's chosen block that is no plain one, run in the switch's frame as the native runs
// it, the frame (the native, its value and its cases) laid out in one step where the stacks
// have room for it, and closed in one step with the block's value where the native was.
[[gnu::noinline]] int32_t switch_in_frame(const Cell* blk, const Node& n, const Cell& value, const Node& chosen) {
    const Cell body = chosen.code;
    Cell* const top = stack::arguments_top;
    stack::CallFrame* const frame = stack::calls_top;
    const bool at_once = room_for_frames(1, 3);
    if (at_once) [[likely]] {
        top[0] = n.value;
        top[1] = value;
        top[2] = n.args[1]->code;
        put_frame(frame, n.code, stack::kind::interp_native, stack::arguments_base);
        stack::calls_top = frame + 1;
        stack::arguments_base = top + 1;
        stack::arguments_top = top + 3;
    } else {
        stack::push(&n.value);
        stack::mark_interp_native(&n.code);
        stack::push(&value);
        stack::push(&n.args[1]->code);
    }
    if (chosen.sub) [[likely]]
        run_chosen_block(*chosen.sub, body);
    else if (!run_pushed(&body))
        eval_block_pushed(&body);
    if (pending) [[unlikely]]
        return n.end;
    if (at_once) [[likely]]
        return close_frames_at(blk, n, frame, top, stack::arguments_top[-1]);
    stack::keep_last(stack::arguments_top - 1);
    return close_control(n.value, blk, n);
}

int32_t switch_general(Block& b, const Cell* blk, const Node& n, bool plain, const Cell& value);

// switch: a plain key (an integer, a char or a word) chooses its block by the tables of the
// cases as read, once, and the block runs with no frame where it is plain, in the switch's
// frame where it is not; any other value, or cases not as read now, take switch_general.
[[gnu::noinline]] int32_t exec_switch(Block& b, const Cell* blk, const Node& n) {
    const Cell* cells = code_of(b, blk);
    trusted(n, cells);
    const Node& v = *n.args[0];
    const Node& c = *n.args[1];
    if (tracing) [[unlikely]]
        return interpret_call(b, blk, n, false);
    if (!names_read(n) || !block_as_read(n, cells, c) || !in_length(*n.sub, c.code)) [[unlikely]]
        return interpret_call(b, blk, n, true);
    Cell value;
    const bool plain = (v.flags & flag::plain) && argument_value_of(b, v, cells, &value);
    const Node* chosen;
    if (plain && natives::keyed_case(value.type()) && case_chosen<true>(n, value, &chosen)) [[likely]] {
        if (!chosen) {
            stack::push(&none::shared);
            return n.end;
        }
        Block* body = chosen->sub;
        if (!body || !body->plain || !in_length(*body, chosen->code)) return switch_in_frame(blk, n, value, *chosen);
        Cell out;
        const size_t done = run_plain_block(*body, code_of(*body, &chosen->code), &out);
        if (done == body->statements.size()) [[likely]] {
            stack::push(&out);
            return n.end;
        }
        return switch_choice_rest(blk, n, &n.code, *body, chosen->code, done, {value, c.code});
    }
    return switch_general(b, blk, n, plain, value);
}

// switch in the native's frame, as the native lays it out: its value (worked out before the
// frame opens where it was plain), then its block, whose cells are looked for the first of the
// value's type equal to it, and the first block after that one run in the frame from its tree,
// as the native runs it. Where the value ends elsewhere than read, or a tracer listens, the
// native takes the rest.
[[gnu::noinline]] int32_t switch_general(Block& b, const Cell* blk, const Node& n, bool plain, const Cell& plain_value) {
    const Node& v = *n.args[0];
    const Node& c = *n.args[1];
    Block& s = *n.sub;
    const Cell f = n.value;
    Cell value;
    if (plain) value = plain_value;
    stack::push(&f);
    stack::mark_interp_native(&n.code);
    int32_t pos = v.end;
    if (plain) {
        stack::push(&value);
    } else {
        const uint32_t epoch = code_epoch;
        pos = exec_full(b, blk, v);
        if (pending) [[unlikely]]
            return pos;
        value = stack::arguments_top[-1];
        if (pos != c.pos || tracing || code_epoch != epoch) [[unlikely]] {
            if (!typeset_has(&n.types[0], value.type())) refuse_value(n, stack::arguments_top - 1);
            Cell cache;
            const uint32_t p = plan_of_cache(&f, &cache);
            pos = fetch_lead_from(f, cache, p, 1, blk, pos, b.tail, &n.code);
            if (pending) return pos;
            run_native(f, unused_refinements.refs);
            return close_control(f, blk, n);
        }
    }
    if (!typeset_has(&n.types[0], value.type())) [[unlikely]]
        refuse_value(n, stack::arguments_top - 1);
    stack::push(&c.code);
    const int32_t count = static_cast<int32_t>(s.statements.size());
    if (s.all_epoch != code_epoch) {
        for (int32_t k = 0; k < count; ++k)
            if (!statement_as_read(s, code_of(s, &c.code), k)) [[unlikely]] {
                run_native(f, unused_refinements.refs);
                return close_control(f, blk, n);
            }
    }
    // The cells as read, looked at where they lie (a comparison of another type may allocate,
    // which moves them: the cell compared is a copy, and they are found again after it).
    const Node* chosen = nullptr;
    const Type t = value.type();
    const uint32_t epoch = code_epoch;
    if (t != Type::block) {
        // Integers, chars and words (by their spelling, letter case aside) are compared by the
        // keys worked out as read, any other type by its own comparison, as the native compares.
        const Cell* cells = code_of(s, &c.code) + s.head;
        int32_t k = 0;
        if (chosen_by_table(s, cells, value, &chosen)) {
            k = count;  // no look on
        } else if (natives::keyed_case(t)) {
            const int32_t key = natives::switch_key(value);
            for (; k < count; ++k)
                if (s.keys[static_cast<size_t>(k)] == key && cells[k].type() == t) break;
        } else {
            for (; k < count; ++k) {
                if (cells[k].type() != t) continue;
                Cell a = cells[k], v = value;
                const bool equal = actions::compare(&a, &v, actions::op::equal);
                cells = code_of(s, &c.code) + s.head;
                if (equal) break;
            }
        }
        for (++k; k < count; ++k)
            if (cells[k].is(Type::block)) {
                chosen = &s.nodes[static_cast<size_t>(k)];
                break;
            }
    }
    // (A comparison that ran code leaves the look to the native, which meets the same.)
    if (code_epoch != epoch) [[unlikely]] {
        run_native(f, unused_refinements.refs);
        return close_control(f, blk, n);
    }
    if (!chosen) {
        stack::keep_last(&none::shared);
        return close_control(f, blk, n);
    }
    // (A tracer started by the value hears the block's run, in a frame of its own.)
    const Cell body = chosen->code;
    if (tracing) [[unlikely]] {
        eval_block(&body, true);
    } else {
        if (chosen->sub) [[likely]]
            run_chosen_block(*chosen->sub, body);
        else if (!run_pushed(&body))
            eval_block_pushed(&body);
        if (!pending) stack::keep_last(stack::arguments_top - 1);
    }
    return close_control(f, blk, n);
}

}  // namespace

// switch/default of a plain key, cases and a default block written out (the node
// switch_default read), all three as read: the block chosen, or the default one where no key
// matches, run as run_switch_choice runs it, or in the switch's frame where it is no plain one.
// -1, with nothing done, where the call is to be made in full.
int32_t switch_default_plain(Block& b, const Cell* blk, const Node& n) {
    const Cell* cells = code_of(b, blk);
    const Node& v = *n.args[0];
    const Node& c = *n.args[1];
    const Node& d = *n.args[2];
    Cell value;
    const Node* chosen;
    if (tracing || !(v.flags & flag::plain) || !argument_value_of(b, v, cells, &value) ||
        ((c.flags & flag::look_after) && names_operator(cells + c.end)) ||
        !block_as_read(n, cells, d) || !case_chosen(n, value, &chosen))
        return -1;
    const Cell& otherwise = d.code;
    Block* body = chosen ? chosen->sub : n.sub2;
    const Cell& block = chosen ? chosen->code : otherwise;
    if (const int32_t end = run_switch_choice(blk, n, &n.fn, body, block, {value, c.code, otherwise}); end >= 0) return end;
    return switch_choice_framed(blk, n, &n.fn, body, block, {value, c.code, otherwise});
}

namespace {

// reduce in the native's frame, as the native lays it out, with the frame of its own it opens
// for its rounds: each expression found as read worked out from the block's tree, as
// expression_value does, its value gathered; from the first one not as read on, the native's
// own rounds. The result is made at the count of the values, as the native makes it.
[[gnu::noinline]] int32_t exec_reduce(Block& b, const Cell* blk, const Node& n) {
    if (int32_t end; !open_control(b, blk, n, &end)) [[unlikely]]
        return end;
    Block& s = *n.sub;
    const Cell block = n.args[0]->code;
    const Cell f = n.value;
    stack::push(&block);  // the argument
    stack::mark_native(&body_word);
    stack::push(&block);  // the rounds' frame's first cell, which the result takes
    block::Gather gather;
    const int32_t count = static_cast<int32_t>(s.statements.size());
    int32_t pos = s.head;
    for (int32_t k = 0; k < count && pos < s.tail; ++k) {
        const Node& e = *s.statements[k];
        if (pos != e.pos || tracing || !statement_as_read(s, code_of(s, &block), k)) [[unlikely]]
            break;
        Cell v;
        if (!expression_value(s, block, e, &v, &pos)) [[unlikely]]
            return n.end;
        v.header &= ~header::new_line;
        gather.add(&v);
    }
    if (pos < s.tail && !natives::reduce_values(block, pos, s.tail, gather)) [[unlikely]]
        return n.end;
    Cell result;
    gather.make(&result);
    stack::keep_last(&result);
    stack::unwind_last();
    return end_native(f, blk, n.end, true, &n.code);
}

// A native taking arguments as written, its arguments all plain now: worked out before its
// frame opens (nothing they read can change, fail or be heard), then its frame laid out as the
// general call leaves it and the native run. Where one is not plain now or not of its type,
// the interpreter takes the whole call, which meets the same.
[[gnu::noinline]] int32_t exec_literal_call(Block& b, const Cell* blk, const Node& n) {
    const Cell* cells = code_of(b, blk);
    trusted(n, cells);
    if (tracing) [[unlikely]]
        return interpret_call(b, blk, n, false);
    Cell args[plan::lead_mask + 1];
    const int32_t count = n.count;
    if (!names_read(n)) [[unlikely]]
        return interpret_call(b, blk, n, true);
    for (int32_t k = 0; k < count; ++k) {
        const Node& a = *n.args[k];
        if (!argument_value_of(b, a, cells, &args[k]) || (!(a.flags & flag::checked) && !typeset_has(&n.types[k], args[k].type())))
            [[unlikely]]
            return interpret_call(b, blk, n, true);
    }
    const Cell f = n.value;
    stack::push(&f);
    stack::mark_interp_native(&n.code);
    for (int32_t k = 0; k < count; ++k) stack::push(&args[k]);
    run_native(f, unused_refinements.refs);
    return close_control(f, blk, n);
}

// The value slot of a loop's word (a counter, foreach's word) that its rounds with no frame set
// in place, as set sets it: a function's local in its frame, or a word of the global context,
// neither of which moves while the rounds allocate nothing. Null for a word of any other
// context (an object's may tell of its change), which the rounds in the frame set as ever.
Cell* slot_set_in_place(const Cell& word) {
    if (!word.is(Type::word)) return nullptr;
    const Ref ctx = word::binding_of(&word);
    const int32_t index = word::index_of(&word);
    if (Cell* slot = context::known_global_slot(ctx, index)) return slot;
    if (!ctx || index < 0) return nullptr;
    const Cell* c = context::cell_of(ctx);
    if (!context::on_stack(c) || context::kind_of(c) == context::kind_object || !context::values_node_in(c)) return nullptr;
    return memory::ptr<Cell>(context::values_node_in(c)) + index;
}

// A loop whose rounds with no frame ended in an exit a conditional of its body chose: a break's
// (the loop's value unset, as the native leaves it), or a return's of the value given, made
// from the loop's place as from the frames the loop, the conditional and the return would have
// opened (which nothing could see).
[[gnu::noinline]] int32_t unframed_exit(const Node& n, LoopBody::Unframed at, const Cell& value) {
    if (at == LoopBody::broken) stack::push(&unset::shared);
    else return_now(value);
    return n.end;
}

// The most words of a foreach whose rounds run with no frame.
constexpr int32_t max_foreach_words = 4;

// The value slots of foreach's words (one word, or a block of a few) that its rounds with no
// frame set in place (slot_set_in_place), into slots: their count, 0 where any word has none.
[[gnu::always_inline]] inline int32_t foreach_slots(const Cell& words, Cell** slots) {
    if (words.is(Type::word)) {
        slots[0] = slot_set_in_place(words);
        return slots[0] ? 1 : 0;
    }
    const int32_t count = words.is(Type::block) && series::head(&words) >= 0 ? series::length_of(&words) : 0;
    if (count < 1 || count > max_foreach_words) return 0;
    const Cell* w = block::head(&words);
    for (int32_t i = 0; i < count; ++i)
        if (!(slots[i] = slot_set_in_place(w[i]))) return 0;
    return count;
}

// A loop whose blocks are written out, in the native's frame as the general call lays it out:
// its arguments worked out before the frame opens (each plain: reading them can neither fail
// nor be heard), then the native's rounds, the bodies taken from the trees the node keeps.
// Where an argument is not plain now or not of its type, or a tracer listens, the interpreter
// takes the whole call, which meets the same.
[[gnu::noinline]] int32_t exec_loop(Block& b, const Cell* blk, const Node& n) {
    const Cell* cells = code_of(b, blk);
    trusted(n, cells);
    if (tracing) [[unlikely]]
        return interpret_call(b, blk, n, false);
    // The blocks are constants of the type their places take (so read): only a word after the
    // last may name an operator by now, which would take it as its left operand.
    const int32_t count = n.arg_nodes;
    const Node& last = *n.args[count - 1];
    // (The last block ends the call: the slot its node notes after it is the one to look at.)
    assert(last.end == n.end);
    if (!names_read(n) || ((last.flags & flag::look_after) && operator_follows(last, cells))) [[unlikely]]
        return interpret_call(b, blk, n, true);
    Cell args[3];
    const Cell f = n.value;
    bool framed = false;  // the value before the body (the reader's only one not plain) worked out in the frame
    for (int32_t k = 0; k < count - 1; ++k) {
        const Node& a = *n.args[k];
        if (a.kind == Kind::constant && (a.flags & flag::checked) && !(a.flags & flag::look_after)) {
            args[k] = a.code;
            continue;
        }
        if (!(a.flags & flag::plain)) {
            framed = true;
            break;
        }
        if (!argument_value_before(b, a, *n.args[k + 1], cells, &args[k]) ||
            (!(a.flags & flag::checked) && !typeset_has(&n.types[k], args[k].type()))) [[unlikely]]
            return interpret_call(b, blk, n, true);
    }
    args[count - 1] = last.code;
    if (framed) {
        // As the call works it out: in the native's frame, the values before it pushed. Code it
        // ran may have changed the cells after it: the body is then fetched as the call fetches
        // it, and the native run as the call runs it.
        const int32_t k = count - 2;
        stack::push(&f);
        stack::mark_interp_native(&n.code);
        for (int32_t i = 0; i < k; ++i) stack::push(&args[i]);
        const uint32_t epoch = code_epoch;
        int32_t pos = exec_full(b, blk, *n.args[k]);
        if (pending) [[unlikely]]
            return pos;
        const Cell* got = stack::arguments_top - 1;
        if (!typeset_has(&n.types[k], got->type())) [[unlikely]] {
            Cell w = function::argument_word(&f, k);
            raise_expect(&n.code, got, &w);
        }
        args[k] = *got;
        if (pos != last.pos || code_epoch != epoch || tracing) [[unlikely]] {
            if (pos >= tail_now(blk, b.tail)) {
                Cell w = function::argument_word(&f, count - 1);
                error::raise(error::id::script_no_arg, &n.code, &w);
            }
            pos = eval_expression(blk, pos, tail_now(blk, b.tail), false, true, false);
            if (pending) [[unlikely]]
                return pos;
            got = stack::arguments_top - 1;
            if (!typeset_has(&n.types[count - 1], got->type())) [[unlikely]] {
                Cell w = function::argument_word(&f, count - 1);
                raise_expect(&n.code, got, &w);
            }
            run_native(f, unused_refinements.refs);
            if (pending) [[unlikely]]
                return pos;
            return end_native(f, blk, pos, true, &n.code);
        }
        stack::push(&args[count - 1]);
    }
    // A while loop whose condition is one plain expression, false at once: no round to run, its
    // value unset. The condition's run can neither fail nor be heard, so neither can the frames
    // the native would open and close around it; the room for them was the tree's to find. Found
    // true, it is not worked out again for the first round.
    bool cond_true = false;
    if (!framed && n.tested == loop_while && n.sub && n.sub->pure && same(&args[0], &n.args[0]->code)) {
        Block& c = *n.sub;
        const Cell& cond = args[0];
        Cell v;
        if (in_length(c, cond)) {
            const Cell* code = code_of(c, &cond);
            if (statement_as_read(c, code, 0) && plain_value_of(c, *c.statements[0], code, &v) && !v.is(Type::unset)) {
                if (!logic::truth(&v)) {
                    stack::push(&unset::shared);
                    return n.end;
                }
                cond_true = true;
            }
        }
    }
    // Its rounds then run with no frame while each can (a body of effects, or one whose rounds
    // run flat: nothing in them can call, fail or be heard), the frame opened only where one
    // cannot, the loop going on from there; ended, the loop's value is unset, as the native
    // leaves it. The frame's room is looked for first, so that the rounds it then takes are the
    // ones the tree would have run.
    int32_t rest = -1;
    LoopBody::Stop done;
    if (cond_true && n.sub2 && (unframed_body(*n.sub2) || flat_rounds(*n.sub2)) &&
        room_for(*n.sub2, stack::arguments_top + count + 2, stack::calls_top + 2)) {
        Cell value;
        const LoopBody::Unframed at = LoopBody::run_unframed(*n.sub, args[0], *n.sub2, args[count - 1], &done, &value);
        if (at >= LoopBody::broken) return unframed_exit(n, at, value);
        if (at == LoopBody::ended) {
            stack::push(&unset::shared);
            return n.end;
        }
        if (at == LoopBody::at_body) rest = static_cast<int32_t>(done.done);
        else cond_true = false;
    }
    // The same for until's and forever's rounds, for a counted loop's of an integer count and
    // for foreach's over a block! or a text, their words set in place (slot_set_in_place). Ended, the
    // loop's value is its last round's.
    int64_t from = 1;
    Cell cursor = args[1];  // foreach's series, from the item its rounds take first
    if (!framed && n.sub && (unframed_body(*n.sub) || flat_rounds(*n.sub)) &&
        room_for(*n.sub, stack::arguments_top + count + 2, stack::calls_top + 2)) {
        Cell value;
        LoopBody::Unframed at = LoopBody::at_condition;
        if (n.tested == loop_until || n.tested == loop_forever) {
            at = LoopBody::run_until_unframed(*n.sub, args[count - 1], &done, &value, n.tested == loop_forever);
        } else if (n.tested == loop_foreach && natives::items_in_line_q(args[1].type()) && series::head(&args[1]) >= 0) {
            // (as the native's own step takes them: one word over a block! or a text, a block of
            // words over a block!)
            Cell* slots[max_foreach_words];
            int32_t next = series::head(&args[1]);
            const int32_t words = foreach_slots(args[0], slots);
            if (words == 1 || (words > 1 && args[1].is(Type::block))) {
                at = LoopBody::run_foreach_unframed(*n.sub, args[count - 1], slots, words, args[1], &next, &done, &value);
                series::set_head(&cursor, next);  // the native's cursor goes on from there
            }
        } else if ((n.tested == loop_count || n.tested == loop_repeat) && args[count - 2].is(Type::integer) &&
                   integer::get(&args[count - 2]) > 0) {
            Cell* counter = n.tested == loop_repeat ? slot_set_in_place(args[0]) : nullptr;
            if (counter || n.tested == loop_count)
                at = LoopBody::run_counted_unframed(*n.sub, args[count - 1], counter, &from, integer::get(&args[count - 2]),
                                                    &done, &value);
        }
        if (at >= LoopBody::broken) return unframed_exit(n, at, value);
        if (at == LoopBody::ended) {
            stack::push(&value);
            return n.end;
        }
        if (at == LoopBody::at_body) rest = static_cast<int32_t>(done.done);
    }
    if (!framed) {
        stack::push(&f);
        stack::mark_interp_native(&n.code);
        for (int32_t k = 0; k < count; ++k) stack::push(&args[k]);
    }
    Cell* base = stack::arguments_base;
    const Cell& block = args[count - 1];
    switch (n.tested) {
        case loop_while: {
            LoopBody cond(args[0], n.sub), body(block, n.sub2);
            if (rest >= 0) body.resume(&done);
            stack::mark_loop(&body_word);
            cond.begin();
            body.begin();
            // (only where the rounds start in one call, with the condition's first)
            if (rest < 0 && cond_true && cond.has_tree() && body.has_tree()) cond.known_true();
            natives::while_loop(cond, body, rest);
            break;
        }
        case loop_until: case loop_forever: {
            LoopBody body(block, n.sub);
            if (rest >= 0) body.resume(&done);
            stack::mark_loop(&body_word);
            body.begin();
            if (n.tested == loop_until) natives::until_loop(body, rest);
            else natives::forever_loop(body, rest);
            break;
        }
        case loop_count: case loop_repeat: {
            Cell word = args[0];
            const bool counter = n.tested == loop_repeat;
            const int32_t rounds = natives::count_to_integer(base + (counter ? 1 : 0));
            LoopBody body(block, n.sub);
            if (rest >= 0) body.resume(&done);
            natives::counted_loop(body, counter ? &word : nullptr, rounds, from, rest);
            break;
        }
        default: {
            LoopBody body(block, n.sub);
            if (rest >= 0) body.resume(&done);
            natives::foreach_loop(body, args[0], cursor, rest);
            break;
        }
    }
    return close_control(f, blk, n);
}

}  // namespace

int32_t reduce_from_tree(const Cell& block, block::Gather& gather) {
    const int32_t head = series::head(&block);
    if (tracing) return head;
    Block* s = tree_of(&block, block::buffer_length(&block));
    if (!s || !room_for(*s)) return head;
    bool read_again;
    int32_t pos = head;
    {
        Use use(s);
        const int32_t count = static_cast<int32_t>(s->statements.size());
        for (int32_t k = 0; k < count && pos < s->tail; ++k) {
            const Node& e = *s->statements[k];
            if (pos != e.pos || tracing || !statement_as_read(*s, code_of(*s, &block), k)) [[unlikely]]
                break;
            Cell v;
            if (!expression_value(*s, block, e, &v, &pos)) [[unlikely]]
                return -1;
            v.header &= ~header::new_line;
            gather.add(&v);
        }
        read_again = s->misses > miss_limit && !s->dropped;
    }
    if (read_again) [[unlikely]]
        drop_to_read_again(s->key);
    return pos;
}

Plain control_plain_step(const Node& n) {
    return n.control == any_control                             ? plain_any_all<false>
           : n.control == all_control                           ? plain_any_all<true>
           : n.control == case_control                          ? plain_case
           : n.control == measure_control                       ? measure_step(n.tested)
                                                                : test_step(n);
}

Step control_step(const Node& n) {
    return n.control == case_control      ? exec_case
           : n.control == switch_control  ? exec_switch
           : n.control == literal_control ? exec_literal_call
           : n.control == reduce_control  ? exec_reduce
           : n.control == loop_control    ? exec_loop
                                          : exec_any_all;
}

}  // namespace zuv::interpreter::compiled
