// Case folding: one upper-case and one lower-case mapping of code points for the whole system;
// every case-insensitive comparison compares upper-case forms.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace zuv::case_folding {

constexpr int32_t lower = 0;
constexpr int32_t upper = 1;

// Builds the two 65,536-entry tables of the code points below U+10000 from the constant pair
// lists. The first change of a character above ASCII calls it: a program that folds only
// ASCII never touches their half megabyte. Calling it again is harmless.
void init();

// The code point mapped to upper case (mode 1) or lower case (mode 0); itself when it has no
// mapping. Below U+10000 and above ASCII this is a table lookup.
uint32_t change_char(uint32_t code_point, int32_t mode);

uint32_t to_upper(uint32_t code_point);

// The upper-case form of each of the 256 code points a text of one byte a character holds,
// made once: the searches that ignore case look them up a byte at a time (in line, as they do
// it at every byte).
inline const std::array<uint32_t, 256>& upper_bytes() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t c = 0; c < 256; ++c) t[c] = to_upper(c);
        return t;
    }();
    return table;
}

// True when two texts are equal with ASCII letters compared case-insensitively (names,
// codes and keywords, which need no table).
inline bool same_ascii_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Its upper-case form when that differs, else its lower-case form.
uint32_t swap_case(uint32_t code_point);

}  // namespace zuv::case_folding
