// The word datatypes.
#include "datatypes/integer.h"
#include "datatypes/word.h"

#include "datatypes/context.h"
#include "memory/symbol.h"
#include "memory/stack.h"
#include "memory/upcalls.h"

namespace zuv::word {

// The symbol is added to the global context, and the word is bound there at the slot of the
// context's word at that index.
void make_at(Cell* c, int32_t symbol, Type t) {
    int32_t index = context::add_word(context::global, symbol);
    int32_t slot = word::index_of(context::word_at(context::global, index));
    make_at(c, t, context::global, symbol, slot);
}

void make_unbound(Cell* c, int32_t symbol, Type t) {
    // An unbound word has index -1. An issue still carries the global context, while the other
    // word types carry context 0.
    make_at(c, t, t == Type::issue ? context::global : 0, symbol, -1);
}

// Makes a globally bound word of make_at's default type and gives the stack cell that holds it.
Cell* push_new(int32_t symbol) {
    Cell w;
    make_at(&w, symbol);
    return stack::push(&w);
}

}  // namespace zuv::word

namespace zuv::words {

// The name is made a symbol and added to the global context; the context's cell is returned.
Cell* load(std::string_view name) { return context::add_global(symbol::make(name)); }

}  // namespace zuv::words

// The word datatypes' actions --------------------------------------------------------------

#include <cstring>

#include "datatypes/char.h"
#include "datatypes/logic.h"
#include "datatypes/string.h"
#include "memory/actions.h"
#include "memory/error.h"
#include "memory/datatype.h"

namespace zuv {

namespace {


// A symbol's name, appended as text within the budget.
int32_t form_name(int32_t sym, Cell* buffer, int32_t budget) {
    // The budget drops by the name's byte length in UTF-8, not by characters: a name like été
    // costs 5.
    const char* name = symbol::name(sym);
    string::append_utf8(buffer, name);
    return budget - static_cast<int32_t>(std::strlen(name));
}

// Both tests rely on the word types being consecutive in Type, word through issue and word through
// get-word.
bool is_word_type(Type t) { return t >= Type::word && t <= Type::issue; }
bool is_plain_word(Type t) { return t >= Type::word && t <= Type::get_word; }

int32_t word_form(Cell* w, Cell* buffer, Cell*, int32_t budget) { return form_name(word::symbol_of(w), buffer, budget); }

template <char Prefix, char Suffix>
int32_t word_mold(Cell* w, Cell* buffer, bool, bool, bool, Cell*, int32_t budget, int32_t) {
    if (Prefix) string::append_char(buffer, static_cast<uint32_t>(Prefix));
    budget = form_name(word::symbol_of(w), buffer, budget - (Prefix ? 1 : 0));
    if (Suffix) string::append_char(buffer, static_cast<uint32_t>(Suffix));
    return budget - (Suffix ? 1 : 0);
}

// The spelling a name compares by: a word's symbol's, or a symbol! record's own (a record
// holds no symbol id: its words are the alias, the cached string and the name).
const char* spelling(const Cell* c) {
    if (c->is(Type::symbol)) return reinterpret_cast<const char*>(memory::buffer_of(word::name_node_of(c))->head_ptr());
    return symbol::name(word::symbol_of(c));
}

// Both names become string! values on the stack, so the string action's rules order them under the
// same op. The two cells are popped after the comparison.
int32_t compare_names(const Cell* a, const Cell* b, Comparison op) {
    Cell sa, sb;
    string::make_at(&sa, 16);
    Cell* ha = stack::push(&sa);
    string::append_utf8(ha, spelling(a));
    string::make_at(&sb, 16);
    Cell* hb = stack::push(&sb);
    string::append_utf8(hb, spelling(b));
    int32_t r = actions::compare_dispatch(ha, hb, op);
    stack::pop(2);
    return r;
}

int32_t word_compare(Cell* a, Cell* b, Comparison op) {
    // -2 is given when the other value is no word, or when exactly one of the two is an issue.
    if (!is_word_type(b->type())) return -2;
    if ((b->is(Type::issue)) != (a->is(Type::issue))) return -2;
    // symbol::resolve is applied to each symbol, so the looser codes compare what it gives rather
    // than the raw ids.
    auto same_resolved = [&] { return symbol::resolve(word::symbol_of(a)) == symbol::resolve(word::symbol_of(b)); };
    switch (op) {
        case Comparison::same:
            // same also needs the binding and the datatype to match; the datatype alone is not
            // enough.
            return (word::symbol_of(a) == word::symbol_of(b) && word::binding_of(a) == word::binding_of(b) && a->type() == b->type()) ? 0 : 1;
        case Comparison::strict_equal:
            return (a->type() == b->type() && word::symbol_of(a) == word::symbol_of(b)) ? 0 : 1;
        case Comparison::literal_strict: {
            // Under the literal codes a word and a lit-word compare by name alone. Any other pair
            // must also share a datatype.
            bool wl = (a->is(Type::word) && b->is(Type::lit_word)) || (a->is(Type::lit_word) && b->is(Type::word));
            if (wl) return word::symbol_of(a) == word::symbol_of(b) ? 0 : 1;
            return (a->type() == b->type() && word::symbol_of(a) == word::symbol_of(b)) ? 0 : 1;
        }
        case Comparison::literal: {
            bool wl = (a->is(Type::word) && b->is(Type::lit_word)) || (a->is(Type::lit_word) && b->is(Type::word));
            if (wl) return same_resolved() ? 0 : 1;
            return (a->type() == b->type() && same_resolved()) ? 0 : 1;
        }
        case Comparison::equal: case Comparison::not_equal: case Comparison::find:
            // These ignore the datatype: the set-word foo: equals the word foo.
            return same_resolved() ? 0 : 1;
        default:
            // The ordering codes compare the spellings as text.
            return compare_names(a, b, op);
    }
}

// The spec decides the name: a datatype gives its name as a word (integer!), a logic gives true or
// false, and any word is copied and retyped with its binding kept. Text is loaded as a value.
// Anything else raises script/bad-to-arg.
Cell* word_make(Cell* proto, Cell* spec, int32_t type) {
    Type t = static_cast<Type>(type);
    Cell r;
    switch (spec->type()) {
        case Type::datatype:
            word::make_at(&r, symbol::make(datatype::records[datatype::id_of(spec)].name), t);
            break;
        case Type::logic:
            word::make_at(&r, symbol::make(logic::get(spec) ? "true" : "false"), t);
            break;
        ZUV_CASES_ANY_WORD:
            r = *spec;
            r.set_type(t);
            break;
        case Type::refinement: case Type::issue: {
            // The name must scan as a word: #12 names no word.
            Cell* name = string::push_new(8);
            string::append_utf8(name, symbol::name(word::symbol_of(spec)));
            Cell v = upcall::calls.load_value(name);
            stack::pop(1);
            if (!is_plain_word(v.type())) {
                Cell type_cell;
                datatype::make_at(&type_cell, type);
                error::raise(error::id::script_bad_to_arg, &type_cell, spec);
            }
            word::make_at(&r, word::symbol_of(spec), t);
            break;
        }
        case Type::string: case Type::char_: {
            // The text is loaded as one value, which must be a word of some kind.
            Cell* text = spec;
            if (spec->is(Type::char_)) {
                text = string::push_new(2);
                string::append_char(text, static_cast<uint32_t>(integer::get(spec)));
            }
            Cell v = upcall::calls.load_value(text);
            if (text != spec) stack::pop(1);
            // Here any word type loaded is accepted, but only its symbol is kept.
            if (!is_word_type(v.type())) error::raise(error::id::script_invalid_chars, spec);
            word::make_at(&r, word::symbol_of(&v), t);
            break;
        }
        default: {
            Cell type_cell;
            datatype::make_at(&type_cell, type);
            error::raise(error::id::script_bad_to_arg, &type_cell, spec);
        }
    }
    // The made word never carries the spec's new-line marker.
    r.header &= ~header::new_line;
    *proto = r;
    return proto;
}

Cell* word_index(Cell* w) {
    // The word's own cell is overwritten: none when unbound (index -1), else the index counted
    // from 1.
    if (word::index_of(w) < 0) *w = none::shared;
    else integer::make_at(w, word::index_of(w) + 1);
    return w;
}

Cell* issue_make(Cell* proto, Cell* spec, int32_t type) {
    Cell r;
    // Words, strings and chars become unbound issues named by their text; a char goes through a
    // one-character string. Other specs go through word_make and are then retyped with the index
    // cleared.
    if (is_word_type(spec->type())) {
        word::make_unbound(&r, word::symbol_of(spec), Type::issue);
    } else if (spec->is(Type::string)) {
        word::make_unbound(&r, symbol::make(string::to_utf8(spec)), Type::issue);
    } else if (spec->is(Type::char_)) {
        Cell s;
        string::make_at(&s, 4);
        Cell* h = stack::push(&s);
        string::append_char(h, char_::code_of(spec));
        word::make_unbound(&r, symbol::make(string::to_utf8(h)), Type::issue);
        stack::pop(1);
    } else {
        word_make(proto, spec, static_cast<int32_t>(Type::word));
        r = *proto;
        r.set_type(Type::issue);
        word::set_index(&r, -1);
    }
    *proto = r;
    return proto;
}

int32_t symbol_compare(Cell* a, Cell* b, Comparison op) {
    // -2 is given unless both values are symbol! records; copies of both are compared by spelling.
    if (!b->is(Type::symbol)) return -2;
    Cell wa = *a, wb = *b;
    return compare_names(&wa, &wb, op);
}

}  // namespace

namespace symbol {
void init() {
    // Only compare is given for symbol!; the context! record sets no actions at all.
    datatype::register_type(Type::symbol, {
        .compare = symbol_compare,
    });
}
}  // namespace symbol

namespace context {
void init() {
    datatype::register_type(Type::context, {});
}
}  // namespace context

namespace word {
void init() {
    datatype::register_type(Type::word, {
        .make = word_make,
        .to = word_make,
        .form = word_form,
        .mold = word_mold<0, 0>,
        .compare = word_compare,
        .index_q = word_index,
    });
}
}  // namespace word

// Each of these word kinds inherits the word actions and differs only in the prefix or suffix it
// molds, so get_word molds :foo.
#define ZUV_WORD_KIND(ns, pre, post)                                                                  \
    namespace ns {                                                                                      \
    void init() { datatype::register_type(Type::ns, {.others = datatype::inherit, .mold = word_mold<pre, post>}); } \
    }

ZUV_WORD_KIND(set_word, 0, ':')
ZUV_WORD_KIND(lit_word, '\'', 0)
ZUV_WORD_KIND(get_word, ':', 0)
ZUV_WORD_KIND(refinement, '/', 0)

namespace issue {
void init() {
    datatype::register_type(Type::issue, {
        .others = datatype::inherit,
        .make = issue_make,
        .to = issue_make,
        .mold = word_mold<'#', 0>,
        .compare = word_compare,
    });
}
}  // namespace issue

}  // namespace zuv

// Start-up vocabulary -----------------------------------------------------------------------

namespace zuv::words {

void init_type_words() {
    // Ids run from 1 to type_count and unnamed records are skipped. Each name becomes a global
    // word whose value is its datatype, and the record keeps a copy of that word's cell.
    for (int id = 1; id <= type_count; ++id) {
        datatype::TypeRecord& r = datatype::records[id];
        if (!r.name) continue;
        Cell* w = context::add_global(symbol::make(r.name));
        r.word = *w;
        Cell v;
        datatype::make_at(&v, id);
        context::set(w, &v);
    }
}

}  // namespace zuv::words
