// Inner loops started again and again: the body of one whose first runs made no round is read
// into its tree all the same once it runs a few rounds, and its rounds then run from it.
#include <gtest/gtest.h>

#include "evaluator/compiled.h"
#include "scalar_helpers.h"

namespace loop_tree_test {

using namespace zuv;
using namespace zuv::testing;

namespace {

class LoopTreeTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        boot_language();
    }
};

struct Case {
    const char* script;  // leaves the inner loop's body in `body` and its result in `s`
    const char* result;
};

// Each inner body holds a conditional and a call: the reader knows how far they reach only
// once they have been called, so a body read before its first round would have had none.
const Case cases[] = {
    {"s: 0 i: 1 body: [either even? n [n: n / 2] [n: 3 * n + 1] s: s + 1] "
     "while [i < 40] [n: i while [n <> 1] body i: i + 1]",
     "701"},
    {"s: 0 body: [if odd? k [s: s + absolute k]] repeat i 30 [k: 0 loop i - 1 body]", "0"},
    {"s: 0 body: [k: k + 1 if odd? k [s: s + absolute k]] repeat i 30 [k: 0 loop i - 1 body]", "2255"},
    {"s: 0 body: [either odd? j [s: s + j] [s: s - 1]] f: func [n] [repeat j n body] repeat i 30 [f i - 1]", "2045"},
};

TEST_F(LoopTreeTest, InnerBodyFirstRunWithNoRoundGetsItsTree) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        run_code(c.script);
        EXPECT_EQ(mold(run_code("s")), c.result);
        const Cell body = run_code("body");
        interpreter::compiled::LoopBody loop(body);
        loop.begin();
        EXPECT_TRUE(loop.has_tree());
    }
}

// A function whose body is one conditional with an assignment for its condition, called from a
// loop: the quick way to its value must leave such a condition to the body's own run.
TEST_F(LoopTreeTest, ConditionThatAssignsInAQuickBody) {
    run_code("f: func [s /local r] [either r: length? s [r] [0]] n: 0 repeat i 20 [n: n + f \"ab\"]");
    EXPECT_EQ(mold(run_code("n")), "40");
    run_code("g: func [s /local r] [if r: find s #\"b\" [index? r]] m: 0 repeat i 20 [m: m + g \"abc\"]");
    EXPECT_EQ(mold(run_code("m")), "40");
}

}  // namespace
}  // namespace loop_tree_test
