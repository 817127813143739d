// Program entry on the machine's side: the process set-up, the interpreter's big stack, the
// top-level catch and the normal end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zuv::runtime {

// Sets the process up and runs start on the interpreter's stack, inside the top-level catch,
// with the machine stack from there down scanned for references; ends through quit.
[[noreturn]] void entry(int argc, char** argv, void (*start)());

void boot(int argc, char** argv);
// Takes the arguments as UTF-8 into the system record and rebuilds the raw command line.
void load_args(int argc, char** argv);
void exit_cleanup();
// Records the current thread's stack as the interpreter's: its limit and its fault bounds.
void record_machine_stack();
// Runs fn(arg) on a stack big enough for the deepest call stack the language allows (halved
// while the system refuses, down to 16 MiB): on the calling thread, switched to a stack made
// for it, or, in builds under an address sanitizer, on a thread of its own waited for; with no
// such stack, on the caller's. The C heap is made ready for the language's boot first: one
// allocation arena for every thread, the heap's first pages mapped at once.
void run_on_machine_stack(void* (*fn)(void*), void* arg);

// The interpreter's machine stack: the entry runs everything on a stack of this size, so that
// deep recursion is bounded by the call stack, not by the system's.
constexpr size_t machine_stack_size = size_t(512) << 20;
// Room kept below the stack limit for raising the overflow error itself.
constexpr size_t machine_stack_reserve = size_t(1) << 20;

// True when the machine stack has grown past its limit.
inline bool stack_exhausted();

}  // namespace zuv::runtime

#include "runtime/interrupt.h"
#include "runtime/system-record.h"

// Against the limit itself: stack_limit is raised while a stop is asked.
inline bool zuv::runtime::stack_exhausted() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < interrupt::stack_floor;
}
