// The language's start-up over every floor: each floor's initialisation in the one order
// that works, and the zuv program's run from boot to the console. It stands above all it
// starts, so no floor below calls up into another to get going.
#pragma once
#include <cstdint>

namespace zuv::program {

// Every floor's initialisation, in order: later steps use what earlier ones made (the type
// records exist before the root block, the root block before the stacks and the symbol table,
// the symbol table before any word is interned).
void init_language();
// Starts the language on the calling thread for a program that runs its own boot (the test
// runners, the sweep, the fuzz targets, the build's tools), with the collector on. top is the
// caller's own frame (__builtin_frame_address(0)): the machine stack from there down is
// scanned for references, so the caller's locals are seen.
void start_here(uintptr_t top);
// The zuv program: the language booted on the interpreter's stack, the script, the console;
// ends the process.
[[noreturn]] void run(int argc, char** argv);

}  // namespace zuv::program
