// Internals behind block!: the cycle stack and its placeholders, replication, indentation,
// the built-in word table, path comparison codes, and the hash! index that the block
// actions keep in step with every edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/mold.h"
#include "memory/actions.h"
#include "datatypes/context.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "datatypes/word.h"
#include "memory/words-builtin.h"
#include "memory/action-types.h"
#include "memory/collector.h"
#include "memory/cycle-stack.h"
#include "memory/datatype.h"
#include "memory/hashtable.h"
#include "memory/memory.h"
#include "reader/lexer-load.h"
#include "runtime/throw.h"
#include "runtime_fixture.h"

namespace block_test {

using namespace zuv;
using namespace zuv::testing;
using zuv::testing::integer;
namespace slot = zuv::datatype::slot;

namespace {

// TearDown empties the cycle stack after each test, so a node one test leaves pushed cannot make a
// later test's mold report a cycle.
class BlockTest : public RuntimeTest {
protected:
    void TearDown() override { cycle_stack::reset(); }
};

std::string molded(const Cell& v) { return zuv::testing::mold(v); }

// A block! of the values in the text, held on the argument stack.
Cell* loaded(const char* text) {
    // The cell lives on the argument stack, so the pointer holds only until an error resets that
    // stack; tests that expect an error copy the cell first.
    Cell* b = block::push_new(4);
    lexer::load_into(b, text);
    return b;
}

template <class F>
F action(int s) {
    // The slot's entry is taken from block!'s action table and cast to F, so F must be the slotfn
    // type for that slot; the hash! tests below apply these same functions to hash! cells.
    return reinterpret_cast<F>(datatype::action_of(Type::block, s));
}

template <class F>
error::Id raised(F f) {
    // Returns the id of the last error if f throws runtime::Throw; if f returns normally the {255,
    // 255} pair is returned instead, so an expected error id never matches a call that did not
    // raise.
    try {
        f();
    } catch (const runtime::Throw&) {
        return error::last.id;
    }
    return {255, 255};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Cycle stack

TEST_F(BlockTest, DetectWritesThePlaceholderOfTheDatatype) {
    Cell* b = loaded("1");
    // The block's node stands in for a series being molded: once it is pushed, any cell naming it
    // counts as a cycle.
    Ref node = b->data2;
    struct Case {
        Type type;
        bool mold;
        const char* text;
    } cases[] = {
        {Type::block, true, "[...]"},  {Type::hash, true, "[...]"},   {Type::paren, true, "(...)"},
        {Type::map, true, "#[...]"},   {Type::path, true, "..."},     {Type::set_path, true, "..."},
        {Type::object, true, "make object! [...]"},                   {Type::block, false, "..."},
        {Type::paren, false, "..."},   {Type::object, false, "..."},
    };
    cycle_stack::push(node);
    for (const Case& c : cases) {
        Cell v;
        // An object! names its context in data word 1, a series its node in word 2.
        if (c.type == Type::object) cell::make(&v, c.type, node, 0, 0);
        else cell::make(&v, c.type, 0, node, 0);
        // The text starts with "<" so the check shows that the placeholder is appended after what
        // is already there.
        Cell* s = text("<");
        int32_t budget = 100;
        EXPECT_TRUE(zuv::mold::cycle(&v, s, &budget, c.mold));
        EXPECT_EQ(string::to_utf8(s), std::string("<") + c.text) << static_cast<int>(c.type);
        // The budget drops by the placeholder's length, e.g. "make object! [...]" is 18
        // characters, leaving 82.
        EXPECT_EQ(budget, 100 - static_cast<int32_t>(std::strlen(c.text)));
    }
    // With the node popped, the same cell is no longer on the stack, so cycle returns false,
    // writes nothing and leaves the budget at 100.
    cycle_stack::pop();
    Cell* s = text("");
    int32_t budget = 100;
    EXPECT_FALSE(zuv::mold::cycle(b, s, &budget, true));
    EXPECT_EQ(string::to_utf8(s), "");
    EXPECT_EQ(budget, 100);
}

TEST_F(BlockTest, TooDeepEmptiesTheStack) {
    // Pushes capacity - 1 distinct, nonzero refs (16, 32, ...), leaving room for one more, yet the
    // next push still raises.
    for (int i = 1; i < cycle_stack::capacity; ++i) cycle_stack::push(static_cast<Ref>(i * 16));
    EXPECT_EQ(cycle_stack::depth, cycle_stack::capacity - 1);
    EXPECT_EQ(raised([] { cycle_stack::push(16); }), error::id::internal_too_deep);
    // The error empties the whole stack rather than leaving it at capacity - 1.
    EXPECT_EQ(cycle_stack::depth, 0);
}

TEST_F(BlockTest, AFailedMoldLeavesNoNodeBehind) {
    // Molding a block whose element cannot be molded: the error leaves the cycle stack as
    // it found it, so the next mold of the same block is not cut short.
    Cell b = *loaded("a");  // a copy: the error resets the argument stack
    Cell odd;
    // A context! cell is the element that cannot be molded, appended after the word a.
    cell::make(&odd, Type::context);
    block::append(&b, &odd);
    EXPECT_EQ(raised([&] { molded(b); }), error::id::script_expect_arg);
    EXPECT_EQ(cycle_stack::depth, 0);
    // Had the failed mold left the block's node pushed, this mold would find a cycle and write
    // "[...]" instead of "[a]".
    block::remove_last(&b);
    EXPECT_EQ(molded(b), "[a]");
}

// ---------------------------------------------------------------------------------------------
// Replication and indentation

TEST_F(BlockTest, ReplicateFillsByDoubling) {
    struct Case {
        size_t size, count;
    } cases[] = {{1, 1}, {1, 7}, {3, 5}, {16, 4}, {16, 3}, {5, 0}};
    for (const Case& c : cases) {
        // Room for max(count, 1) copies plus 4 guard bytes of 0xEE, so a write past the end shows;
        // with count 0 the pattern still fits.
        std::vector<uint8_t> area(c.size * std::max<size_t>(c.count, 1) + 4, 0xEE);
        for (size_t i = 0; i < c.size; ++i) area[i] = static_cast<uint8_t>('a' + i);
        // For size 3 and count 5 the area must read abcabcabcabcabc and the returned end be area +
        // 15.
        uint8_t* end = memory::replicate(area.data(), c.size, c.count);
        EXPECT_EQ(end, area.data() + c.size * c.count);
        for (size_t i = 0; i < c.size * c.count; ++i)
            ASSERT_EQ(area[i], 'a' + i % c.size) << c.size << " x " << c.count << " at " << i;
        // With count 0 this is area[5], the byte right after the pattern, which must still be
        // 0xEE.
        EXPECT_EQ(area[c.size * std::max<size_t>(c.count, 1)], 0xEE);  // nothing past the end
    }
}

TEST_F(BlockTest, IndentWritesFourSpacesPerLevel) {
    Cell* s = text("");
    // indent returns the budget left: level 0 writes nothing and returns 10, level 2 writes 8
    // spaces and returns 10 - 8 = 2.
    EXPECT_EQ(zuv::mold::indent(s, 0, 10), 10);
    EXPECT_EQ(string::to_utf8(s), "");
    EXPECT_EQ(zuv::mold::indent(s, 2, 10), 2);
    EXPECT_EQ(string::to_utf8(s), "        ");
}

// ---------------------------------------------------------------------------------------------
// Built-in words

TEST_F(BlockTest, BuiltinWordsShareTheInternedSymbols) {
    EXPECT_EQ(static_cast<uint32_t>(words::sym::self), collector::self_symbol);
    // The built-in symbols are already interned, so make finds each one under its name rather than
    // adding a new one.
    EXPECT_EQ(words::sym::code, symbol::make("code"));
    EXPECT_EQ(words::sym::bar, symbol::make("|"));
    EXPECT_EQ(std::string(symbol::name(words::sym::logic_type)), "logic!");
    EXPECT_EQ(stack::body_symbol, words::global::body_tag->data2);
    EXPECT_EQ(stack::anon_symbol, static_cast<uint32_t>(symbol::make("<anon>")));
    // Each of these built-in words is a word! bound to the global context, which it names in
    // data1.
    for (Cell* w : {words::global::at, words::global::swaped, words::global::Linux, words::global::on_deep_change}) {
        EXPECT_TRUE(w->is(Type::word));
        EXPECT_EQ(w->data1, context::global);
    }
    EXPECT_EQ(std::string(symbol::name(words::global::put_ed->int2())), "put-ed");
    EXPECT_EQ(words::global::to->data2, static_cast<uint32_t>(words::sym::to));
    EXPECT_TRUE(words::refine::part->is(Type::refinement));
    EXPECT_EQ(words::refine::part->int3(), -1);
    EXPECT_EQ(molded(*words::refine::extern_), "/extern");
    EXPECT_EQ(molded(*words::issue_ooo), "#ooo");
}

// ---------------------------------------------------------------------------------------------
// Comparison codes of paths

TEST_F(BlockTest, PathAndLitPathCompareOnlyUnderTheirCodes) {
    // The same two values under three path types show which comparison codes let the types differ.
    Cell* p = loaded("a b");
    p->set_type(Type::path);
    Cell* q = loaded("a b");
    q->set_type(Type::lit_path);
    Cell* r = loaded("a b");
    r->set_type(Type::set_path);
    EXPECT_EQ(block::compare(p, q, Comparison::literal_strict), 0);
    EXPECT_EQ(block::compare(q, p, Comparison::literal), 0);
    // Under op::equal, and between path and set-path under literal_strict, the result is -2 rather
    // than 0.
    EXPECT_EQ(block::compare(p, q, actions::op::equal), -2);
    EXPECT_EQ(block::compare(p, r, Comparison::literal_strict), -2);
}

// ---------------------------------------------------------------------------------------------
// hash! indexes kept in step by the block actions

namespace {

// A hash! over the values of the text, its index made as hash! itself will make it.
Cell* hashed(const char* text) {
    Cell* b = loaded(text);
    b->set_type(Type::hash);
    // The size is at least 1, so an empty text still gets an index; the index is kept in data3,
    // where the block actions look for it.
    b->data3 = hashtable::make(std::max(block::length(b), 1), b, hashtable::kind_hash, 0);
    return b;
}

// Every cell is found through the index at the first position holding an equal cell.
void expect_index_in_step(Cell* h, const char* after) {
    // The copy's position is set to the head so the scan covers the whole buffer whatever h's
    // position.
    Cell all = *h;
    all.data1 = 0;
    int32_t n = series::buffer_length(&all);
    for (int32_t p = 0; p < n; ++p) {
        Cell key = *block::cell_at(&all, p);
        // first is the earliest position holding an equal cell: in "a b c a d e" the a at 3 must
        // be found at 0.
        int32_t first = -1;
        for (int32_t q = 0; q < n && first < 0; ++q) {
            Cell c = *block::cell_at(&all, q);
            if (actions::compare(&c, &key, actions::op::find)) first = q;
        }
        Cell* found = hashtable::find(h->data3, &key, 0, 1, actions::op::find, false, false);
        ASSERT_NE(found, nullptr) << after << ": " << molded(key) << " not indexed";
        // find returns a cell inside the buffer, so its distance from the head cell is its
        // position.
        EXPECT_EQ(found - block::cell_at(&all, 0), first) << after << ": " << molded(key);
    }
    // A word never stored must not be found, so the index holds no entry that the buffer lacks.
    Cell gone;
    word::make_at(&gone, symbol::make("never-stored"));
    EXPECT_EQ(hashtable::find(h->data3, &gone, 0, 1, actions::op::find, false, false), nullptr);
}

Cell word_cell(const char* name) {
    Cell w;
    word::make_at(&w, symbol::make(name));
    return w;
}

}  // namespace

TEST_F(BlockTest, HashIndexFollowsEveryEdit) {
    Cell* h = hashed("a b c a d e");
    Cell x = word_cell("x"), a = word_cell("a"), many = *loaded("p q r");
    auto append = action<slotfn::Append>(slot::append);
    auto insert = action<slotfn::Append>(slot::insert);
    auto change = action<slotfn::Change>(slot::change);
    auto sort = action<slotfn::Sort>(slot::sort);
    auto reverse = action<slotfn::Reverse>(slot::reverse);
    auto put = action<slotfn::Put>(slot::put);
    auto trim = action<slotfn::Trim>(slot::trim);

    // Each edit works on a fresh copy of h, so earlier edits cannot move its starting position.
    Cell at = *h;
    append(&at, &x, -1, false, 3);
    expect_index_in_step(h, "append/dup");
    at = *h;
    insert(&at, &many, -1, false, 2);
    expect_index_in_step(h, "insert/dup at the head");
    at = *h;
    // Position 4 puts the insert inside the series rather than at the head.
    at.data1 = 4;
    insert(&at, &a, -1, true, 1);
    expect_index_in_step(h, "insert inside");
    at = *h;
    series::poke(&at, 1, &x, nullptr);
    expect_index_in_step(h, "poke over the first cell");
    at = *h;
    at.data1 = 2;
    series::remove(&at, nullptr, nullptr);
    expect_index_in_step(h, "remove");
    at = *h;
    change(&at, &many, 2, false, 1);
    expect_index_in_step(h, "change/part");
    at = *h;
    reverse(&at, nullptr, nullptr);
    expect_index_in_step(h, "reverse");
    at = *h;
    sort(&at, {.stable = true});
    expect_index_in_step(h, "sort");
    at = *h;
    Cell key = word_cell("k"), value = integer(5);
    put(&at, &key, &value, false);
    expect_index_in_step(h, "put of a new key");
    at = *h;
    Cell two = integer(2);
    Cell* taken = series::take(&at, &two, false, false);
    ASSERT_TRUE(taken->is(Type::hash));
    ASSERT_NE(taken->data3, 0u);
    // The taken hash! gets its own index, checked as well as the one left in h.
    Cell* kept = stack::push(taken);
    expect_index_in_step(kept, "the taken cells");
    expect_index_in_step(h, "take/part");
    // The none is written straight into the buffer, not through an action; the check follows only
    // after trim.
    cell::make(block::cell_at(h, 0), Type::none);
    at = *h;
    trim(&at, {});
    expect_index_in_step(h, "trim");
    collector::recycle();
    expect_index_in_step(h, "a collection");
    at = *h;
    // Clearing from position 1 keeps only the first cell, as the final length check expects.
    at.data1 = 1;
    action<slotfn::Series>(slot::clear)(&at);
    expect_index_in_step(h, "clear");
    EXPECT_EQ(series::buffer_length(h), 1);
}

TEST_F(BlockTest, HashFindUsesTheIndexLikeAScan) {
    // The same values as a hash! and as a plain block: every case must give the same answer
    // whether the index or a scan finds it.
    Cell* h = hashed("a 1 b 2 a 3 b 4");
    Cell* plain = loaded("a 1 b 2 a 3 b 4");
    auto find = action<slotfn::Find>(slot::find);
    Cell b = word_cell("b"), two = integer(2), seq = *loaded("a 3");
    struct Case {
        Cell* value;
        Cell* skip;
        bool last, reverse, tail;
        int32_t head;
    } cases[] = {
        {&b, nullptr, false, false, false, 0}, {&b, nullptr, true, false, false, 0},
        {&b, nullptr, false, true, false, 8},  {&b, &two, false, false, true, 1},
        {&b, &two, false, false, false, 3},    {&seq, nullptr, false, false, false, 0},
        {&seq, nullptr, false, false, true, 0},
    };
    for (const Case& c : cases) {
        Cell x = *h, y = *plain;
        x.data1 = y.data1 = static_cast<uint32_t>(c.head);
        slotfn::FindOptions o;
        o.skip = c.skip;
        o.last = c.last;
        o.reverse = c.reverse;
        o.tail = c.tail;
        Cell* fx = find(&x, c.value, o);
        // The result is copied before the plain find runs, in case that call reuses the cell fx
        // points to.
        Cell rx = *fx;
        Cell* fy = find(&y, c.value, o);
        ASSERT_EQ(rx.type() == Type::none, fy->is(Type::none)) << molded(*c.value) << " from " << c.head;
        if (!fy->is(Type::none)) {
            EXPECT_EQ(rx.int1(), fy->int1()) << molded(*c.value) << " from " << c.head;
        }
    }
}

TEST_F(BlockTest, SetOperationsOnAHashGiveAHash) {
    Cell* h = hashed("a b c");
    Cell* b = loaded("b d");
    // set_op takes its arguments from the argument stack between base and top, here h and b; the
    // base is put back afterwards.
    stack::arguments_base = h;
    stack::arguments_top = b + 1;
    block::set_op(false, nullptr, 9);
    stack::arguments_base = stack::arguments_bottom;
    ASSERT_TRUE(h->is(Type::hash));
    Cell shown = *h;
    shown.set_type(Type::block);
    // The union keeps a b c and adds d, with b only once.
    EXPECT_EQ(molded(shown), "[a b c d]");
    expect_index_in_step(h, "union");
}

}  // namespace block_test
