// The private routines of 03-helpers.zuv: split's pieces in one pass for the delimiters whose
// matching needs no PARSE rule, and pad's and rejoin's texts made in one step each. Each gives
// none where it leaves the work to the body's own code. Buffers move on any allocation:
// positions are kept as indexes and addresses taken again after each piece is made.
#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/form.h"
#include "datatypes/char.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "library/sections.h"
#include "memory/actions.h"
#include "memory/case-folding.h"
#include "memory/stack.h"

namespace zuv::library {

namespace {

// ZUV_NO_FAST_TEXT in the environment leaves every text to the rules: the yardstick the
// routines are tested against.
bool fast_text_off() {
    static const bool off = std::getenv("ZUV_NO_FAST_TEXT") != nullptr;
    return off;
}

// Matches a delimiter at a position as PARSE's `to` does: a char! or string! with the case
// of letters ignored (compared in upper case), a bitset! by membership alone.
class Delimiter {
public:
    // False for a delimiter that matches nothing or the empty text, which the rule takes its
    // own way.
    bool take(Cell* dlm) {
        if (dlm->is(Type::char_)) {
            folded_.assign(1, fold(char_::code_of(dlm)));
            index_bytes();
            return true;
        }
        if (dlm->is(Type::string)) {
            const std::u32string text = string::code_points(dlm);
            if (text.empty()) return false;
            folded_.clear();
            for (char32_t c : text) folded_ += static_cast<char32_t>(fold(c));
            index_bytes();
            return true;
        }
        if (dlm->is(Type::bitset)) {
            bits_ = *dlm;
            bitset_ = true;
            return true;
        }
        return false;
    }
    int32_t size() const { return bitset_ ? 1 : static_cast<int32_t>(folded_.size()); }

    // The first index from `from` (before `end`) where the delimiter matches, or -1.
    int32_t find(Cell* s, int32_t from, int32_t end) {
        const memory::SeriesBuffer* b = series::buffer(s);
        const uint8_t* units = b->head_ptr();
        const uint32_t unit = b->unit();
        if (bitset_) {
            Cell at = *s;
            for (int32_t k = from; k < end; ++k) {
                series::set_head(&at, k);
                if (string::head_in_bitset_q(&at, &bits_)) return k;
            }
            return -1;
        }
        const auto n = static_cast<int32_t>(folded_.size());
        const uint32_t first = folded_[0];
        if (unit == 1) return find_bytes(units, from, end);
        for (int32_t k = from; k + n <= end; ++k) {
            if (fold(string::get_char(units + size_t(k) * unit, unit)) != first) continue;
            int32_t j = 1;
            while (j < n && fold(string::get_char(units + size_t(k + j) * unit, unit)) == folded_[size_t(j)]) ++j;
            if (j == n) return k;
        }
        return -1;
    }

private:
    std::u32string folded_;
    Cell bits_{};
    bool bitset_ = false;
    // For text of one byte a character, the byte itself when it is the only one that matches
    // the delimiter's first character (a space, a line end, a comma): the C library's byte
    // search then finds it.
    int lone_byte_ = -1;

    // The fold of every byte, and for a folded value below 256 the one byte that folds to it
    // (-1 when none or several do): made once.
    struct ByteFolds {
        std::array<uint32_t, 256> fold{};
        std::array<int16_t, 256> lone{};
    };
    static const ByteFolds& byte_folds() {
        static const ByteFolds folds = [] {
            ByteFolds f;
            f.lone.fill(-1);
            std::array<int, 256> count{};
            for (uint32_t b = 0; b < 256; ++b) {
                f.fold[b] = fold(b);
                if (f.fold[b] < 256) ++count[f.fold[b]], f.lone[f.fold[b]] = static_cast<int16_t>(b);
            }
            for (uint32_t v = 0; v < 256; ++v)
                if (count[v] != 1) f.lone[v] = -1;
            return f;
        }();
        return folds;
    }

    void index_bytes() { lone_byte_ = folded_[0] < 256 ? byte_folds().lone[folded_[0]] : -1; }

    int32_t find_bytes(const uint8_t* units, int32_t from, int32_t end) const {
        const auto n = static_cast<int32_t>(folded_.size());
        const std::array<uint32_t, 256>& folded = byte_folds().fold;
        for (int32_t k = from; k + n <= end;) {
            if (lone_byte_ >= 0) {
                const void* hit = std::memchr(units + k, lone_byte_, size_t(end - n + 1 - k));
                if (!hit) return -1;
                k = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - units);
            } else if (folded[units[k]] != folded_[0]) {
                ++k;
                continue;
            }
            int32_t j = 1;
            while (j < n && folded[units[k + j]] == folded_[size_t(j)]) ++j;
            if (j == n) return k;
            ++k;
        }
        return -1;
    }

    static uint32_t fold(uint32_t c) {
        if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
        return case_folding::to_upper(c);
    }
};

// split-text: series [any-string!] dlm [string! char! bitset!]. The block of pieces split's
// rule collects: the text before each delimiter, the text after the last one when any, and
// an empty string! when the text ends just after a delimiter (or is empty). None for an empty
// string delimiter, left to the rule.
Cell* split_text(Cell** args) {
    Cell* series = args[0];
    Delimiter dlm;
    if (fast_text_off() || !dlm.take(args[1])) {
        *args[0] = none::shared;
        return args[0];
    }
    const Cell text = *series;
    Cell* input = stack::push(&text);
    const int32_t size = dlm.size();
    const int32_t end = series::buffer_length(input);
    // Where the pieces stop is found first (nothing is made meanwhile), so that the block is
    // made at its size once rather than grown and copied while a long text is split. Each
    // piece after the first starts past the delimiter that stopped the one before.
    const int32_t head = std::max(series::head(input), 0);
    std::vector<int32_t> stops;
    bool empty_last = false;  // the text ends just after a delimiter, or is empty: ""
    for (int32_t at = head;;) {
        if (at >= end) {
            empty_last = true;
            break;
        }
        const int32_t found = dlm.find(input, at, end);
        stops.push_back(found < 0 ? end : found);
        if (found < 0) break;
        at = found + size;
    }
    Cell* pieces = block::push_new(static_cast<int32_t>(stops.size()) + (empty_last ? 1 : 0));
    const Type type = input->type();
    int32_t at = head;
    for (const int32_t stop : stops) {
        Cell piece;
        series::make_at(&piece, type, series::copy_part(series::node(input), at, stop - at));
        block::append(pieces, &piece);
        at = stop + size;
    }
    if (empty_last) {
        Cell piece;
        string::make_at(&piece, 0);
        block::append(pieces, &piece);
    }
    *args[0] = *pieces;
    stack::pop(2);
    return args[0];
}

// pad-text: str n [integer!] left c [char! none!]. What pad's body makes: str (formed into a
// new string when it is not a string!) with n less its length copies of c (a space for none)
// inserted at its position when left is set, else at its tail. None, with str as it was, when
// that count overflows, which the body then raises.
Cell* pad_text(Cell** args) {
    Cell* str = args[0];
    int32_t count = 0;
    if (fast_text_off() || (str->is(Type::string) &&
                            __builtin_sub_overflow(integer::get(args[1]), series::length(str), &count))) {
        *args[0] = none::shared;
        return args[0];
    }
    if (!str->is(Type::string)) {
        actions::form_to(str, str);
        if (__builtin_sub_overflow(integer::get(args[1]), series::length(str), &count)) {
            *args[0] = none::shared;
            return args[0];
        }
    }
    if (count > 0) {
        Cell fill;
        cell::make(&fill, Type::char_);
        char_::set_code(&fill, args[3]->is(Type::char_) ? char_::code_of(args[3]) : ' ');
        Cell at = *str;
        if (!logic::truth(args[2])) series::set_head(&at, series::buffer_length(&at));
        string::insert(&at, &fill, -1, false, count);
    }
    return str;
}

// Types whose form is the text rejoin starts from when one comes first (no series among
// them, which rejoin copies instead).
bool formed_first_q(Type t) {
    switch (t) {
        case Type::none: case Type::logic: case Type::integer: case Type::float_: case Type::percent:
        case Type::char_: case Type::money: case Type::pair: case Type::tuple: case Type::time:
        case Type::date: case Type::word: case Type::set_word: case Type::get_word: case Type::lit_word:
            return true;
        default:
            return false;
    }
}

// join-values: block [block!]. What rejoin's last line makes of a reduced block that is not
// empty, when it starts with a string! (copied) or with a value that is not a series
// (formed): the other values appended to that one new string. None for any other first
// value, left to the line.
Cell* join_values(Cell** args) {
    Cell* block = args[0];
    const Cell first = *block::head(block);
    if (fast_text_off() || (!first.is(Type::string) && !formed_first_q(first.type()))) {
        *args[0] = none::shared;
        return args[0];
    }
    // Room for the strings' texts and a short form of every other value: one buffer, most
    // often never grown.
    int64_t room = 0;
    const int32_t n = block::length(block);
    for (int32_t k = 0; k < n; ++k) {
        Cell* v = block::head(block) + k;
        room += string::family_q(v->type()) ? std::max(series::length(v), 0) : 12;
    }
    Cell* base = string::push_new(static_cast<int32_t>(std::min<int64_t>(room, 1 << 20)));
    Cell head = first;
    if (first.is(Type::string)) string::append(base, &head, -1, false, 1);
    else actions::form_dispatch(&head, base, nullptr, actions::no_limit);
    Cell rest = *block;
    series::set_head(&rest, series::head(&rest) + 1);
    string::append(base, &rest, -1, false, 1);
    *args[0] = *base;
    stack::pop(1);
    return args[0];
}

// replace-text: series pattern value all case. What replace's find mode makes of a string!
// with a string! or char! pattern and value, in one pass: every match found as `find` finds it
// (case ignored unless case is set), from the head on, each search going on past the last
// match; the first replaced alone unless all is set. The series is changed as the body would
// change it (one change over the first match alone, or one change from the first match to
// the tail), so an owner is told as the body tells it. None, with nothing done, for any other
// case and for the empty pattern, left to the body.
Cell* replace_text(Cell** args) {
    Cell* series = args[0];
    Cell* pattern = args[1];
    Cell* value = args[2];
    if (fast_text_off() || !series->is(Type::string) || !(pattern->is(Type::string) || pattern->is(Type::char_)) ||
        !(value->is(Type::string) || value->is(Type::char_)) ||
        (pattern->is(Type::string) && series::length(pattern) <= 0)) {
        *args[0] = none::shared;
        return args[0];
    }
    const bool all = logic::truth(args[3]);
    slotfn::FindOptions options;
    options.case_ = logic::truth(args[4]);
    const int32_t size = pattern->is(Type::string) ? series::length(pattern) : 1;
    Cell pat = *pattern;
    std::vector<int32_t> found;
    Cell at = *series;
    for (;;) {
        Cell* hit = string::find(&at, &pat, options);
        if (hit->is(Type::none)) break;
        const int32_t pos = series::head(hit);
        found.push_back(pos);
        if (!all) break;
        at = *series;
        series::set_head(&at, pos + size);
    }
    if (found.empty()) return series;
    Cell new_text = *value;
    if (!all) {
        Cell target = *series;
        series::set_head(&target, found[0]);
        string::change(&target, &new_text, size, false, 1);
        return series;
    }
    // The text from the first match to the tail made again, then put in its place at once:
    // changing each match where it lies would move the rest of the text every time.
    const int32_t tail = series::buffer_length(series);
    const int32_t value_size = value->is(Type::string) ? std::max(series::length(value), 0) : 1;
    const int64_t room = int64_t(tail - found[0]) + int64_t(found.size()) * (value_size - size);
    Cell* out = string::push_new(static_cast<int32_t>(std::clamp<int64_t>(room, 1, 1 << 20)));
    int32_t from = found[0];
    for (const int32_t pos : found) {
        if (pos > from) {
            Cell piece = *series;
            series::set_head(&piece, from);
            string::append(out, &piece, pos - from, false, 1);
        }
        new_text = *value;
        string::append(out, &new_text, -1, false, 1);
        from = pos + size;
    }
    if (from < tail) {
        Cell piece = *series;
        series::set_head(&piece, from);
        string::append(out, &piece, -1, false, 1);
    }
    Cell target = *series;
    series::set_head(&target, found[0]);
    string::change(&target, out, tail - found[0], false, 1);
    stack::pop(1);
    return series;
}

}  // namespace

Ref helpers_context() {
    PrivateContext p(5);
    // Each writes only into a string, or makes new series: no block that could hold code.
    p.add_routines({
        {"split-text", split_text, "series [any-string!] dlm [string! char! bitset!]", "string/split series dlm", false},
        {"pad-text", pad_text, "str n [integer!] left c [char! none!]", "string/pad str n left c", false},
        {"join-values", join_values, "block [block!]", "string/join block", false},
        {"replace-text", replace_text, "series pattern value all case", "string/replace series pattern value all case", false},
    });
    return p.context();
}

}  // namespace zuv::library
