// The C++ side of the codecs section (05-codecs.zuv): the JSON decoder's routines (unescape,
// the key a name gives, the value a number gives), shared by its PARSE rules and its fast
// path so that both make the same values, and the private context through which that
// section's code reaches them without a global word.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "memory/arena.h"
#include "memory/cell.h"

namespace zuv::library {

// unescape: rewrites a string! in place, from its head to its tail, turning each backslash
// escape of JSON text into its character; gives the string. A bad escape (an unknown letter,
// fewer than four hexadecimal digits after \u, a backslash at the tail) raises
// script/invalid-data with the string.
Cell* json_unescape(Cell** args);

// key: the key an object's name gives, the name [string!] itself or a word. A name becomes a
// word only when it is spelled as one (no character that a JSON word cannot hold, not
// starting with a digit or an apostrophe) and loads back as that very word, its spelling
// unchanged: a name that would lose a character on the way (a leading blank the loader
// skips) or load as another kind of value stays the string, so no two names meet as one key.
Cell* json_key(Cell** args);
// The same test for the string in the cell, which becomes the word when it is one.
void json_key_at(Cell* name);
// The symbol of the word that a name of this UTF-8 text gives, or 0 when it stays a string.
int32_t json_word_symbol(std::string_view text);

// number: the value of a JSON number's text [string!] (the grammar's number): an integer!
// when it has no fraction or exponent and fits in 32 bits, else the correctly rounded
// float!, of any length; an exponent beyond the floats gives an infinity or zero.
Cell* json_number(Cell** args);

// Calls put(c) for each character that escaped JSON string contents stand for, reading the
// code point of unit k of n with get(k); false at the first bad escape. A high surrogate
// followed by an escaped low one is one character; any other surrogate stands alone as its
// own code point, so a string that holds one (which to-json writes as its escape) reads
// back as it was.
template <class Get, class Put>
bool json_each_unescaped(size_t n, Get get, Put put) {
    auto hex4 = [&](size_t at) -> int32_t {
        if (at + 4 > n) return -1;
        int32_t unit = 0;
        for (size_t k = at; k < at + 4; ++k) {
            const uint32_t c = get(k);
            int32_t d;
            if (c >= '0' && c <= '9') d = static_cast<int32_t>(c - '0');
            else if (c >= 'A' && c <= 'F') d = static_cast<int32_t>(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f') d = static_cast<int32_t>(c - 'a' + 10);
            else return -1;
            unit = unit << 4 | d;
        }
        return unit;
    };
    for (size_t i = 0; i < n;) {
        const uint32_t c = get(i++);
        if (c != '\\') {
            put(c);
            continue;
        }
        if (i >= n) return false;
        switch (const uint32_t e = get(i++)) {
            case '"': case '\\': case '/': put(e); break;
            case 'b': put('\b'); break;
            case 'f': put('\f'); break;
            case 'n': put('\n'); break;
            case 'r': put('\r'); break;
            case 't': put('\t'); break;
            case 'u': {
                int32_t unit = hex4(i);
                if (unit < 0) return false;
                i += 4;
                if (unit >= 0xD800 && unit <= 0xDBFF && i + 6 <= n && get(i) == '\\' && get(i + 1) == 'u') {
                    const int32_t low = hex4(i + 2);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        i += 6;
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                }
                put(static_cast<uint32_t>(unit));
                break;
            }
            default: return false;
        }
    }
    return true;
}

// The value of a number's text into out: the text is what the grammar's number matched
// (optional "-", digits, optional fraction and exponent).
void json_number_at(Cell* out, std::string_view text);

// The private context of 05-codecs.zuv: the words json-unescape, json-key, json-number,
// json-decode, json-encode, csv-rows, csv-encode, csv-encode-records and csv-encode-columns,
// holding routine! values kept alive by the root block. The start-up code makes it once and
// binds the section's code to it before running it.
Ref codecs_context();

}  // namespace zuv::library
