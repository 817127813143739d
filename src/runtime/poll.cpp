// The poll pace: a helper thread that only asks for a stop. It touches nothing of the language,
// so the runtime's single thread keeps all its state to itself.
#include "runtime/poll.h"

#include <time.h>

#include <atomic>
#include <thread>

#include "runtime/interrupt.h"

namespace zuv::runtime {

namespace {

std::atomic<uint32_t> armed{0};
bool started = false;

[[noreturn]] void pace() {
    for (;;) {
        armed.wait(0, std::memory_order_acquire);
        timespec ts{0, static_cast<long>(poll_interval_ms) * 1000000L};
        ::nanosleep(&ts, nullptr);
        if (armed.load(std::memory_order_acquire)) interrupt::ask();
    }
}

}  // namespace

void arm_poll(bool on) {
    if (on && !started) {
        started = true;
        // Detached: it holds nothing that an exit must wait for or free.
        std::thread(pace).detach();
    }
    armed.store(on ? 1 : 0, std::memory_order_release);
    if (on) armed.notify_all();
}

bool poll_armed() { return armed.load(std::memory_order_relaxed) != 0; }

}  // namespace zuv::runtime
