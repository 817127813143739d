// The slot table: numbering, reuse of freed slots, growth, and values kept alive.
#include <gtest/gtest.h>

#include "datatypes/block.h"
#include "datatypes/series.h"
#include "memory/collector.h"
#include "memory/slots.h"
#include "runtime_fixture.h"

namespace slots_test {

using namespace zuv;
using namespace zuv::testing;

namespace {
class SlotsTest : public RuntimeTest {
protected:
    // The table is set up again after the runtime, so each test starts from an empty table.
    void SetUp() override {
        RuntimeTest::SetUp();
        slots::init();
    }
    // The integer is kept in the cell's second word, which int2 reads back.
    static Cell number(int32_t n) {
        Cell c;
        cell::make(&c, Type::integer, 0, static_cast<uint32_t>(n));
        return c;
    }
};
}  // namespace

// Numbers start at 1, and the freed slot 1 is handed out again before a new number. Freeing 0 or a
// number past the table does nothing, get gives nullptr for 0 and for 101, and the next fresh slot
// is 3.
TEST_F(SlotsTest, NumbersFromOneAndReusesTheLastFreed) {
    Cell a = number(10), b = number(20);
    EXPECT_EQ(slots::alloc(&a), 1);
    EXPECT_EQ(slots::alloc(&b), 2);
    EXPECT_EQ(slots::get(2)->int2(), 20);
    slots::free(1);
    EXPECT_EQ(slots::alloc(&b), 1);
    slots::free(0);  // ignored
    slots::free(5000);
    EXPECT_EQ(slots::get(0), nullptr);
    EXPECT_EQ(slots::get(101), nullptr);
    EXPECT_EQ(slots::alloc(&a), 3);
}

// A table of 100 holds slots 1 to 100; the 101st live slot doubles the capacity to 200 and keeps
// every earlier value readable.
TEST_F(SlotsTest, TheHundredAndFirstLiveSlotDoublesTheTable) {
    for (int32_t i = 1; i <= 100; ++i) {
        Cell v = number(i);
        ASSERT_EQ(slots::alloc(&v), i);
    }
    EXPECT_EQ(slots::capacity(), 100);
    Cell v = number(101);
    EXPECT_EQ(slots::alloc(&v), 101);
    EXPECT_EQ(slots::capacity(), 200);
    for (int32_t i = 1; i <= 101; ++i) EXPECT_EQ(slots::get(i)->int2(), i);
    Cell w = number(102);
    EXPECT_EQ(slots::alloc(&w), 102);
}

// After pop the block is held only through its slot, so the block and its one integer still being
// there after a collection shows the slot keeps it alive.
TEST_F(SlotsTest, ASlotKeepsItsValueAliveAcrossCollections) {
    Cell* b = block::push_new(4);
    Cell one = number(1);
    block::append(b, &one);
    int32_t slot = slots::alloc(b);
    stack::pop(1);
    collector::recycle();
    Cell* kept = slots::get(slot);
    ASSERT_TRUE(kept->is(Type::block));
    EXPECT_EQ(series::length(kept), 1);
    EXPECT_EQ(block::head(kept)->int2(), 1);
}

}  // namespace slots_test
