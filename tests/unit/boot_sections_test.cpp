// The boot sections share the global context: a word that one section defines and a later
// one sets again loses its first meaning for every program (a colour word once took the
// name of the tangent function so). Each rebinding must be one meant, and listed below with
// why. The sections run in a fresh child, which notes after each section which global words
// hold a value and which section gave it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "datatypes/context.h"
#include "library/boot.h"
#include "memory/symbol.h"
#include "runtime_fixture.h"

namespace boot_sections_test {

using namespace zuv;

namespace {

struct Owner {
    Cell value;
    int section;  // -1: the start-up code
};

std::map<int32_t, Owner> owners;  // by the word's index in the global context
std::vector<std::string> rebinds;

std::string section_name(int index) {
    if (index < 0) return "start-up";
    std::string name = boot::sources[index].name;
    return name.substr(0, name.find('.'));
}

bool same_value(const Cell& a, const Cell& b) {
    return a.type() == b.type() && a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3;
}

void note_section(int index) {
    Ref global = context::global;
    int32_t n = context::size_of(global);
    for (int32_t i = 0; i < n; ++i) {
        const Cell* v = context::value_at(global, i);
        if (v->is(Type::unset)) continue;
        auto known = owners.find(i);
        if (known == owners.end()) {
            owners[i] = {*v, index};
            continue;
        }
        if (same_value(known->second.value, *v)) continue;
        if (known->second.section != index) {
            std::string word = symbol::name(word::symbol_of(context::word_at(global, i)));
            rebinds.push_back(word + " " + section_name(known->second.section) + " " + section_name(index));
        }
        known->second = {*v, index};
    }
}

}  // namespace

// The child side: runs the boot sections and prints one line per rebinding: the word, the
// section that defined it, the section that set it again.
int run_boot_rebinds_child() {
    zuv::testing::boot_runtime();
    boot::section_done = note_section;
    zuv::testing::boot_language();
    boot::section_done = nullptr;
    for (const std::string& line : rebinds) std::printf("%s\n", line.c_str());
    return 0;
}

TEST(BootSections, NoSectionRebindsAWordAnEarlierOneDefined) {
    // Rebindings meant: the word, the section that defined it, the one that set it again.
    const std::set<std::string> meant = {
        // The start-up code's make checks nothing; the natives section's replaces it once the
        // typesets its spec names exist.
        "make start-up 00-natives",
        // The start-up code binds every datatype's name, series! too; the natives section
        // makes series! the typeset of every series datatype, which specs name.
        "series! start-up 00-natives",
        // The drawing platform's section names its three font words with none, so that a
        // script naming one of them boots the drawing sections it waits on; the start
        // section's init sets them to the fonts it finds.
        "font-fixed 25-platform 29-start",
        "font-sans-serif 25-platform 29-start",
        "font-serif 25-platform 29-start",
    };
    ChildResult r = run_child({self_executable(), "--zuv-boot-rebinds"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        seen.insert(line);
        EXPECT_TRUE(meant.count(line)) << "a later boot section rebinds a word: " << line;
    }
    // A rebinding listed that no longer happens is dropped from the list.
    for (const std::string& m : meant) EXPECT_TRUE(seen.count(m)) << "listed but not rebound: " << m;
}

}  // namespace boot_sections_test

// The test program's main starts this child by its global name.
int run_boot_rebinds_child() { return boot_sections_test::run_boot_rebinds_child(); }
