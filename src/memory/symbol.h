// Symbols: every spelling is interned once in the symbol table, a block of symbol! cells
// (alias in data word 1, cached string in data word 2, UTF-8 name in data word 3); a
// symbol id is the record's 1-based position. Spellings that differ only in letter case
// resolve to the first of them.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "memory/cell.h"
#include "memory/memory.h"
#include "memory/value-refs.h"

namespace zuv::symbol {

extern Cell table;      // the symbol table block
extern Ref table_index; // its hash index

void make_table();
void init_table_index();

int32_t make(std::string_view name);
int32_t make_exact(std::string_view name);
// One bit per symbol id, set when the symbol is a case variant of an earlier one, for the
// ids [0, aliases_known) that make has seen. Few symbols have a variant, and the records lie
// scattered over the table, so resolving reads this dense set and not the record.
extern std::vector<uint64_t> alias_bits;
extern uint32_t aliases_known;

// Inline: binding and word lookups resolve a symbol at every step.
inline Cell* record(int32_t id) { return memory::buffer_of(refs::series_node(&table))->cells() + (id - 1); }
inline int32_t resolve(int32_t id) {
    const auto i = static_cast<uint32_t>(id);
    if (i < aliases_known && !((alias_bits[i / 64] >> (i % 64)) & 1)) [[likely]]
        return id;
    // A variant, or a record added without make (which only tests do).
    const int32_t alias = refs::symbol_alias(record(id));
    return alias > 0 ? alias : id;
}
// The UTF-8 name of a symbol (NUL-terminated).
const char* name(int32_t id);
int32_t name_length(int32_t id);
int32_t count();

}  // namespace zuv::symbol
