// The lists that both halves of Ridi are written from: the generator must reproduce every
// committed file it writes (the C++ headers and the marked parts of the boot sources), and
// refuse a tree where the two halves no longer meet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "source_tree.h"

namespace ridi_contracts_test {

namespace {

namespace fs = std::filesystem;

const std::string& root = zuv::testing::source_root();

bool have_python() { return std::system("python3 --version > /dev/null 2>&1") == 0; }

std::string temp_dir() {
    char dir[] = "/tmp/ridi-contracts-XXXXXX";
    return mkdtemp(dir) ? dir : "";
}

TEST(RidiContracts, GeneratorReproducesCommittedFiles) {
    if (!have_python()) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string cmd = "python3 " + root + "/tools/gen-ridi-contracts.py --out " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = fs::relative(entry.path(), dir).string();
        EXPECT_EQ(zuv::testing::slurp_file(entry.path().string()), zuv::testing::slurp_file(root + "/" + rel))
            << rel << " differs from what tools/gen-ridi-contracts.py writes";
        ++written;
    }
    EXPECT_GT(written, 0);
    fs::remove_all(dir);
}

// Each change breaks a copy of the source tree in one way; the generator must stop with a
// message naming what no longer agrees, and write nothing.
TEST(RidiContracts, GeneratorRefusesHalvesThatNoLongerMeet) {
    if (!have_python()) GTEST_SKIP() << "python3 is not installed";
    struct Case {
        const char* change;  // a shell command run in the copy's src folder
        const char* message;
    };
    const Case cases[] = {
        // a renamed boot file would run no more, and its private context would bind nothing
        {"mv ridi/25-platform.zuv ridi/25-door.zuv", "src/ridi/25-door.zuv is not listed"},
        {"sed -i 's#^library/08-tools#library/08-toolbox#' library/boot-sections.list", "src/library/08-tools.zuv is not listed"},
        {"echo 'ridi/99-more -' >> library/boot-sections.list", "there is no src/ridi/99-more.zuv"},
        {"sed -i '/^ridi\\/26-show/d' library/boot-sections.list", "src/ridi/26-show.zuv is not listed"},
        // a number is the file's place in the boot order, once
        {"mv ridi/21-face.zuv ridi/08-face.zuv && sed -i 's#^ridi/21-face#ridi/08-face#' library/boot-sections.list",
         "08-face is not numbered after the section before it"},
        {"sed -i '/^over$/d' ridi/actors.list", "the event type over has no actor"},
        {"sed -i '/^close$/d' ridi/actors.list", "the event type close has no actor"},
        {"echo down >> datatypes/event-types.list", "down is listed twice"},
        // a handler written by hand that the list misses, or in another place
        {"sed -i '/^para!  *on-change/d' ridi/facets.list", "defines on-change* where the list has nothing"},
        {"sed -i 's/^init  /start /' ridi/platform-words.list", "defines init where the list has start"},
        {"sed -i 's/^face!     extra  .*/face!     extra -/' ridi/facets.list", "a facet with a value after one"},
        {"sed -i '/;-- End of the written part/d' ridi/22-ridi.zuv", "has no end line"},
        // a part left over keeps words the list no longer has
        {"printf ';-- Written by tools/gen-ridi-contracts.py from src/ridi/platform-words.list; edit there\\n"
         ";-- End of the written part\\n' >> ridi/25-platform.zuv",
         "src/ridi/25-platform.zuv: 4 parts are marked by ';-- Written by tools/gen-ridi-contracts.py from "
         "src/ridi/platform-words.list; edit there' where it writes 3"},
        {"sed -i 's/^face!     draw/widget!   draw/' ridi/facets.list", "widget! is none of"},
    };
    for (const Case& c : cases) {
        const std::string dir = temp_dir();
        ASSERT_FALSE(dir.empty());
        const std::string copy = "cp -r " + root + "/src " + dir + "/src && cd " + dir + "/src && " + c.change;
        ASSERT_EQ(std::system(copy.c_str()), 0) << c.change;
        const std::string out = dir + "/out";
        const std::string run = "python3 " + root + "/tools/gen-ridi-contracts.py --root " + dir + " --out " + out +
                                " 2> " + dir + "/message";
        EXPECT_NE(std::system(run.c_str()), 0) << c.change;
        EXPECT_NE(zuv::testing::slurp_file(dir + "/message").find(c.message), std::string::npos)
            << c.change << ": " << zuv::testing::slurp_file(dir + "/message");
        EXPECT_FALSE(fs::exists(out)) << c.change;
        fs::remove_all(dir);
    }
}

}  // namespace

}  // namespace ridi_contracts_test
