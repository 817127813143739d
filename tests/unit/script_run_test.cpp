// The executable running a script named on its command line: the script's arguments, its
// folder, and how its end is reported (status, output, the formed error with its stack).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "child.h"
#include "scratch_folder.h"

namespace script_run_test {

namespace {

// A scratch folder with a subfolder, removed with everything in it at the end.
class ScriptRun : public ScratchFolder {
protected:
    // Every test writes some of its scripts into "sub", so the folder is made here with owner-only
    // rights, and a failed mkdir stops the test before any script runs.
    void SetUp() override {
        ScratchFolder::SetUp();
        ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0700), 0);
    }
    // Drops trailing newlines, then keeps what follows the last newline; with no newline, rfind
    // gives npos and npos + 1 wraps to 0, so the whole text is kept. Example: "a\nb\n\n" becomes
    // "a\nb", then "b"; empty text gives "".
    static std::string last_line(const std::string& text) {
        std::string t = text;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        return t.substr(t.rfind('\n') + 1);
    }
};

// The words after the script's path reach the script as separate strings, the one with a space and
// the empty one included; system/options/script is the path exactly as passed, and the title comes
// from the script's header.
TEST_F(ScriptRun, TheArgumentsAfterTheScriptAreTheScript) {
    std::string path = write("sub/args.zuv",
                             "Zuv [Title: \"Args\"]\n"
                             "print mold system/options/args\n"
                             "print system/script/parent/args\n"
                             "print system/options/script\n"
                             "print system/script/header/title\n");
    // The trailing empty argument checks that an empty string is kept as an argument and not
    // dropped.
    ChildResult r = run_child({ZUV_EXECUTABLE, path, "a", "b c", ""});
    EXPECT_EQ(r.status, 0) << r.err;
    // Four printed lines: the molded block of the three strings, the parent's args as printed, the
    // script path, and the header title.
    EXPECT_EQ(r.out, "[\"a\" \"b c\" \"\"]\na \"b c\" \"\"\n" + path + "\nArgs\n");
}

// A relative file (%data.txt) is read from the script's own folder and not from the folder the
// test runs in; what-dir shows that folder with a trailing slash.
TEST_F(ScriptRun, TheScriptRunsInItsFolder) {
    write("sub/data.txt", "from the script's folder");
    std::string path = write("sub/folder.zuv", "Zuv []\nprint read %data.txt\nprint what-dir\n");
    ChildResult r = run_child({ZUV_EXECUTABLE, path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "from the script's folder\n" + dir_ + "/sub/\n");
}

// The halt throw ends the script after the first print, so "print 2" never runs; the executable
// prints "(halted)" and still ends with status 0.
TEST_F(ScriptRun, HaltEndsTheScriptQuietly) {
    std::string path = write("halt.zuv", "Zuv []\nprint 1\nthrow/name 'halt-request 'console\nprint 2\n");
    ChildResult r = run_child({ZUV_EXECUTABLE, path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n(halted)\n");
}

// Every case must end with status 254 and stderr must start with the case's first line; only the
// runtime error case is checked for its stack and files lines.
TEST_F(ScriptRun, AnUncaughtErrorShowsItsStackAndFilesAndEndsWith254) {
    struct Case {
        const char* source;
        const char* first_line;
        const char* stack_line;
    };
    // A runtime error two functions deep, a file with no header, and a Zuv/System header; the last
    // two stop before anything runs, so they have no stack.
    const Case cases[] = {
        {"Zuv []\nf: func [] [g]\ng: func [] [1 / 0]\nf\n", "*** Math Error: attempt to divide by zero",
         "*** Stack: launch try-do do-file f g"},
        {"; no header here\nprint 1\n", "*** Syntax Error: script is missing a Zuv header:", nullptr},
        {"Zuv/System []\n1\n", "*** Internal Error: contains Zuv/System code which requires compilation", nullptr},
    };
    for (const Case& c : cases) {
        std::string path = write("error.zuv", c.source);
        ChildResult r = run_child({ZUV_EXECUTABLE, path});
        EXPECT_EQ(r.status, 254) << r.err;
        // Compares only as many leading characters of stderr as the expected first line has, so
        // any detail after it is allowed.
        EXPECT_EQ(r.err.substr(0, std::string(c.first_line).size()), c.first_line) << r.err;
        if (c.stack_line) {
            // The stack entry must be a whole line: it is searched for with a newline on each
            // side.
            EXPECT_NE(r.err.find(std::string("\n") + c.stack_line + "\n"), std::string::npos) << r.err;
            // The files line is the last line of stderr, and the script's path is given with a
            // leading %.
            EXPECT_EQ(last_line(r.err), "*** Files: %" + path) << r.err;
        }
    }
}

// A deep recursion in a script that another script runs: the report's lines stay short, and
// the file names are whole, however long.
TEST_F(ScriptRun, TheReportOfADeepRecursionInANestedScriptIsShortAndNamesTheFilesWhole) {
    // A long folder name makes the inner script's name long, to check that the files line keeps it
    // whole.
    const std::string folder = "a-folder-with-quite-a-long-name";
    ASSERT_EQ(::mkdir((dir_ + "/" + folder).c_str(), 0700), 0);
    write(folder + "/the-inner-script.zuv", "Zuv []\nf: func [n] [f n + 1]\nf 1\n");
    std::string path = write("outer.zuv", "Zuv []\ndo %" + folder + "/the-inner-script.zuv\n");
    ChildResult r = run_child({ZUV_EXECUTABLE, path});
    EXPECT_EQ(r.status, 254) << r.err;
    // The endless recursion of f shows up as one "f (N times)" entry after two do-file entries,
    // one for each script, so the stack line stays short.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("\n\\*\\*\\* Stack: launch try-do do-file do-file f \\([0-9]+ times\\)\n")))
        << r.err.substr(0, 2000);
    // Both scripts are named, the outer first by the path it was run with, then the inner as
    // written in its do.
    EXPECT_EQ(last_line(r.err), "*** Files: %" + path + " %" + folder + "/the-inner-script.zuv") << r.err.substr(0, 2000);
}

// do/args hands 5 to the inner script as system/script/args; the inner script's result is a block
// of its what-dir and those args.
TEST_F(ScriptRun, AScriptRunsOtherScriptsThroughDo) {
    write("sub/inner.zuv", "Zuv []\nreduce [what-dir system/script/args]\n");
    std::string path = write("outer.zuv",
                             "Zuv []\nr: do/args %sub/inner.zuv 5\n"
                             "print [r/1 = what-dir r/2]\nprint r/1\n");
    ChildResult r = run_child({ZUV_EXECUTABLE, path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The inner script saw sub/ as its folder, and after do returned the outer script's what-dir
    // no longer equals it, so the folder is put back.
    EXPECT_EQ(r.out, "false 5\n" + dir_ + "/sub/\n");
}

}  // namespace

}  // namespace script_run_test
