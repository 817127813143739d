// The memory a program takes for data of a given size, as a ratio to that size: the peak
// resident memory of a child run of the executable, less that of a run which does the same
// with almost no data (the runtime itself, the boot, the sanitizer's own tables).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "child.h"
#include "scratch_folder.h"

namespace peak_memory_test {

namespace {

constexpr long size_mb = 64;
// The address sanitizer keeps a byte of shadow for every eight the program touches.
#if defined(__SANITIZE_ADDRESS__)
constexpr double shadow = 0.125;
#else
constexpr double shadow = 0;
#endif
constexpr long size_bytes = size_mb << 20;

class PeakMemory : public ScratchFolder {
protected:
    // The peak of a script run, in bytes, as the child itself tells it at its end (its own
    // high-water mark: a spawned child's rusage also counts what the parent had before the
    // exec). The script prints what it made first, to be checked.
    long peak_of(const std::string& name, const std::string& body, const std::string& expect) {
        std::string path = write(name, "Zuv []\n" + body +
                                           "\nparse read %/proc/self/status [thru \"VmHWM:\" copy kb to \"kB\"]"
                                           "\nprint trim kb\n");
        ChildResult r = run_child({ZUV_EXECUTABLE, path});
        EXPECT_EQ(r.status, 0) << r.err;
        size_t cut = r.out.find('\n');
        EXPECT_EQ(r.out.substr(0, cut), expect) << body;
        return cut == std::string::npos ? 0 : std::atol(r.out.c_str() + cut + 1) * 1024;
    }
    // What the data took beyond the run without it, as a ratio to its size.
    double ratio(const std::string& body_of_size, const std::string& body_of_nothing, long size) {
        long with = peak_of("with.zuv", body_of_size, std::to_string(size));
        long without = peak_of("without.zuv", body_of_nothing, "0");
        return double(with - without) / double(size);
    }
    std::string data_file(const std::string& name, char byte) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << std::string(size_t(size_bytes), byte);
        write(name + ".empty", "");
        return path;
    }
};

TEST_F(PeakMemory, ReadBinaryTakesTheFileOnce) {
    std::string file = data_file("data.bin", '\x7F');
    double r = ratio("print length? read/binary %" + file, "print length? read/binary %" + file + ".empty", size_bytes);
    EXPECT_LT(r, 1.1 + shadow) << "read/binary of " << size_mb << " MB";
}

TEST_F(PeakMemory, ReadTextTakesTheTextOnce) {
    std::string file = data_file("data.txt", 'x');
    double r = ratio("print length? read %" + file, "print length? read %" + file + ".empty", size_bytes);
    EXPECT_LT(r, 1.25 + shadow) << "read of " << size_mb << " MB of text";
}

TEST_F(PeakMemory, InsertDupChangeDupAndPadTakeTheResultOnce) {
    const std::string n = std::to_string(size_bytes);
    for (const std::string& make : {"s: copy \"\" insert/dup s #\"x\" " + n,
                                    "s: copy \"ab\" change/dup s \"xy\" " + std::to_string(size_bytes / 2),
                                    "s: pad/left \"\" " + n}) {
        double r = ratio(make + " print length? head s", "s: copy \"\" print length? s", size_bytes);
        EXPECT_LT(r, 1.25 + shadow) << make;
    }
}

// Loaded JSON takes about what the values need, as in other languages' readers (records
// of a number, a short string and a list of three, some 48 bytes of text each, take about
// ten times their text); the text is neither copied wide first nor kept twice.
TEST_F(PeakMemory, LoadJsonTakesWhatItsValuesNeed) {
    std::string json = "[";
    constexpr int records = 200000;
    for (int i = 0; i < records; ++i) {
        if (i) json += ',';
        json += "{\"k\":" + std::to_string(i) + ",\"s\":\"abc" + std::to_string(i) + "\",\"f\":[1.5,true,null]}";
    }
    json += "]";
    std::string file = write("data.json", json);
    write("empty.json", "[]");
    long with = peak_of("with.zuv", "print length? load-json read %" + file, std::to_string(records));
    long without = peak_of("without.zuv", "print length? load-json read %" + dir_ + "/empty.json", "0");
    double r = double(with - without) / double(json.size());
    EXPECT_LT(r, 12 * (1 + shadow) + (shadow ? 0.5 : 0)) << "load-json of " << json.size() << " bytes";
}

}  // namespace

}  // namespace peak_memory_test
