// The boot image: a program that takes it must be left exactly as decoding the boot data
// leaves it. Each way runs in a fresh child process (the image fits only a fresh start), which
// prints what loading left; the two reports must agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "child.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/string.h"
#include "library/boot-image.h"
#include "library/boot.h"
#include "library/routines.h"
#include "memory/arena.h"
#include "memory/memory.h"
#include "memory/symbol.h"
#include "program/rooms.h"
#include "program/start.h"
#include "runtime_fixture.h"

namespace boot_image_test {

using namespace zuv;

namespace {

std::string hex(const void* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", static_cast<const uint8_t*>(p)[i]);
        s += b;
    }
    return s;
}

// FNV-1a over the bytes: the arena's pages are megabytes, the report a line.
uint64_t fnv(const uint8_t* p, size_t n) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

}  // namespace

// What the whole boot leaves of the routines: the global words in their order, and each
// routine's word, spec and body; then the same of the objects the root block holds, the
// sections' private contexts among them, whose routines are made as each section starts.
std::string routines_report() {
    Cell out;
    boot::run_text(R"(out: copy ""
        foreach w words-of system/words [
            if routine? get/any w [append out rejoin [mold w " " mold spec-of get w " " mold body-of get w "^/"]]
        ]
        append out mold words-of system/words)",
                   nullptr, &out);
    std::string report = string::to_utf8(&out);
    Cell objects;
    block::make_at(&objects, 16);
    Cell* held = block::append(&block::root, &objects);
    for (int32_t i = 0, n = series::buffer_length(&block::root); i < n; ++i) {
        Cell c = *block::cell_at(&block::root, i);
        if (c.is(Type::object)) block::append(held, &c);
    }
    Cell* word = context::add_global(symbol::make("root-objects"));
    Cell w = *word;
    context::set(&w, held);
    boot::run_text(R"(out: copy ""
        foreach o root-objects [
            foreach w words-of o [
                if routine? get/any in o w [
                    append out rejoin [mold w " " mold spec-of get in o w " " mold body-of get in o w "^/"]
                ]
            ]
        ]
        out)",
                   nullptr, &out);
    return report + "\n" + string::to_utf8(&out);
}

// The child side: "image" starts as the programs do; "decode" records an image instead, which
// decodes the boot data. "boot" runs the whole boot as the programs do, "plain-boot" with no
// routine text lexed ahead, and both print the routines' report.
int run_boot_state_child(const char* how) {
    if (std::strcmp(how, "boot") == 0 || std::strcmp(how, "plain-boot") == 0) {
        std::vector<uint8_t> scratch;
        const std::vector<std::string> none;
        program::offer_rooms();  // as the programs do: their routines are among those lexed ahead
        if (std::strcmp(how, "plain-boot") == 0) {
            boot::image::recording = &scratch;
            library::routine_texts::ahead = &none;
        }
        program::start_here(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
        boot::image::recording = nullptr;
        boot::run_script();
        std::printf("taken %d\n", library::routine_texts::taken > 0 ? 1 : 0);
        std::printf("lexed %s\n", library::routine_texts::lexed > 0 ? "some" : "none");
        std::printf("%s\n", routines_report().c_str());
        return 0;
    }
    std::vector<uint8_t> scratch;
    if (std::strcmp(how, "decode") == 0) boot::image::recording = &scratch;
    if (std::strcmp(how, "image-copied") == 0) boot::image::read_from_file = false;
    program::start_here(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    boot::image::recording = nullptr;
    const memory::ArenaState arena = memory::arena_state();
    const memory::State mem = memory::state();
    std::printf("used %d\n", boot::image::used ? 1 : 0);
    std::printf("arena %s\n", hex(&arena, sizeof arena).c_str());
    std::printf("memory %s\n", hex(&mem, sizeof mem).c_str());
    std::printf("pages %016llx\n", static_cast<unsigned long long>(fnv(
                                        memory::at(static_cast<Ref>(arena.floor)), arena.high_water - arena.floor)));
    std::printf("aliases %u %s\n", symbol::aliases_known,
                hex(symbol::alias_bits.data(), symbol::alias_bits.size() * sizeof(uint64_t)).c_str());
    std::printf("sections %s\n", hex(boot::section_roots.data(), boot::section_roots.size() * sizeof(int32_t)).c_str());
    return 0;
}

// The image's pages are read from the program's file, or copied from the image in memory
// where the file cannot be read: both must leave what decoding leaves.
TEST(BootImage, LeavesWhatDecodingLeaves) {
    ChildResult decoded = run_child({self_executable(), "--zuv-boot-state=decode"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out.substr(0, 7), "used 0\n");
    for (const char* how : {"image", "image-copied"}) {
        ChildResult imaged = run_child({self_executable(), std::string("--zuv-boot-state=") + how});
        ASSERT_EQ(imaged.status, 0) << how << "\n" << imaged.err;
        // A fresh program takes the image; one that decodes says so.
        EXPECT_EQ(imaged.out.substr(0, 7), "used 1\n") << how;
        EXPECT_EQ(imaged.out.substr(7), decoded.out.substr(7)) << how;
    }
}

// The routines defined before the boot sections, and those of the sections' private contexts,
// take the blocks the image lexed ahead, and are then as if lexed where they are defined: the
// same specs and bodies, the global words in the same order.
TEST(BootImage, RoutinesLexedAheadAreAsLexedInPlace) {
    ChildResult ahead = run_child({self_executable(), "--zuv-boot-state=boot"});
    ChildResult plain = run_child({self_executable(), "--zuv-boot-state=plain-boot"});
    ASSERT_EQ(ahead.status, 0) << ahead.err;
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Every definition takes its block where the image lexed them all, none where it lexed none.
    EXPECT_EQ(ahead.out.substr(0, 19), "taken 1\nlexed none\n");
    EXPECT_EQ(plain.out.substr(0, 19), "taken 0\nlexed some\n");
    EXPECT_GT(plain.out.size(), 10000u);
    EXPECT_EQ(ahead.out.substr(19), plain.out.substr(19));
    // The private contexts' routines are in the report: the system section's and Ridi's.
    EXPECT_NE(plain.out.find("gc-active?"), std::string::npos);
    EXPECT_NE(plain.out.find("os-make-null-handle"), std::string::npos);
}

// The check of the arena before decoding reads clear pages only for being clear: a change
// anywhere in the range, in a clear page or a used one, or a used page's bytes moved to
// another place, must still refuse the image.
class ArenaHash : public zuv::testing::RuntimeTest {};

TEST_F(ArenaHash, ChangesWithAnyByteOrPlace) {
    using memory::page_size;
    constexpr size_t pages = 4;
    auto* block = static_cast<uint8_t*>(memory::os_alloc(pages * page_size));
    ASSERT_NE(block, nullptr);
    // Pages 0 and 2 used, 1 and 3 clear.
    auto reset = [&] {
        std::memset(block, 0, pages * page_size);
        for (size_t i = 0; i < page_size; i += 7) block[i] = static_cast<uint8_t>(i / 7 + 1);
        block[2 * page_size + 100] = 0x5A;
    };
    const Ref first = memory::ref(block);
    memory::ArenaState range{};
    range.floor = first;
    range.high_water = first + pages * page_size;
    reset();
    const uint64_t as_made = boot::image::arena_hash(range);

    struct Case {
        const char* what;
        void (*change)(uint8_t* block);
    };
    const Case cases[] = {
        {"the last byte of a clear page set", [](uint8_t* b) { b[2 * page_size - 1] = 1; }},
        {"the first byte of the last clear page set", [](uint8_t* b) { b[3 * page_size] = 0x80; }},
        {"a byte of a used page changed", [](uint8_t* b) { b[page_size / 2] ^= 1; }},
        {"a used page cleared", [](uint8_t* b) { b[2 * page_size + 100] = 0; }},
        {"a used page moved to a clear page's place",
         [](uint8_t* b) {
             std::memcpy(b + 3 * page_size, b + 2 * page_size, page_size);
             std::memset(b + 2 * page_size, 0, page_size);
         }},
        {"two used pages swapped",
         [](uint8_t* b) {
             std::vector<uint8_t> keep(b, b + page_size);
             std::memcpy(b, b + 2 * page_size, page_size);
             std::memcpy(b + 2 * page_size, keep.data(), page_size);
         }},
    };
    for (const Case& c : cases) {
        reset();
        c.change(block);
        EXPECT_NE(boot::image::arena_hash(range), as_made) << c.what;
    }
    // The same bytes give the same answer, and a range one page shorter another.
    reset();
    EXPECT_EQ(boot::image::arena_hash(range), as_made);
    memory::ArenaState shorter = range;
    shorter.high_water -= page_size;
    EXPECT_NE(boot::image::arena_hash(shorter), as_made);
    memory::os_free(block);
}

}  // namespace boot_image_test

// The test program's main starts this child by its global name.
int run_boot_state_child(const char* how) { return boot_image_test::run_boot_state_child(how); }
