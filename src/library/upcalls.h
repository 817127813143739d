// Calls from the language library up to the rooms above it (Ridi, its native half, the
// consoles): what each room offers the boot, in the one table that the program's start-up
// fills (src/program) before the language starts. The library only reads it; a program that
// offers no room (the encoder, the tools) boots the library alone.
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "memory/arena.h"

namespace zuv::upcall {

// A private context that a room gives one of its boot sections (library/sections.h): made
// when the section is first asked for.
struct SectionContext {
    std::string_view section;  // the section's name in the boot data (library/boot-sections.h)
    Ref (*make)();
};

// What one room above the library offers it.
struct Room {
    // Binds the room's routines: runs once, after the library's own routines and before the
    // first boot section, so that the sections find the routines they are written against.
    void (*bind)() = nullptr;
    // The private contexts of the room's boot sections.
    std::span<const SectionContext> contexts;
    // Starts the console once the boot has run (boot::launch_console); the first room that
    // offers one is started.
    void (*launch)() = nullptr;
    // The room's boot sections that a script run needs not: where the program asks for it
    // (boot::defer_later), they run when the console starts or a script names what they set.
    std::span<const std::string_view> later;
};

struct Library {
    // The rooms, in the order their boot sections run.
    std::vector<Room> rooms;
};

extern Library library;

}  // namespace zuv::upcall
