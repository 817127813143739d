// The arena's page blocks: blocks handed out never overlap and are always writable, whether
// they come from fresh pages or from pages kept after a free; a program that gives back much
// memory gives most of it back to the system, and kept pages never raise its peak footprint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <vector>

#include "memory/arena.h"

namespace arena_test {

using namespace zuv::memory;

namespace {

struct Block {
    uint8_t* p;
    size_t size;
    uint8_t mark;
};

// Every page of the block carries the mark, so a block handed out twice, or a page that
// lost its contents while in use, shows on the next check.
void stamp(const Block& b) {
    for (size_t i = 0; i < b.size; i += page_size) std::memset(b.p + i, b.mark, 64);
}

bool intact(const Block& b) {
    for (size_t i = 0; i < b.size; i += page_size)
        for (size_t j = 0; j < 64; ++j)
            if (b.p[i + j] != b.mark) return false;
    return true;
}

size_t resident_bytes(const uint8_t* p, size_t size) {
    std::vector<unsigned char> v(size / page_size);
    if (::mincore(const_cast<uint8_t*>(p), size, v.data()) != 0) return 0;  // nothing mapped there
    size_t n = 0;
    for (unsigned char c : v) n += c & 1;
    return n * page_size;
}

size_t resident_bytes(const Block& b) { return resident_bytes(b.p, b.size); }

}  // namespace

TEST(ArenaTest, ChurnKeepsBlocksApartAndReturnsMostMemory) {
    arena_init();
    const size_t used_before = arena_used();
    // Sizes that split and merge the kept ranges: single pages, node-frame and series-frame
    // sizes, and blocks past the bound of what is kept.
    const size_t sizes[] = {4096, 40960, 2101248, 12288, 1052672, 8192, 36u << 20, 4096 * 37};
    std::vector<Block> live;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    uint8_t mark = 1;
    for (int step = 0; step < 1500; ++step) {
        if (live.size() < 24 && next() % 3 != 0) {
            size_t size = sizes[next() % std::size(sizes)];
            auto* p = static_cast<uint8_t*>(arena_alloc(size));
            ASSERT_NE(p, nullptr);
            Block b{p, size, mark++};
            if (mark == 0) mark = 1;
            stamp(b);
            live.push_back(b);
        } else if (!live.empty()) {
            size_t k = next() % live.size();
            ASSERT_TRUE(intact(live[k])) << "step " << step;
            ASSERT_TRUE(arena_free(live[k].p, live[k].size));
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    for (const Block& b : live) ASSERT_TRUE(intact(b));

    // Then a large working set given back at once: at most the kept share stays resident.
    std::vector<Block> big;
    for (int i = 0; i < 128; ++i) {
        auto* p = static_cast<uint8_t*>(arena_alloc(2 << 20));
        ASSERT_NE(p, nullptr);
        big.push_back({p, size_t(2) << 20, 7});
        stamp(big.back());
    }
    for (const Block& b : big) ASSERT_TRUE(arena_free(b.p, b.size));
    size_t resident = 0;
    for (const Block& b : big) resident += resident_bytes(b);
    EXPECT_LE(resident, arena_idle());
    EXPECT_LT(resident, (size_t(256) << 20) / 4);

    for (const Block& b : live) ASSERT_TRUE(arena_free(b.p, b.size));
    EXPECT_EQ(arena_used(), used_before);
}

TEST(ArenaTest, AGrowingBlockKeepsNoMoreResidentThanItsPeak) {
    // A series that doubles: each new block is made before the old one is given back, and
    // the old ones are too small for the next. Pages kept from the old blocks would sit
    // resident beside the new ones, above anything the program ever had in use.
    arena_init();
    Block old{nullptr, 0, 0};
    uint8_t* low = nullptr;
    uint8_t* high = nullptr;
    uint8_t mark = 1;
    for (size_t size = size_t(1) << 20; size <= size_t(64) << 20; size *= 2) {
        auto* p = static_cast<uint8_t*>(arena_alloc(size));
        ASSERT_NE(p, nullptr);
        Block b{p, size, mark++};
        stamp(b);
        low = low ? std::min(low, p) : p;
        high = std::max(high, p + size);
        if (size == size_t(64) << 20) {
            // The peak: this block and the one before it. A few pages of other tests' kept
            // memory may lie between them.
            EXPECT_LE(resident_bytes(low, static_cast<size_t>(high - low)), b.size + old.size + (size_t(4) << 20));
        }
        if (old.p) {
            ASSERT_TRUE(intact(old));
            ASSERT_TRUE(arena_free(old.p, old.size));
        }
        old = b;
    }
    ASSERT_TRUE(arena_free(old.p, old.size));
}

TEST(ArenaTest, ABlockGrowsInPlaceOnlyIntoPagesNoOneHolds) {
    arena_init();
    const size_t mib = size_t(1) << 20;
    // The highest block grows into fresh pages, keeping its bytes.
    auto* p = static_cast<uint8_t*>(arena_alloc(4 * mib));
    ASSERT_NE(p, nullptr);
    Block a{p, 4 * mib, 7};
    stamp(a);
    const size_t used = arena_used();
    ASSERT_TRUE(arena_extend(p, 4 * mib, 8 * mib));
    EXPECT_EQ(arena_used(), used + 4 * mib);
    EXPECT_TRUE(intact(a));
    a.size = 8 * mib;
    stamp(a);  // the new pages are writable

    // A block just after it stops it; once given back, its pages serve again.
    auto* q = static_cast<uint8_t*>(arena_alloc(mib));
    ASSERT_EQ(q, p + 8 * mib);
    Block b{q, mib, 9};
    stamp(b);
    EXPECT_FALSE(arena_extend(p, 8 * mib, 9 * mib));
    EXPECT_TRUE(intact(a));
    EXPECT_TRUE(intact(b));
    ASSERT_TRUE(arena_free(q, mib));  // kept committed (idle)
    ASSERT_TRUE(arena_extend(p, 8 * mib, 9 * mib));
    a.size = 9 * mib;
    stamp(a);
    // Past the idle pages, into fresh ones again; a size within the block's pages changes nothing.
    ASSERT_TRUE(arena_extend(p, 9 * mib, 12 * mib));
    EXPECT_TRUE(arena_extend(p, 12 * mib, 12 * mib - 100));
    EXPECT_TRUE(intact(a));
    a.size = 12 * mib;
    stamp(a);
    ASSERT_TRUE(arena_free(p, a.size));
    EXPECT_EQ(arena_used(), used - 4 * mib);
}

TEST(ArenaTest, ASmallBlockTakesTheSmallestKeptRangeThatHoldsIt) {
    // A frame given back low in the arena and a node frame's room given back above it: the
    // next node frame goes into the small gap, and the frame's room stays whole for the next
    // frame instead of being cut and left too short for it.
    arena_init();
    const size_t frame = 2101248, node_frame = 40960;
    auto* f = static_cast<uint8_t*>(arena_alloc(frame));
    void* between = arena_alloc(page_size);
    auto* n = static_cast<uint8_t*>(arena_alloc(node_frame));
    void* after = arena_alloc(page_size);
    ASSERT_TRUE(f && between && n && after);
    ASSERT_LT(f, n);
    ASSERT_TRUE(arena_free(f, frame));
    ASSERT_TRUE(arena_free(n, node_frame));

    auto* small = static_cast<uint8_t*>(arena_alloc(node_frame));
    ASSERT_NE(small, nullptr);
    EXPECT_FALSE(small >= f && small < f + frame) << "the node frame cut the frame's room";
    auto* large = static_cast<uint8_t*>(arena_alloc(frame));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large, f);

    for (auto [p, size] : {std::pair<void*, size_t>{small, node_frame}, {large, frame}, {between, page_size},
                           {after, page_size}})
        ASSERT_TRUE(arena_free(p, size));
}

TEST(ArenaTest, ABlockAskedForZerosReadsAsZerosAndHoldsOnlyThePagesWritten) {
    // Kept pages written all over, then asked for again as zeros, and pages never handed out:
    // each block reads as zeros, and none of its pages is resident until it is written.
    arena_init();
    const size_t size = size_t(3) << 20;
    auto* kept = static_cast<uint8_t*>(arena_alloc(size));
    ASSERT_NE(kept, nullptr);
    std::memset(kept, 0x5A, size);
    ASSERT_TRUE(arena_free(kept, size));
    ASSERT_TRUE(arena_idle_holds(size));
    for (const char* source : {"kept", "fresh"}) {
        auto* p = static_cast<uint8_t*>(arena_alloc(size, false, true));
        ASSERT_NE(p, nullptr) << source;
        EXPECT_EQ(resident_bytes(p, size), 0u) << source;
        p[size / 2] = 1;  // one page written
        EXPECT_LE(resident_bytes(p, size), size_t(2) << 20) << source;
        size_t nonzero = 0;
        for (size_t i = 0; i < size; ++i) nonzero += p[i] != 0;
        EXPECT_EQ(nonzero, 1u) << source;
        // Held while the next is asked for: it takes pages no block had.
        if (std::strcmp(source, "kept") == 0) kept = p;
        else ASSERT_TRUE(arena_free(p, size));
    }
    ASSERT_TRUE(arena_free(kept, size));
}
}  // namespace arena_test
