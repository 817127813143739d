// Expressions that need no evaluation step of their own, taken by the evaluator's short
// ways: a literal, a word naming a value that is not a function, a field read by obj/field,
// then integer operators whose right operands are as plain. Callers skip them while a tracer
// watches (the full evaluator reports each step).
#pragma once
#include <cstdint>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "evaluator/interpreter.h"
#include "memory/cell.h"

namespace zuv::interpreter {

// How a cell met as code evaluates, by its type: the one rule that the interpreter's evaluation
// (eval_expression), its short ways (simple_operand) and the reading of compiled trees follow.
enum class Eval : uint8_t {
    itself,    // its own value
    word,      // its word's value, as word_value tells
    get_word,  // its word's value, as it is
    lit_word,  // the word
    set_word,  // the word given the value of the expression after it
    path,      // the path's walk
    get_path,  // the walk, taking its last value as it is
    lit_path,  // the path
    set_path,  // the path's last place given the value of the expression after it
    paren,     // its statements, the last value kept
    function,  // a native, action, function or routine met as a value: called
    op,        // an operator with no left operand: an error
    issue,     // itself, once checked (a system's issue before a block is refused)
    unset,     // itself, taken by the full evaluation alone
};
constexpr Eval eval_of(Type t) {
    switch (t) {
        case Type::word: return Eval::word;
        case Type::get_word: return Eval::get_word;
        case Type::lit_word: return Eval::lit_word;
        case Type::set_word: return Eval::set_word;
        case Type::path: return Eval::path;
        case Type::get_path: return Eval::get_path;
        case Type::lit_path: return Eval::lit_path;
        case Type::set_path: return Eval::set_path;
        case Type::paren: return Eval::paren;
        case Type::native: case Type::action: case Type::function: case Type::routine: return Eval::function;
        case Type::op: return Eval::op;
        case Type::issue: return Eval::issue;
        case Type::unset: return Eval::unset;
        default: return Eval::itself;
    }
}

// How a word's value evaluates, the word met as code: a value is itself; an unset word is an
// error; a native or action, a function and a routine are called, each its own way; an
// operator with no left operand is an error.
enum class WordValue : uint8_t { itself, unset, native, function, routine, op };
constexpr WordValue word_value(Type t) {
    switch (t) {
        case Type::unset: return WordValue::unset;
        case Type::native: case Type::action: return WordValue::native;
        case Type::function: return WordValue::function;
        case Type::routine: return WordValue::routine;
        case Type::op: return WordValue::op;
        default: return WordValue::itself;
    }
}

// The types of which a cell evaluates to itself, and of which a word's value is itself, as masks
// worked out from eval_of and word_value: one bit test where a short way asks.
template <class Pred>
constexpr uint64_t types_where(Pred pred) {
    uint64_t mask = 0;
    for (int t = 0; t < 64; ++t)
        if (pred(static_cast<Type>(t))) mask |= uint64_t(1) << t;
    return mask;
}
constexpr uint64_t itself_types = types_where([](Type t) { return eval_of(t) == Eval::itself; });
constexpr uint64_t plain_value_types = types_where([](Type t) { return word_value(t) == WordValue::itself; });

// Whether a value a path reads (an object's field, a block's element) is taken as it is: set,
// and no function that the path's walk would call (an operator is a value there).
[[gnu::always_inline]] inline bool field_as_is(const Cell* v) {
    return !v->is(Type::unset) && !in_family(family::applicable, v->type());
}

// A function body of one word naming a value (a getter of one field, `get-x: does [x]`): the
// value a call of it gives, where nothing the call does could be seen but its value: a word of
// an object or of the global context (a function's own words have values only in its frame)
// holding a value taken as it is. Null otherwise, where the call is to be made.
inline const Cell* getter_value(const Cell& body) {
    if (!body.is(Type::block) || block::buffer_length(&body) - series::head(&body) != 1) return nullptr;
    const Cell* word = block::cell_at(&body, series::head(&body));
    if (!word->is(Type::word)) return nullptr;
    const Ref ctx = word::binding_of(word);
    if (!ctx || context::kind_of(context::cell_of(ctx)) == context::kind_function) return nullptr;
    const Cell* v = context::bound_value(word);
    return v && field_as_is(v) ? v : nullptr;
}

// The cell of a block! that an integer index names, as pick and poke count it (1 the head's,
// 0 none, a negative one back from the head): null past either end. An index counted forward
// from the head, the common one, needs one compare with the tail: its position is no less than
// the head. (The index as a number: a step that works it out keeps it out of a cell.)
[[gnu::always_inline]] inline Cell* block_element(memory::SeriesBuffer* buffer, const Cell* block, int32_t i) {
    const int64_t length = static_cast<int64_t>(buffer->used_bytes() / sizeof(Cell));
    if (i > 0) [[likely]] {
        const int64_t p = int64_t(series::head(block)) + i - 1;
        return p < length ? buffer->cells() + p : nullptr;
    }
    const int64_t p = int64_t(series::head(block)) + i;
    return i != 0 && p >= 0 && p < length ? buffer->cells() + p : nullptr;
}

// One step of a path's walk taken with nothing run and nothing pushed, as the datatype's
// eval-path action would read it: from a value by a selector (a step's integer or word, or a
// get-word's value), the cell it names, or null where the action is to take it (another pair
// of types: a function or unset met on the way among them). An integer in a block! picks in
// place, none past either end; an element made (a string's character) is made into *room.
// The walk's last value is taken where it is field_as_is.
[[gnu::always_inline]] inline const Cell* walk_step(const Cell* value, const Cell* selector, Cell* room) {
    if (value->is(Type::block) && selector->is(Type::integer)) [[likely]] {
        const Cell* e = block_element(series::buffer(value), value, integer::get(selector));
        return e ? e : &none::shared;
    }
    return walk_other(value, selector, room);
}

// A paren whose whole content is one plain expression, not itself starting with a paren:
// its value into out. (One level only, so a paren that holds itself ends.)
bool simple_paren(const Cell* paren, Cell* out);

// A word's value, already looked up, when it is plain: one that is itself (word_value).
inline bool plain_value(const Cell* v, Cell* out) {
    if (!in_family(plain_value_types, v->type())) return false;
    *out = *v;
    return true;
}

// A single cell that evaluates to itself, to a word's plain value or to a plain paren's.
inline bool simple_operand(const Cell* c, Cell* out) {
    switch (c->type()) {
        case Type::word: {
            const Cell* v = context::bound_value(c);
            return v && plain_value(v, out);
        }
        case Type::path: {
            const Cell* v = plain_path_value(c);
            if (!v) return false;
            *out = *v;
            return true;
        }
        case Type::paren:
            return simple_paren(c, out);
        default:
            if (!in_family(itself_types, c->type())) return false;
            *out = *c;
            return true;
    }
}

// The integer operators after a plain operand (whose value is in out), each with a plain
// right operand: the position after them, or -1 when one needs the full evaluator. `cells` is
// the block's first cell, which stays put: nothing here allocates. A word met where the
// operators end, looked up to see that it names none, has its value slot put in `looked`
// (when asked for): the next argument's reading takes it from there.
inline int32_t operators_from(const Cell* cells, int32_t pos, int32_t end, Cell* out, const Cell** looked) {
    while (pos < end) {
        const Cell* at = cells + pos;
        if (!at->is(Type::word)) break;
        const Cell* named = context::bound_value(at);
        if (!named) break;
        if (!named->is(Type::op)) {
            if (looked) *looked = named;
            break;
        }
        if (!infix_integer(op::function_type(named), function::series_of(named), out, pos + 1 < end ? cells + pos + 1 : nullptr))
            return -1;
        pos += 2;
    }
    return pos;
}
// The first look stays inline: an operand followed by the end, or by anything but a word,
// has no operator after it, and that is most arguments.
[[gnu::always_inline]] inline int32_t simple_operators_in(const Cell* cells, int32_t pos, int32_t end, Cell* out,
                                                          const Cell** looked = nullptr) {
    if (pos >= end || !cells[pos].is(Type::word)) return pos;
    return operators_from(cells, pos, end, out, looked);
}
inline int32_t simple_operators(const Cell* block, int32_t pos, int32_t end, Cell* out) {
    return operators_from(block::cell_at(block, 0), pos, end, out, nullptr);
}

// A whole plain expression from pos: its value into out and the position after it; -1, with
// nothing done, when the full evaluator is needed. With no_infix, the operand alone.
[[gnu::always_inline]] inline int32_t simple_expression(const Cell* block, int32_t pos, int32_t end, bool no_infix, Cell* out) {
    if (!simple_operand(block::cell_at(block, pos), out)) return -1;
    return no_infix ? pos + 1 : simple_operators(block, pos + 1, end, out);
}

}  // namespace zuv::interpreter
