// Tracked allocations, arguments and the executable's normal end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "child.h"
#include "runtime/alloc.h"
#include "runtime/entry.h"
#include "runtime/system-record.h"

namespace runtime_entry_test {

using namespace zuv::runtime;

// Counts are taken relative to the starting count, so blocks that other code already tracks do not
// matter. Trace: a and b give before+2. Growing a keeps that count. realloc(nullptr, 8) allocates
// c, giving +3. realloc(c, 0) frees it, giving +2. free(a) gives +1, and free(nullptr) changes
// nothing.
TEST(TrackedAllocator, ListsEveryBlockUntilFreed) {
    size_t before = tracked_count();
    void* a = alloc(10);
    void* b = alloc_zeroed(32);
    // Zeroed blocks are expected to start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(static_cast<char*>(b)[i], 0);
    std::memset(a, 'x', 10);
    // Growing to 100000 bytes may move the block, but the ten bytes written before must come
    // along.
    a = zuv::runtime::realloc(a, 100000);
    EXPECT_EQ(static_cast<char*>(a)[9], 'x');
    EXPECT_EQ(tracked_count(), before + 2);
    void* c = zuv::runtime::realloc(nullptr, 8);
    EXPECT_EQ(tracked_count(), before + 3);
    // A size of zero frees the block and gives null, so c leaves the list here.
    EXPECT_EQ(zuv::runtime::realloc(c, 0), nullptr);
    zuv::runtime::free(a);
    zuv::runtime::free(nullptr);
    EXPECT_EQ(tracked_count(), before + 1);
    zuv::runtime::free(b);
    EXPECT_EQ(tracked_count(), before);
}

TEST(TrackedAllocator, FreeAllEmptiesTheList) {
    // free_all releases every block on the list, including ones held elsewhere in the binary, so
    // the list is swapped for an empty one and put back afterwards.
    TrackedList saved = tracked_list;
    tracked_list = TrackedList{};
    alloc(1);
    alloc(2);
    EXPECT_EQ(tracked_count(), 2u);
    free_all();
    EXPECT_EQ(tracked_count(), 0u);
    // Both ends of the list must be cleared, not just the count.
    EXPECT_EQ(tracked_list.first, nullptr);
    EXPECT_EQ(tracked_list.last, nullptr);
    tracked_list = saved;
}

TEST(Arguments, TakenAsUtf8WithATerminatingNull) {
    // a1 holds the two UTF-8 bytes of é, and a2 has a blank, so the command line must quote it.
    char a0[] = "/usr/bin/zuv", a1[] = "h\xC3\xA9llo", a2[] = "b c";
    char* argv[] = {a0, a1, a2, nullptr};
    load_args(3, argv);
    ASSERT_EQ(system_record->argument_count, 3);
    EXPECT_STREQ(system_record->argument_list[0], "/usr/bin/zuv");
    EXPECT_STREQ(system_record->argument_list[1], "h\xC3\xA9llo");
    EXPECT_EQ(system_record->argument_list[3], nullptr);
    // Arguments are joined by single spaces, and only the one holding a blank gets double quotes.
    EXPECT_STREQ(system_record->command_line, "/usr/bin/zuv h\xC3\xA9llo \"b c\"");

    // A shorter reload replaces the earlier list, so entry 1 becomes the terminating null.
    load_args(1, argv);
    EXPECT_EQ(system_record->argument_count, 1);
    EXPECT_EQ(system_record->argument_list[1], nullptr);

    load_args(0, nullptr);
    EXPECT_EQ(system_record->argument_count, 0);
    EXPECT_EQ(system_record->argument_list[0], nullptr);
    EXPECT_STREQ(system_record->command_line, "");

    // Loading stops at the first null entry, so the count is 1 although 3 was passed.
    char* broken[] = {a0, nullptr, a2};  // a list cut short by a null entry
    load_args(3, broken);
    EXPECT_EQ(system_record->argument_count, 1);
}

TEST(Executable, StartsAndEndsWithStatusZero) {
    // With no script argument the executable must end with status 0 and write nothing to stderr.
    ChildResult r = run_child({ZUV_EXECUTABLE});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// A script the executable runs, and what it reports.
TEST(Executable, UncaughtErrorsAreReportedAndEndWithStatus254) {
    struct Case {
        const char* source;  // null: name a script that does not exist
        const char* first_line;
    };
    const Case cases[] = {
        {"Zuv []\nprint 1 + x", "*** Script Error: x has no value"},
        {"Zuv []\n1 / 0", "*** Math Error: attempt to divide by zero"},
        // the argument stack overflows: reporting must not need the full stack
        {"Zuv []\nf: func [a b c d e g h i j k] [f 1 2 3 4 5 6 7 8 9 10]\nf 1 2 3 4 5 6 7 8 9 10",
         "*** Internal Error: stack overflow"},
        {nullptr, "*** Access Error: cannot open: %/nonexistent/script.zuv"},
    };
    // Each case with a source is written to a fresh file from mkstemp. The null-source case uses
    // the path that is never created.
    for (const Case& c : cases) {
        std::string path = "/nonexistent/script.zuv";
        if (c.source) {
            char name[] = "/tmp/zuv-entry-XXXXXX";
            int fd = mkstemp(name);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, c.source, std::strlen(c.source)), static_cast<ssize_t>(std::strlen(c.source)));
            close(fd);
            path = name;
        }
        ChildResult r = run_child({ZUV_EXECUTABLE, path});
        // The file is removed straight after the run, before any expectation can report a failure.
        if (c.source) unlink(path.c_str());
        EXPECT_EQ(r.status, 254) << c.first_line << "\n" << r.err;
        // Only the first line of stderr is compared; later lines are free to carry more detail.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line) << r.err;
    }
}

}  // namespace runtime_entry_test
