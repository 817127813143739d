// The boot image: the arena pages and the memory manager's state as decoding the boot data
// leaves them, made at build time (tools/zuv-boot-image) by a program linked as the programs
// are. References are offsets from the arena base, so the pages hold wherever the arena lies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "memory/arena.h"

namespace zuv::boot::image {

// Set before start-up by the generated image that a program links; empty without one.
extern const uint8_t* embedded;
extern std::size_t embedded_size;

// Puts the embedded image in place of decoding the boot data, when everything decoding reads
// is as it was when the image was made: the arena's bytes and bookkeeping, the memory
// manager's state, the symbol alias bits, the runtime's cells for the root block, the symbol
// table and the global context, the stacks, and the boot data itself. False, with nothing
// changed, otherwise: the caller decodes.
bool apply();
// What the image knows of the arena before decoding, where apply compares it: the used pages
// in [floor, high water) by their bytes and places, the clear ones by being clear.
uint64_t arena_hash(const memory::ArenaState& a);
// Whether start-up took the image.
extern bool used;
// Whether apply reads the image's pages from the program's file (true), or copies them from
// the image in memory, as it does where the file cannot be read.
extern bool read_from_file;

// The texts of the routines defined before the boot sections, which the image carries for
// decoding to lex ahead (library/routines.h); false when the image is not of this boot data.
bool routine_texts(std::vector<std::string>& out);

// Runs decode, which must decode the boot data into the root block and set section_roots,
// and gives the image of what it changed.
std::vector<uint8_t> record(void (*decode)());

// While set, load_sections records the image here instead of applying one (the image tool).
extern std::vector<uint8_t>* recording;

}  // namespace zuv::boot::image
