// string!: the storage helpers that build text everywhere in the system, and the actions of
// the string family (editing, search, forming, molding, comparison, conversion). Buffers move
// on any allocation: loops that allocate walk copies of code points, never buffer pointers.
#include "datatypes/float.h"
#include "datatypes/string.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <optional>
#include <unordered_set>
#include <type_traits>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/string-convert.h"
#include "datatypes/vector.h"
#include "datatypes/word.h"
#include "datatypes/form.h"
#include "memory/upcalls.h"
#include "memory/actions.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "memory/words-builtin.h"
#include "memory/action-types.h"
#include "memory/case-folding.h"
#include "memory/datatype.h"
#include "memory/ownership.h"
#include "memory/sorting.h"
#include "memory/stack.h"
#include "memory/unicode.h"
#include "runtime/fatal.h"

namespace zuv::string {

namespace {

using memory::buffer_of;
namespace op = actions::op;

constexpr uint64_t max_bytes = 0x7FFFFFF0;

inline uint32_t units_of(const SeriesBuffer* b) { return b->used_bytes() >> series::unit_shift(b->unit()); }

uint32_t checked_bytes(uint64_t n) {
    if (n > max_bytes) error::raise(error::id::internal_no_memory);
    return static_cast<uint32_t>(n);
}

// Makes room for extra bytes at the tail: twice the capacity when that is enough, else the
// size needed. Gives the buffer to use.
SeriesBuffer* reserve(SeriesBuffer* b, uint64_t extra) {
    if (uint64_t(b->tail) + extra <= memory::ref(b->data_end())) return b;
    uint64_t needed = uint64_t(b->used_bytes()) + extra;
    uint64_t capacity = uint64_t(b->capacity) * 2;
    if (capacity < needed) capacity = needed;
    return memory::expand_series(b, checked_bytes(capacity));
}

// Grows a buffer whose capacity is short of bytes: to twice its size when that is enough, else
// to the size needed.
SeriesBuffer* ensure_capacity(SeriesBuffer* b, uint64_t bytes) {
    if (bytes <= b->room()) return b;
    return memory::expand_series(b, checked_bytes(std::max(bytes, uint64_t(b->capacity) * 2)));
}

// The unit that a buffer of the given unit needs after code points up to max_cp arrive at
// the tail (unit 1 keeps only ASCII there) or at a position (unit 1 keeps Latin-1).
uint32_t unit_for_append(uint32_t unit, uint32_t max_cp) {
    if (unit == 1 && max_cp > 0x7F) return max_cp > 0xFFFF ? 4 : 2;
    if (unit == 2 && max_cp > 0xFFFF) return 4;
    return unit;
}
uint32_t unit_for_write(uint32_t unit, uint32_t max_cp) { return std::max(unit, unicode::unit_for(max_cp)); }

uint32_t max_of(std::u32string_view text) {
    uint32_t m = 0;
    for (char32_t c : text) m = std::max(m, static_cast<uint32_t>(c));
    return m;
}

Cell* none_result() { return const_cast<Cell*>(&none::shared); }

[[noreturn]] void raise_not_done() { error::raise(error::id::internal_not_done); }

// The UTF-8 name of a symbol! or of a word's symbol.
std::string_view symbol_text(const Cell* c) {
    if (c->is(Type::symbol)) {
        SeriesBuffer* b = buffer_of(word::name_node_of(c));
        std::string_view name(reinterpret_cast<const char*>(b->head_ptr()), b->used_bytes());
        if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
        return name;
    }
    int32_t id = word::symbol_of(c);
    if (id <= 0 || id > symbol::count()) return {};
    return symbol::name(id);
}

bool any_word_q(Type t) {
    return t == Type::word || t == Type::set_word || t == Type::lit_word || t == Type::get_word ||
           t == Type::refinement || t == Type::issue;
}

// A string cell for a string-family value as it stands, or a new one holding the name of a
// symbol or word.
Cell text_cell(const Cell* c) {
    if (!c->is(Type::symbol) && !any_word_q(c->type())) return *c;
    Cell s;
    make_at(&s, 16);
    append_utf8(&s, symbol_text(c));
    return s;
}

// Forms a value at the target's tail. The value is copied first: it may lie in a buffer
// that the forming moves.
void form_into(const Cell* value, Cell* target) {
    Cell v = *value;
    // An integer, the commonest value formed into text, is its digits: no dispatch, no text
    // made for them first.
    if (v.is(Type::integer)) {
        append_integer(target, integer::get(&v));
        return;
    }
    actions::form_dispatch(&v, target, nullptr, actions::no_limit);
}

}  // namespace

// =============================================================================================
// Storage

void make_at(Cell* c, int32_t capacity, Type t) {
    cell::make(c, Type::unset);  // a collection during the allocation must not see half a value
    Ref node = memory::alloc_series(capacity > 0 ? capacity : 1, 1, 0);
    series::make_at(c, t, node);
}

void make_at_bytes(Cell* c, int32_t n, uint32_t unit, Type t) {
    cell::make(c, Type::unset);
    Ref node = memory::alloc_units(n > 0 ? n : 0, unit);
    series::make_at(c, t, node);
}

Cell* push(const Cell* s) { return stack::push(s); }

Cell* push_new(int32_t capacity, Type t) {
    Cell* c = stack::push_slot();
    make_at(c, capacity, t);
    return c;
}

SeriesBuffer* widen(SeriesBuffer* b, uint32_t unit) {
    uint32_t old = b->unit();
    if (unit <= old) return b;
    uint32_t n = units_of(b);
    uint64_t needed = uint64_t(n) * unit + unit;
    if (needed > b->room()) b = memory::expand_series(b, checked_bytes(needed));
    uint8_t* d = b->head_ptr();
    // From the last unit to the first, so no unit is overwritten before it is read.
    for (uint32_t i = n; i-- > 0;) put_char(d + size_t(i) * unit, unit, get_char(d + size_t(i) * old, old));
    b->flags = (b->flags & ~memory::flag::unit_mask) | unit;
    b->tail = b->head + n * unit;
    return b;
}

SeriesBuffer* append_char(SeriesBuffer* b, uint32_t c) {
    uint32_t unit = b->unit();
    if (uint32_t wide = unit_for_append(unit, c); wide != unit) b = widen(b, wide), unit = wide;
    if (b->tail_ptr() + unit > b->data_end()) [[unlikely]] b = reserve(b, unit);
    put_char(b->tail_ptr(), unit, c);
    b->tail += unit;
    return b;
}

SeriesBuffer* insert_char(SeriesBuffer* b, int32_t position, uint32_t c) {
    b = widen(b, unit_for_write(b->unit(), c));
    uint32_t unit = b->unit();
    b = reserve(b, unit);
    uint8_t* p = b->head_ptr() + static_cast<size_t>(position) * unit;
    std::memmove(p + unit, p, static_cast<size_t>(b->tail_ptr() - p));
    put_char(p, unit, c);
    b->tail += unit;
    return b;
}

SeriesBuffer* poke_char(SeriesBuffer* b, int32_t position, uint32_t c) {
    b = widen(b, unit_for_write(b->unit(), c));
    put_char(b->head_ptr() + static_cast<size_t>(position) * b->unit(), b->unit(), c);
    return b;
}

void append_bytes(Cell* s, const uint8_t* bytes, int32_t n) {
    std::u32string text(bytes, bytes + std::max(n, 0));
    append_chars(s, text);
}

void append_ascii(Cell* s, std::string_view text) {
    if (text.empty()) return;
    SeriesBuffer* b = series::buffer(s);
    uint32_t unit = b->unit();
    b = reserve(b, uint64_t(text.size()) * unit);
    uint8_t* p = b->tail_ptr();
    if (unit == 1) {
        // Most texts written so are short (digits, a word, a mark): no call for them.
        copy_short_run(p, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    } else {
        for (size_t i = 0; i < text.size(); ++i) put_char(p + i * unit, unit, static_cast<uint8_t>(text[i]));
    }
    b->tail += static_cast<uint32_t>(text.size()) * unit;
}

namespace {

// The decimal digits of an integer, how many there are, for a magnitude below 2^32.
inline uint32_t digit_count(uint32_t m) {
    uint32_t n = 1;
    for (;;) {
        if (m < 10) return n;
        if (m < 100) return n + 1;
        if (m < 1000) return n + 2;
        if (m < 10000) return n + 3;
        m /= 10000;
        n += 4;
    }
}

// An integer's form written at the tail when the buffer has room for it: ASCII digits, which
// any unit holds. Text of bytes, the common case, takes the digits two at a time from their
// pairs' table straight into the buffer, with no text made for them first. Kept out of line so
// that the appends of a character or a text, the commoner ones, set up no frame for it.
[[gnu::noinline]] bool append_digits(SeriesBuffer* b, int32_t value) {
    const uint32_t unit = b->unit();
    if (unit != 1) {
        const integer::Decimal d = integer::form_decimal(value);
        const std::string_view digits = d.view();
        if (b->tail_ptr() + digits.size() * unit > b->data_end()) return false;
        uint8_t* at = b->tail_ptr();
        for (char c : digits) {
            put_char(at, unit, static_cast<uint8_t>(c));
            at += unit;
        }
        b->tail += static_cast<uint32_t>(digits.size()) * unit;
        return true;
    }
    const bool negative = value < 0;
    // The magnitude in 32 bits: the least integer's has no 32-bit negation of its own.
    const uint32_t m = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    const uint32_t size = digit_count(m) + (negative ? 1 : 0);
    if (b->tail_ptr() + size > b->data_end()) return false;
    uint8_t* p = integer::write_digits_backwards(m, b->tail_ptr() + size);
    if (negative) *--p = '-';
    b->tail += size;
    return true;
}

}  // namespace

void append_integer(Cell* s, int32_t value) {
    SeriesBuffer* b = series::buffer(s);
    if (append_digits(b, value)) [[likely]]
        return;
    // Eleven units hold the longest form, the least integer's.
    append_digits(reserve(b, 11 * uint64_t(b->unit())), value);
}

void append_utf8(Cell* s, std::string_view text) {
    std::u32string cps;
    cps.reserve(text.size());
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            cps.push_back(*p++);
            continue;
        }
        unicode::CheckedChar ch = unicode::decode_utf8_char_checked(p, static_cast<size_t>(end - p));
        if (ch.kind == unicode::CheckedChar::ok) {
            cps.push_back(ch.code_point);
            p += ch.length;
        } else {
            cps.push_back(0xFFFD);
            ++p;
        }
    }
    append_chars(s, cps);
}

void append_chars(Cell* s, std::u32string_view text) {
    if (text.empty()) return;
    SeriesBuffer* b = series::buffer(s);
    b = widen(b, unit_for_append(b->unit(), max_of(text)));
    uint32_t unit = b->unit();
    b = reserve(b, uint64_t(text.size()) * unit);
    uint8_t* p = b->tail_ptr();
    for (char32_t c : text) put_char(p, unit, c), p += unit;
    b->tail = memory::ref(p);
}

void concatenate(Cell* target, Cell* source, int32_t part, int32_t offset, bool per_char, int mode) {
    // Text of another series at the target's unit, the commonest case (a text formed,
    // appended, inserted or joined): nothing to widen and no overlap, so its units are copied
    // straight in. The source's address is taken again after the target grows.
    if (!per_char && family_q(source->type())) {
        const Cell src = *source;
        SeriesBuffer* tb = series::buffer(target);
        const int32_t head = series::head(&src);
        if (series::node(&src) != series::node(target) && head >= 0 && series::buffer(&src)->unit() == tb->unit()) {
            int32_t n = series::length_of(&src);
            if (part >= 0 && part < n) n = part;
            if (n <= 0) return;
            const uint32_t unit = tb->unit();
            const auto used = static_cast<int32_t>(units_of(tb));
            if (mode == 0) {
                const uint64_t end_bytes = (uint64_t(used) + uint64_t(n)) * unit;
                if (end_bytes > tb->room()) tb = memory::expand_series(tb, checked_bytes(end_bytes * 2));
                const uint32_t bytes = static_cast<uint32_t>(n) * unit;
                copy_short_run(tb->tail_ptr(), series::unit_address(&src, head), bytes);
                tb->tail += bytes;
                return;
            }
            const int32_t at = std::clamp(offset, 0, used);
            const uint64_t end_units = mode == 1 ? uint64_t(used) + n : std::max<uint64_t>(used, uint64_t(at) + n);
            if (end_units * unit > tb->room()) tb = memory::expand_series(tb, checked_bytes(end_units * unit * 2));
            const uint32_t bytes = static_cast<uint32_t>(n) * unit;
            uint8_t* dst = tb->head_ptr() + size_t(at) * unit;
            if (mode == 1) std::memmove(dst + bytes, dst, static_cast<size_t>(tb->tail_ptr() - dst));
            copy_short_run(dst, series::unit_address(&src, head), bytes);
            tb->tail = tb->head + static_cast<uint32_t>(end_units * unit);
            return;
        }
    }
    Cell src = text_cell(source);
    int32_t n = series::length(&src);
    if (part >= 0 && part < n) n = part;
    if (n <= 0) return;
    Ref dst_node = series::node(target);
    int32_t used = series::buffer_length(target);
    int32_t at = mode == 0 ? used : std::clamp(offset, 0, used);
    if (per_char) {
        std::u32string cps = code_points(&src, series::head(&src), n);
        for (int32_t i = 0; i < n; ++i) {
            SeriesBuffer* tb = buffer_of(dst_node);
            if (mode == 0) append_char(tb, cps[size_t(i)]);
            else if (mode == 1) insert_char(tb, at + i, cps[size_t(i)]);
            else if (at + i < static_cast<int32_t>(units_of(tb))) poke_char(tb, at + i, cps[size_t(i)]);
            else append_char(tb, cps[size_t(i)]);
        }
        return;
    }
    uint32_t su = buffer_of(series::node(&src))->unit(), tu = buffer_of(dst_node)->unit();
    if (su > tu) widen(buffer_of(dst_node), su);
    else if (su < tu) widen(buffer_of(series::node(&src)), tu);
    SeriesBuffer* tb = buffer_of(dst_node);
    uint32_t unit = tb->unit();
    uint64_t end_units = mode == 1 ? uint64_t(used) + n : std::max<uint64_t>(used, uint64_t(at) + n);
    if (end_units * unit > tb->room()) tb = memory::expand_series(tb, checked_bytes(end_units * unit * 2));
    size_t bytes = size_t(n) * unit;
    // Copying a series into itself: take the units out before the gap moves them.
    std::vector<uint8_t> own;
    const uint8_t* from = series::unit_address(&src, series::head(&src));
    if (series::node(&src) == dst_node) {
        own.assign(from, from + bytes);
        from = own.data();
    }
    uint8_t* dst = tb->head_ptr() + size_t(at) * unit;
    if (mode == 1) std::memmove(dst + bytes, dst, static_cast<size_t>(tb->tail_ptr() - dst));
    std::memmove(dst, from, bytes);
    tb->tail = tb->head + static_cast<uint32_t>(end_units * unit);
}

uint8_t* head_ptr(Cell* s) {
    series::length(s);
    return series::head_address(s);
}

int32_t char_count(Cell* s) { return series::length(s); }
bool at_tail_q(const Cell* s) { return series::at_tail_q(s); }

void truncate(SeriesBuffer* b, int32_t n) {
    if (n < 0) n = 0;
    if (static_cast<uint32_t>(n) < units_of(b)) b->tail = b->head + static_cast<uint32_t>(n) * b->unit();
}

void reset(Cell* s) {
    SeriesBuffer* b = series::buffer(s);
    b->tail = b->head;
    b->flags = (b->flags & ~memory::flag::unit_mask) | 1;
    series::set_head(s, 0);
}

int32_t index_of_char(Cell* s, uint32_t c) {
    int32_t n = char_count(s);
    uint32_t unit = series::buffer(s)->unit();
    const uint8_t* p = series::head_address(s);
    for (int32_t i = 0; i < n; ++i)
        if (get_char(p + static_cast<size_t>(i) * unit, unit) == c) return i;
    return -1;
}

bool has_char_q(Cell* s, uint32_t c, int32_t step, bool case_sensitive) {
    int32_t n = char_count(s);
    if (step < 1) step = 1;
    uint32_t unit = series::buffer(s)->unit();
    const uint8_t* p = series::head_address(s);
    if (!case_sensitive) c = case_folding::to_upper(c);
    for (int32_t i = 0; i < n; i += step) {
        uint32_t u = get_char(p + static_cast<size_t>(i) * unit, unit);
        if (!case_sensitive) u = case_folding::to_upper(u);
        if (u == c) return true;
    }
    return false;
}

bool starts_with_cstring_q(Cell* s, const char* bytes) {
    int32_t n = char_count(s);
    uint32_t unit = series::buffer(s)->unit();
    const uint8_t* p = series::head_address(s);
    for (int32_t i = 0; bytes[i]; ++i)
        if (i >= n || get_char(p + static_cast<size_t>(i) * unit, unit) != static_cast<uint8_t>(bytes[i])) return false;
    return true;
}

void remove_units(Cell* s, int32_t position, int32_t n) {
    SeriesBuffer* b = series::buffer(s);
    uint32_t unit = b->unit();
    uint32_t used = units_of(b);
    if (position < 0 || static_cast<uint32_t>(position) >= used || n <= 0) return;
    if (uint64_t(position) + uint64_t(n) > used) n = static_cast<int32_t>(used) - position;
    uint8_t* p = b->head_ptr() + static_cast<size_t>(position) * unit;
    size_t gap = static_cast<size_t>(n) * unit;
    std::memmove(p, p + gap, static_cast<size_t>(b->tail_ptr() - p) - gap);
    b->tail -= static_cast<uint32_t>(gap);
}

namespace {

// Replaces n units at an absolute position with dup copies of the text (keeping unit 1 up
// to 0xFF). The copies are made in the buffer itself, each run copied from the ones before:
// a long run made whole first took four bytes a character beside the result.
void splice(Cell* s, int32_t at, int32_t n, std::u32string_view text, int32_t dup = 1) {
    SeriesBuffer* b = series::buffer(s);
    if (!text.empty()) b = widen(b, unit_for_write(b->unit(), max_of(text)));
    uint32_t unit = b->unit();
    const uint64_t units = uint64_t(text.size()) * uint64_t(std::max(dup, 1));
    if (units * unit > max_bytes) error::raise(error::id::internal_no_memory);
    int64_t delta = int64_t(units) - n;
    if (delta > 0) b = reserve(b, uint64_t(delta) * unit);
    uint8_t* p = b->head_ptr() + size_t(at) * unit;
    uint8_t* rest = p + size_t(n) * unit;
    std::memmove(p + units * unit, rest, static_cast<size_t>(b->tail_ptr() - rest));
    b->tail = static_cast<Ref>(int64_t(b->tail) + delta * unit);
    uint8_t* first = p;
    for (char32_t c : text) put_char(p, unit, c), p += unit;
    memory::replicate(first, text.size() * unit, size_t(units / std::max<size_t>(text.size(), 1)));
}

// Replaces n units at an absolute position by the count units from the head of a text of
// another series in the same unit, copied as they stand.
void splice_units(Cell* s, int32_t at, int32_t n, const Cell* source, int32_t count) {
    SeriesBuffer* b = series::buffer(s);
    const uint32_t unit = b->unit();
    const int64_t delta = int64_t(count) - n;
    if (delta > 0) b = reserve(b, uint64_t(delta) * unit);
    uint8_t* p = b->head_ptr() + size_t(at) * unit;
    uint8_t* rest = p + size_t(n) * unit;
    std::memmove(p + size_t(count) * unit, rest, static_cast<size_t>(b->tail_ptr() - rest));
    b->tail = static_cast<Ref>(int64_t(b->tail) + delta * int64_t(unit));
    // The source is read after the reserve, which may have moved its buffer.
    if (count > 0) std::memcpy(p, series::head_address(source), size_t(count) * unit);
}

// Inserts n copies of one code point at an absolute position (keeping unit 1 up to 0xFF).
void splice_char(Cell* s, int32_t at, uint32_t c, int32_t n) {
    SeriesBuffer* b = widen(series::buffer(s), unit_for_write(series::buffer(s)->unit(), c));
    const uint32_t unit = b->unit();
    const uint64_t bytes = uint64_t(n) * unit;
    if (bytes > max_bytes) error::raise(error::id::internal_no_memory);
    b = reserve(b, bytes);
    uint8_t* p = b->head_ptr() + size_t(at) * unit;
    std::memmove(p + bytes, p, static_cast<size_t>(b->tail_ptr() - p));
    b->tail += static_cast<uint32_t>(bytes);
    if (unit == 1) {
        std::memset(p, static_cast<int>(c), size_t(n));
        return;
    }
    for (int32_t i = 0; i < n; ++i) put_char(p + size_t(i) * unit, unit, c);
}

}  // namespace

void move_chars(Cell* source, Cell* target, int32_t n) {
    n = std::min(n, char_count(source));
    if (n <= 0) return;
    int32_t from = series::head(source);
    std::u32string cps = code_points(source, from, n);
    series::length(target);
    int32_t to = series::head(target);
    splice(target, to, 0, cps);
    if (series::node(source) == series::node(target) && to <= from) from += n;
    remove_units(source, from, n);
}

Ref copy_widened(Ref source, Ref target, uint32_t unit, int32_t position) {
    SeriesBuffer* sb = buffer_of(source);
    uint32_t n = units_of(sb);
    if (!target) {
        target = memory::alloc_series(n ? n : 1, unit, 0);
        position = 0;
    }
    SeriesBuffer* tb = buffer_of(target);
    if (tb->unit() < unit) tb = widen(tb, unit);
    unit = tb->unit();
    position = std::clamp<int32_t>(position, 0, static_cast<int32_t>(units_of(tb)));
    uint64_t end = uint64_t(position) + n;
    if (end * unit > tb->room()) tb = memory::expand_series(tb, checked_bytes(end * unit));
    sb = buffer_of(source);
    uint32_t su = sb->unit();
    for (uint32_t i = 0; i < n; ++i)
        put_char(tb->head_ptr() + (position + i) * size_t(unit), unit, get_char(sb->head_ptr() + i * size_t(su), su));
    tb->tail = tb->head + static_cast<uint32_t>(end * unit);
    return target;
}

std::u32string code_points(const Cell* s, int32_t position, int32_t n) {
    SeriesBuffer* b = series::buffer(s);
    uint32_t unit = b->unit();
    int32_t len = static_cast<int32_t>(units_of(b));
    position = std::clamp(position, 0, len);
    n = std::clamp(n, 0, len - position);
    std::u32string out(size_t(n), U'\0');
    const uint8_t* p = b->head_ptr() + size_t(position) * unit;
    for (int32_t i = 0; i < n; ++i) out[size_t(i)] = get_char(p + size_t(i) * unit, unit);
    return out;
}

std::u32string code_points(Cell* s) {
    int32_t n = series::length(s);
    return code_points(s, series::head(s), n);
}

void load_at(Cell* c, const uint8_t* bytes, size_t count, int encoding, Type t) {
    Ref node;
    cell::make(c, Type::unset);
    if (encoding == 0) {
        node = unicode::load_utf8_new(bytes, count);
    } else if (encoding == -1) {
        node = unicode::load_utf16(bytes, count / 2, nullptr, false);
    } else {
        // The process used to end here; a wrong encoding is a caller's mistake to report.
        Cell e;
        integer::make_at(&e, encoding);
        error::raise(error::id::script_invalid_arg, &e);
    }
    series::make_at(c, t, node);
}

Cell* load_in(Cell* block, const uint8_t* bytes, size_t count, int encoding) {
    Cell s;
    load_at(&s, bytes, count, encoding);
    return block::append(block, &s);
}

Cell* load_push(const uint8_t* bytes, size_t count, int encoding) {
    Cell* c = stack::push_slot();
    load_at(c, bytes, count, encoding);
    return c;
}

namespace {

// A text of one byte a character holds code points below 256: those below 128 are their own
// UTF-8, the others take two bytes. The size is counted first, so the bytes are written into
// a string made at its size once; a long text of plain ASCII is one copy. A NUL is a
// replacement character in `text`, as in the general loop. Kept out of line: inlined into
// utf8_of, it changed what the compiler inlines elsewhere in this file, and append_in_place,
// which every append of a word to a text runs, read its lengths through calls.
[[gnu::noinline]] std::string latin1_to_utf8(const uint8_t* p, int32_t n, bool text) {
    const auto count = static_cast<size_t>(std::max(n, 0));
    size_t extra = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = p[i];
        extra += (b >> 7) + (text && b == 0 ? 2 : 0);
    }
    if (extra == 0) return std::string(reinterpret_cast<const char*>(p), count);
    std::string out(count + extra, '\0');
    auto* w = reinterpret_cast<uint8_t*>(out.data());
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = p[i];
        if (b >= 0x80) {
            *w++ = static_cast<uint8_t>(0xC0 | b >> 6);
            *w++ = static_cast<uint8_t>(0x80 | (b & 0x3F));
        } else if (text && b == 0) {
            *w++ = 0xEF, *w++ = 0xBF, *w++ = 0xBD;
        } else {
            *w++ = b;
        }
    }
    return out;
}

std::string utf8_of(const Cell* s, bool text) {
    Cell c = *s;
    int32_t n = char_count(&c);
    uint32_t unit = series::buffer(&c)->unit();
    const uint8_t* p = series::head_address(&c);
    std::string out;
    if (unit == 1) return latin1_to_utf8(p, n, text);
    out.reserve(static_cast<size_t>(n));
    uint8_t buf[4];
    for (int32_t i = 0; i < n; ++i) {
        uint32_t cp = get_char(p + static_cast<size_t>(i) * unit, unit);
        if (text && (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))) cp = 0xFFFD;
        int k = unicode::encode_utf8_char(cp, buf);
        if (k == 0) k = unicode::encode_utf8_char(0xFFFD, buf);
        out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(k));
    }
    return out;
}

}  // namespace

std::string to_utf8(const Cell* s) { return utf8_of(s, false); }

std::string to_text_utf8(const Cell* s) { return utf8_of(s, true); }

// =============================================================================================
// Text helpers

std::string_view byte_to_hex(uint8_t byte) {
    static constexpr auto table = [] {
        std::array<char, 512> t{};
        const char* digits = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) t[size_t(2 * i)] = digits[i >> 4], t[size_t(2 * i + 1)] = digits[i & 15];
        return t;
    }();
    return {table.data() + 2 * byte, 2};
}

std::string to_hex_8(int32_t value, bool minimal) {
    auto v = static_cast<uint32_t>(value);
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += byte_to_hex(static_cast<uint8_t>(v >> shift));
    if (!minimal) return out;
    size_t first = out.find_first_not_of('0');
    return first == std::string::npos ? "00" : out.substr(first);
}

namespace {

constexpr uint32_t bitset_complement = 0x80000;

bool in_bitset(const Cell* bitset, uint32_t cp) {
    SeriesBuffer* b = series::buffer(bitset);
    if (uint64_t(cp) >= uint64_t(b->used_bytes()) * 8) return b->flags & bitset_complement;
    return b->head_ptr()[cp >> 3] & (0x80 >> (cp & 7));
}

}  // namespace

bool head_in_bitset_q(Cell* s, const Cell* bitset) {
    if (series::length(s) < 1) return false;
    return in_bitset(bitset, char_at(s, series::head(s)));
}

namespace {

// How many units from `from` on (up to end) the bitset holds, or, with inside false, does not
// hold: the span a charset takes, or the run before the next character it holds.
template <bool inside>
int32_t bitset_run(const Cell* s, int32_t from, int32_t end, const Cell* bitset) {
    if (from >= end) return 0;
    const SeriesBuffer* b = series::buffer(s);
    const SeriesBuffer* bits = series::buffer(bitset);
    const uint8_t* units = b->head_ptr();
    const uint8_t* set = bits->head_ptr();
    const uint64_t size = uint64_t(bits->used_bytes()) * 8;
    const bool outside = bits->flags & bitset_complement;
    const uint32_t unit = b->unit();
    auto held = [&](uint32_t cp) { return (cp < size ? (set[cp >> 3] & (0x80 >> (cp & 7))) != 0 : outside) == inside; };
    int32_t at = from;
    // Most text is held one byte a character: that loop reads the bytes straight.
    if (unit == 1) {
        while (at < end && held(units[at])) ++at;
        return at - from;
    }
    while (at < end && held(get_char(units + static_cast<size_t>(at) * unit, unit))) ++at;
    return at - from;
}

}  // namespace

int32_t span_in_bitset(const Cell* s, int32_t from, int32_t end, int32_t most, const Cell* bitset) {
    if (most >= 0 && end - from > most) end = from + most;
    return bitset_run<true>(s, from, end, bitset);
}

bool angle_bracketed_q(Cell* input, Cell* tag) {
    int32_t n = series::length(tag);
    if (series::length(input) < n + 2) return false;
    int32_t h = series::head(input);
    return char_at(input, h) == '<' && char_at(input, h + n + 1) == '>';
}

bool match_value(Cell* input, Cell* value, Comparison op) {
    Cell in = *input;
    if (value->is(Type::char_)) {
        if (series::length(&in) < 1) return false;
        uint32_t a = char_at(&in, series::head(&in)), b = char_::code_of(value);
        if (op != op::strict_equal) a = case_folding::to_upper(a), b = case_folding::to_upper(b);
        return a == b;
    }
    if (value->is(Type::tag)) {
        if (!angle_bracketed_q(&in, value)) return false;
        Cell inner = in;
        series::set_head(&inner, series::head(&inner) + 1);
        return compare_op(&inner, value, op, true) == 0;
    }
    if (family_q(value->type())) return compare_op(&in, value, op, true) == 0;
    return false;
}

int32_t compare_op(Cell* a, Cell* b, Comparison code, bool match) {
    Cell x = text_cell(a), y = text_cell(b);
    bool same_place = series::node(&x) == series::node(&y) && series::head(&x) == series::head(&y);
    if (code == op::same) return same_place ? 0 : -1;
    bool equality = code == op::equal || code == op::not_equal || code == op::strict_equal || code == op::find;
    if (equality && same_place) return 0;
    int32_t n1 = series::length(&x), n2 = series::length(&y);
    if (match) {
        if (n2 == 0) return code == op::find ? 1 : 0;
        if (n1 < n2) return 1;
        n1 = n2;  // only the prefix counts
    } else if (equality && n1 != n2) {
        return 1;
    }
    bool fold = code != op::strict_equal && code != op::sort_case;
    uint32_t u1 = series::buffer(&x)->unit(), u2 = series::buffer(&y)->unit();
    const uint8_t* p1 = series::head_address(&x);
    const uint8_t* p2 = series::head_address(&y);
    int32_t n = std::min(n1, n2);
    int32_t i = 0;
    if (u1 == 1 && u2 == 1) {
        // Bytes: the equal run is skipped eight at a time and then without reading a unit
        // size per character, and ASCII letters fold by one bit.
        for (; i + 8 <= n; i += 8) {
            uint64_t w1, w2;
            std::memcpy(&w1, p1 + i, 8);
            std::memcpy(&w2, p2 + i, 8);
            if (w1 != w2) break;
        }
        for (; i < n; ++i) {
            uint32_t c1 = p1[i], c2 = p2[i];
            if (c1 == c2) continue;
            if (fold) {
                if ((c1 | c2) >= 0x80) break;  // the table below knows the others
                if (c1 - 'a' < 26u) c1 -= 0x20;
                if (c2 - 'a' < 26u) c2 -= 0x20;
                if (c1 == c2) continue;
            }
            return c1 < c2 ? -1 : 1;
        }
    }
    for (; i < n; ++i) {
        uint32_t c1 = get_char(p1 + size_t(i) * u1, u1), c2 = get_char(p2 + size_t(i) * u2, u2);
        if (c1 == c2) continue;
        if (fold) {
            c1 = case_folding::to_upper(c1), c2 = case_folding::to_upper(c2);
            if (c1 == c2) continue;
        }
        return c1 < c2 ? -1 : 1;
    }
    return n1 == n2 ? 0 : n1 < n2 ? -1 : 1;
}

// =============================================================================================
// Editing: append, insert, change

namespace {

bool block_list_q(Type t) { return t == Type::block || t == Type::paren || t == Type::hash; }

// The text of a value as formed, block elements formed one after the other.
std::u32string formed_text(const Cell* value) {
    // The text is held on the stack while it is formed: forming a large value allocates,
    // and a collection meanwhile must keep it.
    Cell b = *value;
    Cell* temp = push_new(16);
    if (block_list_q(b.type())) {
        int32_t n = series::length(&b);
        for (int32_t i = 0; i < n; ++i) {
            Cell e = *(block::head(&b) + i);
            form_into(&e, temp);
        }
    } else {
        form_into(&b, temp);
    }
    std::u32string text = code_points(temp);
    stack::pop(1);
    return text;
}

// What a value brings to append, insert and change: a string-family value its text from the
// head, a tag! its text in angle brackets, a char! its code point, anything else its form.
std::u32string value_text(const Cell* value) {
    Cell v = *value;
    if (v.is(Type::char_)) return std::u32string(1, static_cast<char32_t>(char_::code_of(&v)));
    if (v.is(Type::tag)) return U"<" + code_points(&v) + U">";
    if (family_q(v.type())) return code_points(&v);
    return formed_text(&v);
}

// The text cut to a /part count (none when negative).
std::u32string cut_to_part(std::u32string text, int32_t part) {
    if (part >= 0 && size_t(part) < text.size()) text.resize(size_t(part));
    return text;
}

bool plain_text_q(const Cell* value) { return family_q(value->type()) && !value->is(Type::tag); }

// Runs an edit of a series between the two ownership checks (the action's word before, its
// past form after), so that an owner object hears of the change.
template <class F>
void edit(Cell* s, const Cell* word, const Cell* past, Cell* value, int32_t index, int32_t count, F change) {
    bool told = series::notify_before(s, word, value, index, count);
    change();
    series::notify_after(told, s, past, value, index, count);
}

// Values whose form reads no series, and so never the text it is written into.
bool formed_alone_q(Type t) {
    switch (t) {
        case Type::none: case Type::logic: case Type::integer: case Type::float_: case Type::percent:
        case Type::char_: case Type::money: case Type::pair: case Type::tuple: case Type::time:
        case Type::date: case Type::datatype:
        ZUV_CASES_ALL_WORD:
            return true;
        default:
            return false;
    }
}

// The append of a value that is neither a char! nor plain text (a block's values one after
// the other), formed straight at the tail of a string no owner watches: no copy of the text
// on the way. False, with nothing done, when a value could read the string itself (a series
// of its own, an object), which then goes through a copy.
bool append_formed(Cell* series, const Cell* value) {
    auto alone = [series](const Cell* e) {
        return formed_alone_q(e->type()) || (plain_text_q(e) && series::node(e) != series::node(series));
    };
    if (!block_list_q(value->type())) {
        if (!formed_alone_q(value->type())) return false;
        form_into(value, series);
        return true;
    }
    Cell b = *value;
    const int32_t n = series::length(&b);
    for (int32_t i = 0; i < n; ++i)
        if (!alone(block::head(&b) + i)) return false;
    // Forming may move the block's buffer: each value is read again from it. Text of the
    // string's unit, characters and integers are written in place when the room is there.
    for (int32_t i = 0; i < n; ++i) {
        const Cell e = *(block::head(&b) + i);
        if (!append_in_place(series, &e)) form_into(&e, series);
    }
    return true;
}

}  // namespace

Cell* append(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
    series::length(series);
    if (dup < 1) dup = 1;
    Cell v = *value;
    int32_t at = series::buffer_length(series);
    if (v.is(Type::char_) && part != 0) {
        edit(series, words::global::append, words::global::appended, &v, at, dup, [&] {
            for (int32_t i = 0; i < dup; ++i) append_char(series::buffer(series), char_::code_of(&v));
        });
    } else if (plain_text_q(&v) && dup == 1) {
        int32_t n = series::length(&v);
        if (part >= 0 && part < n) n = part;
        edit(series, words::global::append, words::global::appended, &v, at, n, [&] {
            uint32_t unit = std::max(series::buffer(series)->unit(), series::buffer(&v)->unit());
            ensure_capacity(series::buffer(series), (uint64_t(n) + uint64_t(at)) * unit);
            concatenate(series, &v, n, 0, false, 0);
        });
    } else if (plain_text_q(&v)) {
        // Text put in dup times (a run of spaces, a rule of dashes): copied once as above,
        // then the copy's own units repeated in runs that double.
        int32_t n = series::length(&v);
        if (part >= 0 && part < n) n = part;
        const uint64_t total = uint64_t(std::max(n, 0)) * uint64_t(dup);
        if (total > max_bytes) error::raise(error::id::internal_no_memory);
        edit(series, words::global::append, words::global::appended, &v, at, static_cast<int32_t>(total), [&] {
            if (n <= 0) return;
            concatenate(series, &v, n, 0, false, 0);
            SeriesBuffer* b = series::buffer(series);
            const uint64_t piece = uint64_t(n) * b->unit();
            b = reserve(b, piece * uint64_t(dup - 1));
            uint8_t* start = b->tail_ptr() - piece;
            b->tail = memory::ref(memory::replicate(start, piece, size_t(dup)));
        });
    } else if (dup == 1 && part < 0 && !v.is(Type::tag) && !ownership::may_be_owned(series) &&
               append_formed(series, &v)) {
        // formed at the tail, no copy on the way
    } else {
        // The text is formed once and put in dup times: a copy of the whole run first would
        // take as much memory again as the result.
        std::u32string text = cut_to_part(value_text(&v), part);
        uint64_t total = uint64_t(text.size()) * uint64_t(dup);
        if (total > max_bytes) error::raise(error::id::internal_no_memory);
        edit(series, words::global::append, words::global::appended, &v, at, static_cast<int32_t>(total), [&] {
            append_chars(series, text);
            if (dup > 1 && !text.empty()) {
                // The first copy set the width: the others are its bytes, copied from the
                // buffer itself in runs that double.
                SeriesBuffer* b = series::buffer(series);
                const uint64_t piece = uint64_t(text.size()) * b->unit();
                b = reserve(b, piece * uint64_t(dup - 1));
                uint8_t* start = b->tail_ptr() - piece;
                b->tail = memory::ref(memory::replicate(start, piece, size_t(dup)));
            }
        });
    }
    // The series comes back at its head, whatever position it was given at.
    series::set_head(series, 0);
    return series;
}

namespace {

// append_in_place for a value that is not a char!: text of the series' unit, an integer's
// digits.
[[gnu::noinline]] bool append_text_in_place(Cell* series, const Cell* value) {
    SeriesBuffer* b = series::buffer(series);
    uint32_t unit = b->unit();
    // An owned buffer has an owner to tell; a wider text, or a full buffer, moves the text:
    // those take the whole append.
    if (b->flags & memory::flag::owned) [[unlikely]]
        return false;
    if (plain_text_q(value)) {
        // Text of the same unit is copied as it stands, as the whole way does.
        Cell v = *value;
        if (series::buffer(&v)->unit() != unit) return false;
        uint32_t bytes = static_cast<uint32_t>(units_from_head(&v)) * unit;
        if (b->tail_ptr() + bytes > b->data_end()) return false;
        copy_short_run(b->tail_ptr(), series::head_address(&v), bytes);
        b->tail += bytes;
    } else if (value->is(Type::integer)) {
        if (!append_digits(b, integer::get(value))) return false;
    } else {
        return false;
    }
    // Written whole: the caller most often copies the value on at once.
    series::set_head_whole(series, 0);
    return true;
}

}  // namespace

bool append_in_place(Cell* series, const Cell* value) {
    // A character, the commonest value appended one at a time, reads straight down here with
    // no other call; the other values go on in a call of their own.
    if (!value->is(Type::char_)) return append_text_in_place(series, value);
    SeriesBuffer* b = series::buffer(series);
    const uint32_t unit = b->unit(), c = char_::code_of(value);
    // An owned buffer has an owner to tell; a wider code point, or a full buffer, moves the
    // text: those take the whole append.
    if ((b->flags & memory::flag::owned) || unit_for_append(unit, c) != unit || b->tail_ptr() + unit > b->data_end())
        return false;
    put_char(b->tail_ptr(), unit, c);
    b->tail += unit;
    series::set_head_whole(series, 0);
    return true;
}

Cell* insert(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
    series::length(series);
    if (dup < 1) dup = 1;
    Cell v = *value;
    int32_t at = series::head(series);
    int32_t added;
    // Everything but a single run of text is made whole first and put in with one move of
    // the rest: inserting unit by unit would move the rest once for every unit.
    if (plain_text_q(&v) && dup == 1) {
        added = series::length(&v);
        if (part >= 0 && part < added) added = part;
        edit(series, words::global::insert, words::global::inserted, &v, at, added,
             [&] { concatenate(series, &v, added, at, false, 1); });
    } else if (v.is(Type::char_) && part != 0) {
        // A run of one character (padding, a rule of dashes): written straight into the gap.
        added = dup;
        const uint32_t c = char_::code_of(&v);
        edit(series, words::global::insert, words::global::inserted, &v, at, added,
             [&] { splice_char(series, at, c, dup); });
    } else {
        std::u32string text = cut_to_part(value_text(&v), part);
        uint64_t total = uint64_t(text.size()) * uint64_t(dup);
        if (total > max_bytes) error::raise(error::id::internal_no_memory);
        added = static_cast<int32_t>(total);
        edit(series, words::global::insert, words::global::inserted, &v, at, added,
             [&] { splice(series, at, 0, text, dup); });
    }
    series::set_head(series, std::min(at + added, series::buffer_length(series)));
    return series;
}

Cell* change(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
    int32_t len = series::length(series);
    int32_t at = series::head(series);
    Cell v = *value;
    // Text of another series in the same unit is moved in as its bytes stand, with no copy of
    // its code points on the way: a long text changed in (replace's new tail) was copied
    // twice more than its size.
    if (dup <= 1 && plain_text_q(&v) && series::node(&v) != series::node(series) &&
        series::buffer(&v)->unit() == series::buffer(series)->unit()) {
        const int32_t size = series::length(&v);
        const int32_t replaced = part < 0 ? std::min(size, len) : std::min(part, len);
        edit(series, words::global::change, words::global::changed, &v, at, size,
             [&] { splice_units(series, at, replaced, &v, size); });
        series::set_head(series, std::min(at + size, series::buffer_length(series)));
        return series;
    }
    std::u32string text = value_text(&v);
    uint64_t total = uint64_t(text.size()) * uint64_t(std::max(dup, 1));
    if (total > max_bytes) error::raise(error::id::internal_no_memory);
    int32_t size = static_cast<int32_t>(total);
    int32_t replaced = part < 0 ? std::min(size, len) : std::min(part, len);
    edit(series, words::global::change, words::global::changed, &v, at, size,
         [&] { splice(series, at, replaced, text, dup); });
    series::set_head(series, std::min(at + size, series::buffer_length(series)));
    return series;
}

// =============================================================================================
// Search: find and select, shared with binary! and vector!

namespace {

// Reads element i of a vector! as a number (element type in word 3, width in the unit).
double vector_element(const Cell* v, int32_t i) { return vector::number_at(v, i); }
// A vector's element as a bit of a bitset: one that no bit stands for (below 0, past the
// range, not a number) is looked for past every bit, where only a complement holds it.
uint32_t bit_of(double d) { return d >= 0 && d < 4294967295.0 ? static_cast<uint32_t>(d) : UINT32_MAX; }

// Units a search passes over between two looks at a stop asked from outside (Ctrl+C): some
// microseconds of the C library's byte searches, a few hundred of a search unit by unit.
constexpr size_t search_piece = size_t{1} << 15;

// Out of line: the check reads the frame's address, which would cost the scanning loops a
// register of their own.
[[gnu::noinline, gnu::cold]] void check_stop() { stack::check_limit(); }

// One search: the needle is made (and folded) once, before anything is scanned; the scans
// read the buffer through an address taken when they start, as nothing allocates then, and
// taken again after each look at a stop (pace), where a front end's work may let the
// collector move the buffer.
// The bytes whose upper case is a code point, at most four of them (kinds 5: more), for
// every code point the upper case of a byte gives: made once, where a search looked through
// all 256 bytes for them at each call.
struct ByteHeads {
    std::array<uint8_t, 4> heads{};
    size_t kinds = 0;
};
const ByteHeads& byte_heads(uint32_t folded) {
    static const std::vector<ByteHeads> table = [] {
        const auto& upper = case_folding::upper_bytes();
        uint32_t most = 0;
        for (uint32_t c : upper) most = std::max(most, c);
        std::vector<ByteHeads> t(size_t(most) + 1);
        for (uint32_t b = 0; b < 256; ++b) {
            ByteHeads& h = t[upper[b]];
            if (h.kinds < h.heads.size()) h.heads[h.kinds] = static_cast<uint8_t>(b);
            if (h.kinds <= h.heads.size()) ++h.kinds;
        }
        return t;
    }();
    static const ByteHeads none{};
    return folded < table.size() ? table[folded] : none;
}

// A search's needle in code points: a short one (nearly all of them) held in place, with no
// allocation of its own, a long one in a string.
class Needle {
public:
    size_t size() const { return size_; }
    char32_t operator[](size_t k) const { return data()[k]; }
    char32_t& operator[](size_t k) { return data()[k]; }
    char32_t* begin() { return data(); }
    char32_t* end() { return data() + size_; }
    // n code points whose values are to be written.
    void resize(size_t n) {
        size_ = n;
        if (n > inline_room) long_.resize(n);
    }
    void assign(size_t n, char32_t c) {
        resize(n);
        std::fill(begin(), end(), c);
    }
    Needle& operator=(std::u32string_view text) {
        resize(text.size());
        std::copy(text.begin(), text.end(), begin());
        return *this;
    }
    operator std::u32string_view() const { return {data(), size_}; }

private:
    static constexpr size_t inline_room = 24;
    const char32_t* data() const { return size_ > inline_room ? long_.data() : short_; }
    char32_t* data() { return size_ > inline_room ? long_.data() : short_; }
    char32_t short_[inline_room] = {};
    std::u32string long_;
    size_t size_ = 0;
};

struct Search {
    Cell series;
    Type kind;          // string, binary or vector haystack
    bool fold;          // compare in upper case
    enum { one, bits, text, number } needle;
    double num = 0;
    Cell bitset{};
    Needle pattern;  // the text, or the one code point of a char!
    const uint8_t* base = nullptr;
    uint32_t unit = 1;
    size_t unpaced = search_piece;  // units still to pass before the next look at a stop

    int32_t needle_size() const { return needle == text || needle == one ? static_cast<int32_t>(pattern.size()) : 1; }

    void attach() {
        SeriesBuffer* b = series::buffer(&series);
        base = b->head_ptr();
        unit = b->unit();
    }
    // Counts units passed over; once a piece is passed, a stop is heard and the buffer's
    // address taken again. True then: addresses the caller holds are to be taken again too.
    bool pace(size_t units) {
        if (units < unpaced) [[likely]] {
            unpaced -= units;
            return false;
        }
        unpaced = search_piece;
        check_stop();
        attach();
        return true;
    }
    uint32_t raw(int32_t i) const { return get_char(base + size_t(i) * unit, unit); }
    uint32_t folded(int32_t i) const {
        if (unit == 1) return case_folding::upper_bytes()[base[i]];
        return case_folding::to_upper(raw(i));
    }
    bool element_is(int32_t i, uint32_t c) const {
        if (kind == Type::vector) return vector_element(&series, i) == double(c);
        return (fold ? folded(i) : raw(i)) == c;
    }
    bool matches(int32_t i) const {
        switch (needle) {
            case bits: return in_bitset(&bitset, kind == Type::vector ? bit_of(vector_element(&series, i)) : raw(i));
            case number: return kind == Type::vector ? vector_element(&series, i) == num : double(raw(i)) == num;
            case one:
            case text:
                for (size_t k = 0; k < pattern.size(); ++k)
                    if (!element_is(i + int32_t(k), pattern[k])) return false;
                return true;
        }
        return false;
    }

    // The first start among first, first + dir, ... up to last (inclusive) where the needle
    // matches, or -1.
    int32_t scan(int32_t first, int32_t last, int32_t dir) {
        if ((needle == one || needle == text) && kind != Type::vector) return fold ? scan_folded(first, last, dir) : scan_exact(first, last, dir);
        // 64 bits: a /skip near the largest integer steps past the last start, not round.
        for (int64_t p = first; dir > 0 ? p <= last : p >= last; p += dir) {
            if (matches(static_cast<int32_t>(p))) return static_cast<int32_t>(p);
            pace(1);
        }
        return -1;
    }

    // Exact text: the needle laid out in the buffer's unit and searched for with the C
    // library's byte searches.
    int32_t scan_exact(int32_t first, int32_t last, int32_t dir) {
        uint32_t widest = unit == 1 ? 0xFF : unit == 2 ? 0xFFFF : 0xFFFFFFFF;
        std::string bytes(pattern.size() * unit, '\0');
        for (size_t k = 0; k < pattern.size(); ++k) {
            if (pattern[k] > widest) return -1;  // a unit this narrow holds no such code point
            put_char(reinterpret_cast<uint8_t*>(bytes.data()) + k * unit, unit, pattern[k]);
        }
        const size_t n = bytes.size();
        const auto* needle_bytes = reinterpret_cast<const uint8_t*>(bytes.data());
        if (dir > 0) {
            // Byte offsets: each call looks for the starts in [from, from + piece] alone.
            size_t from = size_t(first) * unit;
            const size_t end = size_t(last) * unit + n;
            while (from < end) {
                const size_t reach = std::min(end, from + search_piece + n - 1);
                const void* hit = n == 1 ? std::memchr(base + from, needle_bytes[0], reach - from)
                                         : memmem(base + from, reach - from, needle_bytes, n);
                if (!hit && reach == end) return -1;
                const size_t at = hit ? size_t(static_cast<const uint8_t*>(hit) - base) : reach - (n - 1);
                // A hit inside a unit, or between the starts /skip allows, is passed over.
                if (hit && at % unit == 0 && (at / unit - size_t(first)) % size_t(dir) == 0) return static_cast<int32_t>(at / unit);
                const size_t next = hit ? at + 1 : at;
                pace(next - from);
                from = next;
            }
            return -1;
        }
        if (unit == 1 && dir == -1) {
            // The starts left are [last, last + span), looked for from their end a piece at a time.
            size_t span = size_t(first - last) + 1;
            while (span > 0) {
                const size_t part = std::min(span, search_piece);
                const uint8_t* low = base + last;
                const auto* hit = static_cast<const uint8_t*>(memrchr(low + (span - part), needle_bytes[0], part));
                if (hit && std::memcmp(hit, needle_bytes, n) == 0) return static_cast<int32_t>(hit - base);
                const size_t left = hit ? size_t(hit - low) : span - part;
                pace(span - left);
                span = left;
            }
            return -1;
        }
        for (int32_t p = first; p >= last; p += dir) {
            if (std::memcmp(base + size_t(p) * unit, needle_bytes, n) == 0) return p;
            pace(1);
        }
        return -1;
    }

    // Text in either case: the needle was folded once; each start folds the buffer's unit
    // there, and only a start whose first unit agrees compares the rest.
    int32_t scan_folded(int32_t first, int32_t last, int32_t dir) {
        if (unit == 1 && (dir == 1 || dir == -1)) {
            if (std::optional<int32_t> at = scan_folded_bytes(first, last, dir)) return *at;
        }
        const uint32_t head = pattern[0];
        const auto m = static_cast<int32_t>(pattern.size());
        for (int64_t at = first; dir > 0 ? at <= last : at >= last; at += dir) {
            pace(1);
            auto p = static_cast<int32_t>(at);
            if (folded(p) != head) continue;
            int32_t k = 1;
            while (k < m && folded(p + k) == pattern[size_t(k)]) ++k;
            if (k == m) return p;
        }
        return -1;
    }

    // Unit 1, every start: the few bytes that fold to the needle's first code point are
    // looked for with memchr (memrchr backwards), each from where it was last seen, so each
    // byte of the range is passed over once per such byte. Nothing when there are too many.
    // The searches reach only as far as a window that doubles while nothing is found: a
    // byte that does not occur must not be looked for up to the end of the range at every
    // call, or a walk of find over a long text takes time in the square of its length. The
    // window grows no wider than a piece, so that a stop is heard between two of its growths.
    std::optional<int32_t> scan_folded_bytes(int32_t first, int32_t last, int32_t dir) {
        const auto& upper = case_folding::upper_bytes();
        const ByteHeads& found = byte_heads(pattern[0]);
        if (found.kinds > found.heads.size()) return std::nullopt;
        const std::array<uint8_t, 4> heads = found.heads;
        const size_t kinds = found.kinds;
        auto rest_matches = [&](const uint8_t* p) {
            for (size_t k = 1; k < pattern.size(); ++k)
                if (upper[p[k]] != pattern[k]) return false;
            return true;
        };
        // Forwards the starts are [low, high) and the window [low, reach); backwards the
        // window is [reach, high) and grows down.
        const uint8_t* low = base + first;
        const uint8_t* high = base + last + 1;
        if (dir < 0) low = base + last, high = base + first + 1;
        size_t window = 256;
        const uint8_t* reach = dir > 0 ? low + std::min(window, size_t(high - low)) : high - std::min(window, size_t(high - low));
        auto seek = [&](uint8_t byte, const uint8_t* from, const uint8_t* to) -> const uint8_t* {
            if (from >= to) return nullptr;
            return static_cast<const uint8_t*>(dir > 0 ? std::memchr(from, byte, size_t(to - from))
                                                       : memrchr(from, byte, size_t(to - from)));
        };
        auto seek_in_window = [&](uint8_t byte, const uint8_t* from, const uint8_t* to) {
            return dir > 0 ? seek(byte, from, std::min(to, reach)) : seek(byte, std::max(from, reach), to);
        };
        // next[i]: the nearest place of heads[i] inside the window, or null when it is not there.
        std::array<const uint8_t*, 4> next{};
        for (size_t i = 0; i < kinds; ++i) next[i] = seek_in_window(heads[i], low, high);
        // Passes units over to pace; every address held is taken again when it looked at a stop.
        auto paced = [&](size_t units) {
            const uint8_t* was = base;
            if (!pace(units)) return;
            auto again = [&](const uint8_t*& q) {
                if (q) q = base + (q - was);
            };
            for (const uint8_t** q : {&low, &high, &reach}) again(*q);
            for (const uint8_t*& q : next) again(q);
        };
        for (;;) {
            const uint8_t* p = nullptr;
            for (size_t i = 0; i < kinds; ++i)
                if (next[i] && (!p || (dir > 0 ? next[i] < p : next[i] > p))) p = next[i];
            if (!p) {
                if (reach == (dir > 0 ? high : low)) return -1;
                // Only the new part of the window is searched: nothing is in the old one.
                const uint8_t* old = reach;
                window = std::min(window * 2, search_piece);
                reach = dir > 0 ? old + std::min(window, size_t(high - old)) : old - std::min(window, size_t(old - low));
                for (size_t i = 0; i < kinds; ++i)
                    next[i] = dir > 0 ? seek_in_window(heads[i], old, high) : seek_in_window(heads[i], low, old);
                paced(window);
                continue;
            }
            if (rest_matches(p)) return static_cast<int32_t>(p - base);
            for (size_t i = 0; i < kinds; ++i)
                if (next[i] == p) next[i] = dir > 0 ? seek_in_window(heads[i], p + 1, high) : seek_in_window(heads[i], low, p);
            paced(1);
        }
    }
};

std::u32string utf8_units(std::u32string_view text) {
    std::u32string out;
    uint8_t buf[4];
    for (char32_t c : text) {
        int n = unicode::encode_utf8_char(c, buf);
        out.append(buf, buf + n);
    }
    return out;
}

Search prepare_search(Cell* series, Cell* value, bool case_, bool same) {
    Search s;
    s.series = *series;
    Type t = series->type();
    s.kind = t == Type::binary || t == Type::vector ? t : Type::string;
    s.fold = s.kind == Type::string && !case_ && !same;
    Cell v = *value;
    if (v.is(Type::char_)) {
        s.needle = Search::one;
        s.pattern.assign(1, s.fold ? case_folding::to_upper(char_::code_of(&v)) : char_::code_of(&v));
    } else if (v.is(Type::bitset)) {
        s.needle = Search::bits;
        s.bitset = v;
        s.fold = false;
    } else if (s.kind != Type::string && (v.is(Type::integer) || v.is(Type::float_))) {
        s.needle = Search::number;
        s.num = v.is(Type::integer) ? double(integer::get(&v)) : float_::get(&v);
    } else {
        s.needle = Search::text;
        if (v.is(Type::binary)) {
            if (s.kind != Type::binary) error::raise(error::id::script_invalid_arg, value);
            s.pattern = code_points(&v);
        } else if (family_q(v.type()) && s.fold) {
            // Read and folded in one pass, ASCII letters without a call: most needles are short
            // words, for which the copy and the folding cost more than the search.
            const int32_t n = std::max(series::length(&v), 0);
            s.pattern.resize(size_t(n));
            const SeriesBuffer* b = series::buffer(&v);
            const uint32_t unit = b->unit();
            const uint8_t* p = series::head_address(&v);
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t c = get_char(p + size_t(i) * unit, unit);
                s.pattern[size_t(i)] = c < 0x80 ? (c - 'a' < 26u ? c - 0x20 : c) : case_folding::to_upper(c);
            }
            return s;
        } else if (family_q(v.type())) {
            s.pattern = code_points(&v);
        } else if (v.is(Type::word)) {
            Cell name = text_cell(&v);
            s.pattern = code_points(&name);
        } else {
            s.pattern = formed_text(&v);
        }
        // A binary is searched for the UTF-8 bytes of a text.
        if (s.kind == Type::binary && !v.is(Type::binary)) s.pattern = utf8_units(s.pattern);
        if (s.fold)
            for (char32_t& c : s.pattern) c = case_folding::to_upper(c);
    }
    return s;
}

struct Found {
    int32_t position;  // start of the match, absolute
    int32_t size;      // units matched
};

// The common walk of find and select; nothing when there is no match. Never inlined: find's
// quick path, taken far more often, would carry this walk's frame on every call.
[[gnu::noinline]] std::optional<Found> search(Cell* series, Cell* value, Cell* part, bool case_, bool same, bool any, Cell* with,
                            Cell* skip, bool last, bool reverse, bool match) {
    int32_t length = series::length(series);
    int32_t total = series::buffer_length(series);
    int32_t head = series::head(series);
    if (total == 0 || (length == 0 && !reverse)) return std::nullopt;
    if (any || with) raise_not_done();
    int32_t step = 1;
    if (skip) {
        step = integer::get(skip);
        if (step < 1) error::raise(error::id::script_out_of_range, skip);
    }
    int32_t count = reverse ? head : length;
    if (part) {
        int32_t c;
        if (part->is(Type::integer)) {
            c = integer::get(part);
        } else if (part->type() == series->type() && series::node(part) == series::node(series)) {
            c = reverse ? head - series::head(part) : series::head(part) - head;
        } else {
            error::raise_refine_arg(words::refine::part, part);
        }
        if (c < 1) return std::nullopt;
        count = std::min(c, count);
    }
    Search s = prepare_search(series, value, case_, same);
    int32_t m = s.needle_size();
    if (m == 0) return std::nullopt;
    int32_t first, last_start, dir;
    if (reverse) {
        first = head - step;
        while (first >= 0 && first + m > total) first -= step;
        last_start = head - count;
        if (first < last_start) return std::nullopt;
        dir = -step;
    } else {
        int32_t end = head + count - m;  // the last start that leaves room for the match
        if (end < head) return std::nullopt;
        if (last) {
            first = head + (end - head) / step * step;
            last_start = head;
            dir = -step;
        } else {
            first = head;
            last_start = end;
            dir = step;
        }
    }
    s.attach();
    int32_t at = match ? (s.matches(first) ? first : -1) : s.scan(first, last_start, dir);
    if (at < 0) return std::nullopt;
    return Found{at, m};
}

// find's commonest call, a char! or a short text looked for from the head on in a text of
// one byte a character, without a Search: making one (its needle room, its folding, its
// scan's set-up) cost several times the scan of a short line. Gives the match's absolute
// position, or -1; not_quick for any other call, which search takes.
constexpr int32_t not_quick = -2;
constexpr size_t quick_needle_room = 16;

// The first position from the head of a text whose character a bitset holds (case counts
// there, as in every search for a bitset), or -1, a piece at a time as find_quick goes.
int32_t find_in_bitset(Cell* series, const Cell* bitset, int32_t* size) {
    const int32_t head = series::head(series);
    const int32_t total = series::buffer_length(series);
    if (head < 0) return not_quick;
    *size = 1;
    for (int32_t from = head; from < total;) {
        const auto to = static_cast<int32_t>(std::min<int64_t>(total, int64_t(from) + int64_t(search_piece)));
        const int32_t at = from + bitset_run<false>(series, from, to, bitset);
        if (at < to) return at;
        from = to;
        if (from < total) check_stop();
    }
    return -1;
}

// The first start from `from` to `last` of a text of bytes whose byte is one of the kinds
// (one or two) in first, or -1, a piece at a time as find_quick goes: a needle of one
// character, the commonest, needs no more.
// The two bytes a letter's search starts with, its two cases, differ in the one bit 0x20 (the
// Latin-1 letters' too): a byte is one of them when with that bit set it is the greater.
inline bool cases_by_bit(const uint8_t* first, size_t kinds) { return kinds == 2 && (first[0] ^ first[1]) == 0x20; }

// The first byte from i (before to) that is lower or lower without the bit 0x20, or to: eight
// bytes a step, each compared with the bit set, a byte equal found as a zero byte of their
// difference (the lowest one is exact; a borrow only marks bytes above it).
inline size_t find_either_case(const uint8_t* p, size_t i, size_t to, uint8_t lower) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
        const uint64_t want = ones * lower;
        for (; i + 8 <= to; i += 8) {
            uint64_t x;
            std::memcpy(&x, p + i, 8);
            const uint64_t y = (x | ones * 0x20) ^ want;
            if (const uint64_t z = (y - ones) & ~y & high) return i + (std::countr_zero(z) >> 3);
        }
    }
    for (; i < to; ++i)
        if ((p[i] | 0x20) == lower) return i;
    return to;
}

int32_t find_first_byte(Cell* series, size_t from, size_t last, const uint8_t* first, size_t kinds) {
    while (from <= last) {
        const uint8_t* base = series::buffer(series)->head_ptr();
        const size_t to = std::min(last + 1, from + search_piece);
        if (kinds == 1) {
            if (const void* hit = std::memchr(base + from, first[0], to - from))
                return static_cast<int32_t>(static_cast<const uint8_t*>(hit) - base);
        } else if (cases_by_bit(first, kinds)) {
            if (const size_t i = find_either_case(base, from, to, first[0] | 0x20); i < to)
                return static_cast<int32_t>(i);
        } else {
            for (size_t i = from; i < to; ++i)
                if (base[i] == first[0] || base[i] == first[1]) return static_cast<int32_t>(i);
        }
        from = to;
        if (from <= last) check_stop();
    }
    return -1;
}

int32_t find_quick(Cell* series, const Cell* value, bool fold, int32_t* size) {
    const Type t = series->type();
    if (t == Type::binary || t == Type::vector) return not_quick;
    if (value->is(Type::bitset)) return find_in_bitset(series, value, size);
    const SeriesBuffer* hay = series::buffer(series);
    if (hay->unit() != 1) return not_quick;
    // The needle's code points, folded to upper case when the case does not count.
    std::array<uint32_t, quick_needle_room> needle;
    size_t m;
    if (value->is(Type::char_)) {
        const uint32_t c = char_::code_of(value);
        needle[0] = !fold ? c : c < 0x80 ? (c - 'a' < 26u ? c - 0x20 : c) : case_folding::to_upper(c);
        m = 1;
    } else if (family_q(value->type())) {
        const SeriesBuffer* nb = series::buffer(value);
        const int32_t n = static_cast<int32_t>(nb->used_bytes()) - series::head(value);
        if (nb->unit() != 1 || series::head(value) < 0 || n < 1 || size_t(n) > quick_needle_room) return not_quick;
        const uint8_t* p = series::head_address(value);
        const auto& upper = case_folding::upper_bytes();
        m = size_t(n);
        for (size_t k = 0; k < m; ++k) needle[k] = fold ? upper[p[k]] : p[k];
    } else {
        return not_quick;
    }
    *size = static_cast<int32_t>(m);
    const int32_t head = series::head(series);
    const int32_t total = static_cast<int32_t>(hay->used_bytes());
    if (head < 0) return not_quick;
    if (head >= total || size_t(total - head) < m) return -1;
    // The bytes a match may start with: the needle's first code point, or every byte whose
    // upper case it is.
    uint8_t first[2];
    size_t kinds;
    if (!fold) {
        for (size_t k = 0; k < m; ++k)
            if (needle[k] > 0xFF) return -1;  // no byte holds it
        first[0] = static_cast<uint8_t>(needle[0]);
        kinds = 1;
    } else if (needle[0] < 0x80) {
        // No byte past ASCII has an ASCII upper case: a letter is its two cases, any other
        // ASCII character itself.
        first[0] = static_cast<uint8_t>(needle[0]);
        first[1] = static_cast<uint8_t>(needle[0] | 0x20);
        kinds = needle[0] - 'A' < 26u ? 2 : 1;
    } else {
        const ByteHeads& heads = byte_heads(needle[0]);
        if (heads.kinds > 2) return not_quick;
        if (heads.kinds == 0) return -1;
        first[0] = heads.heads[0];
        first[1] = heads.heads[heads.kinds - 1];
        kinds = heads.kinds;
    }
    const auto last = size_t(total) - m;  // the last start that leaves room for the needle
    if (m == 1) return find_first_byte(series, size_t(head), last, first, kinds);
    const uint32_t* upper = fold ? case_folding::upper_bytes().data() : nullptr;
    const bool by_bit = cases_by_bit(first, kinds);
    // A piece of the starts at a time, a stop asked from outside heard between two pieces,
    // after which the buffer may have moved.
    for (size_t from = size_t(head); from <= last;) {
        const uint8_t* base = series::buffer(series)->head_ptr();
        const size_t to = std::min(last + 1, from + search_piece);
        for (size_t i = from; i < to; ++i) {
            if (kinds == 1) {
                const void* hit = std::memchr(base + i, first[0], to - i);
                if (!hit) break;
                i = size_t(static_cast<const uint8_t*>(hit) - base);
            } else if (by_bit) {
                i = find_either_case(base, i, to, first[0] | 0x20);
                if (i == to) break;
            } else if (base[i] != first[0] && base[i] != first[1]) {
                continue;
            }
            size_t k = 1;
            if (fold)
                while (k < m && upper[base[i + k]] == needle[k]) ++k;
            else
                while (k < m && base[i + k] == needle[k]) ++k;
            if (k == m) return static_cast<int32_t>(i);
        }
        from = to;
        if (from <= last) check_stop();
    }
    return -1;
}

}  // namespace

Cell* find(Cell* series, Cell* value, const slotfn::FindOptions& o) {
    if (!o.part && !o.any && !o.with && !o.skip && !o.last && !o.reverse && !o.match) {
        int32_t size = 0;
        const int32_t at = find_quick(series, value, !o.case_ && !o.same, &size);
        if (at >= 0) {
            series::set_head(series, at + (o.tail ? size : 0));
            return series;
        }
        if (at == -1) return none_result();
    }
    std::optional<Found> f =
        search(series, value, o.part, o.case_, o.same, o.any, o.with, o.skip, o.last, o.reverse, o.match);
    if (!f) return none_result();
    series::set_head(series, f->position + (o.tail ? f->size : 0));
    return series;
}

static Cell* select(Cell* series, Cell* value, const slotfn::SelectOptions& o) {
    std::optional<Found> f =
        search(series, value, o.part, o.case_, o.same, o.any, o.with, o.skip, o.last, o.reverse, false);
    if (!f) return none_result();
    int32_t at = f->position + f->size;
    if (at >= series::buffer_length(series)) return none_result();
    series::read_element(series, at, series);
    return series;
}

// =============================================================================================
// take, swap, trim

static Cell* take(Cell* series, Cell* part, bool deep, bool last) {
    // One character taken without /part is given as a char!, with no text made to carry it.
    if (!part) return series::take_value(series, last);
    return series::take(series, part, deep, last);
}

static Cell* swap(Cell* a, Cell* b) {
    if (!family_q(b->type()) && !b->is(Type::binary)) error::raise(error::id::script_invalid_arg, b);
    if (series::length(a) < 1 || series::length(b) < 1) return a;
    uint32_t ca = char_at(a, series::head(a)), cb = char_at(b, series::head(b));
    // A binary holds bytes: widening it for a wider code point would turn it into text.
    for (auto [target, c] : {std::pair{a, cb}, std::pair{b, ca}}) {
        if (target->is(Type::binary) && c > 0xFF) {
            Cell ch;
            char_::make_at(&ch, c);
            error::raise(error::id::script_invalid_arg, &ch);
        }
    }
    bool told_a = series::notify_before(a, words::global::swap, b, series::head(a), 1);
    bool told_b = series::notify_before(b, words::global::swap, a, series::head(b), 1);
    poke_char(series::buffer(a), series::head(a), cb);
    poke_char(series::buffer(b), series::head(b), ca);
    series::notify_after(told_a, a, words::global::swaped, b, series::head(a), 1);
    series::notify_after(told_b, b, words::global::swaped, a, series::head(b), 1);
    return a;
}

namespace {

bool space_q(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}
bool white_q(char32_t c) { return (c >= 1 && c <= 32) || space_q(c); }

// Writes the new text from the head (never longer than the old, so the unit still holds it).
void store_trimmed(Cell* s, std::u32string_view text) {
    SeriesBuffer* b = series::buffer(s);
    uint32_t unit = b->unit();
    uint8_t* p = series::head_address(s);
    for (char32_t c : text) put_char(p, unit, c), p += unit;
    b->tail = memory::ref(p);
}

std::u32string trim_ends(const std::u32string& t, bool head, bool tail) {
    size_t from = 0, to = t.size();
    if (head)
        while (from < to && white_q(t[from])) ++from;
    if (tail)
        while (to > from && white_q(t[to - 1])) --to;
    return t.substr(from, to - from);
}

std::u32string trim_lines(const std::u32string& t) {
    std::u32string out;
    bool pending = false;
    for (char32_t c : t) {
        if (white_q(c)) {
            pending = !out.empty();
            continue;
        }
        if (pending) out += U' ';
        pending = false;
        out += c;
    }
    return out;
}

std::u32string trim_plain(const std::u32string& t) {
    size_t to = t.size();
    while (to > 0 && white_q(t[to - 1])) --to;
    bool ended_line = t.find(U'\n', to) != std::u32string::npos;
    size_t from = 0;
    while (from < to && white_q(t[from])) ++from;
    std::u32string out;
    size_t line_start = 0;  // where the current output line begins
    for (size_t i = from; i < to; ++i) {
        char32_t c = t[i];
        if (c == '\n') {
            while (out.size() > line_start && space_q(out.back())) out.pop_back();
            out += c;
            line_start = out.size();
            continue;
        }
        if (out.size() == line_start && line_start > 0 && space_q(c)) continue;
        out += c;
    }
    if (ended_line) out += U'\n';
    return out;
}

// trim_ends and trim_plain done in the buffer of a text of one byte a character, for the
// text with no line break left inside it once its ends are cut (trim_plain's lines then are
// one): the kept bytes moved down to the head, a line break the cut tail held kept after them
// by trim_plain. False, with nothing done, for any other text: the code points take the whole
// way. A line of text trimmed is thus never copied out of the buffer and back.
bool trim_bytes(Cell* s, bool head, bool tail) {
    SeriesBuffer* b = series::buffer(s);
    if (b->unit() != 1) return false;
    auto white = [](uint8_t c) { return (c >= 1 && c <= 32) || c == 0x85 || c == 0xA0; };
    const size_t n = size_t(std::max(series::length(s), 0));  // a head past the tail comes back first
    uint8_t* p = series::head_address(s);
    const bool ends = head || tail;
    size_t to = n;
    if (!ends || tail)
        while (to > 0 && white(p[to - 1])) --to;
    size_t from = 0;
    if (!ends || head)
        while (from < to && white(p[from])) ++from;
    bool ended_line = false;
    if (!ends) {
        if (std::memchr(p + from, '\n', to - from)) return false;
        ended_line = std::memchr(p + to, '\n', n - to) != nullptr;
    }
    const size_t kept = to - from;
    if (from > 0) std::memmove(p, p + from, kept);
    if (ended_line) p[kept] = '\n';
    b->tail = memory::ref(p + kept + (ended_line ? 1 : 0));
    return true;
}

}  // namespace

namespace {

// The code points that trim/all and trim/with remove: tab, LF, CR and space without a set,
// else those of a string! or binary!, or the one of a char! or integer!.
std::u32string trimmed_set(Cell* with) {
    if (!with) return U"\t\n\r ";
    if (family_q(with->type()) || with->is(Type::binary)) {
        Cell w = *with;
        return code_points(&w);
    }
    if (with->is(Type::char_) || with->is(Type::integer)) return std::u32string(1, static_cast<char32_t>(with->is(Type::char_) ? char_::code_of(with) : static_cast<uint32_t>(integer::get(with))));
    error::raise(error::id::script_invalid_arg, with);
}

void remove_chars(Cell* series, std::u32string_view set) {
    std::u32string t = code_points(series), out;
    for (char32_t c : t)
        if (set.find(c) == std::u32string::npos) out += c;
    store_trimmed(series, out);
}

// remove_chars done in the buffer of a text of one byte a character, whose bytes are its code
// points: the set as a table of the byte values (its wider code points match nothing there),
// the kept bytes moved down in one pass. False, with nothing done, for a wider text or a set
// that trimmed_set must read (a binary, or a value it refuses): the code points take the
// whole way. A word trimmed of its punctuation is thus never copied out of the buffer and back.
bool remove_bytes(Cell* series, Cell* with) {
    SeriesBuffer* b = series::buffer(series);
    if (b->unit() != 1) return false;
    bool removed[256] = {};
    if (!with) {
        for (uint8_t c : {'\t', '\n', '\r', ' '}) removed[c] = true;
    } else if (family_q(with->type())) {
        const SeriesBuffer* w = series::buffer(with);
        const uint32_t unit = w->unit();
        const uint8_t* p = series::head_address(with);
        for (int32_t k = 0, n = series::length(with); k < n; ++k) {
            const uint32_t c = get_char(p + size_t(k) * unit, unit);
            if (c < 256) removed[c] = true;
        }
    } else if (with->is(Type::char_) || with->is(Type::integer)) {
        const uint32_t c = with->is(Type::char_) ? char_::code_of(with) : static_cast<uint32_t>(integer::get(with));
        if (c < 256) removed[c] = true;
    } else {
        return false;
    }
    const size_t n = size_t(std::max(series::length(series), 0));  // a head past the tail comes back first
    uint8_t* p = series::head_address(series);
    size_t kept = 0;
    for (size_t k = 0; k < n; ++k) {
        const uint8_t c = p[k];
        p[kept] = c;
        kept += removed[c] ? 0 : 1;
    }
    b->tail = memory::ref(p + kept);
    return true;
}

}  // namespace

void trim_chars(Cell* series, Cell* with) {
    if (!remove_bytes(series, with)) remove_chars(series, trimmed_set(with));
}

static Cell* trim(Cell* series, const slotfn::TrimOptions& o) {
    if (o.auto_ && !o.all && !o.with) raise_not_done();
    // A set read as code points is read before the edit, which it may refuse.
    const bool by_bytes = (o.all || o.with) && series::buffer(series)->unit() == 1 &&
                          (!o.with || family_q(o.with->type()) || o.with->is(Type::char_) || o.with->is(Type::integer));
    std::u32string set = (o.all || o.with) && !by_bytes ? trimmed_set(o.with) : std::u32string();
    int32_t at = series::head(series);
    edit(series, words::global::trim, words::global::trimmed, nullptr, at, series::length(series), [&] {
        if (o.all || o.with) {
            if (!by_bytes || !remove_bytes(series, o.with)) remove_chars(series, by_bytes ? trimmed_set(o.with) : set);
            return;
        }
        if (!o.lines && trim_bytes(series, o.head, o.tail)) return;
        std::u32string t = code_points(series);
        if (o.lines) t = trim_lines(t);
        else if (o.head || o.tail) t = trim_ends(t, o.head, o.tail);
        else t = trim_plain(t);
        store_trimmed(series, t);
    });
    return series;
}

// =============================================================================================
// Set operations

namespace {

// A set of code points: a bitmap over the basic plane, where nearly every text lives, and a
// hash set beyond it. Insertion and lookup cost the same whatever the text's length.
class CodePointSet {
public:
    bool contains(char32_t c) const {
        if (c < plane) return !low_.empty() && ((low_[c >> 6] >> (c & 63)) & 1) != 0;
        return high_.count(c) != 0;
    }
    // True when the code point was not in the set before.
    bool insert(char32_t c) {
        if (c < plane) {
            if (low_.empty()) low_.assign(plane / 64, 0);
            uint64_t& word = low_[c >> 6];
            uint64_t bit = uint64_t(1) << (c & 63);
            if (word & bit) return false;
            word |= bit;
            return true;
        }
        return high_.insert(c).second;
    }

private:
    static constexpr char32_t plane = 0x10000;
    std::vector<uint64_t> low_;
    std::unordered_set<char32_t> high_;
};

// The set operation on single code points: membership by code point, folded to upper case
// unless fold is off; the first of each kept in its own case.
std::u32string set_op_chars(const std::u32string& ta, const std::u32string* tb, int32_t code, bool fold) {
    auto key = [fold](char32_t c) { return fold ? static_cast<char32_t>(case_folding::to_upper(c)) : c; };
    CodePointSet in_a, in_b, seen;
    if (tb)
        for (char32_t c : *tb) {
            stack::check_limit();
            in_b.insert(key(c));
        }
    if (code == 12)
        for (char32_t c : ta) {
            stack::check_limit();
            in_a.insert(key(c));
        }
    std::u32string out;
    auto add = [&](char32_t c, char32_t k, bool wanted) {
        stack::check_limit();
        if (wanted && seen.insert(k)) out += c;
    };
    for (char32_t c : ta) {
        char32_t k = key(c);
        switch (code) {
            case 10: add(c, k, in_b.contains(k)); break;           // intersect
            case 11: case 12: add(c, k, !in_b.contains(k)); break; // exclude, difference
            default: add(c, k, true);                              // unique, union
        }
    }
    if (tb && (code == 9 || code == 12))
        for (char32_t c : *tb) {
            char32_t k = key(c);
            add(c, k, code == 9 || !in_a.contains(k));
        }
    return out;
}

// The set operation on records of size code points (the last may be shorter).
std::u32string set_op_records(const std::u32string& ta, const std::u32string* tb, int32_t code, bool fold,
                              size_t size) {
    auto records = [&](const std::u32string& t) {
        std::vector<std::u32string> out;
        out.reserve((t.size() + size - 1) / size);
        for (size_t i = 0; i < t.size(); i += size) {
            stack::check_limit();
            out.push_back(t.substr(i, size));
        }
        return out;
    };
    auto key = [&](std::u32string r) {
        if (fold)
            for (char32_t& c : r) c = case_folding::to_upper(c);
        return r;
    };
    std::vector<std::u32string> ra = records(ta), rb;
    std::unordered_set<std::u32string> in_b, in_a, seen;
    if (tb) {
        rb = records(*tb);
        for (auto& r : rb) {
            stack::check_limit();
            in_b.insert(key(r));
        }
    }
    if (code == 12)
        for (auto& r : ra) {
            stack::check_limit();
            in_a.insert(key(r));
        }
    std::u32string out;
    auto add = [&](const std::u32string& r, bool wanted) {
        stack::check_limit();
        if (wanted && seen.insert(key(r)).second) out += r;
    };
    for (auto& r : ra) {
        bool other = in_b.count(key(r)) != 0;
        switch (code) {
            case 10: add(r, other); break;                    // intersect
            case 11: case 12: add(r, !other); break;         // exclude, difference
            default: add(r, true);                           // unique, union
        }
    }
    if (code == 9 || code == 12)
        for (auto& r : rb) add(r, code == 9 || in_a.count(key(r)) == 0);
    return out;
}

}  // namespace

Cell* set_op(Cell* a, Cell* b, int32_t code, bool case_, Cell* skip) {
    int32_t size = 1;
    if (skip) {
        size = integer::get(skip);
        if (size < 1) error::raise_refine_arg(words::refine::skip, skip);
    }
    bool fold = !case_ && !a->is(Type::binary);
    // Everything below works on copies of the texts: a stop asked from outside is heard at
    // each record, as in a loop's round, with nothing of the arena held.
    std::u32string ta = code_points(a), tb;
    if (b) tb = code_points(b);
    std::u32string out = size == 1 ? set_op_chars(ta, b ? &tb : nullptr, code, fold)
                                   : set_op_records(ta, b ? &tb : nullptr, code, fold, size_t(size));
    Cell* result = push_new(static_cast<int32_t>(out.size()), a->type());
    append_chars(result, out);
    return result;
}

// =============================================================================================
// make, to, form, mold

namespace {

[[noreturn]] void raise_with_type(error::Id id, int32_t type, const Cell* value) {
    Cell t;
    datatype::make_at(&t, type);
    error::raise(id, &t, value);
}

// A capacity from a number; negative, not a number or beyond 32 bits is out of range.
int32_t capacity_of(const Cell* spec) {
    if (spec->is(Type::integer)) {
        if (integer::get(spec) < 0) error::raise(error::id::script_out_of_range, spec);
        return integer::get(spec);
    }
    double d = float_::get(spec);
    if (!(d >= 0.0 && d < 2147483648.0)) error::raise(error::id::script_out_of_range, spec);
    return static_cast<int32_t>(d);
}

}  // namespace

Cell* make(Cell* proto, Cell* spec, int32_t type) {
    if (spec->is(Type::integer) || spec->is(Type::float_)) {
        int32_t n = capacity_of(spec);
        return push_new(n, static_cast<Type>(type));
    }
    if (type == static_cast<int32_t>(Type::binary) && spec->is(Type::money))
        raise_with_type(error::id::script_bad_make_arg, type, spec);
    return to(proto, spec, type);
}

Cell* to(Cell* proto, Cell* spec, int32_t type) {
    auto t = static_cast<Type>(type);
    Cell v = *spec;
    if (v.is(Type::none)) raise_with_type(error::id::script_bad_to_arg, type, spec);
    if (v.is(Type::binary)) {
        // Loading allocates: the bytes leave the binary's buffer first.
        int32_t n = series::length(&v);
        const uint8_t* p = series::head_address(&v);
        std::vector<uint8_t> bytes(p, p + n);
        size_t left = 0;
        Ref node = unicode::load_utf8(bytes.data(), bytes.size(), 0, false, &left);
        if (left) {
            Cell rest;
            Ref r = memory::alloc_bytes(static_cast<int64_t>(left));
            SeriesBuffer* rb = buffer_of(r);
            std::memcpy(rb->head_ptr(), bytes.data() + bytes.size() - left, left);
            rb->tail = rb->head + static_cast<uint32_t>(left);
            series::make_at(&rest, Type::binary, r);
            (void)node;
            error::raise(error::id::access_invalid_utf8, &rest);
        }
        Cell* result = stack::push_slot();
        series::make_at(result, t, node);
        return result;
    }
    Cell* result = push_new(16, t);
    if (family_q(v.type())) {
        concatenate(result, &v, -1, 0, false, 0);
    } else if (v.is(Type::refinement) && t != Type::string) {
        // Held on the stack: growing the result may collect.
        Cell* temp = stack::push_slot();
        cell::make(temp, Type::none);
        actions::mold_to(&v, temp);
        concatenate(result, temp, -1, 0, false, 0);
        stack::pop(1);
    } else if (v.is(Type::integer) || v.is(Type::float_) || v.is(Type::logic) || v.is(Type::none)) {
        // ASCII forms, written straight into the new text.
        form_into(&v, result);
    } else if (v.is(Type::char_)) {
        // A character's form is itself.
        append_char(series::buffer(result), char_::code_of(&v));
    } else {
        append_chars(result, formed_text(&v));
    }
    return result;
}

int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    Cell v = *value;
    int32_t length = series::length(&v);
    int32_t n = part && budget < length ? std::max(budget, 0) : length;
    concatenate(buffer, &v, n, 0, false, 0);
    return budget - length;
}

namespace {

void append_hex(std::u32string& out, uint32_t c) {
    std::string h = to_hex_8(static_cast<int32_t>(c), true);
    size_t first = h.find_first_not_of('0');
    out += U"^(";
    for (char d : h.substr(first == std::string::npos ? h.size() - 1 : first)) out += char32_t(d);
    out += U')';
}

}  // namespace

void escape_char(std::u32string& out, char32_t c, bool all, bool quoted) {
    static constexpr char controls[] = "@ABCDEFGH-/KLMNOPQRSTUVWXYZ[\\]^_";
    if (c == 0x1E || (c >= 0x80 && c <= 0x9F) || (all && c > 0x7F)) {
        append_hex(out, c);
    } else if (c < 32) {
        out += U'^';
        out += char32_t(controls[c]);
    } else if ((c == '"' && quoted) || c == '^') {
        out += U'^';
        out += c;
    } else if (c == 0x7F) {
        out += U"^~";
    } else {
        out += c;
    }
}

int32_t mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t budget, int32_t indent) {
    Cell v = *value;
    int32_t whole = series::length(&v);
    int32_t n = part && budget < whole ? std::max(budget, 0) : whole;
    // A short text of printable ASCII with no quote or caret, the commonest text molded, is
    // itself between quotes: written so, without the code points copied out and back.
    if (whole < 50 && series::buffer(&v)->unit() == 1 && series::head(&v) >= 0) {
        const uint8_t* p = series::head_address(&v);
        int32_t i = 0;
        while (i < n && p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '^') ++i;
        if (i == n) {
            // Copied out first: the buffer written to may be the text's own.
            char quoted[52];
            quoted[0] = '"';
            std::memcpy(quoted + 1, p, size_t(n));
            quoted[n + 1] = '"';
            append_ascii(buffer, std::string_view(quoted, size_t(n) + 2));
            return static_cast<int32_t>(std::max<int64_t>(int64_t(budget) - int64_t(n) - 2, INT32_MIN));
        }
    }
    std::u32string t = code_points(&v, series::head(&v), n);
    size_t quotes = std::count(t.begin(), t.end(), U'"');
    size_t lines = std::count(t.begin(), t.end(), U'\n');
    bool braces = lines >= 3 || quotes >= 1 || whole >= 50;
    std::u32string out;
    out.reserve(t.size() + 2);
    if (!braces) {
        out += U'"';
        for (char32_t c : t) escape_char(out, c, all, true);
        out += U'"';
    } else {
        // An opening brace is written plain while it has a closing one later in the text;
        // from the first that has none, every opening brace is escaped.
        std::vector<bool> closed(t.size(), false);
        std::vector<size_t> open;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '{') open.push_back(i);
            else if (t[i] == '}' && !open.empty()) closed[open.back()] = true, open.pop_back();
        }
        bool balanced = true;
        int32_t depth = 0;
        out += U'{';
        for (size_t i = 0; i < t.size(); ++i) {
            char32_t c = t[i];
            if (c == '{') {
                if (balanced && !closed[i]) balanced = false;
                if (balanced) out += c, ++depth;
                else out += U"^{";
            } else if (c == '}') {
                if (depth > 0) out += c, --depth;
                else out += U"^}";
            } else {
                escape_char(out, c, all, false);
            }
        }
        out += U'}';
    }
    append_chars(buffer, out);
    return static_cast<int32_t>(std::max<int64_t>(int64_t(budget) - int64_t(out.size()), INT32_MIN));
}

// =============================================================================================
// eval-path, compare, sort

Cell* eval_path(Cell* value, Cell* element, Cell* set_value, bool case_, Cell* parent, Cell* previous,
                int32_t position, bool last, bool notify) {
    if (element->is(Type::integer)) {
        if (set_value) {
            series::poke(value, integer::get(element), set_value, element);
            return set_value;
        }
        Cell* result = stack::push(value);  // the value may be a word's own cell: answer in a copy
        return series::pick(result, integer::get(element), element);
    }
    if (element->is(Type::word)) error::raise(error::id::script_invalid_path, element);
    if (!set_value) {
        Cell* copy = stack::push(value);  // the value may be a word's own cell: answer in a copy
        slotfn::SelectOptions key;
        key.case_ = case_;
        return select(copy, element, key);
    }
    Cell at = *value;
    slotfn::FindOptions key;
    key.case_ = case_;
    key.tail = true;
    if (find(&at, element, key)->is(Type::none))
        error::raise(error::id::script_bad_path_set, element, set_value);
    Cell one;
    integer::make_at(&one, 1);
    series::poke(&at, 1, set_value, &one);
    return set_value;
}

int32_t compare(Cell* a, Cell* b, Comparison code) {
    if (a->type() != b->type() && (!family_q(b->type()) || (code != op::equal && code != op::not_equal))) return -2;
    // Two texts of bytes asked whether they are equal, as find in a block of words asks: texts
    // of two lengths differ, and the same bytes are equal in any case; compare_op answers the rest.
    if (a->is(Type::string) && b->is(Type::string) &&
        (code == op::equal || code == op::not_equal || code == op::strict_equal || code == op::find)) {
        const SeriesBuffer* x = series::buffer(a);
        const SeriesBuffer* y = series::buffer(b);
        if (x->unit() == 1 && y->unit() == 1 && series::head(a) >= 0 && series::head(b) >= 0) {
            const int32_t n = units_from_head(a);
            if (n != units_from_head(b)) return 1;
            const uint8_t* p = x->head_ptr() + series::head(a);
            const uint8_t* q = y->head_ptr() + series::head(b);
            if (n == 0 || std::memcmp(p, q, size_t(n)) == 0) return 0;
            // Texts of one length that differ: compared here as compare_op would, ASCII
            // letters folded by one bit, unless a byte above ASCII needs the folding table.
            const bool fold = code != op::strict_equal;
            int32_t i = 0;
            for (; i < n; ++i) {
                uint32_t c1 = p[i], c2 = q[i];
                if (c1 == c2) continue;
                if (fold) {
                    if ((c1 | c2) >= 0x80) break;
                    if (c1 - 'a' < 26u) c1 -= 0x20;
                    if (c2 - 'a' < 26u) c2 -= 0x20;
                    if (c1 == c2) continue;
                }
                return c1 < c2 ? -1 : 1;
            }
            if (i == n) return 0;
        }
    }
    return compare_op(a, b, code, false);
}

namespace {

constexpr int32_t sort_case = 1, sort_reverse = 2, sort_all = 4;

// One sort of a string's records. A /compare function runs code, which may allocate (moving
// the buffer) or even change the string: such a sort orders a list of record numbers, reads
// the records again through the node at every comparison, and puts them in order once at
// the end. The default orders never allocate and sort the records where they lie.
struct SortRun {
    Cell series;       // head at the first record
    int32_t size;      // units per record
    int32_t offset;    // the compared unit of a record
    int32_t flags;
    Cell function;     // the /compare function, or none
    uint32_t unit;     // the buffer's unit (default orders)
    Type kind;         // the series' datatype: text is folded, bytes and numbers are not
    // What a call of the function raised (an error, or a break or return leaving it). The
    // sorts are never crossed by it: the remaining comparisons answer "equal" without
    // calling anything, and it is raised again once the sort is over.
    std::exception_ptr failure;
};

SortRun* running_sort = nullptr;

// Unit 1 folds only A-Z (to lower case); the wider units fold both code points to upper case.
inline uint32_t sort_key(uint32_t c, uint32_t unit, int32_t flags) {
    if (flags & sort_case) return c;
    if (unit == 1) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return case_folding::to_upper(c);
}

int32_t compare_in_place(const uint8_t* a, const uint8_t* b, int32_t, int32_t) {
    const SortRun& run = *running_sort;
    uint32_t unit = run.unit;
    int32_t from = run.flags & sort_all ? 0 : run.offset;
    int32_t to = run.flags & sort_all ? run.size : run.offset + 1;
    bool ascending = !(run.flags & sort_reverse);
    for (int32_t k = from; k < to; ++k) {
        const uint8_t* pa = a + size_t(k) * unit;
        const uint8_t* pb = b + size_t(k) * unit;
        if (run.kind == Type::vector) {
            // Numbers in their numeric order, signs and fractions included.
            Type element = vector::element_type(&run.series);
            double x = vector::number_of(pa, unit, element), y = vector::number_of(pb, unit, element);
            if (x != y) return (x < y) == ascending ? -1 : 1;
            continue;
        }
        uint32_t x = get_char(pa, unit), y = get_char(pb, unit);
        if (run.kind != Type::binary) {  // bytes are never case-folded
            x = sort_key(x, unit, run.flags);
            y = sort_key(y, unit, run.flags);
        }
        if (x != y) return (x < y) == ascending ? -1 : 1;
    }
    return 0;
}

// The order a /compare function's answer gives: it is asked about the pair in reverse
// order, so a function answering "first lower than second" sorts in ascending order.
int32_t answer_of(const Cell& r) {
    switch (r.type()) {
        case Type::logic: return logic::get(&r) ? 1 : -1;
        case Type::integer: return integer::get(&r) > 0 ? -1 : integer::get(&r) < 0 ? 1 : 0;
        case Type::float_: {
            double d = float_::get(&r);
            return d > 0.0 ? -1 : d < 0.0 ? 1 : 0;
        }
        case Type::none: return -1;
        default: return 1;
    }
}

// A record as the function gets it: the compared unit as an element of its series (a char!,
// or a vector's number), or with /all a new series of the same kind holding the whole record.
Cell record_value(const SortRun& run, int32_t record) {
    int32_t at = series::head(&run.series) + record * run.size;
    Cell v;
    Cell s = run.series;
    if (!(run.flags & sort_all)) {
        series::read_element(&s, at + run.offset, &v);
        return v;
    }
    if (s.is(Type::vector)) {
        // A vector's units are numbers: the record is a vector of them, not a text.
        Cell part;
        integer::make_at(&part, run.size);
        series::set_head(&s, at);
        series::copy(&s, &v, &part);
        return v;
    }
    std::u32string text = code_points(&run.series, at, run.size);
    make_at(&v, run.size);
    append_chars(&v, text);
    return v;
}

int32_t compare_by_function(const uint8_t* pa, const uint8_t* pb, int32_t, int32_t) {
    SortRun& run = *running_sort;
    if (run.failure) return 0;
    int32_t a, b;
    std::memcpy(&a, pa, 4);
    std::memcpy(&b, pb, 4);
    // The function may have shortened the string: records past its tail are equal.
    if (series::head(&run.series) + (std::max(a, b) + 1) * run.size > series::buffer_length(&run.series)) return 0;
    try {
        // Both cells live in this frame, where the collector sees their nodes.
        Cell args[2] = {record_value(run, b), record_value(run, a)};
        if (run.flags & sort_reverse) std::swap(args[0], args[1]);
        Cell result;
        upcall::calls.apply(&run.function, nullptr, args, 2, &result, nullptr,
                            upcall::callback::sort | upcall::callback::wrote_nothing);
        return answer_of(result);
    } catch (...) {
        run.failure = std::current_exception();
        return 0;
    }
}

// Puts the records in the order of the sorted record numbers. The text is read and written
// at the buffer's present unit, so a function that widened the string changes nothing here;
// one that cut the string short leaves it as it is.
void apply_order(const SortRun& run, const std::vector<int32_t>& order) {
    auto records = static_cast<int32_t>(order.size());
    int32_t base = series::head(&run.series);
    if (base + records * run.size > series::buffer_length(&run.series)) return;
    // Moved as bytes of the units the buffer has now (the function may have widened a text):
    // a vector's 8-byte numbers are no characters.
    SeriesBuffer* b = series::buffer(&run.series);
    const size_t bytes = size_t(run.size) * b->unit();
    uint8_t* p = b->head_ptr() + size_t(base) * b->unit();
    const std::vector<uint8_t> was(p, p + size_t(records) * bytes);
    for (int32_t record : order) {
        std::memcpy(p, was.data() + size_t(record) * bytes, bytes);
        p += bytes;
    }
}

// Makes the run current for the callbacks, and the outer one again when it ends, however it ends.
struct Running {
    SortRun* outer;
    explicit Running(SortRun* run) : outer(running_sort) { running_sort = run; }
    ~Running() { running_sort = outer; }
};

void run_sort(SortRun& run, int32_t records, bool stable) {
    Running current(&run);
    if (!run.function.is(Type::function)) {
        // The records are sorted in a copy outside the arena and put back once sorted: the
        // sorts look at a stop asked from outside at each comparison, where a front end's
        // work may let the collector move the buffer, and a stop leaves the text as it was.
        const int32_t bytes = run.size * static_cast<int32_t>(run.unit);
        const size_t total = size_t(records) * size_t(bytes);
        if (total == 0) return;
        const uint8_t* from = series::head_address(&run.series);
        std::vector<uint8_t> area(from, from + total);
        if (stable) sorting::merge_sort(area.data(), records, bytes, 0, 0, compare_in_place);
        else sorting::quick_sort(area.data(), records, bytes, 0, 0, compare_in_place);
        SeriesBuffer* b = series::buffer(&run.series);
        if (b->unit() != run.unit || size_t(series::head(&run.series)) * run.unit + total > b->used_bytes()) return;
        std::memcpy(series::head_address(&run.series), area.data(), total);
        return;
    }
    std::vector<int32_t> order(size_t(records), 0);
    for (int32_t k = 0; k < records; ++k) order[size_t(k)] = k;
    auto area = reinterpret_cast<uint8_t*>(order.data());
    if (stable) sorting::merge_sort(area, records, 4, 0, 0, compare_by_function);
    else sorting::quick_sort(area, records, 4, 0, 0, compare_by_function);
    if (run.failure) std::rethrow_exception(run.failure);
    apply_order(run, order);
}

}  // namespace

// /stable always gives the stable merge sort, with /case too: records that compare equal on
// their compared unit may still differ elsewhere, and asking for a stable order must keep them.
static Cell* sort(Cell* series, const slotfn::SortOptions& o) {
    Cell *skip = o.skip, *compare_by = o.compare, *part = o.part;
    if (series::buffer_length(series) == 0) return series;
    int32_t length = series::length(series);
    int32_t head = series::head(series);
    if (part) {
        int32_t n;
        if (part->is(Type::integer)) n = integer::get(part);
        else if (part->type() == series->type() && series::node(part) == series::node(series)) n = series::head(part) - head;
        else error::raise_refine_arg(words::refine::part, part);
        series::PartRange r = series::part_range(head, n, series::buffer_length(series));
        head = r.start;
        length = r.count;
    }
    int32_t size = 1;
    if (skip) {
        size = integer::get(skip);
        if (size < 1 || size > length || length % size != 0) error::raise_refine_arg(words::refine::skip, skip);
    }
    bool by_offset = compare_by && compare_by->is(Type::integer);
    if ((o.all && !skip) || (by_offset && (!skip || o.all))) error::raise(error::id::script_bad_refines);
    int32_t offset = 0;
    Cell function = none::shared;
    if (compare_by) {
        if (compare_by->is(Type::function)) {
            function = *compare_by;
        } else if (!by_offset) {
            error::raise_refine_arg(words::refine::compare, compare_by);
        } else {
            if (integer::get(compare_by) < 1 || integer::get(compare_by) > size) error::raise(error::id::script_out_of_range, compare_by);
            offset = integer::get(compare_by) - 1;
        }
    }
    series::set_head(series, head);  // a negative /part sorts the range before the head
    int32_t flags = (o.case_ ? sort_case : 0) | (o.reverse ? sort_reverse : 0) | (o.all ? sort_all : 0);
    SortRun run{*series, size, offset, flags, function, series::buffer(series)->unit(), series->type(), nullptr};
    edit(series, words::global::sort, words::global::sorted, nullptr, head, length,
         [&] { run_sort(run, length / size, o.stable); });
    return series;
}

// =============================================================================================

void init() {
    static_assert(std::is_same_v<decltype(&append), slotfn::Append> && std::is_same_v<decltype(&change), slotfn::Change> &&
                  std::is_same_v<decltype(&find), slotfn::Find> && std::is_same_v<decltype(&select), slotfn::Select> &&
                  std::is_same_v<decltype(&sort), slotfn::Sort> && std::is_same_v<decltype(&take), slotfn::Take> &&
                  std::is_same_v<decltype(&trim), slotfn::Trim> && std::is_same_v<decltype(&eval_path), slotfn::EvalPath> &&
                  std::is_same_v<decltype(&swap), slotfn::Swap> && std::is_same_v<decltype(&make), slotfn::Make>);
    datatype::register_type(Type::string, {
        .others = datatype::inherit,
        .make = make,
        .to = to,
        .form = form,
        .mold = mold,
        .eval_path = eval_path,
        .compare = compare,
        .append = append,
        .change = change,
        .find = find,
        .insert = insert,
        .select = select,
        .sort = sort,
        .swap = swap,
        .take = take,
        .trim = trim,
    });
}

}  // namespace zuv::string
