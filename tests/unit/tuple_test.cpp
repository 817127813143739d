// tuple!: saturating arithmetic, conversions, paths, reverse and comparison.
#include <gtest/gtest.h>

#include <vector>

#include "datatypes/string.h"
#include "datatypes/tuple.h"
#include "scalar_helpers.h"

namespace tuple_test {

using namespace zuv;
using namespace zuv::testing;
using zuv::testing::integer;
using namespace zuv::testing::scalars;
namespace slot = zuv::datatype::slot;

namespace {

// Adds nothing of its own to RuntimeTest, so each tuple test runs with that fixture's setup.
class TupleTest : public RuntimeTest {};

// from_ints pushes the new tuple on the stack. The helper copies it out and pops it, so the stack
// ends as it began.
Cell tp(std::vector<int32_t> bytes) {
    Cell c = *tuple::from_ints(bytes);
    stack::pop(1);
    return c;
}

// Builds a binary with room for 16 bytes and appends the given bytes. Unlike tp, it leaves its
// slot on the stack.
Cell binary_value(std::vector<uint8_t> bytes) {
    Cell* b = stack::push_slot();
    string::make_at(b, 16, Type::binary);
    string::append_bytes(b, bytes.data(), static_cast<int32_t>(bytes.size()));
    return *b;
}

}  // namespace

TEST_F(TupleTest, ArithmeticSaturates) {
    struct Case {
        Cell left, right;
        int action;
        const char* expected;
    } cases[] = {
        {tp({1, 2, 3}), integer(300), slot::add, "255.255.255"},
        {tp({1, 2, 3}), integer(5), slot::subtract, "0.0.0"},
        {tp({1, 2, 3}), number(1.5), slot::multiply, "1.3.4"},
        {tp({1, 2, 3}), tp({1, 1, 1, 1}), slot::add, "2.3.4.1"},
        {tp({10, 20, 30}), integer(3), slot::divide, "3.6.10"},
        {tp({10, 20, 30}), integer(7), slot::remainder, "3.6.2"},
        {tp({200, 1, 0}), integer(2147483647), slot::multiply, "255.255.0"},
        {tp({0, 1, 2}), integer(INT32_MIN), slot::subtract, "255.255.255"},
        {tp({0, 1, 2}), integer(-2147483647), slot::add, "0.0.0"},
        {tp({200, 100, 50}), number(0.5, Type::percent), slot::multiply, "100.50.25"},
        {tp({1, 2, 3}), number(-1.0), slot::multiply, "0.0.0"},
        {tp({12, 10, 6}), integer(10), slot::and_t, "8.10.2"},
        {tp({12, 10, 6}), integer(256), slot::or_t, "255.255.255"},
        {tp({12, 10, 6}), tp({15, 15, 15}), slot::xor_t, "3.5.9"},
    };
    for (const Case& c : cases) EXPECT_EQ(mold(binary(c.left, c.right, c.action)), c.expected) << c.expected;

    // Zero divisors raise zero_divide. A bitwise op with a float cannot be used, and none is not a
    // valid operand.
    struct Bad {
        Cell left, right;
        int action;
        error::Id id;
    } bad[] = {
        {tp({1, 2, 3}), integer(0), slot::divide, error::id::math_zero_divide},
        {tp({1, 2, 3}), integer(0), slot::remainder, error::id::math_zero_divide},
        {tp({1, 2, 3}), number(1.0), slot::and_t, error::id::script_cannot_use},
        {tp({1, 2, 3}), none_cell, slot::add, error::id::script_invalid_type},
    };
    for (const Bad& b : bad) EXPECT_EQ(raised([&] { binary(b.left, b.right, b.action); }), b.id) << b.action;
}

// With a number on the left, op 2 gives 2.4.6 from 1.2.3. Op 0 with 0.5 leaves 10.20.30 as it was,
// because each 10.5, 20.5 and 30.5 is truncated back. Ops 1 and 3 in this order raise not_related.
TEST_F(TupleTest, ANumberOnTheLeftSwapsExceptForSubtractAndDivide) {
    Cell two = integer(2), t = tp({1, 2, 3});
    EXPECT_EQ(mold(*tuple::do_math(&two, &t, 2)), "2.4.6");
    Cell half = number(0.5);
    t = tp({10, 20, 30});
    EXPECT_EQ(mold(*tuple::do_math(&half, &t, 0)), "10.20.30");
    for (int op : {1, 3}) {
        two = integer(2);
        t = tp({1, 2, 3});
        EXPECT_EQ(raised([&] { tuple::do_math(&two, &t, op); }), error::id::script_not_related);
    }
}

// Short specs are padded with zero bytes up to three bytes. The float 2.9 is truncated to 2, and a
// char gives its code (65). A binary longer than twelve bytes keeps only its first twelve.
TEST_F(TupleTest, MakeAndTo) {
    struct Case {
        Cell spec;
        const char* expected;
    } cases[] = {
        {block_of({integer(1), integer(2)}), "1.2.0"},
        {block_of({integer(1), number(2.9), Cell{static_cast<uint32_t>(Type::char_), 0, 65, 0}}), "1.2.65"},
        {binary_value({1, 2}), "1.2.0"},
        {binary_value({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), "1.2.3.4.5.6.7.8.9.10.11.12"},
        {tp({9, 8, 7}), "9.8.7"},
    };
    // make (to false) and to must give the same tuple.
    for (const Case& c : cases)
        for (bool to : {false, true}) EXPECT_EQ(mold(convert(Type::tuple, c.spec, to)), c.expected) << c.expected;

    // Thirteen integers are one more than the twelve bytes a tuple holds. A block that long is
    // refused, while a binary that long is cut.
    std::vector<Cell> thirteen(13, integer(1));
    // The refused specs are a value above 255, a negative value, a none element, a float too large
    // for a byte, and none itself.
    Cell bad[] = {
        block_of({integer(256)}),
        block_of({integer(-1)}),
        block_of({none_cell}),
        block_of({number(1e10)}),
        none_cell,
    };
    for (const Cell& spec : bad)
        EXPECT_EQ(raised([&] { convert(Type::tuple, spec, true); }), error::id::script_bad_to_arg) << mold(spec);
    Cell* long_block = block::push_new(13);
    for (const Cell& v : thirteen) block::append(long_block, &v);
    EXPECT_EQ(raised([&] { convert(Type::tuple, *long_block, true); }), error::id::script_bad_to_arg);
}

// Three digits each count twice, so F80 is FF 88 00, which is 255.136.0. An even count of 6 or 8
// digits gives one byte per pair. The tab, G and five-digit cases and the empty string are
// refused.
TEST_F(TupleTest, HexadecimalColours) {
    struct Case {
        const char* digits;
        const char* expected;  // null: refused
    } cases[] = {
        {"FFF", "255.255.255"}, {"F80", "255.136.0"},         {"12345678", "18.52.86.120"},
        {"a0b1c2", "160.177.194"}, {"12345", nullptr}, {"12G", nullptr}, {"1\t2", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        Cell t;
        // from_hex reports its result as a bool, and only fills t when the digits are accepted.
        bool ok = tuple::from_hex(&t, c.digits, static_cast<int32_t>(std::strlen(c.digits)));
        ASSERT_EQ(ok, c.expected != nullptr) << c.digits;
        if (ok) {
            EXPECT_EQ(mold(t), c.expected);
        }
    }
}

TEST_F(TupleTest, PathsSetBytesAndCutTheTuple) {
    // Calls the eval_path slot to store value at a 1-based position.
    auto set = [](Cell& t, int32_t position, Cell value) {
        Cell element = integer(position);
        slot_action<slotfn::EvalPath>(Type::tuple, slot::eval_path)(&t, &element, &value, false, nullptr, nullptr, 1,
                                                               true, false);
    };
    Cell t = tp({1, 2, 3, 4, 5});
    set(t, 4, none_cell);
    EXPECT_EQ(mold(t), "1.2.3");
    EXPECT_EQ(tuple::length(&t), 3);
    t = tp({1, 2, 3});
    set(t, 2, none_cell);
    // On a three-byte tuple, none at position 2 leaves 1.0.0, so the bytes from that position on
    // become zero.
    EXPECT_EQ(mold(t), "1.0.0");
    set(t, 3, integer(300));
    set(t, 1, integer(-4));
    // Stored values saturate: 300 becomes 255 and -4 becomes 0.
    EXPECT_EQ(mold(t), "0.0.255");
    // A value cannot be stored past the current length, not even one past the end. A float value
    // is the wrong type.
    EXPECT_EQ(raised([&] { set(t, 4, integer(1)); }), error::id::script_out_of_range);
    EXPECT_EQ(raised([&] { set(t, 7, none_cell); }), error::id::script_out_of_range);
    EXPECT_EQ(raised([&] { set(t, 1, number(1.0)); }), error::id::script_invalid_type);
    // A none element in a path is the wrong type, even with no value to set.
    Cell word_element = none_cell;
    EXPECT_EQ(raised([&] {
                  slot_action<slotfn::EvalPath>(Type::tuple, slot::eval_path)(&t, &word_element, nullptr, false, nullptr,
                                                                         nullptr, 1, true, false);
              }),
              error::id::script_invalid_type);

    auto pick = [](Cell v, int32_t i) {
        Cell index = integer(i);
        return *slot_action<slotfn::Pick>(Type::tuple, slot::pick)(&v, i, &index);
    };
    EXPECT_EQ(pick(tp({1, 2, 3}), 3).int2(), 3);
    // pick is 1-based, so 0 and any index past the length are out of range.
    EXPECT_EQ(raised([&] { pick(tp({1, 2, 3}), 4); }), error::id::script_out_of_range);
    EXPECT_EQ(raised([&] { pick(tp({1, 2, 3}), 0); }), error::id::script_out_of_range);
}

TEST_F(TupleTest, Reverse) {
    auto reverse = [](Cell v, const Cell* part, const Cell* skip) {
        Cell p = part ? *part : Cell{}, s = skip ? *skip : Cell{};
        return mold(*slot_action<slotfn::Reverse>(Type::tuple, slot::reverse)(&v, part ? &p : nullptr,
                                                                          skip ? &s : nullptr));
    };
    Cell two = integer(2), three = integer(3), nine = integer(9), zero = integer(0), half = number(0.5);
    EXPECT_EQ(reverse(tp({1, 2, 3}), nullptr, nullptr), "3.2.1");
    // Skip 2 reverses two-byte records: 1.2|3.4 becomes 3.4.1.2. A part of 2 reverses only the
    // first two bytes, and a part of 9 is clamped to the whole tuple.
    EXPECT_EQ(reverse(tp({1, 2, 3, 4}), nullptr, &two), "3.4.1.2");
    EXPECT_EQ(reverse(tp({1, 2, 3, 4}), &two, nullptr), "2.1.3.4");
    EXPECT_EQ(reverse(tp({1, 2, 3, 4}), &nine, nullptr), "4.3.2.1");
    // Part 3 with skip 3 covers a single record, so nothing moves.
    EXPECT_EQ(reverse(tp({1, 2, 3, 4, 5, 6}), &three, &three), "1.2.3.4.5.6");
    // A skip that does not divide the length is refused, skip 0 is out of range, and a float part
    // is refused.
    EXPECT_EQ(raised([&] { reverse(tp({1, 2, 3, 4}), nullptr, &three); }), error::id::script_invalid_refine_arg);
    EXPECT_EQ(raised([&] { reverse(tp({1, 2, 3, 4}), nullptr, &zero); }), error::id::script_out_of_range);
    EXPECT_EQ(raised([&] { reverse(tp({1, 2, 3}), &half, nullptr); }), error::id::script_invalid_refine_arg);
}

TEST_F(TupleTest, CompareCountsMissingBytesAsZero) {
    EXPECT_EQ(order(tp({1, 2, 3}), tp({1, 2, 3, 0}), actions::op::equal), 0);
    EXPECT_EQ(order(tp({1, 2, 3}), tp({1, 2, 3, 1}), actions::op::lesser), -1);
    EXPECT_EQ(order(tp({1, 2, 200}), tp({1, 3}), actions::op::lesser), -1);
    // Against an integer, order gives -2 instead of -1, 0 or 1.
    EXPECT_EQ(order(tp({1, 2, 3}), integer(1), actions::op::equal), -2);
}

TEST_F(TupleTest, ComplementLengthAndZero) {
    Cell t = tp({0, 255, 15, 1});
    // Complement gives 255 minus each byte, for example 15 becomes 240.
    EXPECT_EQ(mold(unary(t, slot::complement)), "255.0.240.254");
    EXPECT_EQ(slot_action<slotfn::Length>(Type::tuple, slot::length_q)(&t), 4);
    // zero_q only holds when every byte is 0.
    EXPECT_FALSE(tuple::zero_q(&t));
    Cell z = tp({0, 0, 0});
    EXPECT_TRUE(tuple::zero_q(&z));
    Cell c;
    tuple::from_rgba(&c, 10, 20, 30, 128);
    EXPECT_EQ(mold(c), "10.20.30.128");
}

}  // namespace tuple_test
