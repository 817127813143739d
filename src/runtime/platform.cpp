// Platform layer over POSIX.
#include "runtime/platform.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "runtime/interrupt.h"
#include "runtime/stdio.h"
#include "runtime/system-record.h"
#include "runtime/throw.h"

extern char** environ;

namespace zuv::platform {

void init() {
    // Nothing to start on this system but the output writer; secure random numbers come
    // from getrandom(2) on demand and need no provider handle.
    stdio::init();
}

namespace {
constexpr size_t huge_page = size_t(2) << 20;
}

void* reserve(size_t size) {
    void* p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

namespace {

// madvise over the whole pages that hold the range, from the one that holds its start: a
// static table or an embedded image need not begin on a page.
void advise_pages(const void* address, size_t size, int advice) {
    auto first = reinterpret_cast<uintptr_t>(address) & ~uintptr_t(4095);
    auto end = reinterpret_cast<uintptr_t>(address) + size;
    ::madvise(reinterpret_cast<void*>(first), end - first, advice);
}

}  // namespace

void populate(void* address, size_t size) {
#ifdef MADV_POPULATE_WRITE
    // A frame of the memory manager is filled from its start soon after it is made: its
    // pages are mapped in one call rather than one fault each, which on a virtual machine
    // costs less than half as much per page (a good part of start-up). Where the system
    // cannot do it, the pages come at first touch as before.
    advise_pages(address, size, MADV_POPULATE_WRITE);
#else
    (void)address, (void)size;
#endif
}

void populate_read(const void* address, size_t size) {
#ifdef MADV_POPULATE_READ
    advise_pages(address, size, MADV_POPULATE_READ);
#else
    (void)address, (void)size;
#endif
}

void release_read(const void* address, size_t size) {
    // Only the pages wholly inside the range: the first and the last may hold other data.
    auto first = (reinterpret_cast<uintptr_t>(address) + 4095) & ~uintptr_t(4095);
    auto end = (reinterpret_cast<uintptr_t>(address) + size) & ~uintptr_t(4095);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

namespace {

struct FilePlace {
    uintptr_t address;
    const char* file = nullptr;  // the empty name is the executable's
    off_t offset = 0;
};

int find_file_place(dl_phdr_info* info, size_t, void* data) {
    auto* place = static_cast<FilePlace*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + h.p_vaddr;
        if (h.p_type != PT_LOAD || place->address < start || place->address - start >= h.p_filesz) continue;
        place->file = info->dlpi_name;
        place->offset = static_cast<off_t>(h.p_offset + (place->address - start));
        return 1;
    }
    return 0;
}

}  // namespace

bool read_program_file(const void* address, const Extent* extents, size_t count) {
    FilePlace place{reinterpret_cast<uintptr_t>(address)};
    if (!::dl_iterate_phdr(find_file_place, &place) || !place.file) return false;
    const int fd = ::open(*place.file ? place.file : "/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    off_t at = place.offset;
    for (size_t i = 0; i < count && ok;) {
        iovec parts[64];
        size_t n = 0, bytes = 0;
        for (; n < 64 && i + n < count; ++n) {
            parts[n] = {extents[i + n].to, extents[i + n].size};
            bytes += extents[i + n].size;
        }
        // A short read is taken as a failure: the file is smaller than the image it maps.
        ok = ::preadv(fd, parts, static_cast<int>(n), at) == static_cast<ssize_t>(bytes);
        at += static_cast<off_t>(bytes);
        i += n;
    }
    ::close(fd);
    return ok;
}

bool commit(void* address, size_t size, bool populate) {
    if (::mprotect(address, size, PROT_READ | PROT_WRITE) != 0) return false;
    if (populate) {
        platform::populate(address, size);
        return true;
    }
    // A block above frame size is a big series: a growing block, string or map doubles into
    // a fresh one, which the copy then touches from end to end. In huge pages that is one
    // fault per 2 MB instead of one per 4 KB (about a third of a growing block's time went to
    // page faults), and fewer TLB misses while it is walked. Where the system gives huge pages
    // only on request this asks; where it never gives them, nothing changes.
    if (size > huge_page) ::madvise(address, size, MADV_HUGEPAGE);
    return true;
}

bool commit_huge(void* address, size_t size) {
    if (::mprotect(address, size, PROT_READ | PROT_WRITE) != 0) return false;
    ::madvise(address, size, MADV_HUGEPAGE);
    return true;
}

bool clear_pages(void* address, size_t size) { return ::madvise(address, size, MADV_DONTNEED) == 0; }

bool decommit(void* address, size_t size) {
    // Dropping the pages first gives the memory back; the protection keeps stray
    // references from touching what is no longer ours.
    if (::madvise(address, size, MADV_DONTNEED) != 0) return false;
    return ::mprotect(address, size, PROT_NONE) == 0;
}

std::string get_current_dir() {
    std::string dir(256, '\0');
    for (;;) {
        if (::getcwd(dir.data(), dir.size())) {
            dir.resize(std::strlen(dir.c_str()));
            return dir;
        }
        if (errno != ERANGE) return {};
        dir.resize(dir.size() * 2);
    }
}

int32_t set_current_dir(const char* path) { return ::chdir(path) == 0 ? 1 : 0; }

std::optional<std::string> get_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

int32_t set_env(const char* name, const char* value) {
    if (!name || !*name || std::strchr(name, '=')) return 0;
    int r = value ? ::setenv(name, value, 1) : ::unsetenv(name);
    return r == 0 ? 1 : 0;
}

std::pair<std::string, std::string> split_env_entry(const std::string& entry) {
    // A name may itself begin with "=": the split is at the next one.
    size_t eq = entry.find('=', 1);
    if (eq == std::string::npos) return {entry, std::string()};
    return {entry.substr(0, eq), entry.substr(eq + 1)};
}

std::vector<std::pair<std::string, std::string>> list_env_pairs() {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!environ) return pairs;
    for (char** e = environ; *e; ++e) pairs.push_back(split_env_entry(*e));
    return pairs;
}

int64_t wait_milliseconds(double seconds) {
    double ms = seconds * 1000.0;
    if (!(ms >= 1.0)) return 1;  // below one millisecond, negative or NaN
    if (ms >= static_cast<double>(INT64_MAX / 2)) return INT64_MAX / 2;
    return static_cast<int64_t>(ms);
}

void wait(double seconds) {
    int64_t ms = wait_milliseconds(seconds);
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    stdio::flush_pending();  // what was printed before a pause is seen during it
    // Ctrl+C in a console ends the wait: the evaluation stops at its next check.
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR && !runtime::interrupt::asked()) {
    }
}

double get_time(bool precise) {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    double seconds = static_cast<double>(ts.tv_sec % 86400);
    if (precise) seconds += static_cast<double>(ts.tv_nsec) / 1e9;
    return seconds;
}

int32_t zone_from_offset(int32_t minutes) {
    // Worked on the magnitude, so that -3:15 keeps its quarter hour and -0:30 its sign.
    bool negative = minutes < 0;
    int32_t a = negative ? -minutes : minutes;
    int32_t hours = (a / 60) & 0x0F;
    int32_t quarters = (a % 60) / 15;
    return ((hours | (negative ? 0x10 : 0)) << 2) | quarters;
}

int32_t pack_date(int32_t year, int32_t month, int32_t day, int32_t zone) {
    return static_cast<int32_t>((static_cast<uint32_t>(year) << 17) | (static_cast<uint32_t>(month) << 12) |
                                (static_cast<uint32_t>(day) << 7) | static_cast<uint32_t>(zone & 0x7F));
}

int32_t get_date(bool utc) {
    time_t now = ::time(nullptr);
    tm t{};
    if (utc) ::gmtime_r(&now, &t);
    else ::localtime_r(&now, &t);
    int32_t zone = utc ? 0 : zone_from_offset(static_cast<int32_t>(t.tm_gmtoff / 60));
    return pack_date(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, zone);
}

std::string quote_argument(const std::string& argument) {
    // The splitter toggles its split mode at each double quote and drops a quote that
    // opens or closes an argument, so blanks, emptiness and outer quotes need the argument
    // wrapped. An argument with an odd number of quotes cannot be told apart from the
    // ones after it in that scheme, except when it is the last.
    bool blank = argument.find_first_of(" \t") != std::string::npos;
    bool wrap = argument.empty() || blank || argument.front() == '"' || argument.back() == '"';
    if (!wrap) return argument;
    return "\"" + argument + "\"";
}

std::string command_line() {
    if (runtime::system_record && runtime::system_record->command_line) return runtime::system_record->command_line;
    return {};
}

OsInfo os_info_from(const char* sysname, const char* release, const char* machine) {
    OsInfo info{};
    info.name = std::string(sysname) + " " + release;
    std::string m = machine;
    if (m == "x86_64" || m == "amd64") info.arch = "x86-64";
    else if (m == "aarch64" || m == "arm64") info.arch = "ARM64";
    else if (m == "i386" || m == "i486" || m == "i586" || m == "i686") info.arch = "x86-32";
    else if (m.rfind("arm", 0) == 0) info.arch = "ARM";
    else if (m == "ia64") info.arch = "IA-64";
    else info.arch = "Unknown";
    // "6.1.0-18-amd64": three numbers, then the distribution's build number.
    const char* p = release;
    for (int i = 0; i < 3; ++i) {
        long v = 0;
        while (*p >= '0' && *p <= '9') {
            if (v < 1000) v = v * 10 + (*p - '0');
            ++p;
        }
        info.version[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
        if (*p == '.') ++p;
        else {
            for (int j = i + 1; j < 3; ++j) info.version[j] = 0;
            break;
        }
    }
    info.build = 0;
    if (*p == '-') {
        ++p;
        long b = 0;
        bool digits = false;
        while (*p >= '0' && *p <= '9') {
            if (b < INT32_MAX / 10) b = b * 10 + (*p - '0');
            ++p;
            digits = true;
        }
        if (digits) info.build = static_cast<int32_t>(b);
    }
    return info;
}

OsInfo os_info() {
    utsname u{};
    if (::uname(&u) != 0) return os_info_from("Linux", "", "");
    return os_info_from(u.sysname, u.release, u.machine);
}

}  // namespace zuv::platform

namespace zuv::runtime {

double degrees_to_radians(double degrees, int32_t kind) {
    double a = std::fmod(degrees, 360.0);
    if (a > 180.0 || a < -180.0) a = a >= 0 ? a - 360.0 : a + 360.0;
    if (a > 90.0 || a < -90.0) {
        if (kind == 0) a = a >= 0 ? a - 180.0 : a + 180.0;
        else if (kind == 2) a = a >= 0 ? 180.0 - a : -180.0 - a;
    }
    return a * 3.141592653589793 / 180.0;
}

}  // namespace zuv::runtime
