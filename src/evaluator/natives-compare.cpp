// Comparison, logic and type natives: the seven comparisons share one body selected by a
// comparison code; same? is an identity test of its own, not a comparison.
#include <bit>
#include <cstdint>
#include <type_traits>

#include "datatypes/bitset.h"
#include "datatypes/char.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/money.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/tuple.h"
#include "memory/actions.h"
#include "memory/error.h"
#include "evaluator/natives-list.h"
#include "evaluator/refinements.h"
#include "memory/datatype.h"
#include "memory/stack.h"

namespace zuv::natives {

namespace {

// Every comparison native ends here: actions::compare gives the truth for the op code, which is
// boxed as a logic! value and kept as the native's result by stack::keep.
void compare_op(Cell* value1, Cell* value2, Comparison op) {
    bool r = actions::compare(value1, value2, op);
    logic::box(r);
    stack::keep();
}

// The value is compared as an unsigned integer of its own width (uint64_t for 8 bytes, else
// uint32_t), so T must be 4 or 8 bytes wide for std::bit_cast to compile.
template <class T>
bool same_bits_q(T a, T b) {
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    return std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b);
}

// The types must match first, so integer 1 and float 1.0 are never the same. Values that refer to
// shared data (objects, bitsets, series) are the same only when they refer to the same data;
// scalars are the same by value.
bool same_value_q(Cell* a, Cell* b) {
    if (a->type() != b->type()) return false;
    switch (a->type()) {
        case Type::datatype:
            return datatype::id_of(a) == datatype::id_of(b);
        case Type::logic:
            return logic::get(a) == logic::get(b);
        case Type::object:
            // Two objects with equal fields but different contexts are not the same.
            return object::context_of(a) == object::context_of(b);
        case Type::char_:
            return char_::code_of(a) == char_::code_of(b);
        case Type::integer:
            return integer::get(a) == integer::get(b);
        case Type::bitset:
            return bitset::node_of(a) == bitset::node_of(b);
        // A series is the same when it is the same buffer at the same index.
        case Type::path: case Type::lit_path: case Type::set_path: case Type::get_path:
        case Type::block: case Type::paren: case Type::hash:
        case Type::string: case Type::file: case Type::url: case Type::tag: case Type::email: case Type::ref:
        case Type::binary: case Type::vector: case Type::image:
            return series::head(a) == series::head(b) && series::node(a) == series::node(b);
        // A native or action is its table index and spec, a point2D! its two coordinates bit for
        // bit.
        case Type::native: case Type::action:
            return function::number_of(a) == function::number_of(b) && function::spec_of(a) == function::spec_of(b);
        case Type::point2D:
            return same_bits_q(point::get(a, 0), point::get(b, 0)) && same_bits_q(point::get(a, 1), point::get(b, 1));
        // Bit for bit: 0.0 and -0.0 are not the same value, a NaN is the same as itself.
        case Type::float_: case Type::percent: case Type::time:
            return same_bits_q(float_::get(a), float_::get(b));
        case Type::pair:
            return pair::x(a) == pair::x(b) && pair::y(a) == pair::y(b);
        case Type::tuple:
            // The lengths are checked before compare_dispatch, whose result must be 0 for an equal
            // pair.
            return tuple::length(a) == tuple::length(b) && actions::compare_dispatch(a, b, actions::op::equal) == 0;
        case Type::none: case Type::unset:
            return true;
        case Type::money:
            return money::compare(a, b, actions::op::equal) == 0;
        case Type::op:
            // An op! is the same when it wraps the same spec and the same internal series.
            return function::spec_of(a) == function::spec_of(b) && function::series_of(a) == function::series_of(b);
        default:
            // Any other type falls back to comparing the cells' data as cell::same_data_q does.
            return cell::same_data_q(a, b);
    }
}

// The datatypes that `as` may retag into each other: the same buffer reads the same way.
bool block_family_q(Type t) {
    return t == Type::block || t == Type::paren || t == Type::path || t == Type::lit_path ||
           t == Type::set_path || t == Type::get_path;
}

}  // namespace

// The seven comparison natives differ only in the op code they hand to compare_op, with their two
// arguments.
void equal_q(bool, const int32_t*) {
    compare_op(args::equal_q::value1(), args::equal_q::value2(), actions::op::equal);
}
void not_equal_q(bool, const int32_t*) {
    compare_op(args::not_equal_q::value1(), args::not_equal_q::value2(), actions::op::not_equal);
}
void strict_equal_q(bool, const int32_t*) {
    compare_op(args::strict_equal_q::value1(), args::strict_equal_q::value2(), actions::op::strict_equal);
}
void lesser_q(bool, const int32_t*) {
    compare_op(args::lesser_q::value1(), args::lesser_q::value2(), actions::op::lesser);
}
void greater_q(bool, const int32_t*) {
    compare_op(args::greater_q::value1(), args::greater_q::value2(), actions::op::greater);
}
void lesser_or_equal_q(bool, const int32_t*) {
    compare_op(args::lesser_or_equal_q::value1(), args::lesser_or_equal_q::value2(), actions::op::lesser_or_equal);
}
void greater_or_equal_q(bool, const int32_t*) {
    compare_op(args::greater_or_equal_q::value1(), args::greater_or_equal_q::value2(), actions::op::greater_or_equal);
}

// Unlike equal?, which goes through the datatype's compare action, same? uses same_value_q's
// identity rules.
void same_q(bool, const int32_t*) {
    logic::box(same_value_q(args::same_q::value1(), args::same_q::value2()));
    stack::keep();
}

void not_(bool, const int32_t*) {
    // Any value has a truth; its negation becomes the logic! result.
    logic::box(!logic::truth(args::not_::value()));
    stack::keep();
}

void type_q(bool, const int32_t* refs) {
    int id = static_cast<int>(args::type_q::value()->type());
    // A refinement's slot in refs is 0 or more when the refinement was given.
    if (refs[refine::type_q::word] >= 0) {
        // A copy of the datatype's record word is retyped, so the record itself stays as it is.
        Cell w = datatype::records[id].word;
        w.set_type(Type::word);
        stack::keep_last(&w);
        return;
    }
    Cell t;
    datatype::make_at(&t, id);
    stack::keep_last(&t);
}

void as(bool, const int32_t*) {
    Cell* type = args::as::type();
    Cell spec = *args::as::spec();
    // A datatype! argument gives its own id as the target; any other value gives its type, so a
    // value stands for its datatype.
    Type target = type->is(Type::datatype) ? static_cast<Type>(datatype::id_of(type)) : type->type();
    Type from = spec.type();
    // Only retags within the block family or within the string family are allowed; for example a
    // block! asked to become a string! raises not_same_class, naming both datatypes.
    bool related = (block_family_q(target) && block_family_q(from)) ||
                   (string::family_q(target) && string::family_q(from));
    if (!related) {
        Cell a, b;
        datatype::make_at(&a, static_cast<int>(from));
        datatype::make_at(&b, static_cast<int>(target));
        error::raise(error::id::script_not_same_class, &a, &b);
    }
    // Only the copy's type changes: it keeps the argument's buffer and index, so the result shares
    // its series with the argument.
    spec.set_type(target);
    stack::keep_last(&spec);
}

}  // namespace zuv::natives
