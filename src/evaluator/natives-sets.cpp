// Set operation natives: one front end checks that the two sets can be combined and hands
// them to the set routine of the first one's datatype; the routines own the semantics.
#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/date.h"
#include "datatypes/logic.h"
#include "datatypes/numeric.h"
#include "datatypes/scalar.h"
#include "datatypes/string.h"
#include "datatypes/typeset.h"
#include "memory/error.h"
#include "evaluator/natives-list.h"
#include "evaluator/refinements.h"
#include "memory/stack.h"

namespace zuv::natives {

namespace {

namespace set_op {
// Codes handed unchanged to each datatype's set routine; this file tests only unique and
// difference.
constexpr int32_t unique = 8, union_ = 9, intersect = 10, exclude = 11, difference = 12;
}

// Block and hash form one family: either may be combined with the other.
bool list_q(Type t) { return t == Type::block || t == Type::hash; }

// The five set operations have the same refinements: /case, then /skip with its size.
static_assert(refine::union_::case_ == refine::intersect::case_ && refine::union_::case_ == refine::unique::case_ &&
              refine::union_::case_ == refine::difference::case_ && refine::union_::case_ == refine::exclude::case_);
// These checks let set_operation read every caller's refinements through the union indexes.
static_assert(refine::union_::skip == refine::intersect::skip && refine::union_::skip == refine::unique::skip &&
              refine::union_::skip == refine::difference::skip && refine::union_::skip == refine::exclude::skip);
// b is null for unique, which takes one set.
void set_operation(Cell* a, Cell* b, const int32_t* refs, int32_t op) {
    // A refinement counts as given when its refs entry is zero or more.
    bool case_ = refs[refine::union_::case_] >= 0;
    Cell* skip = args::union_::size(refs);
    // Unique skips this check. Example: a block with a hash passes, but a string with a block
    // raises script_expect_val naming both types.
    if (b && !(list_q(a->type()) ? list_q(b->type()) : a->type() == b->type())) {
        Cell t1 = scalar::type_cell(a->type()), t2 = scalar::type_cell(b->type());
        error::raise(error::id::script_expect_val, &t1, &t2);
    }
    switch (a->type()) {
        case Type::block: case Type::hash:
            // The block and hash routine, like the bitset and typeset routines, is passed the op
            // and flags but neither set cell.
            block::set_op(case_, skip, op);
            stack::keep();
            return;
        case Type::string:
            stack::keep_last(string::set_op(a, b, op, case_, skip));
            return;
        case Type::bitset:
            bitset::do_bitwise(op);
            return;
        case Type::typeset:
            typeset::do_bitwise(op);
            return;
        case Type::date:
            // Date supports only difference; every other op on dates falls through to the error
            // below.
            if (op == set_op::difference) {
                date::difference(a, b);
                stack::keep();
                return;
            }
            break;
        default:
            break;
    }
    // The error names the argument "set" for unique, whose only argument has that name, and "set1"
    // for the others.
    numeric::raise_expect_arg(a, op == set_op::unique ? "set" : "set1");
}

}  // namespace

void unique(bool, const int32_t* refs) { set_operation(args::unique::set(), nullptr, refs, set_op::unique); }
void union_(bool, const int32_t* refs) {
    set_operation(args::union_::set1(), args::union_::set2(), refs, set_op::union_);
}
void intersect(bool, const int32_t* refs) {
    set_operation(args::intersect::set1(), args::intersect::set2(), refs, set_op::intersect);
}
void exclude(bool, const int32_t* refs) {
    set_operation(args::exclude::set1(), args::exclude::set2(), refs, set_op::exclude);
}
void difference(bool, const int32_t* refs) {
    set_operation(args::difference::set1(), args::difference::set2(), refs, set_op::difference);
}

// Returns whether the bitset is complemented.
void complement_q(bool, const int32_t*) {
    logic::box(bitset::complemented_q(args::complement_q::bits()));
    stack::keep();
}

}  // namespace zuv::natives
