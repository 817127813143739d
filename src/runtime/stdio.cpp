// Standard output writer. Pending text is kept in a small static buffer (so a fatal
// report can still flush it after the heap is gone) and written with write(2).
#include "runtime/stdio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "runtime/fatal.h"
#include "runtime/interrupt.h"

namespace zuv::stdio {

int32_t console = 0;
int output_fd = 1;

namespace {

char buffer[flush_threshold + 8];
size_t pending = 0;

// Held output does not wait for long: a helper thread asks the evaluator for a stop a short
// while after output starts to be held, and the stop writes it (interrupt::serve), so that
// what a program prints before a long computation is seen during it. The thread only asks;
// the buffer is the interpreter thread's alone.
constexpr long held_ms = 50;
std::atomic<uint32_t> holding{0};
bool watcher_started = false;

[[noreturn]] void watch_held() {
    for (;;) {
        holding.wait(0, std::memory_order_acquire);
        timespec ts{0, held_ms * 1000000L};
        ::nanosleep(&ts, nullptr);
        if (holding.exchange(0, std::memory_order_acq_rel)) runtime::interrupt::ask_flush();
    }
}

// Called when held output starts after a flush.
void note_held() {
    if (!watcher_started) {
        watcher_started = true;
        // Detached: it holds nothing that an exit must wait for or free.
        std::thread(watch_held).detach();
    }
    holding.store(1, std::memory_order_release);
    holding.notify_one();
}

void put_code_point(uint32_t c) {
    if (pending == 0 && !console) note_held();
    if (c < 0x80) {
        buffer[pending++] = static_cast<char>(c);
    } else if (c < 0x800) {
        buffer[pending++] = static_cast<char>(0xC0 | (c >> 6));
        buffer[pending++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        buffer[pending++] = static_cast<char>(0xE0 | (c >> 12));
        buffer[pending++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        buffer[pending++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        buffer[pending++] = static_cast<char>(0xF0 | (c >> 18));
        buffer[pending++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        buffer[pending++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        buffer[pending++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    if (pending > flush_threshold) flush_pending();
}

// The bytes written since the last line feed, while they are few.
constexpr size_t tail_room = 512;
char tail[tail_room];
size_t tail_length = 0;
bool tail_long = false;

void note_tail(const char* text, size_t length) {
    const void* lf = length ? ::memrchr(text, '\n', length) : nullptr;
    if (lf) {
        const size_t after = static_cast<size_t>(text + length - (static_cast<const char*>(lf) + 1));
        tail_length = 0;
        tail_long = false;
        text += length - after;
        length = after;
    }
    if (tail_long || tail_length + length > tail_room) {
        tail_long = true;
        return;
    }
    std::memcpy(tail + tail_length, text, length);
    tail_length += length;
}

void write_all(const char* text, size_t length) {
    note_tail(text, length);
    while (length > 0) {
        ssize_t n = ::write(output_fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a failed write is dropped: there is nowhere to report it
        text += n;
        length -= static_cast<size_t>(n);
    }
}

}  // namespace

void init() {
    pending = 0;
    console = ::isatty(output_fd) ? 1 : 0;
    // An end through exit() or a return from main (a host program, a tool) writes what is
    // held too; the program's own ends flush before they go.
    static const bool registered = std::atexit(flush_pending) == 0;
    (void)registered;
}

bool unfinished_line(std::string* out) {
    flush_pending();
    out->assign(tail, tail_long ? 0 : tail_length);
    return !tail_long;
}

void flush_pending() {
    if (pending == 0) return;
    write_all(buffer, pending);
    pending = 0;
}

void write_bytes(const char* text, size_t length) {
    if (pending + length > flush_threshold) {
        flush_pending();
        if (length > flush_threshold) {
            write_all(text, length);
            return;
        }
    }
    if (pending == 0 && !console && length) note_held();
    std::memcpy(buffer + pending, text, length);
    pending += length;
}

void write(const void* text, size_t length_bytes, int unit, bool line_end) {
    const auto* p = static_cast<const uint8_t*>(text);
    switch (unit) {
        case 1:
            // Runs of ASCII, most text, are copied as they stand.
            for (size_t i = 0; i < length_bytes;) {
                size_t run = 0;
                while (i + run < length_bytes && p[i + run] < 0x80) ++run;
                if (run) {
                    write_bytes(reinterpret_cast<const char*>(p + i), run);
                    i += run;
                } else {
                    put_code_point(p[i++]);
                }
            }
            break;
        case 2: {
            size_t n = length_bytes / 2;
            for (size_t i = 0; i < n; ++i) {
                uint32_t u = p[2 * i] | (p[2 * i + 1] << 8);
                if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
                    uint32_t v = p[2 * i + 2] | (p[2 * i + 3] << 8);
                    if (v >= 0xDC00 && v < 0xE000) {
                        put_code_point(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                        ++i;
                        continue;
                    }
                }
                put_code_point((u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
            }
            break;
        }
        case 4: {
            size_t n = length_bytes / 4;
            for (size_t i = 0; i < n; ++i) {
                uint32_t c;
                std::memcpy(&c, p + 4 * i, 4);
                if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
                put_code_point(c);
            }
            break;
        }
        default:
            runtime::quit(runtime::no_switch_match, 0);
    }
    if (line_end) put_code_point('\n');
    end_print();
}

}  // namespace zuv::stdio
