// The word datatypes: word!, set-word!, lit-word!, get-word!, refinement! and issue! share
// one cell (context node, symbol id, index in that context) and differ in how the
// interpreter treats them and how they mold.
#pragma once
#include <cstdint>
#include <string_view>

#include "memory/cell.h"
#include "memory/value-refs.h"

namespace zuv::word {

// The data words of the word datatypes: the context the word is bound to (0 when unbound),
// its symbol and its index in that context (-1 when unbound).
inline Ref binding_of(const Cell* w) { return refs::word_binding(w); }
inline int32_t symbol_of(const Cell* w) { return refs::word_symbol(w); }
inline int32_t index_of(const Cell* w) { return refs::word_index(w); }
inline void set_symbol(Cell* w, int32_t symbol) {
    ZUV_EXPECT_TYPE(w, lineage::word);
    w->data2 = static_cast<uint32_t>(symbol);
}
inline void set_index(Cell* w, int32_t index) {
    ZUV_EXPECT_TYPE(w, lineage::word);
    w->data3 = static_cast<uint32_t>(index);
}
inline void bind_to(Cell* w, Ref context, int32_t index) {
    ZUV_EXPECT_TYPE(w, lineage::word);
    w->data1 = context;
    w->data3 = static_cast<uint32_t>(index);
}
// A symbol! cell keeps the node of its UTF-8 name (NUL-terminated) in data word 3.
inline Ref name_node_of(const Cell* symbol) { return refs::symbol_name(symbol); }

// A word of the given kind from its three data words, as they are: a context's node (0
// unbound), the symbol, and the index in that context (-1 while none is known).
inline void make_at(Cell* c, Type t, Ref context, int32_t symbol, int32_t index) {
    refs::make_word_at(c, t, context, symbol, index);
}
// A word of the given kind bound to the global context (the word is added there when
// absent).
void make_at(Cell* c, int32_t symbol, Type t = Type::word);
// An issue! or an unbound refinement!: index -1.
void make_unbound(Cell* c, int32_t symbol, Type t);
Cell* push_new(int32_t symbol);

}  // namespace zuv::word

namespace zuv::words {
// The global word cell for a name, made once; during start-up a copy in the root block.
Cell* load(std::string_view name);
// At start-up: a global word for each datatype's name, set to its datatype! value.
void init_type_words();
}  // namespace zuv::words
