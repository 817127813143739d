// Memory manager and collector: buffer sizes and placement, frame growth, buffer
// replacement, what survives a collection, that no mark outlives one, and that endless
// garbage keeps the heap bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "memory/error.h"
#include "memory/stack.h"
#include "memory_fixture.h"
#include "runtime/throw.h"
#include "runtime_fixture.h"

namespace memory_test {

using namespace zuv;
using namespace zuv::memory;

namespace {

Cell block_of(Ref node) {
    Cell c;
    cell::make(&c, Type::block, 0, node, 0);
    return c;
}

// Appends a cell to a cell series, growing it when full.
void push_cell(Ref node, const Cell& value) {
    SeriesBuffer* b = buffer_of(node);
    if (b->tail_ptr() + 16 > b->data_end()) b = expand_series(b, 0);
    *b->cells_end() = value;
    b->tail += 16;
}

void push_int(Ref node, int32_t v) {
    Cell c;
    cell::make(&c, Type::integer, 0, static_cast<uint32_t>(v), 0);
    push_cell(node, c);
}

// The buffers of the series frames and the big series that carry the mark bit.
uint32_t live_marks() {
    uint32_t n = 0;
    for (Ref r = root.first_series_frame; r; r = ptr<SeriesFrame>(r)->next) {
        SeriesFrame* f = ptr<SeriesFrame>(r);
        for (uint8_t* p = f->data(); p < at(f->heap);) {
            auto* b = reinterpret_cast<SeriesBuffer*>(p);
            if (memory::marked(b)) ++n;
            p += b->capacity + buffer_overhead;
        }
    }
    for (Ref r = root.first_big_series; r; r = ptr<BigSeries>(r)->next)
        if (memory::marked(ptr<BigSeries>(r)->buffer())) ++n;
    return n;
}

bool marked(Ref node) { return memory::marked(buffer_of(node)); }

// The collector scans the machine stack conservatively, so a stale copy of a dead node
// left in some frame keeps it alive. Tests of exact reclamation switch the scan off for
// their collections and hold everything live in explicit roots.
struct NoStackScan {
    NoStackScan() { collector::scan_stack = false; }
    ~NoStackScan() { collector::scan_stack = true; }
};

class CollectorTest : public zuv::testing::RuntimeTest {};

Cell kept;
void keep_root_cell() { collector::mark_cells(&kept, &kept + 1); }

}  // namespace

TEST_F(MemoryTest, CapacitiesRoundToSixteen) {
    struct Case {
        int64_t count;
        uint32_t unit;
        uint32_t capacity;
    } cases[] = {{7, 1, 16}, {17, 1, 32}, {16, 1, 16}, {3, 4, 16}, {5, 16, 80}, {1, 8, 16}};
    for (const Case& c : cases) EXPECT_EQ(buffer_of(alloc_series(c.count, c.unit, 0))->capacity, c.capacity);
    EXPECT_EQ(buffer_of(alloc_bytes(0))->capacity, 16u);
    EXPECT_EQ(buffer_of(alloc_units(0, 2))->capacity, 16u);
    EXPECT_EQ(buffer_of(alloc_units(0, 4))->capacity, 16u);
    SeriesBuffer* b = buffer_of(alloc_cells_unset(3));
    EXPECT_EQ(b->unit(), 16u);
    EXPECT_EQ(b->used_bytes(), 0u);
    EXPECT_TRUE(reinterpret_cast<Cell*>(b->data())[2].is(Type::unset));
    EXPECT_TRUE(b->flags & flag::made);
    EXPECT_EQ(b->node ? *ptr<uint32_t>(b->node) : 0, ref(b));
}

TEST_F(MemoryTest, BigSeriesFromTwoMebibytes) {
    SeriesBuffer* big = buffer_of(alloc_bytes(2097136));
    EXPECT_TRUE(big->flags & flag::big);
    EXPECT_NE(root.first_big_series, 0u);
    SeriesBuffer* framed = buffer_of(alloc_bytes(2097120));
    EXPECT_FALSE(framed->flags & flag::big);
    // It did not fit the first frame, so a new frame was made for it, at the 2 MiB size.
    EXPECT_EQ(series_frame_count(), 2u);
    SeriesFrame* f = ptr<SeriesFrame>(root.active_series_frame);
    EXPECT_EQ(f->total, (2u << 20) + sizeof(SeriesFrame));
}

TEST_F(MemoryTest, FramesAreOneThenTwoMebibytes) {
    runtime::collector_enabled = 0;
    SeriesFrame* first = ptr<SeriesFrame>(root.first_series_frame);
    EXPECT_EQ(first->total, (1u << 20) + sizeof(SeriesFrame));
    for (int i = 0; i < 40; ++i) alloc_bytes(100000);
    EXPECT_GE(series_frame_count(), 3u);
    for (Ref r = first->next; r; r = ptr<SeriesFrame>(r)->next)
        EXPECT_EQ(ptr<SeriesFrame>(r)->total, (2u << 20) + sizeof(SeriesFrame));
}

TEST_F(MemoryTest, LowRoomFrameIsNotReused) {
    runtime::collector_enabled = 0;
    // Leave the first frame with a given room, fill a second frame, then ask for a small
    // buffer: the first frame is reused only when its room reaches the threshold.
    for (uint32_t room : {low_room - 20u, low_room + 20u}) {
        memory::free_all();
        memory::init();
        init_first_frames();
        SeriesFrame* first = ptr<SeriesFrame>(root.first_series_frame);
        uint32_t left = first->end - first->heap;
        alloc_bytes((left - room - buffer_overhead) & ~15u);
        room = first->end - first->heap;
        alloc_series_frame();
        SeriesFrame* second = ptr<SeriesFrame>(root.last_series_frame);
        root.active_series_frame = root.last_series_frame;
        alloc_bytes(second->end - second->heap - buffer_overhead - 8);
        uint32_t frames = series_frame_count();
        SeriesBuffer* b = buffer_of(alloc_bytes(16));
        bool in_first = ref(b) >= root.first_series_frame && ref(b) < first->end;
        if (room < low_room) {
            EXPECT_EQ(series_frame_count(), frames + 1) << room;
            EXPECT_FALSE(in_first);
        } else {
            EXPECT_EQ(series_frame_count(), frames) << room;
            EXPECT_TRUE(in_first);
        }
    }
}

TEST_F(MemoryTest, AFrameWithRoomFurtherOnIsTakenBeforeANewOne) {
    runtime::collector_enabled = 0;
    // Three frames in list order: the first keeps a little room, below the threshold but
    // enough for a small buffer; the second, the active one, is full; the third is empty. A
    // small buffer goes to the third, and no frame is made.
    alloc_series_frame();
    alloc_series_frame();
    std::vector<SeriesFrame*> frames;
    for (Ref r = root.first_series_frame; r; r = ptr<SeriesFrame>(r)->next) frames.push_back(ptr<SeriesFrame>(r));
    ASSERT_EQ(frames.size(), 3u);
    auto fill_to = [](SeriesFrame* f, uint32_t room) {
        root.active_series_frame = ref(f);
        alloc_bytes((f->end - f->heap - room - buffer_overhead) & ~15u);
    };
    fill_to(frames[0], low_room - 4096);
    ASSERT_LT(frames[0]->end - frames[0]->heap, low_room);
    fill_to(frames[1], 8);
    const uint32_t count = series_frame_count();
    SeriesBuffer* b = buffer_of(alloc_bytes(16));
    EXPECT_EQ(series_frame_count(), count);
    EXPECT_TRUE(ref(b) > ref(frames[2]) && ref(b) < frames[2]->end);
}

TEST_F(MemoryTest, AnEmptyCopyOfABlockTakesRoomOnlyWithItsFirstValue) {
    // An empty copy of a block has no room for cells; the values put in it grow it from
    // there, doubling. An empty copy of a string keeps room for its first units.
    Ref source = alloc_cells(4);
    Ref copy = series::copy_part(source, 0, 0);
    EXPECT_EQ(buffer_of(copy)->capacity, 0u);
    for (int32_t i = 1; i <= 5; ++i) push_int(copy, i);
    SeriesBuffer* b = buffer_of(copy);
    ASSERT_EQ(b->used_bytes(), 5u * 16);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(static_cast<int32_t>(b->cells()[i].data2), i + 1);
    EXPECT_GE(buffer_of(series::copy_part(alloc_bytes(8), 0, 0))->capacity, 16u);
}

TEST_F(MemoryTest, ReplacingABufferRetiresTheOld) {
    Ref node = alloc_bytes(16);
    SeriesBuffer* b = buffer_of(node);
    std::memcpy(b->head_ptr(), "0123456789ABCDEF", 16);
    b->tail = b->head + 16;
    alloc_bytes(16);  // made after it: the buffer cannot grow where it lies
    SeriesBuffer* old = b;
    SeriesBuffer* nb = expand_series(b, 0);
    EXPECT_EQ(nb->capacity, 32u);
    EXPECT_EQ(buffer_of(node), nb);
    EXPECT_EQ(nb->used_bytes(), 16u);
    EXPECT_EQ(std::memcmp(nb->head_ptr(), "0123456789ABCDEF", 16), 0);
    EXPECT_EQ(old->node, 0u);
    EXPECT_FALSE(old->flags & flag::in_use);

    alloc_bytes(16);
    SeriesBuffer* filled = expand_series_filled(nb, 64, 0xAB);
    EXPECT_EQ(filled->head_ptr()[40], 0xAB);
    EXPECT_EQ(filled->head_ptr()[15], 'F');

    Ref copy = copy_series_buffer(filled);
    EXPECT_EQ(buffer_of(copy)->capacity, 64u);
    EXPECT_EQ(buffer_of(copy)->used_bytes(), 16u);
    EXPECT_EQ(buffer_of(copy)->head_ptr()[40], 0xAB);

    try {
        realloc_series_buffer(buffer_of(node), -16);
        FAIL() << "a negative capacity must raise";
    } catch (const runtime::Throw& t) {
        EXPECT_EQ(t.code, runtime::throw_error);
        EXPECT_EQ(error::last.id, error::id::internal_no_memory);
    }
}

TEST_F(MemoryTest, TheLastBufferOfAFrameGrowsWhereItLies) {
    runtime::collector_enabled = 0;
    const char* text = "0123456789ABCDEF";
    auto made = [text] {
        Ref node = alloc_bytes(16);
        SeriesBuffer* b = buffer_of(node);
        std::memcpy(b->head_ptr(), text, 16);
        b->tail = b->head + 16;
        return node;
    };
    auto frame_heap = [] { return ptr<SeriesFrame>(root.active_series_frame)->heap; };

    // Nothing made after it: the same buffer, its bytes in place, the frame's heap moved on.
    Ref node = made();
    SeriesBuffer* b = buffer_of(node);
    const Ref heap = frame_heap();
    SeriesBuffer* grown = expand_series(b, 64);
    EXPECT_EQ(grown, b);
    EXPECT_EQ(buffer_of(node), b);
    EXPECT_EQ(b->capacity, 64u);
    EXPECT_EQ(frame_heap(), heap + 48);
    EXPECT_EQ(std::memcmp(b->head_ptr(), text, 16), 0);
    EXPECT_TRUE(b->flags & flag::in_use);
    SeriesBuffer* filled = expand_series_filled(b, 128, 0xAB);
    EXPECT_EQ(filled, b);
    EXPECT_EQ(filled->head_ptr()[100], 0xAB);
    EXPECT_EQ(filled->head_ptr()[15], 'F');

    struct Case {
        const char* name;
        void (*before)(Ref node);
        int64_t capacity;
    };
    const Case replaced[] = {
        {"a buffer made after it", [](Ref) { alloc_bytes(16); }, 64},
        {"units dropped at its head", [](Ref n) { drop_head(buffer_of(n), 4); }, 64},
        {"grown past the big threshold", [](Ref) {}, int64_t(root.big_threshold)},
    };
    for (const Case& c : replaced) {
        Ref n = made();
        SeriesBuffer* old = buffer_of(n);
        c.before(n);
        const uint32_t head_offset = old->head_offset();
        SeriesBuffer* nb = expand_series(old, c.capacity);
        EXPECT_NE(nb, old) << c.name;
        EXPECT_FALSE(old->flags & flag::in_use) << c.name;
        EXPECT_EQ(std::memcmp(nb->head_ptr(), text + head_offset, 16 - head_offset), 0) << c.name;
    }
}

TEST_F(MemoryTest, AGrowthWhereTheBufferLiesTakesAnEighthMoreThanNeeded) {
    // A block of seven cells grown for an eighth, asking twice that (as an insert does): where
    // it lies it copies nothing, so it takes what it needs and an eighth more, one cell at
    // least; moved, it takes the doubled capacity, which spreads the copies over the growths
    // to come.
    runtime::collector_enabled = 0;
    struct Case {
        const char* name;
        bool moved;      // a buffer made after it
        int64_t least, asked;
        uint32_t capacity;
    };
    const Case cases[] = {
        {"where it lies", false, 128, 256, 144},
        {"where it lies, a cell needed", false, 128, 144, 144},
        {"where it lies, an eighth above a cell", false, 512, 1024, 576},
        {"where it lies, forty cells", false, 640, 2048, 720},
        {"where it lies, the least the asked", false, 256, 256, 256},
        {"where it lies, no least told", false, 0, 256, 256},
        {"where it lies, much asked", false, 128, 1024, 144},
        {"moved", true, 128, 256, 256},
    };
    for (const Case& c : cases) {
        Ref node = alloc_cells(7);
        for (int i = 0; i < 7; ++i) push_int(node, i * 3);
        if (c.moved) alloc_bytes(16);
        SeriesBuffer* old = buffer_of(node);
        SeriesBuffer* grown = expand_series(old, c.asked, c.least);
        EXPECT_EQ(grown == old, !c.moved) << c.name;
        EXPECT_EQ(grown, buffer_of(node)) << c.name;
        EXPECT_EQ(grown->capacity, c.capacity) << c.name;
        ASSERT_EQ(grown->used_bytes(), 7u * 16) << c.name;
        for (int i = 0; i < 7; ++i) EXPECT_EQ(grown->cells()[i].int2(), i * 3) << c.name;
    }
}

TEST_F(MemoryTest, ABigSeriesGrowsInPlaceWhenNothingFollowsIt) {
    runtime::collector_enabled = 0;
    const uint32_t count = (3u << 20) / 16;  // cells: a big series
    Ref node = alloc_cells(count);
    for (uint32_t i = 0; i < count; ++i) push_int(node, static_cast<int32_t>(i));
    SeriesBuffer* b = buffer_of(node);
    ASSERT_TRUE(b->flags & flag::big);
    auto check = [&](uint32_t n) {
        SeriesBuffer* s = buffer_of(node);
        ASSERT_EQ(s->used_bytes(), n * 16);
        for (uint32_t i = 0; i < n; i += 997) ASSERT_EQ(s->cells()[i].int2(), static_cast<int32_t>(i));
    };
    // Full, and the last thing made: it grows where it is.
    push_int(node, static_cast<int32_t>(count));
    SeriesBuffer* grown = buffer_of(node);
    EXPECT_EQ(grown, b);
    EXPECT_EQ(grown->capacity, 2 * count * 16);
    check(count + 1);

    // Another big series made since: the next growth moves it or not, as the pages after it
    // are free or not, and keeps every cell either way.
    Ref other = alloc_bytes(3u << 20);
    for (uint32_t i = count + 1; i < 2 * count + 1; ++i) push_int(node, static_cast<int32_t>(i));
    check(2 * count + 1);
    EXPECT_TRUE(buffer_of(other)->flags & flag::in_use);

    // A head moved off the first cell: the growth takes a new buffer, as for any buffer.
    SeriesBuffer* m = buffer_of(node);
    m->head += 16;
    SeriesBuffer* moved = expand_series(m, int64_t(m->capacity) * 2);
    EXPECT_NE(moved, m);
    EXPECT_EQ(moved->cells()[0].int2(), 1);
}

TEST_F(MemoryTest, DroppingUnitsAtTheHeadMovesItUntilTheDroppedRoomOutgrowsTheRest) {
    Ref node = alloc_cells(64);
    for (int i = 0; i < 40; ++i) push_int(node, i);
    auto first_left = [&] { return buffer_of(node)->cells()[0].int2(); };
    const uint32_t moves_before = moves;

    // Fewer dropped than left: only the head moves. The move is counted for a buffer of code
    // alone, so that draining a queue of data leaves every cache keyed on moves as it was.
    drop_head(buffer_of(node), 15 * 16);
    SeriesBuffer* b = buffer_of(node);
    EXPECT_EQ(b->head_offset(), 15u * 16);
    EXPECT_EQ(b->used_bytes(), 25u * 16);
    EXPECT_EQ(b->room(), b->capacity - 15 * 16);
    EXPECT_EQ(first_left(), 15);
    EXPECT_EQ(moves, moves_before);
    b->flags |= flag::code;
    drop_head(b, 0);
    EXPECT_GT(moves, moves_before);
    b->flags &= ~flag::code;

    // More dropped than left: the rest slides back to the start of the data area.
    drop_head(b, 10 * 16);
    EXPECT_EQ(b->head_offset(), 0u);
    EXPECT_EQ(b->used_bytes(), 15u * 16);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(b->cells()[i].int2(), 25 + i);

    // A collection slides the buffer with its head where it is; growing and copying keep
    // only the units in use, from the new buffer's first unit.
    drop_head(b, 5 * 16);
    Cell root_cell = block_of(node);
    collector::add_root(&root_cell);
    collector::recycle();
    EXPECT_EQ(buffer_of(node)->head_offset(), 5u * 16);
    EXPECT_EQ(first_left(), 30);
    Ref copy = copy_series_buffer(buffer_of(node));
    EXPECT_EQ(buffer_of(copy)->head_offset(), 0u);
    EXPECT_EQ(buffer_of(copy)->used_bytes(), 10u * 16);
    EXPECT_EQ(buffer_of(copy)->cells()[9].int2(), 39);
    for (int i = 40; i < 100; ++i) push_int(node, i);
    b = buffer_of(node);
    EXPECT_EQ(b->head_offset(), 0u);
    EXPECT_EQ(b->used_bytes(), 70u * 16);
    for (int i = 0; i < 70; ++i) ASSERT_EQ(b->cells()[i].int2(), 30 + i);

    // Dropping more than is left empties it.
    drop_head(b, 1000 * 16);
    EXPECT_EQ(b->used_bytes(), 0u);
    EXPECT_EQ(b->head_offset(), 0u);
    collector::remove_root(&root_cell);
}

TEST_F(MemoryTest, NodeFramesGrowAndEmptyOnesAreFreed) {
    runtime::collector_enabled = 0;
    std::vector<Ref> nodes;
    for (uint32_t i = 0; i < nodes_per_frame + 10; ++i) nodes.push_back(alloc_node());
    EXPECT_EQ(node_frame_count(), 2u);
    NodeFrame* second = ptr<NodeFrame>(root.last_node_frame);
    for (uint32_t i = nodes_per_frame; i < nodes.size(); ++i) free_node(second, nodes[i]);
    EXPECT_EQ(second->used, 0u);
    sweep_node_frames();
    EXPECT_EQ(node_frame_count(), 1u);
    EXPECT_EQ(root.active_node_frame, root.first_node_frame);
}

TEST_F(MemoryTest, CollectionKeepsRootsAndCompacts) {
    Ref garbage = alloc_bytes(1000);
    (void)garbage;
    garbage = 0;
    Ref list = alloc_cells(4);
    for (int i = 0; i < 50; ++i) push_int(list, i * 7);
    Cell root_cell = block_of(list);
    collector::add_root(&root_cell);
    // Strings hung off the block survive through it.
    Ref text = alloc_bytes(8);
    std::memcpy(buffer_of(text)->head_ptr(), "survive", 8);
    buffer_of(text)->tail += 8;
    Cell* slot = buffer_of(list)->cells() + 3;
    cell::make(slot, Type::string, 0, text, 0);
    text = 0;

    uint32_t before = collector::stats.collections;
    collector::recycle();
    EXPECT_EQ(collector::stats.collections, before + 1);
    EXPECT_EQ(live_marks(), 0u);

    SeriesBuffer* b = buffer_of(root_cell.data2);
    ASSERT_EQ(b->used_bytes(), 50u * 16);
    EXPECT_EQ(b->cells()[10].int2(), 70);
    Cell* s = b->cells() + 3;
    ASSERT_TRUE(s->is(Type::string));
    EXPECT_STREQ(reinterpret_cast<char*>(buffer_of(s->data2)->head_ptr()), "survive");
    collector::remove_root(&root_cell);
}

TEST_F(MemoryTest, UnreachableBuffersAreReclaimed) {
    uint32_t heap_before = ptr<SeriesFrame>(root.first_series_frame)->heap;
    for (int i = 0; i < 100; ++i) alloc_bytes(1000);
    NoStackScan exact;
    collector::recycle();
    // Nothing references them (no roots, no locals), so the frame's heap goes back.
    EXPECT_EQ(ptr<SeriesFrame>(root.first_series_frame)->heap, heap_before);
}

TEST_F(MemoryTest, NodesInLocalsSurvive) {
    std::vector<Ref> garbage;
    for (int i = 0; i < 20; ++i) alloc_bytes(500);  // dead buffers below, so the live one moves
    volatile Ref local = alloc_bytes(32);
    std::memcpy(buffer_of(local)->head_ptr(), "held only in a local", 21);
    SeriesBuffer* before = buffer_of(local);
    collector::recycle();
    SeriesBuffer* after = buffer_of(local);
    EXPECT_NE(before, after);  // it moved down over the dead buffers
    EXPECT_STREQ(reinterpret_cast<char*>(after->head_ptr()), "held only in a local");
    EXPECT_TRUE(after->flags & flag::in_use);
}

TEST_F(MemoryTest, MarkCallbacksAreRoots) {
    Ref node = alloc_cells(2);
    push_int(node, 42);
    kept = block_of(node);
    node = 0;
    collector::add_mark_callback(keep_root_cell);
    collector::recycle();
    EXPECT_EQ(buffer_of(kept.data2)->cells()[0].int2(), 42);
    EXPECT_TRUE(buffer_of(kept.data2)->flags & flag::in_use);

    collector::remove_mark_callback(keep_root_cell);
    // One live series keeps the node frame from being given back as empty.
    Cell other = block_of(alloc_cells(1));
    collector::add_root(&other);
    Ref dead = kept.data2;
    kept = Cell{};
    NoStackScan exact;
    collector::recycle();
    // The node was released: its slot now links the frame's free list.
    NodeFrame* f = ptr<NodeFrame>(root.first_node_frame);
    bool free = false;
    for (Ref r = f->free_list; r; r = *ptr<uint32_t>(r))
        if (r == dead) free = true;
    EXPECT_TRUE(free);
    collector::remove_root(&other);
}

TEST_F(MemoryTest, DisabledCollectorAddsFrames) {
    runtime::collector_enabled = 0;
    uint32_t collections = collector::stats.collections;
    for (int i = 0; i < 30; ++i) alloc_bytes(100000);
    EXPECT_EQ(collector::stats.collections, collections);
    EXPECT_GE(series_frame_count(), 2u);
}

TEST_F(MemoryTest, BigSeriesAreSweptWhenDead) {
    runtime::collector_enabled = 0;
    alloc_bytes(3 << 20);
    Ref live = alloc_bytes(3 << 20);
    Cell c;
    cell::make(&c, Type::binary, 0, live, 0);
    collector::add_root(&c);
    {
        NoStackScan exact;
        collector::recycle();
    }
    ASSERT_NE(root.first_big_series, 0u);
    EXPECT_EQ(ptr<BigSeries>(root.first_big_series)->next, 0u);
    EXPECT_EQ(ptr<BigSeries>(root.first_big_series)->buffer(), buffer_of(live));
    EXPECT_FALSE(memory::marked(buffer_of(live)));
    collector::remove_root(&c);
}

TEST_F(MemoryTest, ZeroedBuffersReadAsZerosWhereverTheirRoomCameFrom) {
    // Room of dead buffers full of other bytes is taken again: a frame's, and a big series'
    // pages kept after their buffer died.
    for (int64_t count : {int64_t(40), int64_t(70000), int64_t(3) << 20}) {
        {
            NoStackScan exact;
            for (int i = 0; i < 3; ++i) alloc_bytes_filled(count, 0xEE);
            collector::recycle();
        }
        SeriesBuffer* b = buffer_of(alloc_bytes_zeroed(count));
        ASSERT_GE(b->capacity, count);
        EXPECT_EQ(bool(b->flags & flag::big), count >= (2 << 20)) << count;
        EXPECT_EQ(b->used_bytes(), 0u);
        const uint8_t* p = b->data();
        EXPECT_EQ(std::count(p, p + b->capacity, 0), std::ptrdiff_t(b->capacity)) << count;
    }
}

TEST_F(CollectorTest, NoBufferKeepsItsMarkAfterACollection) {
    // A live block holding a string, a big binary and a fixed block of its own, which
    // holds a string in turn: every kind of buffer the collector visits.
    Cell holder = block_of(alloc_cells(4));
    collector::add_root(&holder);
    Cell text;
    cell::make(&text, Type::string, 0, alloc_bytes(40), 0);
    push_cell(holder.data2, text);
    Cell big;
    cell::make(&big, Type::binary, 0, alloc_bytes(3 << 20), 0);
    push_cell(holder.data2, big);
    Cell fixed = block_of(alloc_fixed_series(4, 16, 0));
    push_cell(holder.data2, fixed);
    Cell inner;
    cell::make(&inner, Type::string, 0, alloc_bytes(24), 0);
    push_cell(fixed.data2, inner);
    text = big = inner = Cell{};

    for (int round = 0; round < 2; ++round) {
        collector::recycle();
        EXPECT_EQ(live_marks(), 0u) << "round " << round;
        EXPECT_FALSE(marked(fixed.data2));
        EXPECT_FALSE(marked(block::root.data2));
        EXPECT_FALSE(marked(stack::argument_series.data2));
        EXPECT_FALSE(marked(stack::call_series.data2));
    }
    // A mark left on the fixed block would have stopped the second collection at it, and
    // the string it holds would have been reclaimed.
    Cell* kept = buffer_of(fixed.data2)->cells();
    ASSERT_TRUE(kept->is(Type::string));
    EXPECT_TRUE(buffer_of(kept->data2)->flags & flag::in_use);
    collector::remove_root(&holder);
}

TEST_F(CollectorTest, EveryReferenceOfABlockIsFoundWhereverItStandsAmongPlainCells) {
    // The scan of a block passes over the cells that refer to nothing (i: integers) apart
    // from those it visits (s: a string, b: a block holding a string): a reference first,
    // last, alone, beside another or after a long run of numbers must each keep its buffer,
    // and a buffer no cell names is reclaimed by the same collection.
    // Runs of numbers are passed over four at a time: a reference at each place of a group
    // of four, and after runs one short of, at, and one past a multiple of four.
    const char* layouts[] = {"s",         "b",         "iiis",         "siii",        "isisi",      "ssbs",
                             "iiiiiiiiiiiiiiiiiiis",   "ibiiiibi",     "iiii",        "",           "iiiis",
                             "iiiiis",    "iiiiiis",   "iiiiiiis",     "iiiiiiiis",   "iiiisiiii",  "iiiibiiiis",
                             "siiiiiiiiiiiiiiiiiiii",  "iiiiiiiisiii", "iiiiiiiiiib", "biiiiiiiib"};
    NoStackScan no_scan;
    for (const char* layout : layouts) {
        const int n = static_cast<int>(std::strlen(layout));
        Cell holder = block_of(alloc_cells(n > 0 ? n : 1));
        collector::add_root(&holder);
        for (int i = 0; i < n; ++i) {
            Cell text;
            cell::make(&text, Type::string, 0, alloc_bytes_filled(40, static_cast<uint8_t>('a' + i)), 0);
            buffer_of(text.data2)->tail += 40;
            if (layout[i] == 'i') {
                push_int(holder.data2, i);
            } else if (layout[i] == 's') {
                push_cell(holder.data2, text);
            } else {
                Cell inner = block_of(alloc_cells(1));
                push_cell(inner.data2, text);
                push_cell(holder.data2, inner);
            }
        }
        const Ref dropped = alloc_bytes(40);
        const Ref dropped_buffer = buffer_ref(dropped);
        collector::recycle();
        EXPECT_NE(*ptr<uint32_t>(dropped), dropped_buffer) << layout;  // its node is free again
        SeriesBuffer* b = buffer_of(holder.data2);
        ASSERT_EQ(b->used_bytes(), uint32_t(n) * 16) << layout;
        for (int i = 0; i < n; ++i) {
            Cell* c = &b->cells()[i];
            if (layout[i] == 'i') {
                EXPECT_EQ(c->int2(), i) << layout;
                continue;
            }
            if (layout[i] == 'b') c = buffer_of(c->data2)->cells();
            ASSERT_TRUE(c->is(Type::string)) << layout << " at " << i;
            SeriesBuffer* text = buffer_of(c->data2);
            ASSERT_NE(*ptr<uint32_t>(c->data2), 0u) << layout << " at " << i;
            EXPECT_EQ(text->node, c->data2) << layout << " at " << i;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(text->head_ptr()), 40), std::string(40, char('a' + i)))
                << layout << " at " << i;
        }
        collector::remove_root(&holder);
    }
}

TEST_F(CollectorTest, BuffersMadeBetweenCollectionsAreScannedByTheNext) {
    // Each collection leaves the mark bit of the buffers it kept the other way round, and the
    // buffers made, copied or grown before the next must read unmarked whichever way it
    // stands. Each round's blocks are made after a collection and are all that holds a
    // string made before it: a block that read marked would not be scanned, and its string
    // would be reclaimed under it.
    NoStackScan exact;
    Cell holder = block_of(alloc_cells(64));
    collector::add_root(&holder);
    auto string_of = [](int round) {
        Ref node = alloc_bytes(16);
        SeriesBuffer* b = buffer_of(node);
        std::snprintf(reinterpret_cast<char*>(b->head_ptr()), 16, "round %d", round);
        b->tail += 16;
        Cell c;
        cell::make(&c, Type::string, 0, node, 0);
        return c;
    };
    auto hold = [&](Ref block_node) { push_cell(holder.data2, block_of(block_node)); };
    Cell text = string_of(0);
    collector::add_root(&text);
    for (int round = 0; round < 4; ++round) {
        collector::recycle();
        Ref made = alloc_cells(1);
        push_cell(made, text);
        hold(made);
        Ref source = alloc_cells(1);
        push_cell(source, text);
        hold(copy_series_buffer(buffer_of(source)));
        hold(series::copy_part(source, 0, 1));
        Ref grown = alloc_cells(1);
        push_cell(grown, text);
        for (int i = 0; i < 40; ++i) push_int(grown, i);  // replaced by larger buffers
        hold(grown);
        text = string_of(round + 1);  // the blocks above alone hold this round's string

        collector::recycle();
        EXPECT_EQ(live_marks(), 0u) << "round " << round;
        SeriesBuffer* h = buffer_of(holder.data2);
        int32_t k = 0;
        for (Cell* c = h->cells(); c < h->cells_end(); ++c, ++k) {
            ASSERT_TRUE(c->is(Type::block));
            EXPECT_FALSE(marked(c->data2)) << "round " << round;
            Cell* first = buffer_of(c->data2)->cells();
            ASSERT_TRUE(first->is(Type::string)) << "round " << round;
            SeriesBuffer* b = buffer_of(first->data2);
            char expected[16];
            std::snprintf(expected, sizeof expected, "round %d", k / 4);
            ASSERT_TRUE(b->flags & flag::in_use) << "round " << round << ", block " << k;
            EXPECT_STREQ(reinterpret_cast<char*>(b->head_ptr()), expected) << "round " << round;
            EXPECT_FALSE(memory::marked(b)) << "round " << round;
        }
    }
    collector::remove_root(&text);
    collector::remove_root(&holder);
}

TEST_F(CollectorTest, OnlyFramesWithDeadBuffersAreCompacted) {
    // Buffers of 64 KB, all live, over several frames; then every other one in a middle
    // frame dies. That frame closes up its dead room; the frames after it, which hold live
    // buffers alone, keep every buffer where it was rather than slide into that room.
    NoStackScan exact;
    collector::recycle();
    constexpr int count = 96;
    constexpr int64_t size = 64 << 10;
    Cell holder = block_of(alloc_cells(count));
    collector::add_root(&holder);
    for (int i = 0; i < count; ++i) {
        Ref node = alloc_bytes(size);
        SeriesBuffer* b = buffer_of(node);
        std::memset(b->head_ptr(), i, size);
        b->tail += size;
        Cell c;
        cell::make(&c, Type::binary, 0, node, 0);
        push_cell(holder.data2, c);
    }
    collector::recycle();
    auto node_at = [&](int i) { return buffer_of(holder.data2)->cells()[i].data2; };
    auto frame_of = [](Ref node) {
        for (Ref r = root.first_series_frame; r; r = ptr<SeriesFrame>(r)->next)
            if (buffer_ref(node) > r && buffer_ref(node) < ptr<SeriesFrame>(r)->end) return r;
        return Ref(0);
    };
    std::vector<Ref> frames;
    for (int i = 0; i < count; ++i)
        if (frames.empty() || frames.back() != frame_of(node_at(i))) frames.push_back(frame_of(node_at(i)));
    ASSERT_GE(frames.size(), 3u);
    const Ref middle = frames[frames.size() - 2];
    const uint32_t heap_before = ptr<SeriesFrame>(middle)->heap;
    std::vector<Ref> where(count), frame_was(count);
    uint32_t dead_bytes = 0;
    bool odd = false;
    for (int i = 0; i < count; ++i) {
        where[i] = buffer_ref(node_at(i));
        frame_was[i] = frame_of(node_at(i));
        if (frame_was[i] == middle && (odd = !odd)) {
            dead_bytes += buffer_of(node_at(i))->capacity + buffer_overhead;
            cell::make(buffer_of(holder.data2)->cells() + i, Type::none);
        }
    }
    collector::recycle();
    EXPECT_EQ(live_marks(), 0u);
    EXPECT_EQ(ptr<SeriesFrame>(middle)->heap, heap_before - dead_bytes);
    for (int i = 0; i < count; ++i) {
        Cell* c = buffer_of(holder.data2)->cells() + i;
        if (c->is(Type::none)) continue;
        SeriesBuffer* b = buffer_of(c->data2);
        if (frame_was[i] != middle) EXPECT_EQ(buffer_ref(c->data2), where[i]) << "buffer " << i;
        ASSERT_EQ(b->used_bytes(), uint32_t(size));
        EXPECT_EQ(b->head_ptr()[0], uint8_t(i));
        EXPECT_EQ(b->head_ptr()[size - 1], uint8_t(i));
    }
    collector::remove_root(&holder);
}

TEST_F(CollectorTest, FreedNodesReturnToTheirFramesFreeLists) {
    // Nodes over several frames; a collection where none dies leaves every free list as it
    // was, and one where every third dies gives exactly those back, to be taken again before
    // any new frame is made.
    NoStackScan exact;
    constexpr int count = 30000;
    Cell holder = block_of(alloc_cells(count));
    collector::add_root(&holder);
    for (int i = 0; i < count; ++i) {
        Cell c;
        cell::make(&c, Type::binary, 0, alloc_bytes(16), 0);
        push_cell(holder.data2, c);
    }
    collector::recycle();
    const uint32_t free_before = collector::free_node_count();
    const uint32_t frames = node_frame_count();
    ASSERT_GE(frames, 3u);
    collector::recycle();
    EXPECT_EQ(collector::free_node_count(), free_before);
    uint32_t killed = 0;
    for (int i = 0; i < count; i += 3, ++killed) cell::make(buffer_of(holder.data2)->cells() + i, Type::none);
    collector::recycle();
    EXPECT_EQ(collector::free_node_count(), free_before + killed);
    for (uint32_t i = 0; i < killed; ++i) {
        Cell c;
        cell::make(&c, Type::binary, 0, alloc_bytes(16), 0);
        *(buffer_of(holder.data2)->cells() + i * 3) = c;
    }
    EXPECT_EQ(collector::free_node_count(), free_before);
    EXPECT_EQ(node_frame_count(), frames);
    collector::recycle();
    EXPECT_EQ(collector::free_node_count(), free_before);
    EXPECT_EQ(live_marks(), 0u);
    collector::remove_root(&holder);
}

TEST_F(MemoryTest, EndlessGarbageKeepsTheHeapBounded) {
    // 200 MB of buffers of mixed sizes (a big series now and then), while a small window
    // of recent ones stays live through a root block.
    constexpr uint64_t total = uint64_t(200) << 20;
    constexpr uint64_t bound = uint64_t(48) << 20;
    const int64_t sizes[] = {24, 300, 1000, 8000, 70000, 1000, 300, 24};
    Cell window = block_of(alloc_cells(16));
    collector::add_root(&window);
    uint64_t made = 0, peak = 0, peak_arena = 0;
    for (uint32_t i = 0; made < total; ++i) {
        int64_t size = i % 64 == 63 ? 3 << 20 : sizes[i % std::size(sizes)];
        Ref node = alloc_bytes(size);
        made += uint64_t(size);
        SeriesBuffer* w = buffer_of(window.data2);
        if (w->used_bytes() >= 16 * 16) w->tail = w->head;  // the window forgets the old ones
        Cell v;
        cell::make(&v, Type::binary, 0, node, 0);
        push_cell(window.data2, v);
        peak = std::max(peak, root.os_bytes);
        peak_arena = std::max<uint64_t>(peak_arena, arena_used());
    }
    EXPECT_LT(peak, bound);
    EXPECT_LT(peak_arena, bound);
    collector::recycle();
    EXPECT_LT(root.os_bytes, bound / 2);
    collector::remove_root(&window);
}

TEST_F(MemoryTest, GarbageStaysInProportionToTheLiveHeap) {
    // 48 MB live in big series and 8 MB in small buffers, then 600 MB of garbage of both
    // kinds: a collection runs once what was made since the last one comes to half of what
    // it left live, so the heap never holds much more than one and a half times its live data.
    constexpr uint64_t mb = uint64_t(1) << 20;
    Cell live = block_of(alloc_cells(64));
    collector::add_root(&live);
    for (int i = 0; i < 16; ++i) push_cell(live.data2, block_of(alloc_bytes(3 * mb)));
    for (int i = 0; i < 1000; ++i) push_cell(live.data2, block_of(alloc_bytes(8000)));
    collector::recycle();
    const uint64_t held = root.os_bytes;
    uint64_t made = 0, peak = 0;
    for (uint32_t i = 0; made < 600 * mb; ++i) {
        int64_t size = i % 16 == 15 ? 3 * mb : 20000;
        alloc_bytes(size);
        made += uint64_t(size);
        peak = std::max(peak, root.os_bytes);
    }
    EXPECT_LT(peak, held + held * 3 / 4);
    collector::remove_root(&live);
}

TEST_F(MemoryTest, SmallLiveDataCollectsOncePerSeveralMegabytesMade) {
    // 1 MB live and 240 MB of small garbage: a heap this small fills several MB before each
    // collection (whose work would otherwise be paid every few MB made for little data), and
    // still stays within a bound of a few times that.
    constexpr uint64_t mb = uint64_t(1) << 20;
    Cell live = block_of(alloc_cells(16));
    collector::add_root(&live);
    for (int i = 0; i < 1000; ++i) push_cell(live.data2, block_of(alloc_bytes(1000)));
    collector::recycle();
    const uint32_t before = collector::stats.collections;
    uint64_t peak = 0;
    for (uint64_t made = 0; made < 240 * mb; made += 600) {
        alloc_bytes(600);
        peak = std::max(peak, root.os_bytes);
    }
    const uint32_t collections = collector::stats.collections - before;
    EXPECT_GE(collections, 240u / 24);
    EXPECT_LE(collections, 240u / 8);
    EXPECT_LT(peak, 24 * mb);
    collector::remove_root(&live);
}

TEST_F(MemoryTest, TheRoomOfDeadDataIsTakenBeforeTheHeapGrows) {
    // 24 MB of small buffers live, then dropped while as much is made again: the heap
    // collects before it takes fresh pages once a quarter of the live data was made, so the
    // second structure is made in the first one's room and the heap never holds both.
    constexpr uint64_t mb = uint64_t(1) << 20;
    Cell holder = block_of(alloc_cells(16));
    collector::add_root(&holder);
    auto build = [&holder](uint64_t* peak) {
        for (uint64_t made = 0; made < 24 * mb; made += 1000) {
            push_cell(holder.data2, block_of(alloc_bytes(1000)));
            if (peak) *peak = std::max(*peak, root.os_bytes);
        }
    };
    build(nullptr);
    collector::recycle();
    const uint64_t held = root.os_bytes;
    SeriesBuffer* h = buffer_of(holder.data2);
    h->tail = h->head;  // the first structure dies
    uint64_t peak = 0;
    build(&peak);
    EXPECT_LT(peak, held + held * 3 / 10);
    collector::remove_root(&holder);
}
TEST_F(MemoryTest, AFrameFreeListIsMadeAgainFromItsSlotsInAddressOrder) {
    // A slot holding a buffer's address is used; one holding 0 or a link inside its frame is
    // free, whatever the link. Each pattern is laid in the slots of a frame of its own.
    runtime::collector_enabled = 0;
    const Ref buffer = buffer_ref(alloc_bytes(16));
    struct Case {
        const char* name;
        std::vector<int> slots;  // 1 used, 0 free (slot reads 0), 2 free (slot holds a stale link)
    };
    const std::vector<Case> cases = {
        {"all used", {1, 1, 1, 1, 1, 1}},
        {"all free", {0, 2, 0, 2, 0, 0}},
        {"alternating", {1, 0, 1, 2, 1, 0}},
        {"free at both ends only", {0, 1, 1, 1, 1, 2}},
        {"used at both ends only", {1, 0, 2, 0, 2, 1}},
        {"one slot used", {1}},
        {"one slot free", {2}},
    };
    for (const Case& c : cases) {
        const auto count = static_cast<uint32_t>(c.slots.size());
        NodeFrame* f = alloc_node_frame(count);
        uint32_t* s = f->slots();
        const Ref first = ref(s);
        for (uint32_t i = 0; i < count; ++i)
            s[i] = c.slots[i] == 1 ? buffer : c.slots[i] == 2 ? first + ((i + 1) % count) * 4 : 0;
        rebuild_node_free_lists();
        std::vector<Ref> expected;
        for (uint32_t i = 0; i < count; ++i)
            if (c.slots[i] != 1) expected.push_back(first + i * 4);
        std::vector<Ref> listed;
        for (Ref r = f->free_list; r && listed.size() <= count; r = *ptr<uint32_t>(r)) listed.push_back(r);
        EXPECT_EQ(listed, expected) << c.name;
        EXPECT_EQ(f->used, count - expected.size()) << c.name;
        for (uint32_t i = 0; i < count; ++i)
            if (c.slots[i] == 1) {
                EXPECT_EQ(s[i], buffer) << c.name << ", slot " << i;
            }
        for (uint32_t i = 0; i < count; ++i) s[i] = 0;
        free_node_frame(f);
    }
}
}  // namespace memory_test
