// Case folding: ASCII by rule, Latin-1 and the rest of the BMP through tables built from the
// generated pair lists at the first use that needs them, and the sorted astral lists searched
// as they stand.
#include "memory/case-folding.h"

#include <algorithm>
#include <array>
#include <span>

#include "memory/unicode-tables.h"

namespace zuv::case_folding {

namespace {

using Table = std::array<uint32_t, 0x10000>;
using Latin1 = std::array<uint32_t, 0x100>;

// An entry 0 means "unchanged". Static storage: zero-filled before anything is built. The
// Latin-1 range has small tables of its own: searching one-byte text folds its 256 code
// points up front, and should not build the BMP tables for it.
Table upper_table;
Table lower_table;
Latin1 upper_latin1;
Latin1 lower_latin1;
bool built = false;
bool latin1_built = false;

template <class T>
void fill(T& table, std::span<const unicode_tables::CasePair> pairs) {
    for (const auto& pair : pairs) {
        if (pair.code_point >= table.size()) break;  // the lists are sorted
        table[pair.code_point] = pair.mapping;
    }
}

uint32_t search(std::span<const unicode_tables::CasePair> pairs, uint32_t cp) {
    if (cp < pairs.front().code_point || cp > pairs.back().code_point) return cp;
    auto it = std::lower_bound(pairs.begin(), pairs.end(), cp,
                               [](const unicode_tables::CasePair& p, uint32_t c) { return p.code_point < c; });
    return it->code_point == cp ? it->mapping : cp;
}

uint32_t looked_up(uint32_t mapped, uint32_t code_point) { return mapped != 0 ? mapped : code_point; }

}  // namespace

void init() {
    if (built) return;
    fill(upper_table, unicode_tables::upper_bmp);
    fill(lower_table, unicode_tables::lower_bmp);
    built = true;
}

uint32_t change_char(uint32_t code_point, int32_t mode) {
    if (code_point < 0x80) {
        // In ASCII only the letters change, by one bit: most text needs no table at all.
        if (mode == upper) return code_point >= 'a' && code_point <= 'z' ? code_point - 0x20 : code_point;
        return code_point >= 'A' && code_point <= 'Z' ? code_point + 0x20 : code_point;
    }
    if (code_point < 0x100) {
        if (!latin1_built) [[unlikely]] {
            fill(upper_latin1, unicode_tables::upper_bmp);
            fill(lower_latin1, unicode_tables::lower_bmp);
            latin1_built = true;
        }
        return looked_up((mode == upper ? upper_latin1 : lower_latin1)[code_point], code_point);
    }
    if (code_point < 0x10000) {
        if (!built) [[unlikely]]
            init();
        return looked_up((mode == upper ? upper_table : lower_table)[code_point], code_point);
    }
    return search(mode == upper ? unicode_tables::upper_astral : unicode_tables::lower_astral, code_point);
}

uint32_t to_upper(uint32_t code_point) { return change_char(code_point, upper); }

uint32_t swap_case(uint32_t code_point) {
    const uint32_t up = change_char(code_point, upper);
    return up != code_point ? up : change_char(code_point, lower);
}

}  // namespace zuv::case_folding
