// Helpers shared by the immediate datatypes.
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/scalar.h"

#include <charconv>

#include "datatypes/block.h"
#include "datatypes/logic.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "memory/upcalls.h"
#include "memory/symbol.h"
#include "memory/words-builtin.h"
#include "memory/datatype.h"
#include "memory/ownership.h"
#include "memory/stack.h"

namespace zuv::scalar {

Cell type_cell(Type t) {
    Cell c;
    datatype::make_at(&c, static_cast<int>(t));
    return c;
}

void raise_type(error::Id id, Type t, const Cell* arg2) {
    Cell type = type_cell(t);
    error::raise(id, &type, arg2);
}

void raise_not_related(std::string_view word, Type t) {
    Cell w = word_of(word);
    Cell type = type_cell(t);
    error::raise(error::id::script_not_related, &w, &type);
}

void raise_not_related_here(Type t) {
    Cell w = call_word();
    Cell type = type_cell(t);
    error::raise(error::id::script_not_related, &w, &type);
}

Cell word_of(std::string_view name, Type t) {
    Cell w;
    word::make_at(&w, t, 0, symbol::make(name), -1);
    return w;
}

Cell call_word() {
    Cell w;
    stack::get_call_word(&w);
    return w;
}

// Matches a word's spelling against name ignoring ASCII case, and only for any-word types whose
// symbol id lies in 1..count. The length check keeps the loop's reads inside the spelling, and the
// final terminator test rejects a longer spelling that merely starts with name: "Append" matches
// "append", but "append-x" stops at '-' and fails.
bool word_is(const Cell* word, std::string_view name) {
    if (!any_word_q(word->type())) return false;
    int32_t id = word::symbol_of(word);
    if (id < 1 || id > symbol::count()) return false;
    const char* spelling = symbol::name(id);
    if (symbol::name_length(id) < static_cast<int32_t>(name.size())) return false;
    std::size_t i = 0;
    for (; i < name.size(); ++i) {
        char a = spelling[i], b = name[i];
        // Only A–Z are folded, by adding 32; every other byte is compared as it stands.
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
        if (a != b) return false;
    }
    return spelling[i] == 0;
}

// An empty block gives a null head with a count of 0, so callers need not read its head.
Values values_of(Cell* block) {
    int32_t n = block::length(block);
    return {n > 0 ? block::head(block) : nullptr, n};
}

// The text is appended whatever the budget; the result is the budget minus its length and can go
// negative.
int32_t append(Cell* buffer, std::string_view ascii, int32_t budget) {
    string::append_ascii(buffer, ascii);
    return budget - static_cast<int32_t>(ascii.size());
}

int32_t append_decimal(Cell* buffer, int64_t n, int32_t budget) {
    // 24 bytes hold any int64_t in decimal: at most 19 digits and a sign.
    char text[24];
    auto end = std::to_chars(text, text + sizeof text, n).ptr;
    return append(buffer, std::string_view(text, static_cast<std::size_t>(end - text)), budget);
}

// Any cell that is not integer! is read as a float.
double number_of(const Cell* c) {
    if (c->is(Type::integer)) return static_cast<double>(integer::get(c));
    return float_::get(c);
}

Cell* load_value(Cell* text, Cell* out) {
    *out = upcall::calls.load_checked(text);
    return out;
}

// An object's on-change handler gets copies made before the call, so it sees the values as they
// were even if it changes the original cells; any other parent is checked as a set-path change of
// one unit at field.
void notify_path_set(Cell* parent, Cell* previous, const Cell* old, const Cell* value, Cell* set_value,
                     int32_t field) {
    if (parent->is(Type::object)) {
        const Cell object = *parent, word = *previous, before = *old, after = *value;
        upcall::calls.fire_on_change(&object, &word, &before, &after);
        return;
    }
    ownership::check(parent, word::symbol_of(words::global::set_path), set_value, field, 1);
}

}  // namespace zuv::scalar
