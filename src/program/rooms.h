// The rooms above the library that a program offers the boot: Ridi, the doors to its native
// half and the consoles. Every program that boots the whole language offers them before
// start-up, so that the boot sections find the routines they are written against.
#pragma once

namespace zuv::program {

// Fills the library's table of rooms (library/upcalls.h), in the order their sections run.
void offer_rooms();

}  // namespace zuv::program
