// The C++ side of the codecs section: the JSON decoder's routines (unescape, the key of a
// name, the value of a number), which its PARSE rules and its fast path both use, and the
// private context that hands them and the fast paths (fast-codecs.cpp) to 05-codecs.zuv.
#include "library/codecs.h"

#include "datatypes/integer.h"
#include "library/fast-codecs.h"

#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/float-text.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "memory/error.h"
#include "memory/stack.h"
#include "memory/symbol.h"
#include "reader/lexer-load.h"
#include "reader/lexer-scan.h"

namespace zuv::library {

namespace {

// The characters that no name read as a word may hold: those that end or change a word in
// source text, and the blanks (all ASCII but the no-break space, C2 A0 in UTF-8).
bool not_word_byte(uint8_t c) {
    switch (c) {
        case '/': case '\\': case '^': case ',': case '[': case ']': case '(': case ')': case '{': case '}':
        case '"': case '#': case '%': case '$': case '@': case ':': case ';': case '\n': case ' ': case '\t':
        case '\r': case '<': case '>':
            return true;
        default:
            return false;
    }
}

}  // namespace

Cell* json_unescape(Cell** args) {
    Cell* s = args[0];
    std::u32string text = string::code_points(s);
    if (text.find(U'\\') == std::u32string::npos) return s;
    std::u32string out;
    out.reserve(text.size());
    const bool good = json_each_unescaped(
        text.size(), [&](size_t k) { return static_cast<uint32_t>(text[k]); },
        [&](uint32_t c) { out += static_cast<char32_t>(c); });
    if (!good) {
        Cell bad = *s;
        error::raise(error::id::script_invalid_data, &bad);
    }
    // The decoded text is never longer: cut at the head and append it, which widens the
    // buffer's unit when a character needs it.
    string::truncate(series::buffer(s), series::head(s));
    string::append_chars(s, out);
    return s;
}

int32_t json_word_symbol(std::string_view text) {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9') || text[0] == '\'') return 0;
    for (size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<uint8_t>(text[k]);
        if (not_word_byte(c) || (c == 0xC2 && k + 1 < text.size() && static_cast<uint8_t>(text[k + 1]) == 0xA0))
            return 0;
    }
    // One word token from the first character to the last: a blank the scanner passes over
    // before it, or any other value, leaves the name a string.
    lexer::Options check;
    check.one_value = true;
    check.load = false;
    const lexer::Result r = lexer::scan(text, check);
    if (r.error || r.type != lexer::dt::word || r.start != 0 || r.position != text.size()) return 0;
    return symbol::make(text);
}

void json_key_at(Cell* name) {
    // A lone surrogate has no UTF-8: a name holding one stays a string.
    for (char32_t c : string::code_points(name))
        if (c >= 0xD800 && c <= 0xDFFF) return;
    const int32_t symbol = json_word_symbol(string::to_utf8(name));
    if (!symbol) return;
    Cell word;
    word::make_at(&word, symbol, Type::word);
    word.header &= ~header::new_line;
    *name = word;
}

Cell* json_key(Cell** args) {
    Cell* name = args[0];
    json_key_at(name);
    return name;
}

void json_number_at(Cell* out, std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (text.find_first_of(".eE") == std::string_view::npos && text.size() - negative <= 10) {
        int64_t v = 0;
        for (size_t k = negative; k < text.size(); ++k) v = v * 10 + (text[k] - '0');
        if (negative) v = -v;
        if (v >= INT32_MIN && v <= INT32_MAX) {
            integer::make_at(out, static_cast<int32_t>(v));
            return;
        }
    }
    // Any length: the reader keeps enough digits to round correctly and saturates the exponent.
    const float_text::Parsed parsed = float_text::to_float(text.data(), text.data() + text.size(), 0);
    cell::make(out, Type::float_);
    float_::set(out, parsed.value);
}

Cell* json_number(Cell** args) {
    Cell* s = args[0];
    const std::string text = string::to_utf8(s);
    json_number_at(s, text);
    return s;
}

Ref codecs_context() {
    Cell object;
    object::make_at(&object, 1);
    Ref made = object::context_of(block::append(&block::root, &object));
    struct Private {
        const char* word;
        const char* entry;  // the routine table's name
        const char* spec;
        routine::CellEntry fn;
    };
    static constexpr Private routines[] = {
        {"json-unescape", "unescape", "str [string!]", json_unescape},
        {"json-key", "key", "name [string!]", json_key},
        {"json-number", "number", "text [string!]", json_number},
        {"json-decode", "decode", "text [string!]", json_decode},
        {"json-encode", "encode", "value [any-type!] indent [string! none!] ascii", json_encode},
        {"csv-rows", "rows", "data [string!] delimiter [char!] quote [char!] header", csv_rows},
        {"csv-encode", "csv-encode", "data [block!] delimiter [char! string!] quote [char!] size [integer! none!]",
         csv_encode},
        {"csv-encode-records", "csv-encode-records", "data [block!] delimiter [char! string!] quote [char!]",
         csv_encode_records},
        {"csv-encode-columns", "csv-encode-columns", "data [map! object!] delimiter [char! string!] quote [char!]",
         csv_encode_columns},
    };
    for (const Private& r : routines) {
        Cell* spec = block::push_new(8);
        lexer::load_into(spec, r.spec);
        const int32_t entry = routine::register_entry({r.entry, r.fn, nullptr});
        Cell* made_routine = routine::push(spec, entry, routine::takes_cells, 0);
        context::add_with_value(made, symbol::make(r.word), made_routine);
        stack::pop(2);
    }
    return made;
}

}  // namespace zuv::library
