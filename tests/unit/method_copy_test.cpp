// The copies of a method that objects made from a prototype hold: made from a prototype whose
// method was never called, they share one argument cache all the same. And the table of object
// places their field reads go through, which a clear empties however often it is asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/object.h"
#include "memory/symbol.h"
#include "scalar_helpers.h"

namespace method_copy_test {

using namespace zuv;
using namespace zuv::testing;

namespace {

class MethodCopyTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        boot_language();
    }
};

TEST_F(MethodCopyTest, CopiesOfAMethodNeverCalledShareOneArgumentCache) {
    run_code("p: make object! [n: 1 f: func [a [integer!] /twice] [either twice [a * 2 + n] [a + n]]] q: make p [n: 10] "
        "r: make p [n: 100]");
    auto cache_of = [](const char* object) {
        Cell f = run_code((std::string("get in ") + object + " 'f").c_str());
        return function::series_cells(&f)[1];
    };
    const Cell p = cache_of("p"), q = cache_of("q"), r = cache_of("r");
    ASSERT_TRUE(p.is(Type::block));
    EXPECT_EQ(series::node(&p), series::node(&q));
    EXPECT_EQ(series::node(&p), series::node(&r));
    // The copies take their arguments as the spec says.
    EXPECT_EQ(mold(run_code("reduce [q/f 1 r/f/twice 2 p/f 3]")), "[11 104 4]");
    EXPECT_EQ(mold(run_code("e: try [q/f \"x\"] e/id")), "expect-arg");
}

class ObjectPlaces : public MethodCopyTest {};

TEST_F(ObjectPlaces, ClearedAfterNotingAndNotedAgainAfterAClear) {
    Cell made = run_code("make object! [a: 1 b: 2]");
    Cell* held = stack::push(&made);
    const Ref node = object::context_of(held);
    uint32_t layout = 0;
    auto noted = [node] { return context::place_of(node).node == node; };

    // Two clears in a row (as start-up makes them), then a note, then clears again: each
    // clear after a note must forget it, one with nothing noted must leave nothing behind.
    context::forget_places();
    context::forget_places();
    EXPECT_FALSE(noted());
    ASSERT_NE(context::object_values(node, &layout), nullptr);
    EXPECT_TRUE(noted());
    context::forget_places();
    EXPECT_FALSE(noted());
    context::forget_places();
    EXPECT_FALSE(noted());
    ASSERT_NE(context::object_values(node, &layout), nullptr);
    EXPECT_TRUE(noted()) << "a clear with nothing noted must not stop the next note";
    context::forget_places();
    EXPECT_FALSE(noted()) << "the note made after an idle clear must be cleared too";
    stack::pop(1);
}

// The objects of a program made alike have their contexts' nodes at one stride (an object and
// its methods' copies): three thousand of them at every stride of up to 128 nodes, a thousand
// at every stride of up to 512, find their sets with no set asked for a third place, so that
// read by turns none pushes another out. (The golden ratio's multiplier took three thousand
// contexts thirteen nodes apart onto a third of the sets.)
TEST_F(ObjectPlaces, ObjectsAtAStrideFindTheirSetsWithNoneLeftOut) {
    constexpr int sets = (1 << context::place_bits) / 2;
    struct Case {
        Ref objects, most_stride;
    };
    for (const Case c : {Case{3000, 128}, Case{1000, 512}}) {
        for (const Ref base : {Ref{0x10000}, Ref{0x100000}, Ref{0x1234564}, Ref{0x7ff0008}}) {
            for (Ref stride = 1; stride <= c.most_stride; ++stride) {
                std::vector<int> taken(sets, 0);
                int crowded = 0;
                for (Ref i = 0; i < c.objects; ++i)
                    crowded += ++taken[static_cast<size_t>((context::place_set(base + 4 * stride * i) - context::places) / 2)] > 2;
                EXPECT_EQ(crowded, 0) << c.objects << " objects at a stride of " << stride << " nodes from " << base;
            }
        }
    }
}

}  // namespace
}  // namespace method_copy_test
