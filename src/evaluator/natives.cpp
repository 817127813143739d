// The natives table, filled at start-up by the rooms that define natives, each from its
// generated list, and the work block of print.
#include "evaluator/natives.h"

#include "datatypes/block.h"
#include "evaluator/natives-list.h"
#include "memory/builtin-names.h"

namespace zuv::natives {

Entry table[capacity];
int32_t next_index = 1;
bool writes_blocks[capacity];
Cell work_block;

// Each registration's index comes from the list, which gives none past the natives it holds.
static_assert(builtins::native_count <= capacity);

void register_entries(std::initializer_list<Registration> entries) {
    for (const Registration& r : entries) {
        table[r.index - 1] = r.entry;
        writes_blocks[r.index - 1] = r.writes_blocks;
        if (r.index >= next_index) next_index = r.index + 1;
    }
}

void init() {
    for (Entry& e : table) e = nullptr;
    for (bool& w : writes_blocks) w = true;
    next_index = 1;
    Cell* work = block::make_in(&block::root, 32);
    work_block = *work;
    register_entries({ZUV_EVALUATOR_NATIVES(ZUV_NATIVE_REGISTRATION)});
}

}  // namespace zuv::natives
