// The copies of a method that objects made from a prototype hold: each has a context of its own
// over the word table of the method it was made from, until one of them gains a word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "evaluator/interpreter.h"
#include "memory/symbol.h"
#include "reader/lexer-load.h"
#include "scalar_helpers.h"

using namespace zuv;
using namespace zuv::testing;

namespace {

class MethodCopyTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        boot_language();
    }
    // The value of code evaluated as a block.
    static Cell run(const char* text) {
        Cell* code = block::push_new(8);
        lexer::load_into(code, text);
        interpreter::eval_block(code, true);
        return *stack::arguments_base;
    }
    static Ref context_of_method(const char* object) {
        std::string code = std::string("get in ") + object + " 'f";
        Cell f = run(code.c_str());
        EXPECT_TRUE(f.is(Type::function));
        return function::context_of(&f);
    }
    static std::vector<int32_t> symbols(Ref ctx) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < context::size_of(ctx); ++i) out.push_back(symbol::resolve(word::symbol_of(context::word_at(ctx, i))));
        return out;
    }
};

TEST_F(MethodCopyTest, CopiesShareTheTableUntilOneGainsAWord) {
    run("p: make object! [n: 1 f: func [a /local b] [a + n]] q: make p [n: 10] r: make q [n: 100] s: make r []");
    const Ref p = context_of_method("p"), q = context_of_method("q"), r = context_of_method("r");
    ASSERT_NE(p, q);
    ASSERT_NE(q, r);
    EXPECT_EQ(context::table_of(p), context::table_of(q));
    EXPECT_EQ(context::table_of(q), context::table_of(r));
    const std::vector<int32_t> made = symbols(p);
    // Each runs its own body with its own arguments and fields.
    EXPECT_EQ(mold(run("reduce [p/f 1 q/f 2 r/f 3]")), "[2 12 103]");

    // A word added to one copy is its own: the method and the other copy keep theirs.
    const int32_t extra = symbol::make("extra-word");
    const int32_t at = context::add_word(q, extra);
    EXPECT_EQ(at, static_cast<int32_t>(made.size()));
    EXPECT_NE(context::table_of(q), context::table_of(p));
    EXPECT_EQ(context::table_of(p), context::table_of(r));
    EXPECT_EQ(symbols(p), made);
    EXPECT_EQ(symbols(r), made);
    std::vector<int32_t> grown = made;
    grown.push_back(symbol::resolve(extra));
    EXPECT_EQ(symbols(q), grown);
    for (int32_t i = 0; i < context::size_of(q); ++i) EXPECT_EQ(word::binding_of(context::word_at(q, i)), q) << i;
    // A word it has already is found in place, with no copy taken.
    EXPECT_EQ(context::add_word(r, symbol::make("a")), 0);
    EXPECT_EQ(context::table_of(p), context::table_of(r));

    // The method that made the table takes a copy too when it gains one.
    context::add_word(p, symbol::make("other-word"));
    EXPECT_NE(context::table_of(p), context::table_of(r));
    EXPECT_EQ(symbols(r), made);

    // A copy whose table is still shared runs as before, across a collection.
    EXPECT_EQ(mold(run("recycle r/f 3")), "103");
    EXPECT_EQ(context::table_of(context_of_method("r")), context::table_of(context_of_method("s")));
}

TEST_F(MethodCopyTest, CopiesOfAMethodNeverCalledShareOneArgumentCache) {
    run("p: make object! [n: 1 f: func [a [integer!] /twice] [either twice [a * 2 + n] [a + n]]] q: make p [n: 10] "
        "r: make p [n: 100]");
    auto cache_of = [](const char* object) {
        Cell f = run((std::string("get in ") + object + " 'f").c_str());
        return function::series_cells(&f)[1];
    };
    const Cell p = cache_of("p"), q = cache_of("q"), r = cache_of("r");
    ASSERT_TRUE(p.is(Type::block));
    EXPECT_EQ(series::node(&p), series::node(&q));
    EXPECT_EQ(series::node(&p), series::node(&r));
    // The copies take their arguments as the spec says.
    EXPECT_EQ(mold(run("reduce [q/f 1 r/f/twice 2 p/f 3]")), "[11 104 4]");
    EXPECT_EQ(mold(run("e: try [q/f \"x\"] e/id")), "expect-arg");
}

}  // namespace
