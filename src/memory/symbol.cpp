// Symbols and the symbol table.
#include "memory/symbol.h"

#include <algorithm>
#include <cstring>

#include "memory/collector.h"
#include "memory/hashtable.h"
#include "memory/memory.h"
#include "memory/value-refs.h"

namespace zuv::symbol {

Cell table;
Ref table_index = 0;
std::vector<uint64_t> alias_bits;
uint32_t aliases_known = 0;

namespace {

memory::SeriesBuffer* records() { return memory::buffer_of(refs::series_node(&table)); }

// The index is a table: marking its record node alone would lose its buckets and keys.
void mark_table_index() {
    if (table_index) hashtable::mark(&table_index);
}

// Brings the alias bits up to the newest symbol: the records after the last one seen are the
// new one and any added by hand.
[[gnu::noinline]] void note_new_symbols(int32_t last) {
    const auto end = static_cast<uint32_t>(last) + 1;
    if (alias_bits.size() * 64 < end) alias_bits.resize((end + end / 2) / 64 + 1, 0);
    for (uint32_t id = std::max(aliases_known, uint32_t(1)); id < end; ++id)
        if (refs::symbol_alias(record(static_cast<int32_t>(id))) > 0) alias_bits[id / 64] |= uint64_t(1) << (id % 64);
    aliases_known = end;
}

int32_t intern(const uint8_t* bytes, int32_t length, bool exact) {
    const int32_t id = hashtable::intern_symbol(table_index, bytes, length, !exact);
    if (static_cast<uint32_t>(id) >= aliases_known) [[unlikely]] note_new_symbols(id);
    return id;
}

}  // namespace

void make_table() {
    Ref node = memory::alloc_cells(4000);
    refs::make_series_at(&table, Type::block, node);
    collector::add_root(&table);
    alias_bits.assign(4000 / 64 + 1, 0);
    aliases_known = 0;
}

void init_table_index() {
    table_index = hashtable::make(4000, &table, hashtable::kind_words, 1);
    collector::add_mark_callback(mark_table_index);
}

int32_t make(std::string_view name) {
    return intern(reinterpret_cast<const uint8_t*>(name.data()), static_cast<int32_t>(name.size()), false);
}

int32_t make_exact(std::string_view name) {
    return intern(reinterpret_cast<const uint8_t*>(name.data()), static_cast<int32_t>(name.size()), true);
}

const char* name(int32_t id) {
    return reinterpret_cast<const char*>(memory::buffer_of(refs::symbol_name(record(id)))->head_ptr());
}

int32_t name_length(int32_t id) {
    return static_cast<int32_t>(memory::buffer_of(refs::symbol_name(record(id)))->used_bytes());
}

int32_t count() { return static_cast<int32_t>(records()->used_bytes() / sizeof(Cell)); }

}  // namespace zuv::symbol
