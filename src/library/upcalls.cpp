// The table of what the rooms above the library offer it: empty until the program's start-up
// fills it.
#include "library/upcalls.h"

namespace zuv::upcall {

Library library;

}  // namespace zuv::upcall
