// The table of calls up from the machine layer, empty until a floor above fills a slot.
#include "runtime/upcalls.h"

namespace zuv::upcall {

Machine machine;

}  // namespace zuv::upcall
