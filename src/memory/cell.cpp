// The report of a misread cell: a named accessor met a cell of a datatype outside the family
// whose data words it names. Only test builds call it; release builds compile the check away.
#include "memory/cell.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "memory/datatype.h"

namespace zuv::cell {

void misread(const Cell* c, uint64_t family, const char* accessor, const char* file, int line) {
    const uint32_t id = c->header & header::type_mask;
    const char* name = id < type_records && datatype::records[id].name ? datatype::records[id].name : "no datatype";
    std::fprintf(stderr, "%s:%d: %s read a cell of %s (id %u), outside the family 0x%016llx\n", file, line, accessor,
                 name, id, static_cast<unsigned long long>(family));
    // ZUV_CELL_CHECKS=report lists every misread of a run and goes on, for a sweep of a suite.
    static const bool report = [] {
        const char* v = std::getenv("ZUV_CELL_CHECKS");
        return v && std::string_view(v) == "report";
    }();
    if (!report) std::abort();
}

}  // namespace zuv::cell
