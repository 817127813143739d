// The one list of natives and actions against what is made from it: after start-up each
// native's word is bound to a native! of its listed index, whose table slot holds the entry
// its room registered, and each action's word to an action! of its slot; the generator must
// reproduce the committed files and refuse a list it cannot make sound code from.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "datatypes/context.h"
#include "datatypes/word.h"
#include "evaluator/natives-list.h"
#include "evaluator/natives.h"
#include "io/natives-list.h"
#include "memory/builtin-names.h"
#include "reader/natives-list.h"
#include "runtime_fixture.h"
#include "source_tree.h"

namespace natives_list_test {

using namespace zuv;

namespace {

class NativesListTest : public zuv::testing::RuntimeTest {};

// The value the word of a name has once the library has run.
const Cell* value_of(const char* name) {
    Cell word = *words::load(name);
    return context::get(&word);
}

TEST_F(NativesListTest, EachNativeWordIsBoundToItsRoomsEntry) {
    zuv::testing::boot_language();
    struct Case {
        natives::Entry entry;
        const char* name;
        int32_t index;
        bool writes;
    };
#define ZUV_NATIVE_CASE(entry, name, index, writes) Case{natives::entry, name, index, writes},
    const Case cases[] = {ZUV_EVALUATOR_NATIVES(ZUV_NATIVE_CASE) ZUV_READER_NATIVES(ZUV_NATIVE_CASE)
                              ZUV_IO_NATIVES(ZUV_NATIVE_CASE)};
#undef ZUV_NATIVE_CASE
    ASSERT_EQ(std::size(cases), static_cast<size_t>(builtins::native_count));
    bool seen[natives::capacity] = {};
    for (const Case& c : cases) {
        const Cell* value = value_of(c.name);
        ASSERT_TRUE(value->is(Type::native)) << c.name;
        EXPECT_EQ(value->data1, static_cast<uint32_t>(c.index)) << c.name;
        EXPECT_EQ(natives::table[c.index - 1], c.entry) << c.name;
        EXPECT_EQ(natives::writes_blocks[c.index - 1], c.writes) << c.name;
        EXPECT_FALSE(seen[c.index - 1]) << c.name;
        seen[c.index - 1] = true;
    }
    // Every slot up to the last native is filled, and none after it.
    EXPECT_EQ(natives::next_index, builtins::native_count + 1);
    for (int32_t i = 0; i < natives::capacity; ++i) EXPECT_EQ(natives::table[i] != nullptr, i < builtins::native_count) << i;
}

TEST_F(NativesListTest, EachActionWordIsBoundToItsSlot) {
    zuv::testing::boot_language();
    for (const builtins::Named& a : builtins::actions) {
        const std::string name(a.name);
        const Cell* value = value_of(name.c_str());
        ASSERT_TRUE(value->is(Type::action)) << name;
        EXPECT_EQ(value->data1, static_cast<uint32_t>(a.index)) << name;
    }
}

const std::string& root = zuv::testing::source_root();

bool have_python() { return std::system("python3 --version > /dev/null 2>&1") == 0; }

// Runs the generator with extra arguments, its files going under dir; gives its exit status.
int generate(const std::string& dir, const std::string& extra) {
    const std::string cmd = "python3 " + root + "/tools/gen-natives.py --out-root " + dir + " " + extra + " 2> " + dir +
                            "/errors.txt";
    return std::system(cmd.c_str());
}

const char* const generated[] = {
    "src/library/00-natives.zuv", "src/evaluator/refinements.h", "src/memory/builtin-names.h",
    "src/evaluator/natives-list.h", "src/reader/natives-list.h", "src/io/natives-list.h", "src/memory/action-slots.h",
};

void remove_tree(const std::string& dir) { std::system(("rm -rf " + dir).c_str()); }

TEST(NativesList, GeneratorReproducesCommittedFiles) {
    if (!have_python()) GTEST_SKIP() << "python3 is not installed";
    char dir[] = "/tmp/natives-list-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(generate(dir, ""), 0) << zuv::testing::slurp_file(std::string(dir) + "/errors.txt");
    for (const char* file : generated)
        EXPECT_EQ(zuv::testing::slurp_file(std::string(dir) + "/" + file), zuv::testing::slurp_file(root + "/" + file))
            << file;
    remove_tree(dir);
}

// The text with its first occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Each case spoils the list (or the signatures or boot code it is held against) in one place;
// the generator must fail, name what is wrong and write nothing.
TEST(NativesList, GeneratorRefusesUnsoundLists) {
    if (!have_python()) GTEST_SKIP() << "python3 is not installed";
    struct Case {
        const char* file;  // relative to the source root
        const char* option;
        const char* from;
        const char* to;
        const char* message;
    };
    const char* list = "src/evaluator/natives.list";
    const char* natives = "src/library/00-natives.zuv";
    const Case cases[] = {
        {list, "--list", "native unless evaluator pure [", "native if evaluator pure [", "native if is listed twice"},
        {list, "--list", "native call io [", "native call ridi [", "native call names no room"},
        {list, "--list", "native call io [", "native call io fast [", "unknown flag fast"},
        {list, "--list", "action append Append target [", "action append Append io [",
         "action append has an unknown flag io"},
        {list, "--list", "action append Append target [", "action append Append pure target [", "more than one flag"},
        {list, "--list", "action swap Swap targets [", "action swap Swap target targets [", "more than one flag"},
        {list, "--list", "native call io [", "native call io targets [", "unknown flag targets"},
        {list, "--list", "action find Find pure [", "action find pure [", "action find names no signature"},
        {list, "--list", "action find Find pure [", "action find Seek pure [",
         "action find has the signature Seek, which src/memory/action-types.h does not declare"},
        // the slots with no word: in the actions' numbering, so no name twice there
        {list, "--list", "slot set-path EvalPath\n", "slot append EvalPath\n", "action append is listed twice"},
        {list, "--list", "slot compare Compare\n", "slot compare Compare target\n",
         "slot compare has an unknown flag target"},
        {list, "--list", "slot compare Compare\n", "slot compare\n", "slot compare names no signature"},
        {list, "--list", "slot compare Compare\n", "slot compare Compare [\n", "not `native NAME ROOM"},
        {list, "--list", "/same \"Find the very same", "/case \"Find the very same", "find has /case twice"},
        {list, "--list", "\tthen-blk [block!] \"The block to evaluate\"\n]", "\tthen-blk [block!] \"The block\n]",
         "string not closed"},
        {list, "--list", "native if evaluator pure [", "native if evaluator pure [[", "not closed"},
        {list, "--list", "native if evaluator pure [", "native if evaluator pure", "not `native NAME ROOM"},
        {list, "--list", "native stats evaluator [", "native new_line evaluator [",
         "new_line and new-line give the same C++ name new_line"},
        {"src/memory/action-types.h", "--signatures", "using Find = ", "using Seek = ",
         "action find has the signature Find, which src/memory/action-types.h does not declare"},
        // the boot code's marked part: its end lost, its start lost, or marked twice
        {natives, "--natives", ";-- End of the actions and natives", "", "has no end line"},
        {natives, "--natives", ";-- The actions and natives (written", ";-- The actions (written", "no line"},
        {natives, "--natives", ";-- Operators",
         ";-- The actions and natives (written by tools/gen-natives.py from src/evaluator/natives.list)\n"
         ";-- End of the actions and natives\n;-- Operators",
         "2 parts are marked by"},
    };
    for (const Case& c : cases) {
        char dir[] = "/tmp/natives-list-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string input = std::string(dir) + "/input";
        {
            std::ofstream out(input, std::ios::binary);
            out << replaced(zuv::testing::slurp_file(root + "/" + c.file), c.from, c.to);
        }
        EXPECT_NE(generate(dir, std::string(c.option) + " " + input), 0) << c.from;
        std::string errors = zuv::testing::slurp_file(std::string(dir) + "/errors.txt");
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.from << ": " << errors;
        EXPECT_NE(access((std::string(dir) + "/src").c_str(), F_OK), 0) << c.from << ": files were written";
        remove_tree(dir);
    }
}

}  // namespace

}  // namespace natives_list_test
