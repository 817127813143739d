// Throwing and rethrowing runtime codes.
#include "runtime/throw.h"

#include "runtime/system-record.h"

namespace zuv::runtime {

[[noreturn]] void throw_code(uint32_t code) {
    if (system_record) system_record->thrown_code = code;
    throw Throw{code};
}

}  // namespace zuv::runtime
