// Platform layer: the runtime's thin set of procedures over POSIX for memory pages, the
// current directory, the environment, the clock, sleeping and the system's description.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zuv::platform {

void init();

// Address-space reservation for the managed arena: reserve without backing, then commit
// and decommit pages inside it. Each returns false on refusal. A block committed with
// populate has its pages mapped at once, for one that will be filled from its start.
void* reserve(size_t size);
bool commit(void* address, size_t size, bool populate = false);
// Commits a range whose pages will nearly all be used, asking for huge pages for it (the range
// should be aligned to 2 MB); its pages come at first touch.
bool commit_huge(void* address, size_t size);
// Maps the pages of a committed range (or of static data) at once, as commit with populate does.
void populate(void* address, size_t size);
// Maps the pages of read-only data (of the program file) at once, for data about to be read
// whole: one call instead of a fault per few pages.
void populate_read(const void* address, size_t size);
// Unmaps the whole pages of read-only data of the program file that will not be read again:
// they leave the process's resident memory, and a later read would fetch them again.
void release_read(const void* address, size_t size);
// A range of memory that read_program_file fills.
struct Extent {
    void* to;
    size_t size;
};
// Reads into the extents, one after another, the bytes of the program's own file (the
// executable or shared object that maps address) from where address lies in it on: the system
// copies them from its cache, with none of the program file's pages mapped and dropped again.
// False when the file cannot be read so; the extents may then hold anything.
bool read_program_file(const void* address, const Extent* extents, size_t count);
bool decommit(void* address, size_t size);
// Drops the pages of a committed range, which stays committed: each reads as zeros again and
// takes memory only once it is touched. False when the system refused.
bool clear_pages(void* address, size_t size);

// UTF-8 throughout; the empty string when the directory cannot be read.
std::string get_current_dir();
int32_t set_current_dir(const char* path);  // non-zero on success

std::optional<std::string> get_env(const char* name);
int32_t set_env(const char* name, const char* value);  // null value removes; non-zero on success
// Every entry of the environment split at its first "=" that is not its first character.
std::vector<std::pair<std::string, std::string>> list_env_pairs();
std::pair<std::string, std::string> split_env_entry(const std::string& entry);

// Sleeps seconds x 1000 milliseconds, at least 1; wait_milliseconds gives that count.
void wait(double seconds);
int64_t wait_milliseconds(double seconds);

// Seconds since midnight UTC; with precise, with the fraction of the second.
double get_time(bool precise);
// The packed date word: year << 17 | month << 12 | day << 7 | zone.
int32_t get_date(bool utc);
int32_t pack_date(int32_t year, int32_t month, int32_t day, int32_t zone);
// Zone bits from an offset east of UTC in minutes: sign 0x10 and hours in bits 2-6,
// quarter hours in bits 0-1.
int32_t zone_from_offset(int32_t minutes);

// The process's whole command line, rebuilt from its arguments with quotes that the boot
// argument splitter takes off again.
std::string command_line();
std::string quote_argument(const std::string& argument);

struct OsInfo {
    std::string name;      // "Linux <release>"
    std::string arch;      // "x86-64", "ARM64", ...
    uint8_t version[3];    // kernel major.minor.patch
    int32_t build;         // the kernel's build number, when its release names one
};
OsInfo os_info();
OsInfo os_info_from(const char* sysname, const char* release, const char* machine);

}  // namespace zuv::platform

namespace zuv::runtime {

// Folds an angle in degrees for the trigonometric natives; kind 0 tangent, 1 cosine, 2 sine.
double degrees_to_radians(double degrees, int32_t kind);

inline constexpr size_t round_up(size_t size, size_t alignment) {
    return (size + alignment - 1) & ~(alignment - 1);
}

}  // namespace zuv::runtime
