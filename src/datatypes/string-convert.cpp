// Conversions between string cells and outside text: each cell's conversion buffer, UTF-8
// and UTF-16LE out, UTF-8, UTF-16LE and Windows-1251 in, and the in-place widenings.
// Loading allocates: source bytes never lie in managed memory (copies are taken where they would).
#include "datatypes/string-convert.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "datatypes/integer.h"
#include "datatypes/string.h"
#include "memory/error.h"
#include "memory/unicode.h"
#include "runtime/fatal.h"

namespace zuv::string {

uint8_t* conversion_buffer(Cell* s, uint32_t n) {
    if (n == 0) n = 1;
    if (!conversion_node(s)) {
        Ref node = memory::alloc_bytes(n);
        set_conversion_node(s, node);
    } else {
        SeriesBuffer* b = memory::buffer_of(conversion_node(s));
        if (b->room() < n) memory::expand_series(b, n);
    }
    return memory::buffer_of(conversion_node(s))->head_ptr();
}

namespace {

// One loop of one shape for each pair of unit sizes, which the compiler makes wide.
template <class From, class To>
void convert(uint8_t* dest, const uint8_t* source, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        From f;
        std::memcpy(&f, source + k * sizeof(From), sizeof(From));
        const auto t = static_cast<To>(f);
        std::memcpy(dest + k * sizeof(To), &t, sizeof(To));
    }
}

template <class From>
void convert_from(uint8_t* dest, uint32_t to, const uint8_t* source, size_t n) {
    switch (to) {
        case 1: return convert<From, uint8_t>(dest, source, n);
        case 2: return convert<From, uint16_t>(dest, source, n);
        default: return convert<From, uint32_t>(dest, source, n);
    }
}

}  // namespace

void convert_units(uint8_t* dest, uint32_t to, const uint8_t* source, uint32_t from, size_t n) {
    if (to == from) {
        std::memcpy(dest, source, n * to);
        return;
    }
    switch (from) {
        case 1: return convert_from<uint8_t>(dest, to, source, n);
        case 2: return convert_from<uint16_t>(dest, to, source, n);
        default: return convert_from<uint32_t>(dest, to, source, n);
    }
}

}  // namespace zuv::string

namespace zuv::unicode {

namespace {

using memory::SeriesBuffer;

// Walks a stretch of string units as code points, for the writers of memory/unicode.h.
struct UnitIter {
    const uint8_t* p;
    uint32_t unit;
    uint32_t operator*() const { return string::get_char(p, unit); }
    UnitIter& operator++() {
        p += unit;
        return *this;
    }
    bool operator!=(const UnitIter& o) const { return p != o.p; }
};

uint32_t checked_unit(const SeriesBuffer* b) {
    uint32_t unit = b->unit();
    if (unit != 1 && unit != 2 && unit != 4) [[unlikely]]
        runtime::quit(runtime::no_switch_match, 0);
    return unit;
}

// The count of code points to convert: -1 or more than the string holds gives all of them.
int32_t clamp_count(Cell* s, int32_t count) {
    int32_t n = string::char_count(s);
    return count < 0 || count > n ? n : count;
}

struct Units {
    UnitIter first, last;
};

// The head's stretch of n code points; taken again after every allocation.
Units units_of(Cell* s, int32_t n) {
    SeriesBuffer* b = series::buffer(s);
    uint32_t unit = checked_unit(b);
    const uint8_t* h = series::head_address(s);
    return {{h, unit}, {h + static_cast<size_t>(n) * unit, unit}};
}

[[noreturn]] void raise_invalid_char(uint32_t code_point) {
    Cell c;
    integer::make_at(&c, static_cast<int32_t>(code_point));
    error::raise(error::id::script_invalid_char, &c);
}

[[noreturn]] void raise_invalid_utf8(const uint8_t* bytes, size_t n) {
    uint8_t copy[4];
    if (n > 4) n = 4;
    std::memcpy(copy, bytes, n);
    Cell bin;
    Ref node = memory::alloc_bytes(n ? static_cast<int64_t>(n) : 1);
    SeriesBuffer* b = memory::buffer_of(node);
    std::memcpy(b->head_ptr(), copy, n);
    b->tail = b->head + static_cast<uint32_t>(n);
    series::make_at(&bin, Type::binary, node);
    error::raise(error::id::access_invalid_utf8, &bin);
}

uint32_t checked_bytes(uint64_t n) {
    if (n > 0x7FFFFFF0) error::raise(error::id::internal_no_memory);
    return static_cast<uint32_t>(n);
}

// Loading stores at the tail and keeps unit 1 up to 0xFF. A full unit-2 buffer grows by a
// quarter of the input's size, a unit-4 one by the input's size.
SeriesBuffer* store_loaded(SeriesBuffer* b, uint32_t cp, size_t count) {
    uint32_t unit = b->unit();
    if (unit_for(cp) > unit) b = string::widen(b, unit_for(cp)), unit = b->unit();
    if (b->tail_ptr() + unit > b->data_end()) {
        uint64_t extra = unit == 2 ? count / 4 : count;
        if (extra < 16) extra = 16;
        b = memory::expand_series(b, checked_bytes(uint64_t(b->capacity) + extra));
    }
    string::put_char(b->tail_ptr(), unit, cp);
    b->tail += unit;
    return b;
}

// A buffer to load count source units into: a new one of the unit, or the given one
// emptied and grown to count units when it holds fewer.
SeriesBuffer* load_target(Ref& node, size_t count, uint32_t unit) {
    if (!node) {
        node = memory::alloc_series(count ? static_cast<int64_t>(count) : 1, unit, 0);
        return memory::buffer_of(node);
    }
    SeriesBuffer* b = memory::buffer_of(node);
    b->tail = b->head;
    uint64_t needed = uint64_t(count) * b->unit();
    if (b->room() < needed) b = memory::expand_series(b, checked_bytes(needed));
    return b;
}

// The end of the run of ASCII bytes other than CR from p, found eight bytes at a time: a word
// with a byte at or above 0x80, or a zero byte where it is XORed with CRs, ends the fast scan.
const uint8_t* ascii_run(const uint8_t* p, const uint8_t* end) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (uint64_t w; end - p >= 8; p += 8) {
        std::memcpy(&w, p, 8);
        const uint64_t cr = w ^ (ones * '\r');
        if ((w | ((cr - ones) & ~cr)) & highs) break;
    }
    while (p < end && *p < 0x80 && *p != '\r') ++p;
    return p;
}

// A text that starts with the UTF-8 byte-order mark is taken from after it.
void skip_byte_order_mark(const uint8_t*& bytes, size_t& count) {
    if (count > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes += 3, count -= 3;
}

// Source units that live in a cell's conversion buffer, copied out before anything allocates.
std::vector<uint8_t> copy_of_conversion(Cell* dest, size_t bytes) {
    std::vector<uint8_t> copy(bytes);
    if (bytes) std::memcpy(copy.data(), string::conversion_buffer(dest, static_cast<uint32_t>(bytes)), bytes);
    return copy;
}

}  // namespace

const char* to_utf8_cstring(Cell* s, int32_t& count) { return to_utf8_cstring_crlf(s, count, false); }

const char* to_utf8_cstring_crlf(Cell* s, int32_t& count, bool crlf) {
    int32_t n = clamp_count(s, count);
    uint32_t unit = checked_unit(series::buffer(s));
    uint64_t per = unit == 1 ? 2 : unit == 2 ? 3 : 4;  // an LF and its CR fit in these too
    uint8_t* out = string::conversion_buffer(s, checked_bytes((uint64_t(n) + 1) * per));
    Units u = units_of(s, n);
    Utf8Write w = utf8_write(u.first, u.last, out, static_cast<size_t>(n) * per, crlf);
    if (w.error != Error::none) raise_invalid_char(w.bad_code_point);
    out[w.size] = 0;
    count = static_cast<int32_t>(w.size);
    return reinterpret_cast<const char*>(out);
}

int32_t write_utf8(Cell* s, uint8_t* dest, int32_t count, bool nul) {
    return write_utf8_bounded(s, dest, std::numeric_limits<int32_t>::max(), count, nul);
}

int32_t write_utf8_bounded(Cell* s, uint8_t* dest, int32_t room, int32_t count, bool nul) {
    int32_t n = clamp_count(s, count);
    Units u = units_of(s, n);
    size_t limit = room > 0 ? static_cast<size_t>(room) : 0;
    if (u.first.unit == 1) {
        // Bytes, the common text: one or two bytes each, no code point too large to write. A
        // run of ASCII, found eight bytes at a time, is copied at once.
        size_t size = 0;
        const uint8_t* p = u.first.p;
        const uint8_t* const end = u.last.p;
        while (p != end && size < limit) {
            const uint8_t* const stop = p + std::min<size_t>(size_t(end - p), limit - size);
            const uint8_t* run = p;
            for (uint64_t w; stop - run >= 8; run += 8) {
                std::memcpy(&w, run, 8);
                if (w & 0x8080808080808080ull) break;
            }
            while (run != stop && *run < 0x80) ++run;
            std::memcpy(dest + size, p, size_t(run - p));
            size += size_t(run - p);
            p = run;
            if (p == stop) continue;
            const uint8_t c = *p++;
            dest[size++] = static_cast<uint8_t>(0xC0 | (c >> 6));
            if (size == limit) break;  // the sequence cut to its leading byte
            dest[size++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        }
        if (nul) dest[size] = 0;
        return static_cast<int32_t>(size);
    }
    Utf8Write w = utf8_write(u.first, u.last, dest, limit, false);
    if (w.error != Error::none) raise_invalid_char(w.bad_code_point);
    if (nul) dest[w.size] = 0;
    return static_cast<int32_t>(w.size);
}

const char16_t* to_utf16(Cell* s, int32_t& count, bool crlf) {
    int32_t n = clamp_count(s, count);
    Units u = units_of(s, n);
    uint32_t unit = u.first.unit;
    size_t needed = unit == 1 ? static_cast<size_t>(n) + 1 : utf16_size(u.first, u.last) + 1;
    if (unit == 1) {
        for (UnitIter i = u.first; i != u.last; ++i) needed += *i == '\n';
    }
    auto* out = reinterpret_cast<char16_t*>(string::conversion_buffer(s, checked_bytes(uint64_t(needed) * 2)));
    u = units_of(s, n);
    size_t written;
    if (unit == 2 && !crlf) {
        std::memcpy(out, u.first.p, static_cast<size_t>(n) * 2);  // already UTF-16: one block copy
        written = static_cast<size_t>(n);
    } else {
        std::optional<size_t> w = utf16_write(u.first, u.last, out, crlf);
        if (!w) {
            count = 0;
            return nullptr;
        }
        written = *w;
    }
    out[written] = 0;
    count = static_cast<int32_t>(written);
    return out;
}

const char16_t* to_utf16_crlf(Cell* s) {
    int32_t count = -1;
    return to_utf16(s, count, true);
}

Ref load_utf8(const uint8_t* bytes, size_t count, Ref dest, bool crlf, size_t* bytes_left) {
    Ref node = dest;
    SeriesBuffer* b = load_target(node, count, 1);
    skip_byte_order_mark(bytes, count);
    Utf8Load r = unicode::load_utf8(bytes, count, crlf, [&](uint32_t cp) { b = store_loaded(b, cp, count); });
    if (r.error != Error::none) raise_invalid_utf8(r.bad_bytes, r.bad_size);
    if (r.bytes_left && bytes_left) *bytes_left = r.bytes_left;
    return node;
}

void append_utf8_loaded(const uint8_t* bytes, size_t count, Ref node, bool crlf, bool start) {
    if (start) skip_byte_order_mark(bytes, count);
    SeriesBuffer* b = memory::buffer_of(node);
    // Room grows with the text (not by the piece): a text of many pieces is copied a few
    // times as it widens or outgrows its guess, not once a piece.
    auto put = [&](uint32_t cp) { b = store_loaded(b, cp, std::max<size_t>(count, b->used_bytes())); };
    auto load = [&](const uint8_t* from, const uint8_t* to) {
        Utf8Load r = unicode::load_utf8(from, size_t(to - from), crlf, put);
        if (r.error != Error::none) raise_invalid_utf8(r.bad_bytes, r.bad_size);
        return r.bytes_left;
    };
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + count;
    while (p < end) {
        // A run of ASCII without a CR: its bytes are its characters, written at once (copied
        // whole into a text of bytes, widened a run at a time into a wider one).
        const uint8_t* q = ascii_run(p, end);
        if (q > p) {
            const size_t n = size_t(q - p);
            const uint32_t unit = b->unit();
            if (b->tail_ptr() + n * unit > b->data_end()) {
                const uint64_t used = uint64_t(b->tail_ptr() - b->data());
                const uint64_t more = std::max<uint64_t>(std::max<uint64_t>(count, b->used_bytes()), 16);
                b = memory::expand_series(b, checked_bytes(std::max(uint64_t(b->capacity) + more, used + n * unit)));
            }
            string::convert_units(b->tail_ptr(), unit, p, 1, n);
            b->tail += static_cast<uint32_t>(n * unit);
            p = q;
            continue;
        }
        // Up to the next such run, one character at a time: the characters past ASCII, and a
        // CR with the byte after it, which decides what the CR becomes.
        while (q < end && (*q >= 0x80 || *q == '\r' || (q > p && q[-1] == '\r'))) ++q;
        const size_t left = load(p, q);
        if (left) {
            // A sequence cut short: at the end it waits for the next piece; before an ASCII
            // byte it is read on from there with the rest, which finds it malformed.
            if (q < end) load(q - left, end);
            return;
        }
        p = q;
    }
}

Ref load_utf8_into(const uint8_t* bytes, size_t count, Cell* s, size_t* bytes_left) {
    return load_utf8(bytes, count, series::node(s), false, bytes_left);
}

Ref load_utf8_new(const uint8_t* bytes, size_t count) { return load_utf8(bytes, count, 0, false, nullptr); }

Ref load_utf16(const uint8_t* units, size_t count, Cell* dest, bool cr) {
    std::vector<uint8_t> copy;
    if (!units) {
        copy = copy_of_conversion(dest, count * 2);
        units = copy.data();
    }
    uint32_t width = utf16_unit_width(units, count);
    Ref node = dest ? series::node(dest) : 0;
    SeriesBuffer* b;
    if (!node) {
        node = memory::alloc_series(count ? static_cast<int64_t>(count) : 1, count ? width : 2, 0);
        b = memory::buffer_of(node);
    } else {
        b = memory::buffer_of(node);
        b->tail = b->head;
        uint64_t needed = uint64_t(count) * width;
        if (b->room() < needed) b = memory::expand_series(b, checked_bytes(needed));
        b->flags = (b->flags & ~memory::flag::unit_mask) | width;
    }
    // The width covers every unit and a pair takes two source units: no growth below.
    uint8_t* out = b->tail_ptr();
    Utf16Load r = unicode::load_utf16(units, count, width, cr, [&](uint32_t cp) {
        string::put_char(out, width, cp);
        out += width;
    });
    b->tail = memory::ref(out);
    if (r.error != Error::none) {
        size_t i = r.bad_index;
        raise_invalid_utf8(units + 2 * i, i + 1 < count ? 4 : 2);
    }
    return node;
}

Ref load_cp1251(const uint8_t* bytes, size_t count, Cell* dest, bool crlf) {
    std::vector<uint8_t> copy;
    if (!bytes) {
        copy = copy_of_conversion(dest, count);
        bytes = copy.data();
    }
    Ref node = dest ? series::node(dest) : 0;
    SeriesBuffer* b = load_target(node, count, 1);
    unicode::load_cp1251(bytes, count, crlf, [&](uint32_t cp) { b = store_loaded(b, cp, count); });
    return node;
}

SeriesBuffer* widen_1_to_4(SeriesBuffer* b) { return string::widen(b, 4); }
}  // namespace zuv::unicode
