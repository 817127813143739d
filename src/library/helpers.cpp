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
#include "memory/memory.h"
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
            folded_.resize(1);
            folded_[0] = static_cast<char32_t>(fold(char_::code_of(dlm)));
            index_bytes();
            return true;
        }
        // Read where it lies: a copy of its code points took the heap at every split.
        if (dlm->is(Type::string)) return take_text(dlm, false);
        if (dlm->is(Type::bitset)) {
            bits_ = *dlm;
            bitset_ = true;
            return true;
        }
        return false;
    }
    // Any text, its letters matched in either case unless exact (as find/case matches them).
    // False for an empty text.
    bool take_text(Cell* text_cell, bool exact) {
        const int32_t n = series::length(text_cell);
        if (n <= 0) return false;
        exact_ = exact;
        folded_.resize(size_t(n));
        const uint32_t unit = series::buffer(text_cell)->unit();
        const uint8_t* p = series::head_address(text_cell);
        for (int32_t k = 0; k < n; ++k) {
            const uint32_t c = string::get_char(p + size_t(k) * unit, unit);
            folded_[size_t(k)] = static_cast<char32_t>(exact ? c : fold(c));
        }
        index_bytes();
        return true;
    }
    int32_t size() const { return bitset_ ? 1 : static_cast<int32_t>(folded_.size()); }

    // The first index from `from` (before `end`) where the delimiter matches, or -1.
    // Inlined where split calls it once a piece: a call each cost a split of short lines more
    // than the search.
    [[gnu::always_inline]] int32_t find(Cell* s, int32_t from, int32_t end) {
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
        if (unit == 1) return find_bytes(units, from, end);
        const auto n = static_cast<int32_t>(folded_.size());
        const uint32_t first = folded_[0];
        auto at = [&](int32_t k) {
            const uint32_t c = string::get_char(units + size_t(k) * unit, unit);
            return exact_ ? c : fold(c);
        };
        for (int32_t k = from; k + n <= end; ++k) {
            if (at(k) != first) continue;
            int32_t j = 1;
            while (j < n && at(k + j) == folded_[size_t(j)]) ++j;
            if (j == n) return k;
        }
        return -1;
    }

private:
    // The characters matched, in upper case unless exact_. Most delimiters and patterns are a
    // few characters, held without the heap: a pattern replaced in many short texts was read
    // into a new heap string each time.
    class Chars {
    public:
        void resize(size_t n) {
            size_ = n;
            if (n > room) more_.resize(n);
        }
        size_t size() const { return size_; }
        const char32_t* data() const { return size_ > room ? more_.data() : inline_; }
        char32_t operator[](size_t k) const { return size_ > room ? more_[k] : inline_[k]; }
        char32_t& operator[](size_t k) { return size_ > room ? more_[k] : inline_[k]; }

    private:
        static constexpr size_t room = 32;
        char32_t inline_[room];  // only the first size_ are read, each written first
        std::u32string more_;
        size_t size_ = 0;
    };
    Chars folded_;
    Cell bits_{};
    bool bitset_ = false;
    bool exact_ = false;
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

    void index_bytes() {
        if (exact_) lone_byte_ = folded_[0] < 256 ? static_cast<int>(folded_[0]) : -1;
        else lone_byte_ = folded_[0] < 256 ? byte_folds().lone[folded_[0]] : -1;
    }

    int32_t find_bytes(const uint8_t* units, int32_t from, int32_t end) const {
        const auto n = static_cast<int32_t>(folded_.size());
        // No byte is an exact match for a wider character.
        if (exact_ && lone_byte_ < 0) return -1;
        const std::array<uint32_t, 256>& folded = byte_folds().fold;
        const char32_t* pattern = folded_.data();
        auto at = [&](int32_t k) { return exact_ ? uint32_t(units[k]) : folded[units[k]]; };
        for (int32_t k = from; k + n <= end;) {
            if (lone_byte_ >= 0) {
                const void* hit = std::memchr(units + k, lone_byte_, size_t(end - n + 1 - k));
                if (!hit) return -1;
                k = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - units);
            } else if (at(k) != pattern[0]) {
                ++k;
                continue;
            }
            int32_t j = 1;
            while (j < n && at(k + j) == pattern[j]) ++j;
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

// Where split's pieces stop: a line or a record is split into a few pieces, whose stops are
// kept on the machine stack; only a long text's many take the heap. A vector grown stop by
// stop cost more than the search itself on a short line.
class Stops {
public:
    void add(int32_t stop) {
        if (count_ < inline_room) {
            inline_[count_++] = stop;
            return;
        }
        if (count_ == inline_room) more_.assign(inline_, inline_ + inline_room);
        more_.push_back(stop);
        ++count_;
    }
    int32_t count() const { return count_; }
    int32_t operator[](int32_t k) const { return count_ <= inline_room ? inline_[k] : more_[size_t(k)]; }

private:
    static constexpr int32_t inline_room = 64;
    int32_t inline_[inline_room];
    int32_t count_ = 0;
    std::vector<int32_t> more_;
};

}  // namespace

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
    Stops stops;
    bool empty_last = false;  // the text ends just after a delimiter, or is empty: ""
    for (int32_t at = head;;) {
        if (at >= end) {
            empty_last = true;
            break;
        }
        const int32_t found = dlm.find(input, at, end);
        stops.add(found < 0 ? end : found);
        if (found < 0) break;
        at = found + size;
    }
    Cell* pieces = block::push_new(stops.count() + (empty_last ? 1 : 0));
    const Type type = input->type();
    int32_t at = head;
    for (int32_t k = 0; k < stops.count(); ++k) {
        const int32_t stop = stops[k];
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

namespace {

// Writes n copies of a byte. A column is most often padded by a few: those are written in
// two overlapping words, with no call.
inline void fill_bytes(uint8_t* to, uint8_t byte, size_t n) {
    const uint64_t word = 0x0101010101010101ull * byte;
    if (n >= 8 && n <= 16) {
        std::memcpy(to, &word, 8);
        std::memcpy(to + n - 8, &word, 8);
    } else if (n >= 4 && n < 8) {
        const auto half = static_cast<uint32_t>(word);
        std::memcpy(to, &half, 4);
        std::memcpy(to + n - 4, &half, 4);
    } else if (n < 4) {
        for (size_t k = 0; k < n; ++k) to[k] = byte;
    } else {
        std::memset(to, byte, n);
    }
}

}  // namespace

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
        if (str->is(Type::integer)) {
            // An integer's form, its digits written straight into the new text.
            const int32_t value = integer::get(str);
            Cell* text = string::push_new(16);
            string::append_integer(text, value);
            *str = *text;
            stack::pop(1);
        } else {
            actions::form_to(str, str);
        }
        if (__builtin_sub_overflow(integer::get(args[1]), series::length(str), &count)) {
            *args[0] = none::shared;
            return args[0];
        }
    }
    const uint32_t code = args[3]->is(Type::char_) ? char_::code_of(args[3]) : ' ';
    memory::SeriesBuffer* b = series::buffer(str);
    if (count > 0 && count < (1 << 24) && code < 0x80 && b->unit() == 1 && !(b->flags & memory::flag::owned) &&
        (b->tail_ptr() - b->data()) + count < 0x7FFFFFF0) {
        // Text of bytes no owner watches, padded with an ASCII character: the room made as an
        // insert makes it, the text moved once for /left, the fill written in one go.
        if (b->tail_ptr() + count > b->data_end())
            b = memory::expand_series(b, std::min<int64_t>(std::max<int64_t>(int64_t(b->capacity) * 2, (b->tail_ptr() - b->data()) + count), 0x7FFFFFF0));
        uint8_t* text = b->head_ptr();
        const int64_t used = b->tail_ptr() - text;
        const int64_t at = logic::truth(args[2]) ? std::clamp<int64_t>(series::head(str), 0, used) : used;
        if (used > at) std::memmove(text + at + count, text + at, size_t(used - at));
        fill_bytes(text + at, static_cast<uint8_t>(code), size_t(count));
        b->tail += static_cast<uint32_t>(count);
        return str;
    }
    if (count > 0) {
        Cell fill;
        cell::make(&fill, Type::char_);
        char_::set_code(&fill, code);
        Cell at = *str;
        if (!logic::truth(args[2])) series::set_head(&at, series::buffer_length(&at));
        string::insert(&at, &fill, -1, false, count);
    }
    return str;
}

namespace {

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

}  // namespace

// join-values: block [block!]. What rejoin's last lines make of a reduced block: an empty
// one given back as it is; for one that starts with a string! (copied) or with a value that
// is not a series (formed), the other values appended to that one new string. None for any
// other first value, left to the lines.
Cell* join_values(Cell** args) {
    Cell* block = args[0];
    if (fast_text_off()) {
        *args[0] = none::shared;
        return args[0];
    }
    const int32_t n = block::length(block);
    if (n <= 0) return block;
    const Cell first = *block::head(block);
    if (!first.is(Type::string) && !formed_first_q(first.type())) {
        *args[0] = none::shared;
        return args[0];
    }
    // Room for the strings' texts and a short form of every other value: one buffer, most
    // often never grown. The block's cells stay put until the string is made.
    int64_t room = 0;
    const Cell* values = block::head(block);
    for (int32_t k = 0; k < n; ++k)
        room += string::family_q(values[k].type()) ? string::units_from_head(&values[k]) : 12;
    Cell* base = string::push_new(static_cast<int32_t>(std::min<int64_t>(room, 1 << 20)));
    // Texts of one byte a character, integers' digits and ASCII characters, the common
    // pieces, are copied straight to the tail while the room holds them; nothing is made on
    // the way, so no buffer moves.
    int32_t copied = 0;
    if (series::buffer(base)->unit() == 1) {
        memory::SeriesBuffer* out = series::buffer(base);
        uint8_t* w = out->tail_ptr();
        const uint8_t* const end = out->data_end();
        const Cell* values = block::head(block);
        for (; copied < n; ++copied) {
            const Cell& e = values[copied];
            if (e.is(Type::string)) {
                const memory::SeriesBuffer* b = series::buffer(&e);
                const int32_t head = series::head(&e);
                if (b->unit() != 1 || head < 0) break;
                const int32_t length = string::units_from_head(&e);
                if (end - w < length) break;
                string::copy_short_run(w, b->head_ptr() + head, static_cast<uint32_t>(length));
                w += length;
            } else if (copied > 0 && e.is(Type::char_) && char_::code_of(&e) < 0x80 && w < end) {
                *w++ = static_cast<uint8_t>(char_::code_of(&e));
            } else if (e.is(Type::integer)) {
                // An integer's form and the text its append writes are the same digits,
                // written straight at the tail. Only with room for the longest (eleven
                // bytes), so that the append never grows the buffer: nothing moves.
                if (end - w < 11) break;
                out->tail = memory::ref(w);
                string::append_integer(base, integer::get(&e));
                w = out->tail_ptr();
            } else {
                break;
            }
        }
        out->tail = memory::ref(w);
    }
    if (copied == n) {
        *args[0] = *base;
        stack::pop(1);
        return args[0];
    }
    if (copied == 0) {
        Cell head = first;
        if (first.is(Type::string)) {
            if (!string::append_in_place(base, &head)) string::append(base, &head, -1, false, 1);
        }
        else actions::form_dispatch(&head, base, nullptr, actions::no_limit);
    }
    // Text, characters and integers go straight to the tail while the room is there, as the
    // block's append would write them; from the first value that needs more, the rest of the
    // block is appended by the action (a nested block is formed whole there, not value by
    // value).
    int32_t k = std::max(copied, 1);
    for (; k < n; ++k) {
        const Cell e = *(block::head(block) + k);
        if (!string::append_in_place(base, &e)) break;
    }
    if (k < n) {
        Cell rest = *block;
        series::set_head(&rest, series::head(&rest) + k);
        string::append(base, &rest, -1, false, 1);
    }
    *args[0] = *base;
    stack::pop(1);
    return args[0];
}

namespace {

// The text one append of a value writes, read where it lies: a text of another series as it
// stands, an integer's digits or a character kept here, anything else appended once to a
// new string. Its address is asked again after any allocation.
class AppendedText {
public:
    // False for a text that would need a wider unit than the series'.
    bool take(const Cell* series, const Cell* value) {
        const uint32_t unit = series::buffer(series)->unit();
        Cell v = *value;
        if (v.is(Type::integer)) {
            const integer::Decimal d = integer::form_decimal(integer::get(&v));
            n_ = static_cast<int32_t>(d.view().size());
            std::memcpy(local_, d.view().data(), size_t(n_));
            return true;
        }
        if (v.is(Type::char_) && char_::code_of(&v) < 0x80) {
            local_[0] = static_cast<uint8_t>(char_::code_of(&v));
            n_ = 1;
            return true;
        }
        if (string::family_q(v.type()) && !v.is(Type::tag) && series::node(&v) != series::node(series)) {
            text_ = v;
        } else {
            Cell* made = string::push_new(16);
            pushed_ = true;
            string::append(made, &v, -1, false, 1);
            text_ = *made;
        }
        from_text_ = true;
        n_ = std::max(series::length(&text_), 0);
        return series::buffer(&text_)->unit() <= unit;
    }
    ~AppendedText() {
        if (pushed_) stack::pop(1);
    }
    int32_t size() const { return n_; }
    // Writes the text at w in units of unit.
    void write(uint8_t* w, uint32_t unit) const {
        if (!from_text_) {
            for (int32_t k = 0; k < n_; ++k) string::put_char(w + size_t(k) * unit, unit, local_[k]);
            return;
        }
        Cell t = text_;
        const uint32_t from = series::buffer(&t)->unit();
        const uint8_t* p = series::head_address(&t);
        if (from == unit) {
            std::memcpy(w, p, size_t(n_) * unit);
            return;
        }
        for (int32_t k = 0; k < n_; ++k) string::put_char(w + size_t(k) * unit, unit, string::get_char(p + size_t(k) * from, from));
    }

private:
    Cell text_{};
    bool from_text_ = false;
    bool pushed_ = false;
    uint8_t local_[16] = {};
    int32_t n_ = 0;
};

// Changes the matches of size units at starts to the value's appended text in the series' own
// buffer, the text between them moved once (backwards when the text grows, so nothing is
// written over before it is read). False, with nothing done, when an owner watches the series
// (it is told of the change as one edit) or the value's text is wider than the series' unit.
bool replace_in_place(Cell* series, const Stops& starts, int32_t size, const Cell* value) {
    if (series::buffer(series)->flags & memory::flag::owned) return false;
    AppendedText text;
    if (!text.take(series, value)) return false;
    const int32_t n = text.size();
    const int32_t count = starts.count();
    const int64_t old_length = series::buffer_length(series);
    const int64_t new_length = old_length + int64_t(count) * (n - size);
    memory::SeriesBuffer* b = series::buffer(series);
    const uint32_t unit = b->unit();
    if (new_length > 0x7FFFFFF0 / int64_t(unit) - 2) return false;
    if (n > size) {
        const int64_t needed = int64_t(b->head_ptr() - b->data()) + (new_length + 1) * unit;
        if (b->data() + needed > b->data_end())
            b = memory::expand_series(b, std::min<int64_t>(std::max<int64_t>(needed, int64_t(b->capacity) * 2), 0x7FFFFFF0));
    }
    uint8_t* base = b->head_ptr();
    if (n > size) {
        int64_t read_end = old_length, w = new_length;
        for (int32_t k = count - 1; k >= 0; --k) {
            const int64_t gap_from = int64_t(starts[k]) + size, gap = read_end - gap_from;
            w -= gap;
            std::memmove(base + w * unit, base + gap_from * unit, size_t(gap) * unit);
            w -= n;
            text.write(base + w * unit, unit);
            read_end = starts[k];
        }
    } else {
        int64_t w = starts[0];
        for (int32_t k = 0; k < count; ++k) {
            text.write(base + w * unit, unit);
            w += n;
            const int64_t gap_from = int64_t(starts[k]) + size;
            const int64_t gap_to = k + 1 < count ? starts[k + 1] : old_length;
            std::memmove(base + w * unit, base + gap_from * unit, size_t(gap_to - gap_from) * unit);
            w += gap_to - gap_from;
        }
    }
    b->tail = b->head + static_cast<uint32_t>(new_length * unit);
    return true;
}

// replace-text: series pattern value all case. What replace's body does for a string! series
// and a pattern that is no rule (a block! or bitset!), when the value is no function (which
// the body calls at each match): a pattern that is a tag! or no text formed first, as the
// body forms it; then with all, the matches found from the series' position one after the
// other, the text from the first match on made again in one new string (the text between
// matches, the value appended at each) and changed in at that match in one step; without,
// the first match changed to the value. The series as given, or none for every other case
// (an empty pattern among them), left to the body.
Cell* replace_text(Cell** args) {
    Cell* series = args[0];
    Cell* pattern = args[1];
    Cell* value = args[2];
    auto left_to_body = [&] {
        *args[0] = none::shared;
        return args[0];
    };
    if (fast_text_off() || !series->is(Type::string) || pattern->is(Type::block) || pattern->is(Type::bitset))
        return left_to_body();
    switch (value->type()) {
        ZUV_CASES_ANY_FUNCTION:
            return left_to_body();
        default:
            break;
    }
    if (!string::family_q(pattern->type()) || pattern->is(Type::tag)) actions::form_to(pattern, pattern);
    if (series::length(pattern) < 1) return left_to_body();
    // The pattern is read once for every match, and the text searched where it lies: nothing
    // is made until every match is found.
    Delimiter match;
    if (!match.take_text(pattern, logic::truth(args[4]))) return left_to_body();
    const int32_t size = match.size();
    const int32_t end = series::buffer_length(series);
    const int32_t head = std::max(series::head(series), 0);
    Stops starts;
    for (int32_t from = head; from < end;) {
        const int32_t found = match.find(series, from, end);
        if (found < 0) break;
        starts.add(found);
        if (!logic::truth(args[3])) break;
        from = found + size;
    }
    if (!logic::truth(args[3])) {
        if (starts.count() == 0) return series;
        Cell at = *series;
        series::set_head(&at, starts[0]);
        string::change(&at, value, size, false, 1);
        return series;
    }
    if (starts.count() == 0) return series;
    if (replace_in_place(series, starts, size, value)) return series;
    const int32_t first = starts[0];
    Cell from = *series;
    series::set_head(&from, first);
    Cell* out = string::push_new(series::length(&from));
    int32_t pos = first;
    for (int32_t k = 0; k < starts.count(); ++k) {
        const int32_t start = starts[k];
        if (start > pos) {
            Cell piece = *series;
            series::set_head(&piece, pos);
            string::append(out, &piece, start - pos, false, 1);
        }
        Cell v = *value;
        if (!string::append_in_place(out, &v)) string::append(out, &v, -1, false, 1);
        pos = start + size;
    }
    Cell rest = *series;
    series::set_head(&rest, pos);
    if (!string::append_in_place(out, &rest)) string::append(out, &rest, -1, false, 1);
    string::change(&from, out, series::length(&from), false, 1);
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
        {"replace-text", replace_text, "series pattern value all case", "string/replace series pattern value all case",
         false},
    });
    return p.context();
}

}  // namespace zuv::library
