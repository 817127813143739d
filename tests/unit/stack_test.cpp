// Argument and call stacks: overflow, frames, and the unrolling of errors, break,
// continue, return and throw.
#include <gtest/gtest.h>

#include "datatypes/context.h"
#include "memory/error.h"
#include "memory/cycle-stack.h"
#include "memory/stack.h"
#include "memory/upcalls.h"
#include "memory_fixture.h"
#include "runtime/throw.h"

namespace stack_test {

using namespace zuv;
using namespace zuv::stack;

namespace {

class StackTest : public MemoryTest {
protected:
    void SetUp() override {
        MemoryTest::SetUp();
        // Each test starts from freshly initialised stacks.
        make_series();
        init();
    }
    static Cell word(uint32_t symbol) {
        Cell w;
        // The symbol is kept in the second word; the third word is all ones.
        cell::make(&w, Type::word, 0, symbol, static_cast<uint32_t>(-1));
        return w;
    }
    static Cell integer(int32_t v) {
        Cell c;
        cell::make(&c, Type::integer, 0, static_cast<uint32_t>(v), 0);
        return c;
    }
    // Runs f, expecting it to leave by a throw; gives the code.
    template <class F>
    static uint32_t thrown(F f) {
        try {
            f();
        } catch (const runtime::Throw& t) {
            return t.code;
        }
        return 0;
    }
};

}  // namespace

int32_t in_use_when_raised = -1;
// An unroll hook that records how many argument cells were in use when unrolling began; -1 until
// it runs.
void record_in_use(Cell*) { in_use_when_raised = static_cast<int32_t>(arguments_top - arguments_bottom); }

// An overflow makes its error above every cell in use: those cells belong to live frames,
// the catching try's among them. The limit is back in place once the error is thrown.
TEST_F(StackTest, ArgumentOverflowKeepsTheCellsInUse) {
    Cell w = word(1);
    mark_try(&w);  // the frame is opened at the bottom: its base is the bottom
    // Fills every argument cell but the last.
    for (int i = 0; i < argument_cells - 1; ++i) {
        Cell v = integer(i);
        push(&v);
    }
    EXPECT_EQ(arguments_top - arguments_bottom, argument_cells - 1);
    // The end of the argument stack before the overflow, to check that it is the same after the
    // error.
    Cell* limit = arguments_end;
    upcall::calls.before_unroll = record_in_use;
    Cell one = integer(1);
    // Pushing into the last cell raises the overflow, leaving that cell for the error.
    EXPECT_EQ(thrown([&] { push(&one); }), runtime::throw_error);
    upcall::calls.before_unroll = nullptr;
    EXPECT_EQ(error::last.id, error::id::internal_stack_overflow);
    // When unrolling began, all the cells pushed before were still counted as in use.
    EXPECT_EQ(in_use_when_raised, argument_cells - 1);
    EXPECT_EQ(arguments_end, limit);
    // Every value pushed before the overflow is unchanged.
    for (int i = 0; i < argument_cells - 1; ++i) ASSERT_EQ(arguments_bottom[i].int2(), i) << i;
    // The error was pushed past the cells in use, for the try to keep.
    EXPECT_EQ(top(), arguments_bottom + argument_cells - 1);
    EXPECT_TRUE(top()->is(Type::error));
}

// Only call frames are added until the call stack overflows; the two argument cells stay in use
// throughout.
TEST_F(StackTest, CallOverflowLeavesTheArgumentTopInPlace) {
    Cell w = word(7);
    Cell v = integer(3);
    push(&v);
    push(&v);
    upcall::calls.before_unroll = record_in_use;
    uint32_t code = thrown([&] {
        for (;;) mark_native(&w);
    });
    upcall::calls.before_unroll = nullptr;
    EXPECT_EQ(code, runtime::throw_error);
    EXPECT_EQ(in_use_when_raised, 2);
    // The second pushed value is still in place after the error.
    EXPECT_EQ(arguments_bottom[1].int2(), 3);
}

TEST_F(StackTest, CallOverflowRaises) {
    Cell w = word(7);
    int frames = 0;
    uint32_t code = thrown([&] {
        for (;;) {
            mark_native(&w);
            ++frames;
        }
    });
    EXPECT_EQ(code, runtime::throw_error);
    EXPECT_EQ(error::last.id, error::id::internal_stack_overflow);
    // The overflow came only once every frame between calls_bottom and calls_end was used.
    EXPECT_EQ(frames, static_cast<int>(calls_end - calls_bottom));
}

// Trace: a, then the frame, then b and the result 99; unwind drops the frame's cells and pushes 99
// after a, leaving two cells.
TEST_F(StackTest, UnwindLeavesTheResultAsTheCallersNewestCell) {
    Cell w = word(9);
    Cell a = integer(10), b = integer(20), r = integer(99);
    push(&a);
    mark_native(&w);
    EXPECT_EQ(frame_symbol(top_frame()), 9u);
    push(&b);
    set_last(&r);
    unwind();
    EXPECT_EQ(arguments_top - arguments_bottom, 2);
    EXPECT_EQ(top()->int2(), 99);

    reset();
    mark_native(&w);
    push(&b);
    // unwind_last keeps the frame's newest cell, b, as the result at the base.
    unwind_last();
    EXPECT_EQ(arguments_base->int2(), 20);

    // Popping more cells than are in use stops at the bottom.
    pop(1000);
    EXPECT_EQ(arguments_top, arguments_bottom);
}

// With no loop frame, break and continue become errors, throw_break or throw_continue, and the
// error unrolls to the try, which leaves the call stack empty as well.
TEST_F(StackTest, BreakOutsideALoopRaises) {
    Cell w = word(3);
    for (bool cont : {false, true}) {
        mark_try(&w);
        mark_native(&w);
        EXPECT_EQ(thrown([&] { throw_break(false, cont); }), runtime::throw_error);
        EXPECT_EQ(error::last.id, cont ? error::id::throw_continue : error::id::throw_break);
        EXPECT_EQ(calls_top, calls_bottom);  // the error went to the try
        // Clears the stacks between the break and continue rounds.
        reset();
    }
}

// The loop lies below a try-all frame, so the break does not reach it and becomes an error.
TEST_F(StackTest, BreakStopsAtATryAllBarrier) {
    Cell w = word(3);
    mark_loop(&w);
    mark_try_all(&w);
    mark_native(&w);
    EXPECT_EQ(thrown([] { throw_break(false, false); }), runtime::throw_error);
    EXPECT_EQ(error::last.id, error::id::throw_break);
}

// Break with a value unrolls to the loop frame and leaves the value in the loop's first cell.
TEST_F(StackTest, BreakWithAValueReachesTheLoop) {
    Cell w = word(3);
    Cell v = integer(42);
    mark_loop(&w);
    CallFrame* loop = top_frame();
    Cell* loop_base = arguments_base;
    mark_native(&w);
    push(&v);
    mark_native(&w);  // the break native's own frame: its first cell is the value
    push(&v);
    // The value is the first cell of the break native's frame, copied to the loop's base.
    EXPECT_EQ(thrown([] { throw_break(true, false); }), runtime::throw_break);
    EXPECT_EQ(top_frame(), loop);
    EXPECT_EQ(arguments_base, loop_base);
    EXPECT_EQ(arguments_base->int2(), 42);
    // Continue unrolls to the loop again but leaves unset in the loop's first cell instead of the
    // value.
    EXPECT_EQ(thrown([] { throw_break(true, true); }), runtime::throw_continue);
    EXPECT_TRUE(arguments_base->is(Type::unset));
}

// Return with a value unrolls to the func frame and leaves the value at its base; exit (no value)
// leaves unset and reports throw_exit. With no func frame, return becomes the throw_return error.
TEST_F(StackTest, ReturnAndExitReachTheFunctionFrame) {
    Cell w = word(4);
    Cell v = integer(7);
    mark(&w, kind::func);
    CallFrame* fn = top_frame();
    Cell* fn_base = arguments_base;
    mark_native(&w);
    push(&v);  // return's argument, the first cell of its frame
    EXPECT_EQ(thrown([] { throw_return(true, true); }), runtime::throw_return);
    EXPECT_EQ(top_frame(), fn);
    EXPECT_EQ(arguments_base, fn_base);
    EXPECT_EQ(arguments_base->int2(), 7);

    mark_native(&w);
    EXPECT_EQ(thrown([] { throw_return(false, true); }), runtime::throw_exit);
    EXPECT_TRUE(arguments_base->is(Type::unset));

    reset();
    unwind();
    mark_native(&w);
    EXPECT_EQ(thrown([] { throw_return(true, true); }), runtime::throw_error);
    EXPECT_EQ(error::last.id, error::id::throw_return);
}

// Throw unrolls to the catch frame and leaves exactly two cells at its base: the value, then the
// name's word with its symbol in the second word.
TEST_F(StackTest, ThrowReachesCatchWithValueAndName) {
    Cell w = word(5);
    Cell v = integer(11), name = word(12);
    mark_catch(&w);
    CallFrame* c = top_frame();
    mark_native(&w);
    push(&v);
    push(&name);
    EXPECT_EQ(thrown([] { throw_value(runtime::throw_throw); }), runtime::throw_throw);
    EXPECT_EQ(top_frame(), c);
    ASSERT_EQ(arguments_top - arguments_base, 2);
    EXPECT_EQ(arguments_base[0].int2(), 11);
    EXPECT_EQ(arguments_base[1].data2, 12u);

    saved_call_top = nullptr;
    reset();
    unwind();
    mark_native(&w);
    push(&v);
    // With no catch frame, the throw becomes the throw_throw error, and the thrown value is its
    // only argument.
    EXPECT_EQ(thrown([] { throw_value(runtime::throw_throw); }), runtime::throw_error);
    EXPECT_EQ(error::last.id, error::id::throw_throw);
    ASSERT_EQ(error::last.arg_count, 1);
    EXPECT_EQ(error::last.args[0].int2(), 11);
}

// Both native frames above the try are unrolled, and the error cell is left on top of the argument
// stack.
TEST_F(StackTest, ErrorsUnrollToTheNearestTry) {
    Cell w = word(6);
    mark_try(&w);
    mark_native(&w);
    mark_native(&w);
    Cell err;
    cell::make(&err, Type::error, 0, 0, 0);
    EXPECT_EQ(thrown([&] { throw_error(&err); }), runtime::throw_error);
    EXPECT_EQ(calls_top, calls_bottom);
    EXPECT_TRUE(top()->is(Type::error));
}

TEST_F(StackTest, FunctionBodyFramesRestoreTheirContextsValues) {
    // A context: its context! cell's second word holds the values pointer.
    Ref ctx = memory::alloc_cells(2);
    memory::SeriesBuffer* b = memory::buffer_of(ctx);
    cell::make(b->cells(), Type::context, 0, 1234, 0);
    // tail covers both allocated cells, 16 bytes each.
    b->tail += 32;
    Cell w = word(8);
    // The body frame keeps the values pointer held by the context cell when the frame is opened,
    // 1234 here.
    mark_func_body(&w, ctx);
    context::cell_of(ctx)->data2 = 5678;  // a recursive call points it elsewhere
    unwind_func();
    // unwind_func put the saved pointer back after it was changed to 5678.
    EXPECT_EQ(context::cell_of(ctx)->data2, 1234u);
}

TEST_F(StackTest, CallWordSkipsBodyAndAnonFrames) {
    body_symbol = 100;
    anon_symbol = 101;
    not_found_symbol = 102;
    Cell out;
    // With no frames, the not-found symbol's word is given.
    get_call_word(&out);
    EXPECT_EQ(out.data2, 102u);
    Cell f = word(50), body = word(100), anon = word(101);
    mark_native(&f);
    mark_func_body(&body, 0);
    mark_native(&anon);
    // The newest frame is an anon one and the one below it a body frame; both are skipped, so the
    // word of f, symbol 50, is given.
    get_call_word(&out);
    EXPECT_TRUE(out.is(Type::word));
    EXPECT_EQ(out.data2, 50u);
}

TEST_F(StackTest, CycleStackIsBounded) {
    cycle_stack::reset();
    // Fills every entry but the last with the refs 1 to capacity-1, so 500 is among them.
    for (int i = 0; i < cycle_stack::capacity - 1; ++i) cycle_stack::push(static_cast<Ref>(i + 1));
    EXPECT_TRUE(cycle_stack::find(500));
    // One more push raises internal_too_deep, and afterwards the depth is back to 0.
    EXPECT_EQ(thrown([] { cycle_stack::push(77); }), runtime::throw_error);
    EXPECT_EQ(error::last.id, error::id::internal_too_deep);
    EXPECT_EQ(cycle_stack::depth, 0);
}

}  // namespace stack_test
