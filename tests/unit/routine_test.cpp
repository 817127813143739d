// routine! values: C++ entries called like functions, with cells or with machine values; and the
// machine entries the library gives a few of its own function! values at start-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <set>
#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "evaluator/interpreter.h"
#include "memory/symbol.h"
#include "reader/lexer-load.h"
#include "scalar_helpers.h"

namespace routine_test {

using namespace zuv;
using namespace zuv::testing;
using namespace zuv::testing::scalars;

namespace {

routine::Value add_ints(const routine::Value* a) {
    routine::Value r;
    r.integer = a[0].integer + a[1].integer;
    return r;
}
routine::Value halve(const routine::Value* a) {
    routine::Value r;
    r.number = a[0].number / 2;
    return r;
}
routine::Value is_block(const routine::Value* a) {
    routine::Value r;
    r.logic = a[0].cell->is(Type::block);
    return r;
}
Cell* second_of(Cell** args) { return args[1]; }

class RoutineTest : public RuntimeTest {
protected:
    // Makes a routine over an entry and sets a global word to it.
    void define(const char* name, const char* spec_text, const routine::Entry& entry, uint32_t flags, Type result) {
        Cell* spec = block::push_new(4);
        lexer::load_into(spec, spec_text);
        int32_t index = routine::register_entry(entry);
        Cell* r = routine::push(spec, index, flags, static_cast<int32_t>(result));
        Cell word;
        cell::make(&word, Type::word, context::global, static_cast<uint32_t>(symbol::make(name)), static_cast<uint32_t>(-1));
        context::add_global(word.int2());
        context::set(&word, r);
        stack::pop(2);
    }
};

}  // namespace

TEST_F(RoutineTest, MachineValuesGoInAndTheResultComesBackByItsKind) {
    define("add-ints", "a [integer!] b [integer!]", {"add-ints", nullptr, add_ints}, 0, Type::integer);
    define("halve", "x [float!]", {"halve", nullptr, halve}, 0, Type::float_);
    define("block-arg?", "v [block! integer!]", {"block-arg?", nullptr, is_block}, 0, Type::logic);
    EXPECT_EQ(mold(run_code("add-ints 3 4")), "7");
    EXPECT_EQ(mold(run_code("halve 5.0")), "2.5");
    EXPECT_EQ(mold(run_code("block-arg? [a]")), "true");
    // only the first type of the block is checked, the way these routines are declared
    EXPECT_TRUE(raised([] { run_code("block-arg? 1"); }));
}

TEST_F(RoutineTest, AnArgumentOutsideItsTypeBlockIsAnExpectArgError) {
    define("add-ints2", "a [integer!] b [integer!]", {"add-ints2", nullptr, add_ints}, 0, Type::integer);
    auto id = raised([] { run_code("add-ints2 3 4.5"); });
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, error::id::script_expect_arg);
    EXPECT_EQ(mold(error::last.args[2]), "b");
}

// The type blocks are read at a routine's first call and kept: routines called in turn, each
// again and again, check their own arguments, and an error names the argument's word.
TEST_F(RoutineTest, EachRoutineKeepsItsOwnArgumentTypesOverManyCalls) {
    zuv::testing::boot_language();
    define("add-ints3", "a [integer!] b [integer!]", {"add-ints3", nullptr, add_ints}, 0, Type::integer);
    define("halve3", "x [float!]", {"halve3", nullptr, halve}, 0, Type::float_);
    define("either-arg?", "v [any-type!] w [integer! block!]", {"either-arg?", nullptr, is_block}, 0, Type::logic);
    const struct {
        const char* code;
        const char* result;
    } cases[] = {
        {"r: copy [] loop 3 [append r add-ints3 3 4 append r halve3 5.0 append r either-arg? [a] 7] r",
         "[7 2.5 true 7 2.5 true 7 2.5 true]"},
        {"e: try [loop 2 [add-ints3 1 2 halve3 1.0] add-ints3 1 2.0] reduce [e/id e/arg1 e/arg3]", "[expect-arg add-ints3 b]"},
        {"e: try [halve3 3] reduce [e/id e/arg1 e/arg3]", "[expect-arg halve3 x]"},
        {"e: try [either-arg? 1 \"x\"] reduce [e/id e/arg1 e/arg3]", "[expect-arg either-arg? w]"},
        {"either-arg? \"s\" 5", "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(mold(run_code(c.code)), c.result) << c.code;
}

TEST_F(RoutineTest, CellRoutinesGetTheArgumentCells) {
    define("second-of", "a b", {"second-of", second_of, nullptr}, routine::takes_cells, Type::unset);
    EXPECT_EQ(mold(run_code("second-of 1 [x y]")), "[x y]");
    Cell* f = context::get_value_slot(symbol::make("second-of"), context::global);
    EXPECT_EQ(routine::arg_count(f), 2);
    EXPECT_EQ(form(*f), "?routine?");
    EXPECT_EQ(mold(*f), "routine [a b]");
}

namespace {

// A C++ entry whose allocation fails, as a container's growth does when memory is short.
Cell* fail_allocation(Cell**) { throw std::bad_alloc(); }
Cell* overgrow(Cell**) {
    std::u32string text;
    text.reserve(text.max_size() + 1);  // std::length_error: past what a string can hold
    return nullptr;
}

}  // namespace

TEST_F(RoutineTest, AFailedCppAllocationIsTheNoMemoryErrorThatTryCatches) {
    zuv::testing::boot_language();
    define("fail-allocation", "", {"fail-allocation", fail_allocation, nullptr}, routine::takes_cells, Type::unset);
    define("overgrow", "", {"overgrow", overgrow, nullptr}, routine::takes_cells, Type::unset);
    stack::CallFrame* calls = stack::calls_top;
    const struct {
        const char* code;
        const char* result;
    } cases[] = {
        {"e: try [fail-allocation] reduce [e/type e/id e/where]", "[internal no-memory fail-allocation]"},
        {"e: try [overgrow] e/id", "no-memory"},
        // from inside functions and loops, unrolled to the innermost try only
        {"f: func [n] [loop n [fail-allocation]] e: try [f 3] e/id", "no-memory"},
        {"try [x: try [fail-allocation] 5]", "5"},
        {"x/id", "no-memory"},
        {"attempt [fail-allocation]", "none"},
        {"1 + 1", "2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mold(run_code(c.code)), c.result) << c.code;
        EXPECT_EQ(stack::calls_top, calls) << c.code;
    }
}

namespace {
constexpr uint32_t entry_bits = function::flag::entry | function::flag::frameless_entry | function::flag::pure_entry;
}

TEST_F(RoutineTest, TheLibrarysFunctionsCarryMachineEntriesWithTheWaysTheyMayTake) {
    zuv::testing::boot_language();
    const struct {
        const char* word;
        uint32_t bits;
    } cases[] = {
        {"pad", function::flag::entry | function::flag::frameless_entry},
        {"split", function::flag::entry | function::flag::frameless_entry},
        {"to-string", function::flag::entry | function::flag::frameless_entry},
        {"rejoin", function::flag::entry},
        {"to-integer", entry_bits},
        {"to-float", entry_bits},
        {"empty?", entry_bits},
    };
    std::set<int32_t> entries;  // each its own
    for (const auto& c : cases) {
        const Cell f = run_code((std::string(":") + c.word).c_str());
        ASSERT_TRUE(f.is(Type::function)) << c.word;
        EXPECT_EQ(f.header & entry_bits, c.bits) << c.word;
        EXPECT_GT(function::machine_entry(&f), 0) << c.word;
        entries.insert(function::machine_entry(&f));
    }
    EXPECT_EQ(entries.size(), std::size(cases));
    const Cell other = run_code(":repend");
    EXPECT_EQ(function::machine_entry(&other), 0);
    EXPECT_EQ(other.header & entry_bits, 0u);
}

TEST_F(RoutineTest, AFunctionMadeLaterHasNoMachineEntryThoughItsSpecAndBodyAreTheLibrarys) {
    zuv::testing::boot_language();
    for (const char* code : {"func spec-of :pad body-of :pad", "make function! reduce [spec-of :empty? body-of :empty?]",
                             "does body-of :to-integer"}) {
        const Cell f = run_code(code);
        ASSERT_TRUE(f.is(Type::function)) << code;
        EXPECT_EQ(function::machine_entry(&f), 0) << code;
        EXPECT_EQ(f.header & entry_bits, 0u) << code;
    }
    // The library's own value held elsewhere is the same function: its entry goes with it.
    const Cell held = run_code("get in make object! [f: :to-integer] 'f");
    EXPECT_NE(function::machine_entry(&held), 0);
}

}  // namespace routine_test
