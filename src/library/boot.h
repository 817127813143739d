// Start-up of the language library: the boot sources are loaded and evaluated in order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memory/cell.h"

namespace zuv::boot {

// A section of the embedded boot data: the ZUVBIN blob of one boot source, in boot order.
struct Source {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};
// Set before start-up by the generated boot data that a program links; a program without it
// (the encoder that makes it) starts with no section.
extern const Source* sources;
extern int source_count;
// A digest of the sections' names and bytes, set with them: the boot image names the data it
// was made from by it.
extern const char* sources_digest;
// Where each section's code block landed in the root block once decoded.
extern std::vector<int32_t> section_roots;

// Decodes every embedded boot section in order into the root block and records where each
// section's code block landed (section_roots); from the boot image when it fits
// (boot-image.h).
void load_sections();
void link();
void run_script();
// Told by run_script once before the first section, when the start-up code's own words are
// bound (index -1), and after each section has run (its index in sources): the tests check
// there what each section defines. None in the programs.
extern void (*section_done)(int index);
// Sections a room leaves for later (upcall::Room::later), and the library's debugging tools:
// with defer_later set, which the zuv program sets before start-up, run_script skips them, and
// run_later runs them when the console starts or a script names a word they define. Programs
// that leave it clear (the tests' runner, the tools) run every section at boot.
extern bool defer_later;
// Runs the sections left for later, once, in boot order, then binds their bodies' calls as
// the boot binds the library's; nothing where none waits. Safe at the top level and from a
// routine, as it evaluates in a frame of its own. Given a count, runs only that many of the
// first waiting (names_later's answer), the others waiting on; a call made while sections
// run finds none waiting.
void run_later();
void run_later(size_t count);
// How many of the sections left for later (from the first waiting) a script whose UTF-8
// text this is needs: up to the last that sets a name the text holds, as a word of its own in
// letters of any case, of a word one sets at its top level (outside comments and strings), or
// of the head of a path one sets there (`system` of `system/ridi:`, outside comments) but for
// a path on to another field. 0 for none.
size_t names_later(std::string_view utf8);
// Starts the console that a room above offers (library/upcalls.h), or does nothing without
// one. An error that reaches it ends the program with status 254.
void launch_console();

// The print hook that writes printed text to standard output, installed at start-up; a
// console that shows the text itself takes it away.
void stdout_print_hook(Cell* text, int32_t line_feed);

// Loads and evaluates one text in the global context; the last value goes into result.
// name is the boot section's file name: a section with a private context (sections.h) has
// its code bound to it. Language errors pass through as C++ exceptions (runtime::Throw).
void run_text(const std::string& utf8, const char* name, Cell* result);

// The text shown for an error! value.
std::string describe_error(const Cell* error);

}  // namespace zuv::boot
