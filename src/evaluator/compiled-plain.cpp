// The plain steps: a value worked out with no frame and nothing pushed, where the values it
// relies on are still those read (a leaf, an operator between plain operands, an assignment
// that updates a word from itself, a pick or select of plain arguments, an operator's native
// called by name), and the effect steps: a poke of plain arguments done in place. A step that
// finds a value not plain now gives false, and the statement takes its full step.
#include <iterator>

#include "datatypes/char.h"
#include "datatypes/string.h"
#include "evaluator/compiled-run.h"

namespace zuv::interpreter::compiled {

using namespace detail;

namespace {

// A paren of one plain expression: its value, its cells found as read and in the length read.
bool plain_paren(const Block&, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    Block& s = *n.sub;
    if (s.len_epoch != code_epoch) {
        if (block::buffer_length(&n.code) != s.tail) return false;
        s.len_epoch = code_epoch;
    }
    const Cell* code = code_of(s, &n.code);
    const Node& e = *s.statements[0];
    return statement_as_read(s, code, 0) && e.plain(s, e, code, out);
}

// The plain step of each kind of leaf.
template <uint8_t L>
bool plain_leaf(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    return leaf_of<L>(n, cells, out);
}
bool plain_none(const Block&, const Node&, const Cell*, Cell*) { return false; }
// A lit-word's value: its word, made when the block was read.
bool plain_lit_word(const Block&, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    *out = n.value;
    return true;
}
// A get-word's value as it stands: not plain where its word has none set (the full step then
// gives the unset value, or refuses a word bound nowhere).
bool plain_get_word(const Block&, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    const Cell* v = slot_of_word(n);
    if (!v || v->is(Type::unset)) return false;
    *out = *v;
    return true;
}


// The same after a plain chain of them, its value worked out into out first.
template <uint8_t A, uint8_t B, IntegerOp Op>
bool plain_chain(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    const Cell* named = slot_named(n, &n.code);
    const Cell* right;
    return named && same(named, &n.value) && n.a->plain(b, *n.a, cells, out) &&
           (right = number_leaf<B>(*n.b, cells)) && number_result_from(Op, out, right, out);
}

// The same between two plain operands either of which is no leaf (a paren, a lookup): each
// worked out by its own plain step, the left one into out.
template <IntegerOp Op>
bool plain_pair(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    const Cell* named = slot_named(n, &n.code);
    Cell right;
    return named && same(named, &n.value) && operand_value(b, *n.a, cells, out) && operand_value(b, *n.b, cells, &right) &&
           number_result_from(Op, out, &right, out);
}

// A run of the same operator between such operands (`(pick a i) + (pick a j) + (pick a k)`,
// a sum of a row's neighbours) is one chain down its left operands, the innermost worked out
// first: its top's step walks it in one loop, up from there, rather than by a call of each
// operator's step from the one above it, whose frames cost a chain of eight operands about a
// fifth of its instructions. Nothing a plain step does can be seen, so the looks at whether
// each operator's word still names the one read come in another order to no effect. A chain
// longer than the room for it goes on by the step of the operator it stopped at.
constexpr int pair_chain_room = 16;
template <IntegerOp Op>
bool pair_chain(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    const Node* chain[pair_chain_room];
    int links = 0;
    const Node* first = &n;
    do {
        chain[links++] = first;
        first = first->a;
    } while ((first->plain == pair_chain<Op> || first->plain == plain_pair<Op>) && links < pair_chain_room);
    if (!operand_value(b, *first, cells, out)) return false;
    Cell right;
    do {
        const Node& m = *chain[--links];
        trusted(m, cells);
        const Cell* named = slot_named(m, &m.code);
        if (!named || !same(named, &m.value) || !operand_value(b, *m.b, cells, &right) ||
            !number_result_from(Op, out, &right, out)) [[unlikely]]
            return false;
    } while (links > 0);
    return true;
}
Plain chain_step(uint8_t op) {
    switch (op) {
#define OP(o) \
    case o: return pair_chain<o>;
        ZUV_INTEGER_OPS(OP)
#undef OP
        default: return nullptr;
    }
}

template <uint8_t A, uint8_t B, IntegerOp Op>
constexpr Plain integer_op_step() {
    if constexpr (B == not_leaf) return plain_pair<Op>;
    else if constexpr (A == not_leaf) return plain_chain<A, B, Op>;
    else return plain_integer<A, B, Op>;
}

template <uint8_t B>
Plain update_step(uint8_t op) {
    switch (op) {
#define OP(o) \
    case o: return plain_update<B, o>;
        ZUV_INTEGER_OPS(OP)
#undef OP
        default: return nullptr;
    }
}

// The step of an assignment of that shape, its right operand a number, a word, a field
// or any other plain expression; none (null) for any other assignment.
Plain update_step_of(const Node& n) {
    if (!n.a) return nullptr;
    const Node& v = *n.a;
    if (v.kind != Kind::infix || !(v.flags & flag::plain) || v.op == no_op ||
        v.a->shape != ((n.flags & flag::local) ? local_leaf : word_leaf))
        return nullptr;
    const Cell* w = &v.a->code;
    if (word::binding_of(w) != word::binding_of(&n.code) || word::index_of(w) != word::index_of(&n.code) ||
        word::symbol_of(w) != word::symbol_of(&n.code))
        return nullptr;
    if (v.b->shape == local_leaf) return update_step<local_leaf>(v.op);
    if (v.b->shape == constant_leaf && is_number(&v.b->code)) return update_step<constant_leaf>(v.op);
    if (v.b->shape == word_leaf) return update_step<word_leaf>(v.op);
    if (v.b->shape == field_leaf) return update_step<field_leaf>(v.op);
    if (v.b->shape == not_leaf && (v.b->flags & flag::plain) && v.b->kind != Kind::set_word) return update_step<not_leaf>(v.op);
    return nullptr;
}

template <uint8_t A, uint8_t B>
Plain integer_step(uint8_t op) {
    switch (op) {
#define OP(o) \
    case o: return integer_op_step<A, B, o>();
        ZUV_INTEGER_OPS(OP)
#undef OP
        default: return nullptr;
    }
}

constexpr Plain plain_steps[] = {
    plain_none, plain_leaf<constant_leaf>, plain_leaf<local_leaf>, plain_leaf<word_leaf>, plain_leaf<field_leaf>,
};

}  // namespace

bool plain_lookup(const Block& b, const Node& n, const Cell* cells, Cell* out);

namespace {

bool plain_branch(const Block& b, const Node& n, const Cell* cells, Cell* out);

// The shapes of operand the steps of pick and poke are specialized for: a local word, a word
// of another context, a constant, or any other plain expression (its own step); and for an
// index, a word plus or minus an integer written out (`pick b i + 1`), the commonest index
// that is no leaf.
constexpr uint8_t other_operand = not_leaf;
constexpr uint8_t offset_operand = 8;
constexpr uint8_t operand_shape(uint8_t shape) {
    return shape == local_leaf || shape == word_leaf || shape == constant_leaf ? shape : other_operand;
}
uint8_t index_shape(const Node& y) {
    const bool offset = y.kind == Kind::infix && (y.flags & flag::plain) && (y.op == op_add || y.op == op_subtract) &&
                        (y.a->shape == local_leaf || y.a->shape == word_leaf) && y.b->shape == constant_leaf &&
                        y.b->code.is(Type::integer);
    return offset ? offset_operand : operand_shape(y.shape);
}

// An argument's value as argument_value_of takes it, its shape S known when the step was
// chosen: the cell itself where it is a word's plain value or a constant (nothing copied), or
// the value worked out into *room; null where it is not plain now.
template <uint8_t S>
[[gnu::always_inline]] inline const Cell* operand_cell(const Block& b, const Node& n, const Cell* cells, Cell* room) {
    trusted(n, cells);
    if constexpr (S == constant_leaf) {
        return &n.code;
    } else if constexpr (S == local_leaf || S == word_leaf) {
        const Cell* v = S == local_leaf ? local_slot(n) : slot_named(n, &n.code);
        return v && in_family(plain_value_types, v->type()) ? v : nullptr;
    } else {
        return n.plain(b, n, cells, room) ? room : nullptr;
    }
}
// The same with no look at a word's value, which may then be of any type (a function's, say):
// for operands whose types are checked next against types that only plain values have.
template <uint8_t S>
[[gnu::always_inline]] inline const Cell* operand_as_is(const Block& b, const Node& n, const Cell* cells, Cell* room) {
    if constexpr (S == local_leaf || S == word_leaf) {
        trusted(n, cells);
        return S == local_leaf ? local_slot(n) : slot_named(n, &n.code);
    } else {
        return operand_cell<S>(b, n, cells, room);
    }
}
// An offset index's integer (offset_operand) as the operator's plain step (plain_integer)
// works it out, in line: its word's value (into *word) an integer whose sum or difference
// stays one. False for any other case (a float, an overflow, an operator no longer the one
// read), which that step takes.
[[gnu::always_inline]] inline bool offset_number(const Node& y, const Cell* cells, const Cell** word, int32_t* k) {
    trusted(y, cells);
    const Node& w = *y.a;
    trusted(w, cells);
    trusted(*y.b, cells);
    const Cell* named = slot_named(y, &y.code);
    const Cell* v = *word = w.shape == local_leaf ? local_slot(w) : slot_named(w, &w.code);
    return named && same(named, &y.value) && v && v->is(Type::integer) &&
           (y.op == op_add ? integer_arithmetic(op_add, integer::get(v), integer::get(&y.b->code), k)
                           : integer_arithmetic(op_subtract, integer::get(v), integer::get(&y.b->code), k));
}
// The same as a value made into *room, any other case by the operator's step.
[[gnu::always_inline]] inline const Cell* offset_index(const Block& b, const Node& y, const Cell* cells, Cell* room) {
    const Cell* v;
    int32_t k;
    if (offset_number(y, cells, &v, &k)) [[likely]] {
        integer::copy_with(room, v, k);
        return room;
    }
    return y.plain(b, y, cells, room) ? room : nullptr;
}
// An index argument as operand_as_is takes an operand, an offset's worked out by offset_index.
template <uint8_t S>
[[gnu::always_inline]] inline const Cell* index_as_is(const Block& b, const Node& y, const Cell* cells, Cell* room) {
    if constexpr (S == offset_operand) return offset_index(b, y, cells, room);
    else return operand_as_is<S>(b, y, cells, room);
}

// An index argument's integer: an offset's worked out in line (offset_number), any other read
// as index_as_is reads it. False where it is no integer now.
template <uint8_t S>
[[gnu::always_inline]] inline bool index_number(const Block& b, const Node& y, const Cell* cells, Cell* room, int32_t* i) {
    if constexpr (S == offset_operand) {
        const Cell* word;
        if (offset_number(y, cells, &word, i)) [[likely]]
            return true;
    }
    const Cell* index = index_as_is<S>(b, y, cells, room);
    if (!index || !index->is(Type::integer)) return false;
    *i = integer::get(index);
    return true;
}

// Whether an argument read so is followed by a word naming an operator now, where that word
// is not the next argument's own (whose read takes no operator as a plain value), as
// argument_value_before leaves the look to it. Next is the next argument's shape, not_leaf
// (with next_pos -1) for the last argument. (An offset index's read starts with its word,
// whose value it takes only as a number.)
template <uint8_t Next>
[[gnu::always_inline]] inline bool operator_after(const Node& n, int32_t next_pos, const Cell* cells) {
    if (!(n.flags & flag::look_after)) [[likely]]
        return false;
    if ((Next == local_leaf || Next == word_leaf || Next == offset_operand) && next_pos == n.end) return false;
    return operator_follows(n, cells);
}
// Whether operator_after tells no at once, by the flag or the slot noted (no_operator_noted).
template <uint8_t Next>
[[gnu::always_inline]] inline bool no_operator_after(const Node& n, int32_t next_pos) {
    return !(n.flags & flag::look_after) || ((Next == local_leaf || Next == word_leaf || Next == offset_operand) && next_pos == n.end) ||
           no_operator_noted(n);
}

// A pick of a string! by an integer! (a lexer's or a matcher's read of a character), out of
// the block's way: the char, or none past either end.
[[gnu::noinline]] bool string_pick(const Node& n, const Cell* series, const Cell* index, Cell* out) {
    if (!typeset_has(&n.types[0], Type::string)) return false;
    uint32_t c;
    if (string::pick_char(series, integer::get(index), &c)) char_::make_at(out, c);
    else *out = none::shared;
    return true;
}

// A pick of a block! by an integer: the element, none past either end; false where it is
// unset, which is no plain value (a condition refuses it): the call gives it.
[[gnu::always_inline]] inline bool picked(const Cell* series, int32_t i, Cell* out) {
    const Cell* e = block_element(series::buffer(series), series, i);
    if (!e) [[unlikely]]
        e = &none::shared;
    else if (e->is(Type::unset)) [[unlikely]]
        return false;
    *out = *e;
    return true;
}

// A pick of any other series or index than a block! and an integer!, out of the common path's
// way (which then keeps no room on the stack): a string's by an integer in place, any other
// pair as element_at_once picks it.
[[gnu::noinline]] bool other_pick(const Node& n, const Cell* series, const Cell* index, Cell* out) {
    if (series->is(Type::string) && index->is(Type::integer)) return string_pick(n, series, index, out);
    if (!in_family(plain_value_types, series->type()) || !in_family(plain_value_types, index->type())) return false;
    Cell args[3];
    args[0] = *series;
    args[1] = *index;
    if (!typeset_has(&n.types[0], args[0].type()) || !typeset_has(&n.types[1], args[1].type()) ||
        !element_at_once(Shortcut::pick, args) || args[0].is(Type::unset))
        return false;
    *out = args[0];
    return true;
}

// A pick of a plain series and index specialized by their shapes, the common case (a block!
// and an integer!, which pick's typesets take: plain_step_of makes sure) worked out in line;
// any other as plain_lookup works it out.
// The looks for an operator after the arguments come first: where one is to be made in full,
// the step made with them (Looked) is jumped to, and the common path saves no registers for it.
template <uint8_t A, uint8_t B>
bool plain_pick_looked(const Block& b, const Node& n, const Cell* cells, Cell* out);
template <uint8_t A, uint8_t B, bool Looked = false>
bool plain_pick(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    const Cell* named = slot_named(n, &n.code);
    if (!named || !same(named, &n.value)) [[unlikely]]
        return false;
    const Node& x = *n.args[0];
    const Node& y = *n.args[1];
    if constexpr (Looked) {
        if (operator_after<B>(x, y.pos, cells) || operator_after<not_leaf>(y, -1, cells)) return false;
    } else if (!no_operator_after<B>(x, y.pos) || !no_operator_after<not_leaf>(y, -1)) [[unlikely]] {
        return plain_pick_looked<A, B>(b, n, cells, out);
    }
    Cell room[2];
    const Cell* series = operand_as_is<A>(b, x, cells, &room[0]);
    if (!series) [[unlikely]]
        return false;
    // An offset index picks by the number worked out, made into no cell; where it is not one,
    // it is worked out again as any index is.
    if constexpr (B == offset_operand) {
        const Cell* word;
        int32_t k;
        if (series->is(Type::block) && offset_number(y, cells, &word, &k)) [[likely]]
            return picked(series, k, out);
    }
    const Cell* index = index_as_is<B>(b, y, cells, &room[1]);
    if (!index) [[unlikely]]
        return false;
    // A block! and an integer! are plain values: the common case needs no look at their family.
    if (series->is(Type::block) && index->is(Type::integer)) [[likely]]
        return picked(series, integer::get(index), out);
    return other_pick(n, series, index, out);
}
template <uint8_t A, uint8_t B>
[[gnu::cold, gnu::noinline]] bool plain_pick_looked(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    return plain_pick<A, B, true>(b, n, cells, out);
}

template <uint8_t A>
Plain pick_step(uint8_t b) {
    switch (b) {
        case offset_operand: return plain_pick<A, offset_operand>;
        case local_leaf: return plain_pick<A, local_leaf>;
        case word_leaf: return plain_pick<A, word_leaf>;
        case constant_leaf: return plain_pick<A, constant_leaf>;
        default: return plain_pick<A, other_operand>;
    }
}

// An operator's native or action called by its name with two plain arguments (`remainder a b`):
// the value the operator between them gives, where it works it out in place (number_result_from);
// not plain now for any other pair, whose call makes the frame.
template <IntegerOp Op>
bool plain_operation(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    const Cell* named = slot_named(n, &n.code);
    Cell right;
    return named && same(named, &n.value) && argument_value_before(b, *n.args[0], *n.args[1], cells, out) &&
           argument_value_of(b, *n.args[1], cells, &right) && typeset_has(&n.types[0], out->type()) &&
           typeset_has(&n.types[1], right.type()) && number_result_from(Op, out, &right, out);
}

Plain operation_step(uint32_t op) {
    switch (op) {
#define OP(o) \
    case o: return plain_operation<o>;
        ZUV_NATIVE_INTEGER_OPS(OP)
#undef OP
        default: return plain_none;
    }
}

// A lookup's plain step: pick's specialized where its typesets take a block! and an integer!;
// an operator's called by name, by its operation.
Plain lookup_step(const Node& n) {
    if (const uint32_t op = (n.plan >> plan::integer_op_shift) & 0xF; is_native(n.value.type()) && op != no_op)
        return operation_step(op);
    if (static_cast<Shortcut>(n.op) != Shortcut::pick || n.count != 2 || !typeset_has(&n.types[0], Type::block) ||
        !typeset_has(&n.types[1], Type::integer))
        return plain_lookup;
    const uint8_t b = index_shape(*n.args[1]);
    switch (operand_shape(n.args[0]->shape)) {
        case local_leaf: return pick_step<local_leaf>(b);
        case word_leaf: return pick_step<word_leaf>(b);
        case constant_leaf: return pick_step<constant_leaf>(b);
        default: return pick_step<other_operand>(b);
    }
}

}  // namespace

// The plain step of a node: a leaf's by its kind; a lookup's (plain_lookup); an operator's
// between two leaves by its operation and their kinds, or none where a constant operand is
// neither a number nor a char (which would never give a result worked out in place).
Plain plain_step_of(const Node& n) {
    if (n.kind == Kind::set_word) return update_step_of(n);
    if (n.kind == Kind::branch) return n.flags & flag::plain ? plain_branch : plain_none;
    if (n.control) return n.flags & flag::plain ? control_plain_step(n) : plain_none;
    if (n.kind == Kind::paren) return n.flags & flag::plain ? plain_paren : plain_none;
    if (n.kind == Kind::get_word) return plain_get_word;
    if (n.kind == Kind::lit_word) return plain_lit_word;
    if (n.kind == Kind::walk) return plain_walk;
    if (n.kind == Kind::call) return n.flags & flag::plain ? lookup_step(n) : plain_none;
    if (n.kind == Kind::infix && (n.flags & flag::plain)) {
        const uint8_t a = n.a->shape, b = n.b->shape;
        const bool integers = (a != constant_leaf || is_operand(&n.a->code)) && (b != constant_leaf || is_operand(&n.b->code));
        Plain step = nullptr;
        if (integers) {
#define ROW(x) \
    step = b == not_leaf      ? integer_step<not_leaf, not_leaf>(n.op) \
           : b == constant_leaf ? integer_step<x, constant_leaf>(n.op) \
           : b == local_leaf  ? integer_step<x, local_leaf>(n.op)    \
           : b == word_leaf   ? integer_step<x, word_leaf>(n.op)     \
                              : integer_step<x, field_leaf>(n.op);
            if (a == not_leaf) { ROW(not_leaf) }
            else if (a == constant_leaf) { ROW(constant_leaf) }
            else if (a == local_leaf) { ROW(local_leaf) }
            else if (a == word_leaf) { ROW(word_leaf) }
            else { ROW(field_leaf) }
#undef ROW
        }
        // An operator between a pair of the same operator and an operand that is no leaf: the
        // chain's step (the pair's left operand is read by its own step, whichever it is).
        if (step && b == not_leaf && n.a->kind == Kind::infix && (n.a->flags & flag::plain) && n.a->op == n.op &&
            n.a->b->shape == not_leaf && (n.a->a->shape != constant_leaf || is_operand(&n.a->a->code)))
            step = chain_step(n.op);
        return step ? step : plain_none;
    }
    return plain_steps[n.shape];
}

// A call of select or pick whose arguments are plain: the value as the native gives it, with
// no frame, while the word still names the native read and the case is one it does in place.
bool plain_lookup(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    const Cell* named = slot_named(n, &n.code);
    // Room for a poke's third argument too, though a lookup never has one: element_at_once
    // takes the three a poke does.
    Cell args[3];
    if (!named || !same(named, &n.value) || !argument_value_before(b, *n.args[0], *n.args[1], cells, &args[0]) ||
        !argument_value_of(b, *n.args[1], cells, &args[1]) || !typeset_has(&n.types[0], args[0].type()) ||
        !typeset_has(&n.types[1], args[1].type()) || !element_at_once(static_cast<Shortcut>(n.op), args))
        return false;
    // An unset element is no plain value (a condition refuses it): the call gives it.
    if (args[0].is(Type::unset)) [[unlikely]]
        return false;
    *out = args[0];
    return true;
}

namespace {

// A poke of a char into a string! by an integer! index, done in place where it needs no wider
// units and the string has no owner (string::poke_in_place): the char into *out; false, with
// nothing done, for any other case. (A text is no code: nothing run changes with it.)
[[gnu::noinline]] bool string_poke(const Node& n, const Cell* series, const Cell* index, const Cell* value, Cell* out) {
    if (!series->is(Type::string) || !index->is(Type::integer) || !value->is(Type::char_) ||
        !typeset_has(&n.types[0], Type::string) || !typeset_has(&n.types[2], Type::char_))
        return false;
    const Cell v = *value;
    if (!string::poke_in_place(series, integer::get(index), char_::code_of(&v))) return false;
    *out = v;
    return true;
}

// A poke of plain arguments specialized by their shapes, as exec_call's shortcut makes it: the
// common case (an integer! index within a block! with no owner, a value poke's typeset takes)
// done in line, the value into *out; false, with nothing done, for any other call, which
// exec_call makes, reading the plain arguments again (reading them changes nothing). Whether
// poke's word still names the native is the caller's look (poke_named).
// (As in plain_pick, the looks for an operator after the arguments come first, and one to be
// made in full is made by the same step out of line, Looked.)
template <uint8_t A, uint8_t B, uint8_t C>
bool poke_in_place_looked(const Block& b, const Node& n, const Cell* cells, Cell* out);
template <uint8_t A, uint8_t B, uint8_t C, bool Looked = false>
[[gnu::always_inline]] inline bool poke_in_place(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    const Node& x = *n.args[0];
    const Node& y = *n.args[1];
    const Node& z = *n.args[2];
    if constexpr (Looked) {
        if (operator_after<B>(x, y.pos, cells) || operator_after<C>(y, z.pos, cells) || operator_after<not_leaf>(z, -1, cells))
            return false;
    } else if (!no_operator_after<B>(x, y.pos) || !no_operator_after<C>(y, z.pos) || !no_operator_after<not_leaf>(z, -1))
        [[unlikely]] {
        return poke_in_place_looked<A, B, C>(b, n, cells, out);
    }
    Cell room[3];
    const Cell* series = nullptr;
    const Cell* value = nullptr;
    // The series is looked at as it is: the case taken here is a block! and an integer!, plain
    // values both (a string! and a char! out of line, the index then read as a value).
    if ((x.flags & y.flags & z.flags & flag::plain) && (series = operand_as_is<A>(b, x, cells, &room[0])) &&
        (value = operand_cell<C>(b, z, cells, &room[2])) && series->is(Type::block) &&
        typeset_has(&n.types[2], value->type())) [[likely]] {
        int32_t i;
        if (!index_number<B>(b, y, cells, &room[1], &i)) [[unlikely]]
            return false;
        const Cell v = *value;
        if (!block_poke(series, i, &v)) [[unlikely]]
            return false;
        *out = v;
        return true;
    }
    if (!series || !value) return false;
    const Cell* index = index_as_is<B>(b, y, cells, &room[1]);
    return index && string_poke(n, series, index, value, out);
}
template <uint8_t A, uint8_t B, uint8_t C>
[[gnu::cold, gnu::noinline]] bool poke_in_place_looked(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    return poke_in_place<A, B, C, true>(b, n, cells, out);
}
// Whether poke's word names the native read.
[[gnu::always_inline]] inline bool poke_named(const Node& n) {
    const Cell* named = slot_named(n, &n.code);
    return named && same(named, &n.value);
}
// The same as a loop's round takes it (Node::effect).
template <uint8_t A, uint8_t B, uint8_t C>
bool poke_effect(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    return poke_named(n) && poke_in_place<A, B, C>(b, n, cells, out);
}
template <uint8_t A, uint8_t B, uint8_t C>
[[gnu::noinline]] int32_t exec_poke(Block& b, const Cell* blk, const Node& n) {
    const Cell* cells = code_of(b, blk);
    if (!poke_named(n)) [[unlikely]]
        return missed(b, blk, n);
    Cell v;
    if (poke_in_place<A, B, C>(b, n, cells, &v)) [[likely]] {
        stack::push(&v);
        return n.end;
    }
    return exec_call(b, blk, n);
}

template <uint8_t A, uint8_t B>
Step poke_step_for(uint8_t c) {
    switch (c) {
        case local_leaf: return exec_poke<A, B, local_leaf>;
        case constant_leaf: return exec_poke<A, B, constant_leaf>;
        case word_leaf: return exec_poke<A, B, word_leaf>;
        default: return exec_poke<A, B, other_operand>;
    }
}
template <uint8_t A>
Step poke_step_at(uint8_t b, uint8_t c) {
    switch (b) {
        case offset_operand: return poke_step_for<A, offset_operand>(c);
        case local_leaf: return poke_step_for<A, local_leaf>(c);
        case constant_leaf: return poke_step_for<A, constant_leaf>(c);
        case word_leaf: return poke_step_for<A, word_leaf>(c);
        default: return poke_step_for<A, other_operand>(c);
    }
}

}  // namespace

namespace detail {

// The effect steps (Node::effect), by the shapes of a poke's arguments: the series' (a local or
// a word), then the index's (a local, a constant, any other, an offset, a word) and the value's
// (a local, a constant, any other, a word). A word of another context (a global's value, true,
// none) is read as a word in line, not by a step of its own: a script's loops poke by them.
constexpr uint8_t poke_value_place(uint8_t s) {
    return s == local_leaf ? 0 : s == constant_leaf ? 1 : s == word_leaf ? 3 : 2;
}
constexpr uint8_t poke_index_place(uint8_t s) {
    return s == offset_operand ? 3 : s == word_leaf ? 4 : poke_value_place(s);
}
#define POKES(A, B) \
    poke_effect<A, B, local_leaf>, poke_effect<A, B, constant_leaf>, poke_effect<A, B, other_operand>, \
        poke_effect<A, B, word_leaf>
constexpr Plain effect_steps[] = {
    nullptr,
    POKES(local_leaf, local_leaf), POKES(local_leaf, constant_leaf), POKES(local_leaf, other_operand),
    POKES(local_leaf, offset_operand), POKES(local_leaf, word_leaf),
    POKES(word_leaf, local_leaf), POKES(word_leaf, constant_leaf), POKES(word_leaf, other_operand),
    POKES(word_leaf, offset_operand), POKES(word_leaf, word_leaf),
    set_field_steps[0], set_field_steps[1], set_field_steps[2], set_field_steps[3], set_field_steps[4],
};
#undef POKES
static_assert(set_field_entry + std::size(set_field_steps) == std::size(effect_steps));

// Whether a call is a poke whose typesets take a block! and an integer!, of arguments whose
// shapes its steps are specialized for: their shapes, or false.
bool poke_shapes(const Node& n, uint8_t* a, uint8_t* b, uint8_t* c) {
    if (static_cast<Shortcut>(n.op) != Shortcut::poke || n.count != 3 || n.arg_nodes < 3 ||
        !typeset_has(&n.types[0], Type::block) || !typeset_has(&n.types[1], Type::integer))
        return false;
    *a = n.args[0]->shape;
    *b = index_shape(*n.args[1]);
    *c = operand_shape(n.args[2]->shape);
    return *a == local_leaf || *a == word_leaf;
}
// A call's step where it is such a poke: null for any other call.
Step poke_step(const Node& n) {
    uint8_t a, b, c;
    if (!poke_shapes(n, &a, &b, &c)) return nullptr;
    return a == local_leaf ? poke_step_at<local_leaf>(b, c) : poke_step_at<word_leaf>(b, c);
}

}  // namespace detail

// A call's effect step (Node::effect): a poke's that its step makes in place, none for any other.
// A field's assignment has one where its value is worked out with no frame (frameless_shape).
uint8_t effect_of(const Node& n) {
    if (n.kind == Kind::set_field) return frameless_shape(n) ? set_field_entry + set_field_step_of(field_update_op(n)) : 0;
    uint8_t a, b, c;
    if (n.kind != Kind::call || n.value.is(Type::routine) || n.early || !poke_shapes(n, &a, &b, &c)) return 0;
    return static_cast<uint8_t>(1 + (a == local_leaf ? 0 : 20) + 4 * poke_index_place(b) + poke_value_place(c));
}

}  // namespace zuv::interpreter::compiled
