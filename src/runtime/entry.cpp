// Program entry on the machine's side: the process set-up, the interpreter's big stack, the
// top-level catch and the normal end. What runs on that stack, the language's start-up over
// every floor, is handed down by the program (program/start.cpp).
#include "runtime/entry.h"

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "runtime/alloc.h"
#include "runtime/external.h"
#include "runtime/fatal.h"
#include "runtime/interrupt.h"
#include "runtime/platform.h"
#include "runtime/system-record.h"
#include "runtime/throw.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace zuv::runtime {

namespace {

SystemRecord the_system_record;

struct EntryArgs {
    int argc;
    char** argv;
    void (*start)();
};

// Masks every floating-point exception and rounds to nearest; NaN and infinities are
// values of the language, never traps.
void reset_floating_point() {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
#if defined(__GLIBC__)
    fedisableexcept(FE_ALL_EXCEPT);
#endif
}

#if defined(__GLIBC__)
// The C heap the boot fills (its tables, the few trees it reads), about this much with what
// static set-up took before it, grown at once with its pages mapped in one call: grown a step
// at a time as the boot asks, each page came by a fault of its own, which on a virtual machine
// costs several times as much, and they were a third of the faults of a start. No more than
// the boot takes: each page mapped is cleared and stays resident for the program's life, and
// a program's own trees come as it runs them (the boot once took 768 KB here, of which it
// used less than 300).
constexpr size_t boot_heap = size_t(256) << 10;

// The heap's size limit for mapped blocks, raised past a block this large: blocks up to it
// come from the heap, grown and given back at its top, rather than mapped and unmapped one
// by one.
constexpr size_t heap_block_limit = size_t(1) << 20;

void prepare_heap() {
    // A block above the heap's size limit for mapped blocks, given back, raises that limit
    // past it, as the first large block of any program would: the next comes from the heap.
    void* large = std::malloc(heap_block_limit);
    asm volatile("" : : "r"(large) : "memory");  // kept: a pair of malloc and free is dropped
    std::free(large);
    void* block = std::malloc(boot_heap);
    asm volatile("" : : "r"(block) : "memory");
    // The whole heap, what static set-up took of it too: it is what the heap has taken from
    // the system, and ends at the break. Where the block came from elsewhere, or the heap is
    // not one range, some pages are mapped for nothing or not at all; nothing else changes.
    auto* end = static_cast<char*>(sbrk(0));
    const size_t taken = mallinfo2().arena;
    if (block && end != reinterpret_cast<char*>(-1) && taken <= reinterpret_cast<uintptr_t>(end))
        platform::populate(end - taken, taken);
    // Given back, the block joins the heap's free top, which stays below the limit for
    // returning memory to the system, so the boot's allocations take its pages.
    std::free(block);
}
#endif

}  // namespace

namespace {

// The stack the interpreter runs on when run_on_machine_stack made it on the calling thread: the
// system reports that thread's own stack, not this one.
uintptr_t own_stack_low = 0;
uintptr_t own_stack_high = 0;

// Whether the stack can be switched under the calling thread: an address sanitizer keeps its
// own record of each thread's stack and reports false errors on one it did not make.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool can_switch_stacks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool can_switch_stacks = false;
#else
constexpr bool can_switch_stacks = true;
#endif
#else
constexpr bool can_switch_stacks = true;
#endif

// Below the stack, a region no access goes through: an overflow past every check faults there
// instead of writing into whatever mapping lies below.
constexpr size_t guard_size = size_t(64) << 10;

ucontext_t caller_context;
ucontext_t machine_context;
void* (*switched_fn)(void*) = nullptr;
void* switched_arg = nullptr;

void run_switched() { switched_fn(switched_arg); }

// Runs fn(arg) on a stack of size bytes made for it, on the calling thread; false, with
// nothing run, when the system gives no such stack. A thread of its own cost a clone and a
// wait for the scheduler to start it: on a loaded machine a good part of an empty script's
// time was that wait.
bool run_on_own_stack(void* (*fn)(void*), void* arg, size_t size) {
    void* map = ::mmap(nullptr, size + guard_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) return false;
    auto* low = static_cast<uint8_t*>(map) + guard_size;
    if (::mprotect(map, guard_size, PROT_NONE) != 0 || getcontext(&machine_context) != 0) {
        ::munmap(map, size + guard_size);
        return false;
    }
    machine_context.uc_stack.ss_sp = low;
    machine_context.uc_stack.ss_size = size;
    machine_context.uc_link = &caller_context;
    switched_fn = fn;
    switched_arg = arg;
    makecontext(&machine_context, run_switched, 0);
    own_stack_low = reinterpret_cast<uintptr_t>(low);
    own_stack_high = own_stack_low + size;
#if __has_include(<valgrind/valgrind.h>)
    const unsigned stack_id = VALGRIND_STACK_REGISTER(low, low + size);
#endif
    swapcontext(&caller_context, &machine_context);
#if __has_include(<valgrind/valgrind.h>)
    VALGRIND_STACK_DEREGISTER(stack_id);
#endif
    own_stack_low = own_stack_high = 0;
    ::munmap(map, size + guard_size);
    return true;
}

void record_stack(uintptr_t low, uintptr_t high) {
    stack_limit = interrupt::stack_floor = low + machine_stack_reserve;
    set_stack_bounds(low, high);
    interrupt::note_interpreter_thread();
}

}  // namespace

void record_machine_stack() {
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (own_stack_low < here && here < own_stack_high) {
        record_stack(own_stack_low, own_stack_high);
        return;
    }
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0 && size > 2 * machine_stack_reserve) {
        auto l = reinterpret_cast<uintptr_t>(low);
        record_stack(l, l + size);
    }
    pthread_attr_destroy(&attr);
}

void run_on_machine_stack(void* (*fn)(void*), void* arg) {
#if defined(__GLIBC__)
    // Every thread allocates from the one main arena. An arena of its own for the interpreter's
    // thread, where it has one, cost a reserved map and a dozen calls to grow it a page or two
    // at a time at each start; nothing contends for the lock but the rare threads of the
    // toolkit and the camera, which are safe under it too.
    mallopt(M_ARENA_MAX, 1);
    prepare_heap();
#endif
    for (size_t size = machine_stack_size; size >= (size_t(16) << 20); size /= 2) {
        if (can_switch_stacks) {
            if (run_on_own_stack(fn, arg, size)) return;
            continue;
        }
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) break;
        pthread_t thread;
        bool made = pthread_attr_setstacksize(&attr, size) == 0 && pthread_create(&thread, &attr, fn, arg) == 0;
        pthread_attr_destroy(&attr);
        if (made) {
            pthread_join(thread, nullptr);
            return;
        }
    }
    fn(arg);
}

namespace {

[[noreturn]] void run(int argc, char** argv, void (*start)()) {
    record_machine_stack();
    boot(argc, argv);
    reset_floating_point();
    // The top-level catch: any throw that nothing else takes ends here.
    try {
        system_record->boot_data = nullptr;
        system_record->boot_size = 0;
        stack_top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        start();
    } catch (const Throw&) {
        top_catch();
    } catch (const std::bad_alloc&) {
        quit(out_of_memory, 0);
    } catch (...) {
        quit(unknown_error, 0);
    }
    quit(0, 0);
}

void* run_thread(void* p) {
    auto* a = static_cast<EntryArgs*>(p);
    run(a->argc, a->argv, a->start);
}

// The rest of the program runs on the interpreter's big stack, ending through quit.
[[noreturn]] void commit_stack_and_run(int argc, char** argv, void (*start)()) {
    static EntryArgs args;
    args = {argc, argv, start};
    run_on_machine_stack(run_thread, &args);
    std::exit(0);  // not reached: the program ends through quit
}

}  // namespace

SystemRecord* system_record = nullptr;
int32_t startup_mode = 0;
int32_t collector_enabled = 0;
uintptr_t stack_limit = 0;
uintptr_t stack_top = 0;

[[noreturn]] void entry(int argc, char** argv, void (*start)()) {
    reset_floating_point();
    system_record = &the_system_record;
    tracked_list = TrackedList{};
    system_record->tracked = &tracked_list;
    commit_stack_and_run(argc, argv, start);
}

void boot(int argc, char** argv) {
    install_fault_handlers();
    load_args(argc, argv);
}

void load_args(int argc, char** argv) {
    if (argc < 0 || !argv) argc = 0;
    auto** list = static_cast<char**>(alloc_zeroed(sizeof(char*) * (static_cast<size_t>(argc) + 1)));
    int32_t count = 0;
    std::string line;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (!a) break;
        size_t n = std::strlen(a) + 1;
        list[count] = static_cast<char*>(alloc(n));
        std::memcpy(list[count], a, n);
        if (count) line += ' ';
        line += platform::quote_argument(a);
        ++count;
    }
    list[count] = nullptr;
    auto* raw = static_cast<char*>(alloc(line.size() + 1));
    std::memcpy(raw, line.c_str(), line.size() + 1);
    if (!system_record) system_record = &the_system_record;
    system_record->argument_list = list;
    system_record->argument_count = count;
    system_record->thrown_code = 0;
    system_record->command_line = raw;
}

void exit_cleanup() {
    external::release_all();
    free_all();
}

}  // namespace zuv::runtime
