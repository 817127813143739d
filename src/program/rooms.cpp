// The rooms above the library, offered to its boot in the order their sections run.
#include "program/rooms.h"

#include "console/gui-console.h"
#include "console/terminal.h"
#include "library/upcalls.h"
#include "ridi/native.h"
#include "ridi/platform.h"

namespace zuv::program {

void offer_rooms() {
    upcall::library.rooms = {ridi::room(), ridi::native_room(), console::room(), console::gui_room()};
}

}  // namespace zuv::program
