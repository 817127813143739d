// unset!, none!, logic! and datatype!: forms, molds, comparisons and conversions.
#include <gtest/gtest.h>

#include "datatypes/logic.h"
#include "memory/error.h"
#include "runtime/throw.h"
#include "memory/action-types.h"
#include "memory/datatype.h"
#include "runtime_fixture.h"

namespace logic_test {

using namespace zuv;
using namespace zuv::testing;
using zuv::testing::integer;

namespace {

class LogicTest : public RuntimeTest {};

// Builds a datatype! prototype cell for the target, takes the target's make or to action from its
// slot table, and calls it with the prototype, the spec and the target's number; the test keeps a
// copy of the cell the action returns.
Cell make_value(Type target, Cell spec, bool to) {
    Cell proto;
    datatype::make_at(&proto, static_cast<int>(target));
    auto f = reinterpret_cast<slotfn::Make>(datatype::action_of(target, to ? datatype::slot::to : datatype::slot::make));
    Cell* r = f(&proto, &spec, static_cast<int32_t>(target));
    return *r;
}

}  // namespace

// Each case is checked three ways: form, mold, and mold with the second argument true. Unset forms
// as an empty string but still molds as unset.
TEST_F(LogicTest, FormsAndMolds) {
    struct Case {
        Cell value;
        const char* form;
        const char* mold;
        const char* mold_all;
    } cases[] = {
        {logic::shared_true, "true", "true", "#(true)"},
        {logic::shared_false, "false", "false", "#(false)"},
        {none::shared, "none", "none", "#(none)"},
        {unset::shared, "", "unset", "#(unset)"},
        {Cell{1, 4, 0, 0}, "logic", "logic!", "#(logic!)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(form(c.value), c.form);
        EXPECT_EQ(mold(c.value), c.mold);
        EXPECT_EQ(mold(c.value, true), c.mold_all);
    }
}

// Make and to disagree on integer zero: make gives false, while to gives true. None gives false
// either way, and unset through to gives true.
TEST_F(LogicTest, MakeAndTo) {
    struct Case {
        Cell spec;
        bool to;
        bool expected;
    } cases[] = {
        {integer(0), false, false}, {integer(2), false, true}, {integer(0), true, true},
        {none::shared, true, false}, {none::shared, false, false}, {unset::shared, true, true},
    };
    for (const Case& c : cases) {
        Cell r = make_value(Type::logic, c.spec, c.to);
        ASSERT_TRUE(r.is(Type::logic));
        EXPECT_EQ(logic::get(&r), c.expected) << mold(c.spec) << (c.to ? " to" : " make");
    }
    // A float zero given to make also gives false, like integer zero. The result is assigned back
    // into the same cell before it is read.
    Cell zero;
    cell::make(&zero, Type::float_);
    zero.set_float23(0.0);
    EXPECT_FALSE(logic::get(&(zero = make_value(Type::logic, zero, false))));
}

TEST_F(LogicTest, Compare) {
    Cell t = logic::shared_true, f = logic::shared_false, n = none::shared, u = unset::shared;
    // Equal and strict_equal hold for a value against itself, but none and unset are unequal.
    EXPECT_TRUE(actions::compare(&t, &t, actions::op::equal));
    EXPECT_FALSE(actions::compare(&t, &f, actions::op::equal));
    EXPECT_TRUE(actions::compare(&n, &n, actions::op::equal));
    EXPECT_TRUE(actions::compare(&u, &u, actions::op::strict_equal));
    EXPECT_FALSE(actions::compare(&n, &u, actions::op::equal));
    EXPECT_GT(actions::compare_dispatch(&t, &f, actions::op::sort), 0);  // sorting puts false first
    // Sorting orders them, but true < false is no comparison the language makes.
    EXPECT_THROW(actions::compare(&f, &t, actions::op::lesser), runtime::Throw);
    // After each throw, error::last.id names the error, so the test can tell a bad comparison
    // apart from any other failure.
    EXPECT_EQ(error::last.id, error::id::script_invalid_compare);
    Cell i2 = integer(1);
    EXPECT_THROW(actions::compare(&t, &i2, actions::op::lesser), runtime::Throw);
    EXPECT_EQ(error::last.id, error::id::script_invalid_compare);
    // These two raw cells differ only in their second field, and that alone makes them unequal.
    Cell i1{1, 4, 0, 0}, f1{1, 3, 0, 0};
    EXPECT_TRUE(actions::compare(&i1, &i1, actions::op::equal));
    EXPECT_FALSE(actions::compare(&i1, &f1, actions::op::equal));
}

TEST_F(LogicTest, LogicOperators) {
    // The operands are taken by value, so the action gets pointers to the lambda's own copies.
    // Only the logic answer of the result is kept.
    auto op = [](int slot, Cell a, Cell b) {
        auto f = reinterpret_cast<slotfn::Binary>(datatype::action_of(Type::logic, slot));
        return logic::get(f(&a, &b));
    };
    EXPECT_FALSE(op(datatype::slot::and_t, logic::shared_true, logic::shared_false));
    EXPECT_FALSE(op(datatype::slot::xor_t, logic::shared_true, logic::shared_true));
    EXPECT_TRUE(op(datatype::slot::or_t, logic::shared_false, logic::shared_true));
    // A non-logic right operand makes or throw, and the error recorded is expect_arg.
    EXPECT_THROW(op(datatype::slot::or_t, logic::shared_true, integer(1)), runtime::Throw);
    EXPECT_EQ(error::last.id, error::id::script_expect_arg);
    Cell t = logic::shared_true;
    auto c = reinterpret_cast<slotfn::Unary>(datatype::action_of(Type::logic, datatype::slot::complement));
    EXPECT_FALSE(logic::get(c(&t)));
}

TEST_F(LogicTest, Truth) {
    Cell u = unset::shared;
    // Asked without the check, true_q counts unset as true; asked with it, true_q throws no_value.
    // Truth is false for none but true for integer zero.
    EXPECT_TRUE(logic::true_q(&u, false, nullptr));
    EXPECT_THROW(logic::true_q(&u, true, &u), runtime::Throw);
    EXPECT_EQ(error::last.id, error::id::script_no_value);
    EXPECT_FALSE(logic::truth(&none::shared));
    Cell zero = integer(0);
    EXPECT_TRUE(logic::truth(&zero));
    // Resetting the stack leaves no argument cell for the top-of-stack queries that follow.
    stack::reset();
    EXPECT_TRUE(logic::top_false_q());  // no argument cell: both answer true
    EXPECT_TRUE(logic::top_true_q());
}

}  // namespace logic_test
