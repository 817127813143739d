// binary!: byte series with their conversions, #{...} text, comparison, byte-wise logic and
// editing; navigation, search and the other series actions come from string! and series!.
// Bytes are copied out of a buffer before anything that allocates (forming a value, growing).
#include "datatypes/binary.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/image.h"
#include "datatypes/numeric.h"
#include "datatypes/string.h"
#include "datatypes/tuple.h"
#include "datatypes/form.h"
#include "datatypes/word.h"
#include "memory/actions.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "memory/words-builtin.h"
#include "memory/cycle-stack.h"
#include "memory/datatype.h"
#include "memory/memory.h"
#include "memory/stack.h"
#include "memory/unicode.h"

namespace zuv::binary {

namespace {

namespace op = actions::op;
using memory::SeriesBuffer;

// The largest byte count a buffer may reach here: splice raises internal/no-memory past it, and
// load_in cuts the capacity it asks for to it.
constexpr uint64_t max_bytes = 0x7FFFFFF0;

// Raises and never returns, so callers can use it in a plain if with nothing after it.
[[noreturn]] void no_memory() { error::raise(error::id::internal_no_memory); }

// The comparison codes for which a length difference or the same head already decides the answer;
// find counts as one of them.
bool equality_q(Comparison code) {
    return code == op::equal || code == op::not_equal || code == op::strict_equal || code == op::find;
}

// The list types whose elements from_value walks one by one.
bool block_list_q(Type t) { return t == Type::block || t == Type::paren || t == Type::hash; }

// encode_utf8_char gives 0 for a code point it cannot encode; the error then names the whole
// value, not the bad character.
void put_utf8(std::vector<uint8_t>& out, uint32_t code_point, const Cell* value) {
    uint8_t buf[4];
    int n = unicode::encode_utf8_char(code_point, buf);
    if (n == 0) error::raise(error::id::script_invalid_char, value);
    out.insert(out.end(), buf, buf + n);
}

// A negative limit means no limit, and a limit above n changes nothing. For example, cut(10, 3) is
// 3, cut(10, -1) is 10 and cut(2, 5) is 2.
size_t cut(size_t n, int32_t limit) { return limit >= 0 && size_t(limit) < n ? size_t(limit) : n; }

// The bytes from the head, with a head past the tail read as the tail.
std::span<const uint8_t> head_bytes(Cell* b) {
    // Called only for its effect: it moves a head past the tail back to the tail, so bytes_of
    // never reads past the end.
    series::length(b);
    return bytes_of(b);
}

// Writes the low `bytes` bytes of v, most significant first. For example, v = 0x01020304 with 4
// gives 01 02 03 04.
void append_be(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// =============================================================================================
// Helpers

int32_t get_length(Cell* b) { return series::length(b); }

void make_at(Cell* c, int32_t capacity) {
    cell::make(c, Type::unset);  // a collection during the allocation must not see half a value
    // A negative capacity is taken as 0.
    Ref node = memory::alloc_bytes(capacity > 0 ? capacity : 0);
    series::make_at(c, Type::binary, node);
}

Cell* push(const Cell* b) { return stack::push(b); }

// With no block the bytes go to load. Otherwise the capacity is cut to max_bytes so the int32 cast
// cannot wrap, and append_bytes still raises through splice when count is too large.
Cell* load_in(Cell* block, const uint8_t* bytes, size_t count) {
    if (!block) return load(bytes, count);
    Cell v;
    make_at(&v, static_cast<int32_t>(std::min<size_t>(count, max_bytes)));
    append_bytes(&v, bytes, count);
    return block::append(block, &v);
}

// `at` is the tail's absolute unit position. The address is taken after splice because growing may
// move the buffer, and it is only valid until the next allocation.
uint8_t* append_bytes(Cell* b, const uint8_t* bytes, size_t n) {
    int32_t at = series::buffer_length(b);
    splice(b, at, 0, {bytes, n}, 1);
    return series::unit_address(b, at);
}

// series::length first pulls a head past the tail back, so splice gets a head inside the buffer.
void insert_bytes(Cell* b, const uint8_t* bytes, size_t n) {
    series::length(b);
    splice(b, series::head(b), 0, {bytes, n}, 1);
}

// The cast to uint32 gives a negative value's two's-complement bytes, so -1 gives FF FF FF FF.
void append_int32_be(Cell* b, int32_t value) {
    std::vector<uint8_t> out;
    append_be(out, static_cast<uint32_t>(value), 4);
    append_bytes(b, out.data(), out.size());
}

// The unit is at least 1, and a dup below 1 counts as 1. `at` and `removed` are clamped into the
// buffer, and every size check comes before any notice or change. For example, with 10 units of 1
// byte, at 4, removed 2 and a 3-byte run with dup 2: added is 6 and new_bytes is 8 + 6 = 14.
void splice(Cell* s, int32_t at, int32_t removed, std::span<const uint8_t> run, int32_t dup, Notice notice) {
    uint32_t unit = std::max(series::buffer(s)->unit(), 1u);
    int32_t length = series::buffer_length(s);
    at = std::clamp(at, 0, length);
    removed = std::clamp(removed, 0, length - at);
    uint64_t added = uint64_t(run.size()) * uint64_t(std::max(dup, 1));
    if (run.size() > max_bytes || added > max_bytes) no_memory();
    uint64_t new_bytes = uint64_t(length - removed) * unit + added;
    if (new_bytes > max_bytes) no_memory();
    // Nothing to do: no notice goes out either.
    if (added == 0 && removed == 0) return;
    auto added_units = static_cast<int32_t>(added / unit);
    // The before-notice is sent only when a word is given. It counts the removed units, or the
    // added units when nothing is removed.
    bool told = notice.before &&
                series::notify_before(s, notice.before, notice.value, at, removed ? removed : added_units);
    // The owner's handler may have allocated: the buffer is taken after it.
    SeriesBuffer* b = series::buffer(s);
    // Growth is measured from the start of the data, since the head may sit past it. The new size
    // is at least what is needed and otherwise twice the capacity, capped at max_bytes.
    uint64_t offset = b->head - memory::ref(b->data());
    if (offset + new_bytes > b->capacity)
        b = memory::expand_series(b, static_cast<int64_t>(
                                         std::max(offset + new_bytes, std::min(uint64_t(b->capacity) * 2, max_bytes))));
    uint8_t* p = b->head_ptr() + size_t(at) * unit;
    // memmove, because the part after the removed units may overlap its new place.
    std::memmove(p + added, p + size_t(removed) * unit, size_t(length - at - removed) * unit);
    if (!run.empty()) {
        // The run is written once at p; replicate is then given the run's size and the copy count.
        std::memcpy(p, run.data(), run.size());
        memory::replicate(p, run.size(), size_t(std::max(dup, 1)));
    }
    // The tail is a byte offset from the head.
    b->tail = b->head + static_cast<uint32_t>(new_bytes);
    // told passes on whether the before-notice went out.
    if (notice.after) series::notify_after(told, s, notice.after, notice.value, at, added_units);
}

// `left` is the number of units from the head (after a head past the tail is pulled back). `count`
// is the number of units written. For change, `removed` is `part` when part >= 0 and otherwise
// `count`, never more than `left`. With 5 units left and a 3-unit run, part -1 removes 3 and part
// 10 removes 5.
Cell* edit(Cell* s, Edit kind, Cell* value, std::span<const uint8_t> run, int32_t dup, int32_t part) {
    int32_t left = series::length(s), at = kind == Edit::append ? series::buffer_length(s) : series::head(s);
    uint32_t unit = std::max(series::buffer(s)->unit(), 1u);
    int64_t count = int64_t(run.size() / unit) * std::max(dup, 1);
    int32_t removed = 0;
    Notice notice{words::global::append, words::global::appended, value};
    if (kind == Edit::insert) notice = {words::global::insert, words::global::inserted, value};
    if (kind == Edit::change) {
        removed = static_cast<int32_t>(std::min<int64_t>(part < 0 ? count : part, left));
        notice = {words::global::change, words::global::changed, value};
    }
    splice(s, at, removed, run, dup, notice);
    // insert and change leave the head just past the new units, capped at the buffer length;
    // append sets the head to 0.
    int64_t past = std::min<int64_t>(at + count, series::buffer_length(s));
    series::set_head(s, kind == Edit::append ? 0 : static_cast<int32_t>(past));
    return s;
}

void from_value(std::vector<uint8_t>& out, const Cell* value, int32_t limit, bool may_form) {
    Cell v = *value;  // the value may lie in a block that forming moves
    Type t = v.type();
    switch (t) {
        case Type::char_: put_utf8(out, char_::code_of(&v), &v); return;
        case Type::integer:
            // Negative values keep their two's-complement byte: -1 gives FF and -128 gives 80.
            if (integer::get(&v) < -128 || integer::get(&v) > 255) error::raise(error::id::script_invalid_arg, &v);
            out.push_back(static_cast<uint8_t>(integer::get(&v)));
            return;
        case Type::binary: {
            // head_bytes works on the copy v, so a head moved back by it does not change the
            // caller's cell.
            std::span<const uint8_t> bytes = head_bytes(&v);
            out.insert(out.end(), bytes.begin(), bytes.begin() + ptrdiff_t(cut(bytes.size(), limit)));
            return;
        }
        case Type::tuple: {
            size_t n = cut(size_t(tuple::length(&v)), limit);
            for (size_t i = 0; i < n; ++i) out.push_back(tuple::get(&v, static_cast<int32_t>(i)));
            return;
        }
        default: break;
    }
    // The limit counts only the top block's elements; nested blocks give every element (limit -1).
    if (block_list_q(t)) {
        // Nested blocks give their elements too; one that holds itself would never end.
        if (cycle_stack::find(series::node(&v))) error::raise(error::id::internal_no_cycle);
        cycle_stack::Scope scope;
        cycle_stack::push(series::node(&v));
        size_t n = cut(size_t(series::length(&v)), limit);
        for (size_t k = 0; k < n; ++k) {
            auto at = static_cast<int32_t>(series::head(&v) + k);
            if (at >= series::buffer_length(&v)) break;  // forming an element shortened the block
            // Copied out, because forming this element may move the block's buffer.
            Cell element = *block::cell_at(&v, at);
            from_value(out, &element, -1, may_form);
        }
        return;
    }
    // The limit counts code points, not bytes: "héllo" with limit 2 gives h and é, which is three
    // bytes.
    if (string::family_q(t)) {
        std::u32string text = string::code_points(&v);
        text.resize(cut(text.size(), limit));
        for (char32_t c : text) put_utf8(out, c, &v);
        return;
    }
    // Anything not handled above is either refused or formed, and its UTF-8 text is appended.
    if (!may_form) numeric::raise_bad_to_arg(Type::binary, &v);
    Cell formed;
    actions::form_to(&v, &formed);
    std::string utf8 = string::to_utf8(&formed);
    out.insert(out.end(), utf8.begin(), utf8.end());
}

// Other values of neither type give -2. `same_place` means the same node and the same head.
int32_t compare_bytes(Cell* b, Cell* other, Comparison code, bool match) {
    bool text = string::family_q(other->type());
    if (!text && !other->is(Type::binary)) return -2;
    bool same_place = other->is(Type::binary) && series::node(other) == series::node(b) && series::head(other) == series::head(b);
    // same asks only for identity, and answers -1, not 1, when the places differ.
    if (code == op::same) return same_place ? 0 : -1;
    if (equality_q(code) && same_place) return 0;
    // Copies, so that pulling a head back inside head_bytes leaves the caller's cells alone.
    Cell x = *b, y = *other;
    std::span<const uint8_t> p = head_bytes(&x), q;
    std::string utf8;
    if (text) {
        // The UTF-8 bytes live in `utf8`, which q points into until the function returns.
        utf8 = string::to_utf8(&y);
        q = {reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()};
    } else {
        q = head_bytes(&y);
    }
    size_t n1 = p.size(), n2 = q.size();
    if (match) {
        // An empty prefix matches under equal, strict-equal and find. A binary shorter than the
        // prefix never matches.
        if (n2 == 0) return code == op::equal || code == op::strict_equal || code == op::find ? 0 : 1;
        if (n1 < n2) return 1;
        n1 = n2;  // only the prefix counts
    } else if (equality_q(code) && n1 != n2) {
        return 1;
    }
    size_t n = std::min(n1, n2);
    // The common bytes decide first, then the shorter value sorts first. For example, 01 02
    // against 01 02 03 gives memcmp 0 and then -1.
    int r = n ? std::memcmp(p.data(), q.data(), n) : 0;
    if (r) return r < 0 ? -1 : 1;
    return n1 == n2 ? 0 : n1 < n2 ? -1 : 1;
}

// Only the low 8 bits are kept: the integer 300 stores 44 and the char é (233) stores 233.
uint8_t poke_byte(const Cell* value) {
    if (!value->is(Type::integer) && !value->is(Type::char_)) error::raise(error::id::script_invalid_arg, value);
    return static_cast<uint8_t>(value->is(Type::char_) ? char_::code_of(value) : static_cast<uint32_t>(integer::get(value)));
}

Cell* from_issue(const Cell* issue) {
    int32_t id = word::symbol_of(issue);
    // A symbol id outside 1..count, or text that decode_base16 rejects, ends at
    // script/invalid-data.
    if (id >= 1 && id <= symbol::count()) {
        std::string_view name(symbol::name(id), static_cast<size_t>(symbol::name_length(id)));
        std::u32string text(name.begin(), name.end());
        // A name byte above 127 is part of a UTF-8 sequence: never a digit.
        for (char32_t& c : text) c &= 0xFF;
        if (std::optional<std::vector<uint8_t>> bytes = decode_base16(text)) return load(*bytes);
    }
    error::raise(error::id::script_invalid_data, issue);
}

// =============================================================================================
// make, to, form, mold, compare

Cell* make(Cell* proto, Cell* spec, int32_t type) {
    // A number is a capacity and money! is refused, as for every text; the rest converts.
    if (spec->is(Type::integer) || spec->is(Type::float_) || spec->is(Type::money))
        return string::make(proto, spec, type);
    // Every other spec converts just as `to` does.
    return to(proto, spec, type);
}

Cell* to(Cell*, Cell* spec, int32_t) {
    Cell v = *spec;
    std::vector<uint8_t> out;
    switch (v.type()) {
        // Always four bytes, most significant first: 258 gives 00 00 01 02.
        case Type::integer: append_be(out, static_cast<uint32_t>(integer::get(&v)), 4); break;
        // The eight bytes of the double's bit pattern, most significant first.
        case Type::float_: case Type::percent: append_be(out, std::bit_cast<uint64_t>(float_::get(&v)), 8); break;
        case Type::issue: return from_issue(&v);
        case Type::bitset: {
            // The bit array as it stands, from the start of its buffer.
            SeriesBuffer* b = series::buffer(&v);
            out.assign(b->head_ptr(), b->tail_ptr());
            break;
        }
        case Type::image:
            image::append_pixel_bytes(&v, out);
            break;
        // These types never reach forming. Blocks are formed element by element (may_form true);
        // text is not.
        case Type::char_: case Type::binary: case Type::tuple:
            from_value(out, &v, -1, false);
            break;
        default:
            if (block_list_q(v.type())) from_value(out, &v, -1, true);
            else if (string::family_q(v.type())) from_value(out, &v, -1, false);
            else numeric::raise_bad_to_arg(Type::binary, &v);
    }
    // load makes the new binary from the collected bytes.
    return load(out.data(), out.size());
}

namespace {

// #{ and the hexadecimal pairs and }; past 30 bytes (unless flat) each run of 32 bytes
// starts a line indented one level deeper than the value, and } ends at the value's level.
int32_t bytes_text(Cell* value, Cell* buffer, bool only, bool flat, Cell* part, int32_t budget, int32_t indent) {
    Cell v = *value;
    std::span<const uint8_t> bytes = head_bytes(&v);
    // Lines are used only past 30 bytes and when not flat.
    bool lines = bytes.size() > 30 && !flat;
    // Four spaces per indent level; a negative indent counts as 0.
    size_t level = size_t(std::max(indent, 0)) * 4;
    // Built whole before the target grows: the bytes may move with it.
    std::string text;
    if (!only) text += "#{";
    for (size_t i = 0; i < bytes.size(); ++i) {
        // With /part, writing stops once the text reaches the budget. The check comes before each
        // byte, so the text may pass the budget by one pair plus a line break and its indentation.
        if (part && int64_t(budget) - int64_t(text.size()) < 1) break;
        // Every 32 bytes a new line starts, 4 spaces deeper than the value: indent 1 puts 8 spaces
        // before each byte line and 4 before }.
        if (lines && i % 32 == 0) {
            text += '\n';
            text.append(level + 4, ' ');
        }
        text += string::byte_to_hex(bytes[i]);
    }
    if (lines) {
        text += '\n';
        text.append(level, ' ');
    }
    if (!only) text += '}';
    string::append_ascii(buffer, text);
    // The budget left, negative when the text ran over, never below INT32_MIN.
    return static_cast<int32_t>(std::max<int64_t>(int64_t(budget) - int64_t(text.size()), INT32_MIN));
}

}  // namespace

int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    return bytes_text(value, buffer, false, false, part, budget, 0);
}

// The all flag is ignored.
int32_t mold(Cell* value, Cell* buffer, bool only, bool, bool flat, Cell* part, int32_t budget, int32_t indent) {
    return bytes_text(value, buffer, only, flat, part, budget, indent);
}

int32_t compare(Cell* a, Cell* b, Comparison code) {
    // Only another binary is compared here; text goes only through compare_bytes.
    if (!b->is(Type::binary)) return -2;
    return compare_bytes(a, b, code, false);
}

// =============================================================================================
// Byte-wise logic

namespace {

// The result is as long as the longer operand. On equal lengths `longer` is the first one.
Cell* bitwise(Cell* a, Cell* b, int32_t code) {
    if (!b->is(Type::binary)) error::raise(error::id::script_invalid_arg, b);
    Cell x = *a, y = *b;
    std::span<const uint8_t> p = head_bytes(&x), q = head_bytes(&y);
    const std::span<const uint8_t>& longer = p.size() >= q.size() ? p : q;
    size_t n = std::min(p.size(), q.size());
    // Zero-filled, so and~ leaves the longer operand's extra bytes cleared. For example, and~ of
    // 0F F0 with FF gives 0F 00, and or~ gives FF F0.
    std::vector<uint8_t> out(longer.size(), 0);
    for (size_t i = 0; i < n; ++i) {
        switch (code) {
            case numeric::and_: out[i] = p[i] & q[i]; break;
            case numeric::or_: out[i] = p[i] | q[i]; break;
            default: out[i] = p[i] ^ q[i];
        }
    }
    // What only the longer one holds: kept by or~ and xor~, cleared by and~.
    if (code != numeric::and_) std::copy(longer.begin() + ptrdiff_t(n), longer.end(), out.begin() + ptrdiff_t(n));
    return load(out.data(), out.size());
}

Cell* and_t(Cell* a, Cell* b) { return bitwise(a, b, numeric::and_); }
Cell* or_t(Cell* a, Cell* b) { return bitwise(a, b, numeric::or_); }
Cell* xor_t(Cell* a, Cell* b) { return bitwise(a, b, numeric::xor_); }

// Inverts the n bytes from the head in place; the owner hears of it as a change of those n units.
Cell* complement(Cell* s) {
    int32_t n = get_length(s), at = series::head(s);
    bool told = series::notify_before(s, words::global::change, nullptr, at, n);
    uint8_t* p = get_head(s);
    for (int32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
    series::notify_after(told, s, words::global::changed, nullptr, at, n);
    return s;
}

// =============================================================================================
// Editing

Cell* append(Cell* s, Cell* value, int32_t part, bool, int32_t dup) {
    // /part cuts the value before it becomes bytes (see from_value), so edit gets -1.
    std::vector<uint8_t> run;
    from_value(run, value, part, true);
    return edit(s, Edit::append, value, run, dup, -1);
}

Cell* insert(Cell* s, Cell* value, int32_t part, bool, int32_t dup) {
    std::vector<uint8_t> run;
    from_value(run, value, part, true);
    return edit(s, Edit::insert, value, run, dup, -1);
}

// Here /part is a count of units to replace, so the whole value becomes bytes.
Cell* change(Cell* s, Cell* value, int32_t part, bool, int32_t dup) {
    std::vector<uint8_t> run;
    from_value(run, value, -1, true);
    return edit(s, Edit::change, value, run, dup, part);
}

Cell* trim(Cell* s, const slotfn::TrimOptions& o) {
    if (o.auto_ || o.lines) error::raise(error::id::internal_not_done);
    int32_t n = get_length(s), at = series::head(s);
    bool told = series::notify_before(s, words::global::trim, nullptr, at, n);
    // /all and /with go to string::trim_chars, with the char 0 when /with is not given.
    if (o.all || o.with) {
        Cell nul;
        char_::make_at(&nul, 0);
        string::trim_chars(s, o.with ? o.with : &nul);
    } else {
        // With neither /head nor /tail, zero bytes go from both ends.
        bool both = !o.head && !o.tail;
        uint8_t* p = get_head(s);
        int32_t from = 0, to = n;
        if (o.head || both)
            while (from < to && p[from] == 0) ++from;
        if (o.tail || both)
            while (to > from && p[to - 1] == 0) --to;
        // The kept bytes move to the head. For example, at 2 with 00 00 AB CD 00 00: from is 2, to
        // is 4, and the tail ends at head + 2 + 2.
        std::memmove(p, p + from, size_t(to - from));
        SeriesBuffer* b = series::buffer(s);
        b->tail = b->head + static_cast<uint32_t>(at + to - from);
    }
    // The after-notice reports the length before the trim.
    series::notify_after(told, s, words::global::trimmed, nullptr, at, n);
    return s;
}

}  // namespace

// =============================================================================================

void init() {
    datatype::register_type(Type::binary, {
        .others = datatype::inherit,
        .make = make,
        .to = to,
        .form = form,
        .mold = mold,
        .compare = compare,
        .and_t = and_t,
        .complement = complement,
        .or_t = or_t,
        .xor_t = xor_t,
        .append = append,
        .change = change,
        .insert = insert,
        .trim = trim,
    });
}

}  // namespace zuv::binary
