// The natives table, filled at start-up from the list of natives in its fixed index order,
// and the work block of print.
#include "evaluator/natives.h"

#include "datatypes/block.h"
#include "evaluator/natives-list.h"

namespace zuv::natives {

Entry table[capacity];
int32_t next_index = 1;
bool writes_blocks[capacity];
Cell work_block;

void register_list(std::initializer_list<Entry> entries) {
    for (Entry e : entries) {
        if (next_index > capacity) break;
        table[next_index - 1] = e;
        ++next_index;
    }
}

void init() {
    for (Entry& e : table) e = nullptr;
    next_index = 1;
    Cell* work = block::make_in(&block::root, 32);
    work_block = *work;
    register_list({
#define ZUV_NATIVE_ENTRY(entry, name) entry,
        ZUV_NATIVES(ZUV_NATIVE_ENTRY)
#undef ZUV_NATIVE_ENTRY
    });
    // Natives that write no block that existed before their call. The others (bind, parse,
    // new-line, reduce/into, remove-each, the function makers binding a body, set of a path,
    // ...) are taken to write one.
    const Entry pure[] = {
        if_, unless, either, any, all, while_, until, loop, repeat, forever, foreach, forall, switch_, case_, do_, get,
        print, prin, equal_q, not_equal_q, strict_equal_q, lesser_q, greater_q, lesser_or_equal_q, greater_or_equal_q,
        same_q, not_, type_q, union_, intersect, unique, difference, exclude, complement_q, dehex, enhex, negative_q,
        positive_q, max, min, shift, to_hex, sine, cosine, tangent, arcsine, arccosine, arctangent, arctangent2,
        nan_q, log_2, log_10, log_e, exp, square_root, value_q, try_, uppercase, lowercase, as_pair, as_point2D,
        as_point3D, as_money, break_, continue_, exit, return_, throw_, catch_, debase, to_local_file, checksum,
        new_line_q, enbase, context_q, get_env, list_env, now, sign_q, zero_q, size_q, compress, decompress, apply,
    };
    for (int32_t i = 0; i < capacity; ++i) {
        writes_blocks[i] = true;
        for (Entry e : pure)
            if (table[i] == e) writes_blocks[i] = false;
    }
}

}  // namespace zuv::natives
