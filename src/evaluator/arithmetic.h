// The operators every tier of the evaluator works out itself, without calling the operator's
// action: each rule (overflow, division, a comparison's truth, which pairs of types) is written
// here once, and the interpreter, the compiled trees and the pure calls all call it. Where a
// rule says false, the caller makes the full call, which meets the same case and does what the
// action does (an error, a value of another type).
#pragma once
#include <cstdint>
#include <cstring>

#include "datatypes/char.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/word.h"
#include "memory/cell.h"
#include "memory/symbol.h"

namespace zuv::interpreter {

// The operators the evaluator computes itself, as an argument cache's plan keeps them in 4
// bits: a numbering of its own, since 0 must mean none. Keep the comparisons together (op_less
// to op_not_equal: is_comparison); each stands for its action (numeric::Op or Comparison) and
// computes what that action computes for two numbers.
enum IntegerOp : uint32_t {
    no_op, op_add, op_subtract, op_multiply, op_less, op_greater, op_less_equal, op_greater_equal, op_equal, op_not_equal,
    op_divide, op_remainder, op_modulo, op_and, op_or, op_xor
};
static_assert(op_xor < 16, "a plan keeps the operator in 4 bits");
// Every operator, for the tables of steps made one per operator; the natives' own (all but
// the library's modulo) apart.
#define ZUV_NATIVE_INTEGER_OPS(X)                                                                    \
    X(op_add) X(op_subtract) X(op_multiply) X(op_less) X(op_greater) X(op_less_equal) X(op_greater_equal) \
    X(op_equal) X(op_not_equal) X(op_divide) X(op_remainder) X(op_and) X(op_or) X(op_xor)
#define ZUV_INTEGER_OPS(X) ZUV_NATIVE_INTEGER_OPS(X) X(op_modulo)

// The library's `modulo` (a function, which `//` calls): the evaluator works out its value for
// two integers, as its code would, while that code is as the library made it. The library
// sets the function (none till then) and the check of its code; the count of code_epoch at
// which the code was last found intact spares the check while no code is written.
extern Cell library_modulo;
extern bool (*library_modulo_intact)();
extern uint32_t library_modulo_epoch;
extern uint32_t code_epoch;
[[gnu::noinline, gnu::cold]] bool library_modulo_checked();
// Whether a function value (its datatype and its series) is the library's modulo.
inline bool library_modulo_q(Type fn_type, Ref fn_series) {
    return fn_type == Type::function && library_modulo.is(Type::function) && fn_series == function::series_of(&library_modulo);
}

// The nonnegative remainder of a by b's magnitude that the library's modulo gives, or false
// where its code does more (an error for a zero divisor or for the magnitude of the least
// integer) or its code may no longer be as made: the full call then.
[[gnu::always_inline]] inline bool integer_modulo(int32_t a, int32_t b, int32_t* r) {
    if (b == 0 || b == INT32_MIN || a == INT32_MIN) return false;
    if (code_epoch != library_modulo_epoch && !library_modulo_checked()) return false;
    const int32_t m = b < 0 ? -b : b;
    const int32_t k = a % m;
    *r = k < 0 ? k + m : k;
    return true;
}
// The comparisons among them, which give a logic!.
constexpr bool is_comparison(uint32_t op) { return op >= op_less && op <= op_not_equal; }

// A comparison's truth (op one of them).
template <class T>
[[gnu::always_inline]] inline bool compare_numbers(IntegerOp op, T a, T b) {
    switch (op) {
        case op_less: return a < b;
        case op_greater: return a > b;
        case op_less_equal: return a <= b;
        case op_greater_equal: return a >= b;
        case op_equal: return a == b;
        default: return a != b;
    }
}
[[gnu::always_inline]] inline bool compare_integers(IntegerOp op, int32_t a, int32_t b) { return compare_numbers(op, a, b); }

// An arithmetic or bitwise operation on two integers that stays an integer: r, or false where the action
// does more (a sum, difference or product that overflows or an inexact quotient, made floats;
// a zero divisor or the one quotient past the range, errors).
[[gnu::always_inline]] inline bool integer_arithmetic(IntegerOp op, int32_t a, int32_t b, int32_t* r) {
    switch (op) {
        case op_add: return !__builtin_add_overflow(a, b, r);
        case op_subtract: return !__builtin_sub_overflow(a, b, r);
        case op_multiply: return !__builtin_mul_overflow(a, b, r);
        case op_divide:
            if (b == 0 || (b == -1 && a == INT32_MIN) || a % b != 0) return false;
            *r = a / b;
            return true;
        case op_remainder:
            if (b == 0 || (b == -1 && a == INT32_MIN)) return false;
            *r = a % b;
            return true;
        case op_modulo: return integer_modulo(a, b, r);
        case op_and: *r = a & b; return true;
        case op_or: *r = a | b; return true;
        case op_xor: *r = a ^ b; return true;
        default: return false;
    }
}

// The operation on two integers into out (an integer! or a logic!): out's integer is replaced,
// its header kept, as the action makes its result in its first argument's cell. False where
// the full call does more (integer_arithmetic).
// (One switch on the operator: each arithmetic case calls the rule with its own constant.)
#define ZUV_INTEGER_CASES(a, b, r)                                                                   \
    case op_add: if (!integer_arithmetic(op_add, a, b, &r)) return false; break;                   \
    case op_subtract: if (!integer_arithmetic(op_subtract, a, b, &r)) return false; break;         \
    case op_multiply: if (!integer_arithmetic(op_multiply, a, b, &r)) return false; break;         \
    case op_divide: if (!integer_arithmetic(op_divide, a, b, &r)) return false; break;             \
    case op_remainder: if (!integer_arithmetic(op_remainder, a, b, &r)) return false; break;       \
    case op_modulo: if (!integer_arithmetic(op_modulo, a, b, &r)) return false; break;             \
    case op_and: if (!integer_arithmetic(op_and, a, b, &r)) return false; break;                   \
    case op_or: if (!integer_arithmetic(op_or, a, b, &r)) return false; break;                     \
    case op_xor: if (!integer_arithmetic(op_xor, a, b, &r)) return false; break;                   \
    case op_less: case op_greater: case op_less_equal: case op_greater_equal: case op_equal:        \
    case op_not_equal:                                                                              \
        *out = compare_numbers(op, a, b) ? logic::shared_true : logic::shared_false;                \
        return true;                                                                                \
    default: return false;
[[gnu::always_inline]] inline bool integer_result(IntegerOp op, int32_t a, int32_t b, Cell* out) {
    int32_t r;
    switch (op) { ZUV_INTEGER_CASES(a, b, r) }
    integer::set(out, r);
    return true;
}

// The same into out from the left operand's cell, written whole (a reader of the whole cell
// next would wait for a store of a part of it).
[[gnu::always_inline]] inline bool integer_result_from(IntegerOp op, const Cell* left, int32_t b, Cell* out) {
    const int32_t a = integer::get(left);
    int32_t r;
    switch (op) { ZUV_INTEGER_CASES(a, b, r) }
    integer::copy_with(out, left, r);
    return true;
}

// Whether a value is an integer! or a float!, the numbers the evaluator computes with itself.
[[gnu::always_inline]] inline bool is_number(const Cell* c) { return c->is(Type::integer) || c->is(Type::float_); }
// Whether a value is one the evaluator works an operator out on itself: a number, or a char!,
// which it compares with another char! (by code point, as the char's action does).
[[gnu::always_inline]] inline bool is_operand(const Cell* c) { return is_number(c) || c->is(Type::char_); }

// The operation on two doubles that both take: a number into r (answer number), or an order's
// logic! into out (answer logic), or neither (answer refused).
enum class FloatStep { number, logic, refused };
[[gnu::always_inline]] inline FloatStep float_step(IntegerOp op, double x, double y, double& r, Cell* out) {
    switch (op) {
        case op_add: r = x + y; return FloatStep::number;
        case op_subtract: r = x - y; return FloatStep::number;
        case op_multiply: r = x * y; return FloatStep::number;
        case op_divide: r = x / y; return FloatStep::number;
        case op_less: case op_greater: case op_less_equal: case op_greater_equal:
            if (x != x || y != y) return FloatStep::refused;
            *out = compare_numbers(op, x, y) ? logic::shared_true : logic::shared_false;
            return FloatStep::logic;
        default: return FloatStep::refused;
    }
}

// An operation of which at least one operand is a float! and the other an integer! or a
// float!, into out from the left operand's cell: the float! the action makes (the left cell,
// its type made float!, its flags kept) or a logic!. False where the full call does more or
// otherwise: a remainder, and an equality, whose rules for floats are the comparison's own;
// an order with a NaN.
[[gnu::always_inline]] inline bool float_result_from(IntegerOp op, const Cell* left, const Cell* right, Cell* out) {
    const double x = left->is(Type::integer) ? double(integer::get(left)) : float_::get(left);
    const double y = right->is(Type::integer) ? double(integer::get(right)) : float_::get(right);
    double r;
    if (const FloatStep step = float_step(op, x, y, r, out); step != FloatStep::number) return step == FloatStep::logic;
    Cell c = *left;
    c.set_type(Type::float_);
    float_::set(&c, r);
    *out = c;
    return true;
}

// The same for two floats, the pair float kernels meet most, worked out in line: the float!
// written as the left cell's first half (its header, a float!'s already, and first data word)
// and the double, in two stores, which measured fewer instructions than the copy above makes.
// (Out may be the left cell.)
[[gnu::always_inline]] inline bool float_pair_result(IntegerOp op, const Cell* left, const Cell* right, Cell* out) {
    double r;
    if (const FloatStep step = float_step(op, float_::get(left), float_::get(right), r, out); step != FloatStep::number)
        return step == FloatStep::logic;
    uint64_t head;
    std::memcpy(&head, left, sizeof head);
    std::memcpy(out, &head, sizeof head);
    std::memcpy(reinterpret_cast<char*>(out) + sizeof head, &r, sizeof r);
    return true;
}

// An integer operation that the action makes a float! of: an overflowed sum, difference or
// product, or an inexact quotient, worked out in doubles into a new float! cell. False for the
// errors (a zero divisor, the one quotient past the range) and any other operator.
inline bool integer_to_float(IntegerOp op, int32_t a, int32_t b, Cell* out) {
    double r;
    switch (op) {
        case op_add: r = double(a) + double(b); break;
        case op_subtract: r = double(a) - double(b); break;
        case op_multiply: r = double(a) * double(b); break;
        case op_divide:
            if (b == 0 || (b == -1 && a == INT32_MIN)) return false;
            r = double(a) / double(b);
            break;
        default: return false;
    }
    cell::make(out, Type::float_);
    float_::set(out, r);
    return true;
}

// A char! moved by a char! or integer! (`c + 1`, `c - #"a"`) into out from its own cell, as the
// char's action makes it: false where the code point would leave the range of chars (or the
// sum overflow), for the action to refuse with its error.
[[gnu::always_inline]] inline bool char_shift(IntegerOp op, const Cell* left, int32_t b, Cell* out) {
    int32_t r;
    if (!integer_arithmetic(op, integer::get(left), b, &r) || r < 0 || static_cast<uint32_t>(r) > char_::max_code_point)
        return false;
    Cell c = *left;
    char_::set_code(&c, static_cast<uint32_t>(r));
    *out = c;
    return true;
}

// The operation on two values into out from the left operand's cell, as the operator's action
// makes it, where both are numbers (integer! or float!); out may be the left cell. False, with
// out untouched, where the full call is to be made (for any other value too).
// The cases apart from two integers giving an integer, out of line: the common one then makes
// no call that would cost its callers a frame.
[[gnu::noinline]] inline bool number_result_rest(IntegerOp op, const Cell* left, const Cell* right, Cell* out) {
    if (left->is(Type::integer) && right->is(Type::integer))
        return integer_to_float(op, integer::get(left), integer::get(right), out);
    if (left->is(Type::char_) && (right->is(Type::char_) || right->is(Type::integer))) {
        if (op == op_add || op == op_subtract) return char_shift(op, left, integer::get(right), out);
        // The rest of arithmetic on chars: the action's.
        if (!is_comparison(op)) return false;
        *out = compare_numbers(op, integer::get(left), integer::get(right)) ? logic::shared_true : logic::shared_false;
        return true;
    }
    // An integer and a char compare by their numbers, as both their actions compare them (they
    // are equal too, 97 = #"a": only a strict equality tells them apart, which is no op here).
    if (left->is(Type::integer) && right->is(Type::char_) && is_comparison(op)) {
        *out = compare_numbers(op, integer::get(left), integer::get(right)) ? logic::shared_true : logic::shared_false;
        return true;
    }
    // Two logic values combined bit by bit (a condition's `a and b`), the left cell's flags kept.
    if (left->is(Type::logic) && right->is(Type::logic) && op >= op_and) {
        const bool x = logic::get(left), y = logic::get(right);
        Cell c = *left;
        logic::set(&c, op == op_and ? x && y : op == op_or ? x || y : x != y);
        *out = c;
        return true;
    }
    // Two words are equal as their spellings are, letter case aside (a state machine's
    // `state = 'done`): their symbols resolved, as the word's comparison has it.
    if (left->is(Type::word) && right->is(Type::word)) {
        if (op != op_equal && op != op_not_equal) return false;  // an order of words: the action's
        const bool equal = symbol::resolve(word::symbol_of(left)) == symbol::resolve(word::symbol_of(right));
        *out = equal == (op == op_equal) ? logic::shared_true : logic::shared_false;
        return true;
    }
    return is_number(left) && is_number(right) && float_result_from(op, left, right, out);
}
// Two chars compared, by code point as the char's action compares them: text code compares a
// char with a char written out at nearly every step (`c = #" "`), so this stays in line too.
[[gnu::always_inline]] inline bool char_comparison(IntegerOp op, const Cell* left, const Cell* right, Cell* out) {
    if (!is_comparison(op) || !left->is(Type::char_) || !right->is(Type::char_)) return false;
    *out = compare_numbers(op, integer::get(left), integer::get(right)) ? logic::shared_true : logic::shared_false;
    return true;
}
// Two floats, the next most common pair (float kernels do little else), and two chars compared
// also stay in line.
[[gnu::always_inline]] inline bool number_result_from(IntegerOp op, const Cell* left, const Cell* right, Cell* out) {
    if (left->is(Type::integer) && right->is(Type::integer) && integer_result_from(op, left, integer::get(right), out)) [[likely]]
        return true;
    if (left->is(Type::float_) && right->is(Type::float_) && op != op_remainder && op != op_equal && op != op_not_equal)
        return float_pair_result(op, left, right, out);
    if (char_comparison(op, left, right, out)) return true;
    return number_result_rest(op, left, right, out);
}

}  // namespace zuv::interpreter
