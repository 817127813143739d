// image!: pixels in a series buffer behind a small record; pixel access by index and pair,
// planes, rectangles copied and blitted, molding, the codecs' value side and the drawing cache.
// Buffers move on any allocation (a change handler too): pixel addresses are taken again after.
#include "datatypes/path.h"
#include "datatypes/image.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "datatypes/binary-base.h"
#include "datatypes/file.h"
#include "datatypes/image-codec.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/numeric.h"
#include "datatypes/pair.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/tuple.h"
#include "memory/upcalls.h"
#include "memory/actions.h"
#include "datatypes/context.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "memory/words-builtin.h"
#include "memory/collector.h"
#include "memory/datatype.h"
#include "memory/memory.h"
#include "memory/stack.h"
#include "runtime/external.h"
#include "runtime/print.h"

namespace zuv::image {

namespace {

namespace op = actions::op;

// Fill for images made from a bare size or from a block that gives no colour: alpha 255, so fully
// opaque, with every colour byte 255.
constexpr uint32_t opaque_white = 0xFFFFFFFF;
// The record sits in the same buffer, just before the pixels' head (see record_of_node).
// new_bitmap asks for record_units more words to hold it, and the assertion keeps record_bytes a
// whole number of words so that count comes out exact.
constexpr int32_t record_units = record_bytes / 4;
static_assert(record_bytes % 4 == 0);

// The shared none cell itself, not a copy written into the argument cell. pick returns it for an
// index outside the image.
Cell* none_result() { return const_cast<Cell*>(&none::shared); }

// Source of the stamp given to each new bitmap's record. new_bitmap skips 0 when the counter
// wraps, so a stamp is never 0.
uint32_t next_stamp = 0;

// Pixel words and tuples ----------------------------------------------------------------------

inline uint32_t alpha_of(uint32_t w) { return w >> 24; }
// Keeps the colour bytes and replaces alpha. For example, with_alpha(0x80112233, 255) gives
// 0xFF112233.
inline uint32_t with_alpha(uint32_t w, uint32_t a) { return (w & 0xFFFFFF) | (a << 24); }
// Keeps the alpha byte and replaces the three colour bytes. Each of r, g and b must already be
// within 0-255.
inline uint32_t with_rgb(uint32_t w, uint32_t r, uint32_t g, uint32_t b) {
    return (w & 0xFF000000) | (r << 16) | (g << 8) | b;
}

void tuple_of_pixel(uint32_t w, Cell* out) {
    uint32_t r = (w >> 16) & 0xFF, g = (w >> 8) & 0xFF, b = w & 0xFF, t = 255 - alpha_of(w);
    tuple::make_at(out, 4, r | (g << 8) | (b << 16) | (t << 24), 0, 0);
}

// Sizes -----------------------------------------------------------------------------------------

// The size a pair asks for: a negative side counts as 0; a side past 16 bits cannot be held.
void checked_size(const Cell* size, int32_t& w, int32_t& h) {
    // A pair of -3x10 gives w = 0 and h = 10. A side of 65536 raises out-of-range and names the
    // pair.
    w = std::max(pair::x(size), 0);
    h = std::max(pair::y(size), 0);
    if (w > image_codec::max_side || h > image_codec::max_side) error::raise(error::id::script_out_of_range, size);
}

// A cell with no node, so pixels() gives null, but still carrying the size it was given.
void make_empty(Cell* c, int32_t w, int32_t h) { make_at(c, 0, w, h); }

// The pixels of a rectangle, row by row (the rectangle must lie inside the image).
Cell* copy_rect(const Cell* source, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The slot is pushed first so that the result stays reachable while new_bitmap allocates.
    Cell* made = stack::push_slot();
    cell::make(made, Type::unset);  // a collection during the allocation must not see half a value
    Ref node = new_bitmap(w, h, 0);
    make_at(made, node);
    // The addresses are taken only after new_bitmap, because that allocation may have moved the
    // source buffer.
    const uint32_t* from = pixels(source);
    uint32_t* to = pixels(made);
    // Source rows are stride words apart, while the copy is packed w words per row. For example,
    // from a 4-wide source with x = 1 and y = 2, row 0 is read from word 9.
    int32_t stride = width(source);
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(to + size_t(row) * size_t(w), from + (int64_t(y) + row) * stride + x, size_t(w) * 4);
    return made;
}

// Pixel index -----------------------------------------------------------------------------------

struct Position {
    // The offset counts from pixel 0 of the buffer, not from the head. The value count means the
    // tail.
    int64_t offset;  // clamped to 0 .. the pixel count
    bool out;        // outside the image, for pick and poke
};

// An integer! index (given as a number) or a pair! (x, y) as a pixel offset from the head.
// Base 1 (pick, poke, at) counts the head as 1 and as 0 alike; base 0 (skip) counts it as 0.
Position pixel_index(const Cell* img, const Cell* index_cell, int64_t index, int32_t base) {
    int64_t w = width(img), h = height(img), count = w * h;
    int64_t e = index;
    bool out = false;
    if (index_cell && index_cell->is(Type::pair)) {
        int64_t x = pair::x(index_cell), y = pair::y(index_cell);
        if (base == 1) {
            // With base 1 the row counts from 1. A y of 0 or below is used as it stands, and the
            // out test then flags it.
            e = x + w * (y > 0 ? y - 1 : y);
            out = x < 1 || x > w || y < 1 || y > h;
        } else {
            e = x + w * y;
            out = x < 0 || x >= w || y < 0 || y >= h;
        }
    }
    // With base 1, an e of 0 or below gets 1 added back, so index 0 lands on the head itself, and
    // -1 lands on the pixel just before it.
    int64_t offset = int64_t(series::head(img)) + e - base + (base == 1 && e <= 0 ? 1 : 0);
    // Index 0 is always out, as is any offset before pixel 0 or at or past the tail. at and skip
    // use only the clamped offset and ignore this flag.
    if (e == 0 || offset < 0 || offset >= count) out = true;
    return {std::clamp<int64_t>(offset, 0, count), out};
}

// A pair's coordinates are read by pixel_index itself, so its number here is 0. Any type other
// than integer or pair raises.
int64_t offset_index(const Cell* offset) {
    if (offset->is(Type::integer)) return integer::get(offset);
    if (!offset->is(Type::pair)) error::raise(error::id::script_invalid_arg, offset);
    return 0;
}

// The cache record ------------------------------------------------------------------------------
// The drawing layer's object for an image lives in an external-resource record created when
// the first object is stored. The record outlives the image only until the sweep after the
// image died; an image whose record was swept while only the machine stack held it (so its
// marker never ran) finds its handle stale: the stamp tells it apart from a record that
// another image took over.

struct CacheHolder {
    // The drawing layer's object. 0 means none is held, and the holder may stay alive without one.
    uintptr_t object;
    // A copy of the record's stamp taken when the holder is made. holder_of accepts the holder
    // only while it still matches.
    uint32_t stamp;
};

// The kind number that init receives from external::register_kind. holder_of compares it with the
// low byte of an external record's kind.
int32_t image_kind = 0;

// Registered in init as the release function of the image kind. It hands a held object back
// through the upcall when that upcall is set, then frees the holder.
void release_record(uintptr_t value) {
    auto* holder = reinterpret_cast<CacheHolder*>(value);
    if (!holder) return;
    if (holder->object && upcall::calls.release_image_cache) upcall::calls.release_image_cache(holder->object);
    delete holder;
}

// The record is found record_bytes below the pixels' head pointer, where new_bitmap wrote it.
Record* record_of_node(Ref node) {
    return reinterpret_cast<Record*>(memory::buffer_of(node)->head_ptr() - record_bytes);
}

// A handle counts only if it is in range, its slot is not free, the slot's kind is the image kind,
// and the holder's stamp equals this record's stamp. A slot reused by another image fails the
// stamp test.
CacheHolder* holder_of(Record* r) {
    int32_t h = r->handle;
    if (h < 0) return nullptr;
    if (h < external::capacity) {
        const external::Record& e = external::records[h];
        if (e.kind != external::free_marker && int32_t(e.kind & 0xFF) == image_kind) {
            auto* holder = reinterpret_cast<CacheHolder*>(e.value);
            if (holder && holder->stamp == r->stamp) return holder;
        }
    }
    // A stale or out-of-range handle is reset to -1, so later calls skip the lookup and set_cache
    // makes a new holder.
    r->handle = -1;
    return nullptr;
}

// The object field is cleared before the release call, so the holder, which stays in place for
// reuse, never points at a released object.
void drop_object(CacheHolder* holder) {
    uintptr_t object = holder->object;
    holder->object = 0;
    if (object && upcall::calls.release_image_cache) upcall::calls.release_image_cache(object);
}

// Pixels were written: a cache made from the old ones no longer shows the image.
void written(Cell* img) {
    // Only an image with a node can have a record, and so a cache.
    if (series::node(img)) release_cache(img);
}

// Collector hook, for every live image cell: keeps the cache record, and releases a cache that
// was not used since the last collection.
void mark_value(Cell* c) {
    // The external record is marked so that it survives this collection.
    if (!series::node(c)) return;
    Record* r = record_of_node(series::node(c));
    CacheHolder* holder = holder_of(r);
    if (!holder || !external::mark(r->handle, nullptr)) return;
    // cache_used is set by get_cache and set_cache and cleared here. An object used once, followed
    // by two collections, has its flag cleared by the first and is dropped by the second.
    if (r->flags & flag::cache_used) r->flags &= ~flag::cache_used;
    else drop_object(holder);
}

// Face rendering --------------------------------------------------------------------------------

bool function_q(Type t) { return in_family(family::applicable, t); }

// Asks the library's face? whether an object is a face.
bool face_q(const Cell* object) {
    // Any value of face? that is not applicable means no face.
    Cell* slot = context::get_value_slot(symbol::make("face?"), context::global);
    if (!slot || !function_q(slot->type())) return false;
    // The function and the argument are copied into local cells before the apply upcall runs. Only
    // a logic! true answer counts; any other answer means false.
    Cell fn = *slot, args[1] = {*object}, answer;
    Cell name = scalar::word_of("face?");
    upcall::calls.apply(&fn, &name, args, 1, &answer, nullptr, 0);
    return answer.is(Type::logic) && logic::get(&answer);
}

// Planes ----------------------------------------------------------------------------------------

// The four bytes a tuple! or integer! gives set_data: a 3-byte tuple's fourth is 0, an
// integer's low byte is the first.
void colour_bytes(const Cell* value, uint8_t (&c)[4]) {
    // Only the integer's low byte is used. For example, 300 gives c = {44, 0, 0, 0}.
    if (value->is(Type::integer)) {
        c[0] = static_cast<uint8_t>(integer::get(value));
        c[1] = c[2] = c[3] = 0;
        return;
    }
    // Tuple bytes past its length are 0. For example, 10.20.30 gives {10, 20, 30, 0}.
    for (int32_t i = 0; i < 4; ++i) c[i] = i < tuple::length(value) ? tuple::get(value, i) : 0;
}

// Bytes beyond count pixels are ignored. When the data is short, the pixels past it keep their old
// values.
void write_plane(uint32_t* p, int64_t count, std::span<const uint8_t> bytes, int32_t format) {
    switch (format) {
        case plane::argb:
            // The argb plane is the raw words in memory order (B, G, R, A, with alpha not
            // inverted), the same order extract_data gives.
            std::memcpy(p, bytes.data(), size_t(std::min<int64_t>(count * 4, int64_t(bytes.size()))));
            break;
        case plane::rgb: {
            // Only whole triples are used, and each pixel keeps its alpha.
            int64_t n = std::min<int64_t>(count, int64_t(bytes.size() / 3));
            for (int64_t i = 0; i < n; ++i) p[i] = with_rgb(p[i], bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]);
            break;
        }
        default: {
            int64_t n = std::min<int64_t>(count, int64_t(bytes.size()));
            // The alpha plane holds transparency, so a byte of 0 makes the pixel opaque.
            for (int64_t i = 0; i < n; ++i) p[i] = with_alpha(p[i], 255u - bytes[i]);
        }
    }
}

void fill_plane(uint32_t* p, int64_t count, const uint8_t (&c)[4], int32_t format) {
    for (int64_t i = 0; i < count; ++i) {
        switch (format) {
            case plane::argb: p[i] = (uint32_t(255 - c[3]) << 24) | (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2]; break;
            case plane::rgb: p[i] = with_rgb(p[i], c[0], c[1], c[2]); break;
            // For the alpha plane the first byte is the transparency of every pixel, and the
            // colours stay as they were.
            default: p[i] = with_alpha(p[i], 255u - c[0]);
        }
    }
}

int32_t plane_of(const Cell* word) {
    static constexpr std::string_view names[] = {"alpha", "rgb", "argb"};
    // word_index's result minus 1. eval_path takes a negative result as a word that names no
    // plane.
    return scalar::word_index(word, names) - 1;
}

// Text ------------------------------------------------------------------------------------------

void hex_byte(std::string& out, uint32_t byte) {
    // Uppercase digits of the low byte only; higher bits are masked off.
    static constexpr char digits[] = "0123456789ABCDEF";
    out += digits[(byte >> 4) & 0xF];
    out += digits[byte & 0xF];
}

// Four spaces per level; a negative level gives none.
void new_line(std::string& out, int32_t level) {
    out += '\n';
    out.append(size_t(std::max(level, 0)) * 4, ' ');
}

// make image! [WxH #{RRGGBB...} #{alpha...}]: the colour plane from the head, and the alpha
// plane (255 - A) when a pixel there is not opaque. Built whole before the target grows: the
// pixels may move with it. /part counts the opening text and the digits only.
int32_t image_text(Cell* value, Cell* buffer, bool only, bool flat, Cell* part, int32_t budget, int32_t indent) {
    // The value is read through a local copy of the cell.
    Cell v = *value;
    std::string out;
    if (!only) {
        out += "make image! [";
        // 13 is the length of "make image! [". The size digits that follow do not reduce the
        // budget.
        budget -= 13;
    }
    out += std::to_string(width(&v)) + "x" + std::to_string(height(&v));
    const uint32_t* p = pixels(&v);
    int64_t count = pixel_count(&v), head = std::clamp<int64_t>(series::head(&v), 0, count), n = count - head;
    bool used_up = false;
    if (!p) {
        out += " #{}";
    } else {
        p += head;
        // Line breaks are used only for more than 10 pixels (n * 3 > 30), with 10 pixels, or 60
        // hex digits, per line.
        bool lines = !flat && n * 3 > 30;
        out += " #{";
        if (lines) new_line(out, indent + 1);
        for (int64_t i = 0; i < n && !used_up; ++i) {
            // Once the budget runs out, the text stops mid-plane, without its closing brace or
            // ']'. The budget returned may then be below 0.
            if (part && budget <= 0) {
                used_up = true;
                break;
            }
            hex_byte(out, p[i] >> 16);
            hex_byte(out, p[i] >> 8);
            hex_byte(out, p[i]);
            budget -= 6;
            if (lines && (i + 1) % 10 == 0) new_line(out, indent + 1);
        }
        if (!used_up) {
            // When n is a multiple of 10, the loop has already broken the last line.
            if (lines && n % 10) new_line(out, indent);
            out += '}';
            // The alpha plane is written only when some pixel from the head on is not fully
            // opaque.
            if (std::any_of(p, p + n, [](uint32_t w) { return alpha_of(w) != 255; })) {
                out += " #{";
                new_line(out, indent + 1);
                for (int64_t i = 0; i < n && !used_up; ++i) {
                    if (part && budget <= 0) {
                        used_up = true;
                        break;
                    }
                    hex_byte(out, 255 - alpha_of(p[i]));
                    budget -= 2;
                    if (!flat && (i + 1) % 10 == 0) new_line(out, indent + 1);
                }
                if (!used_up) {
                    new_line(out, indent);
                    out += '}';
                }
            }
        }
    }
    // budget, now reduced by the text written, is returned to the caller.
    if (!only && !used_up) out += ']';
    string::append_ascii(buffer, out);
    return budget;
}

// make from a block ---------------------------------------------------------------------------

Cell* make_from_block(Cell* proto, Cell* spec) {
    // An empty block copies the prototype, which must itself be an image.
    scalar::Values values = scalar::values_of(spec);
    if (values.count == 0) {
        if (!proto->is(Type::image)) error::raise(error::id::script_invalid_arg, spec);
        Cell* held = stack::push(proto);
        return copy(held, held, nullptr, false, nullptr);
    }
    Cell size = values.head[0];
    if (!size.is(Type::pair)) error::raise(error::id::script_invalid_arg, &size);
    // Without a second value the image is opaque white. A tuple gives the fill colour of every
    // pixel.
    uint32_t fill = opaque_white;
    std::vector<uint8_t> rgb, alpha;
    bool has_rgb = false;
    if (values.count > 1) {
        Cell second = values.head[1];
        if (second.is(Type::tuple)) {
            fill = pixel_of_tuple(&second);
        } else if (second.is(Type::binary)) {
            std::span<const uint8_t> b = binary::bytes_of(&second);
            // The binary is truncated to whole triples. Its bytes are copied out before push_new,
            // because that allocation may move the binary's buffer.
            rgb.assign(b.begin(), b.begin() + ptrdiff_t(b.size() / 3 * 3));
            has_rgb = true;
        } else {
            error::raise(error::id::script_invalid_arg, &second);
        }
    }
    if (values.count > 2) {
        Cell third = values.head[2];
        if (!third.is(Type::binary)) error::raise(error::id::script_invalid_arg, &third);
        std::span<const uint8_t> b = binary::bytes_of(&third);
        // These bytes are also copied before any allocation. They are applied as transparency to
        // every pixel, whether the colour came from the fill or from the rgb bytes.
        alpha.assign(b.begin(), b.end());
    }
    int32_t w, h;
    checked_size(&size, w, h);
    Cell* made = push_new(w, h, fill);
    uint32_t* p = pixels(made);
    // A size with a 0 side gives no pixels, so any planes given are ignored.
    if (!p) return made;
    int64_t count = pixel_count(made);
    if (has_rgb) {
        int64_t n = std::min<int64_t>(count, int64_t(rgb.size() / 3));
        // Pixels given by the rgb bytes are opaque. For example, a 2x1 image with #{FF0000} gets
        // red at pixel 0, and pixel 1 keeps the fill.
        for (int64_t i = 0; i < n; ++i) p[i] = 0xFF000000u | (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
    }
    int64_t n = std::min<int64_t>(count, int64_t(alpha.size()));
    for (int64_t i = 0; i < n; ++i) p[i] = with_alpha(p[i], 255u - alpha[i]);
    return made;
}

// copy/part -------------------------------------------------------------------------------------

struct Rect {
    int64_t x, y, w, h;
};

// The rectangle /part selects from the head at column x, row y; w or h below 1 for none.
Rect part_rect(const Cell* img, const Cell* part, int64_t x, int64_t y) {
    int64_t w = width(img), h = height(img), head = series::head(img);
    if (part->is(Type::pair)) {
        int64_t pw = pair::x(part), ph = pair::y(part);
        // A rectangle of positive size is clipped to the right and bottom edges. For example, in a
        // 5x4 image with the head at 7 (x = 2, y = 1), a part of 4x10 gives {2, 1, 3, 3}.
        if (pw >= 1 && ph >= 1 && head < w * h) return {x, y, std::min(pw, w - x), std::min(ph, h - y)};
        if (pw < 0 && ph < 0 && head > 0) {
            // A rectangle reaching left and up from the head.
            int64_t rw = -pw, rh = -ph;
            // With the head at column 0, the rectangle ends at the right edge instead.
            if (x == 0) x = w;
            if (rw > x) {
                rw = x;
                x = 0;
            } else {
                x -= rw;
            }
            // The head's own row is included, and the rows count up from there. For example, in a
            // 5x4 image with the head at 7 and a part of -2x-1, the result is {0, 1, 2, 1}, the
            // two pixels left of the head.
            if (y < h) ++y;
            if (rh > y) {
                rh = y;
                y = 0;
            } else {
                y -= rh;
            }
            return {x, y, rw, rh};
        }
        return {0, 0, 0, 0};
    }
    if (part->is(Type::image) && series::node(part) == series::node(img)) {
        // Another position in the same image bounds the rectangle between the two heads. For
        // example, with width 5 and heads 6 and 18, the result is {1, 1, 2, 2}. When the later
        // head is in a column left of the earlier one, the width is negative, and so nothing is
        // selected.
        int64_t s = std::min<int64_t>(head, series::head(part)), e = std::max<int64_t>(head, series::head(part));
        return {s % w, s / w, e % w - s % w, e / w - s / w};
    }
    // An integer part raises not-done. Any other type raises as a bad /part argument.
    if (part->is(Type::integer)) error::raise(error::id::internal_not_done);
    error::raise_refine_arg(words::refine::part, part);
}

// Actions ---------------------------------------------------------------------------------------

Cell* pick(Cell* s, int32_t index, Cell* index_cell) {
    // Base 1, so index 1 is the head. An index outside the image, index 0 included, gives none.
    Position p = pixel_index(s, index_cell, index, 1);
    if (p.out) return none_result();
    // The pixel's tuple is written into the argument cell, which is then returned.
    pixel_at(s, p.offset, s);
    return s;
}

Cell* poke(Cell* s, int32_t index, Cell* value, Cell* index_cell) {
    Position p = pixel_index(s, index_cell, index, 1);
    // Out-of-range is raised before the value's type is checked.
    if (p.out) error::raise(error::id::script_out_of_range, index_cell);
    if (!value->is(Type::tuple)) error::raise(error::id::script_invalid_arg, value);
    uint32_t word = pixel_of_tuple(value);
    // The owner hears of the change before and after it, with the pixel's absolute offset and a
    // length of 1. set_pixel also drops the drawing cache.
    bool told = series::notify_before(s, words::global::poke, value, static_cast<int32_t>(p.offset), 1);
    set_pixel(s, p.offset, word);
    series::notify_after(told, s, words::global::poked, value, static_cast<int32_t>(p.offset), 1);
    return value;
}

Cell* at(Cell* s, Cell* offset) {
    // The head is clamped to 0 through the tail. at with 1 or with 0 leaves the head where it is.
    series::set_head(s, static_cast<int32_t>(pixel_index(s, offset, offset_index(offset), 1).offset));
    return s;
}

Cell* skip(Cell* s, Cell* offset) {
    // With base 0, skip 0 stays put and skip 1 moves one pixel on.
    series::set_head(s, static_cast<int32_t>(pixel_index(s, offset, offset_index(offset), 0).offset));
    return s;
}

Cell* next(Cell* s) {
    if (more_q(s)) series::set_head(s, series::head(s) + 1);
    return s;
}

Cell* tail(Cell* s) {
    // The tail is the pixel count, one past the last pixel.
    series::set_head(s, static_cast<int32_t>(pixel_count(s)));
    return s;
}

Cell* tail_q(Cell* s) {
    logic::make_at(s, series::head(s) >= pixel_count(s));
    return s;
}

// Every pixel is counted, however far the head has moved.
int32_t length_q(Cell* s) { return static_cast<int32_t>(pixel_count(s)); }

Cell* eval_path(Cell* value, Cell* element, Cell* set_value, bool, Cell*, Cell*, int32_t, bool, bool) {
    if (element->is(Type::integer) || element->is(Type::pair)) {
        // For a pair, 0 is passed as the index, because pixel_index reads the pair's coordinates.
        int32_t index = element->is(Type::integer) ? integer::get(element) : 0;
        if (!set_value) return pick(value, index, element);
        return poke(value, index, set_value, element);
    }
    int32_t format = plane_of(element);
    bool size = format < 0 && scalar::word_is(element, "size");
    // Only the plane names and size are valid. size can only be read, and an error names the
    // walked path when one is set.
    if ((format < 0 && !size) || (size && set_value)) {
        const Cell* path = path::walked ? path::walked : value;
        error::raise(error::id::script_invalid_path, path, element);
    }
    if (size) {
        pair::make_at(value, width(value), height(value));
        return value;
    }
    if (!set_value) return extract_data(value, format);
    set_data(value, set_value, format);
    return set_value;
}

Cell* change(Cell* s, Cell* value, int32_t part, bool, int32_t dup) {
    // /part and a dup above 1 are not supported.
    if (part >= 0 || dup > 1) error::raise(error::id::internal_not_done);
    bool blit = value->is(Type::image);
    if (!blit && !value->is(Type::tuple)) scalar::raise_type(error::id::script_invalid_type, value->type());
    int64_t w = width(s), h = height(s), head = series::head(s);
    // A head at or past the tail changes nothing.
    if (head < 0 || head >= w * h) return s;
    if (!blit) {
        uint32_t word = pixel_of_tuple(value);
        bool told = series::notify_before(s, words::global::change, value, static_cast<int32_t>(head), 1);
        set_pixel(s, head, word);
        series::notify_after(told, s, words::global::changed, value, static_cast<int32_t>(head), 1);
        // A tuple writes the single pixel at the head and moves the head one pixel on.
        series::set_head(s, static_cast<int32_t>(head + 1));
        return s;
    }
    // The other image from its first pixel, its top-left corner at the head, clipped to the
    // right and bottom edges.
    int64_t x = head % w, y = head / w;
    // For example, in a 5x4 target with the head at 7 (x = 2, y = 1), a 3x3 source is clipped to 3
    // columns and 3 rows.
    int64_t cols = std::min<int64_t>(width(value), w - x), rows = std::min<int64_t>(height(value), h - y);
    if (!series::node(value) || cols < 1 || rows < 1) return s;
    // The count is the number of pixels overwritten, not a span from the head.
    int32_t written_count = static_cast<int32_t>(cols * rows);
    bool told = series::notify_before(s, words::global::change, value, static_cast<int32_t>(head), written_count);
    // Taken after the owner heard of the change, and through a copy: the image may be blitted
    // into itself.
    int64_t source_width = width(value);
    // The rectangle is staged in a std::vector, which lies outside the arena.
    std::vector<uint32_t> rect(size_t(cols * rows));
    const uint32_t* from = pixels(value);
    for (int64_t r = 0; r < rows; ++r)
        std::memcpy(rect.data() + r * cols, from + r * source_width, size_t(cols) * 4);
    uint32_t* to = pixels(s);
    for (int64_t r = 0; r < rows; ++r) std::memcpy(to + (y + r) * w + x, rect.data() + r * cols, size_t(cols) * 4);
    written(s);
    // The head lands just after the last pixel written on the block's last row. For example, with
    // width 5, x = 2, y = 1 and a 2x2 block, the head moves to (1 + 1) * 5 + 2 + 2 = 14.
    series::set_head(s, static_cast<int32_t>((y + rows - 1) * w + x + cols));
    series::notify_after(told, s, words::global::changed, value, static_cast<int32_t>(head), written_count);
    return s;
}

}  // namespace

// =============================================================================================
// Buffers and cells

uint32_t* pixels(const Cell* c) {
    // Without a node there are no pixels, and the result is null. Any allocation may move the
    // buffer, so the address must be taken again after one.
    if (!series::node(c)) return nullptr;
    return reinterpret_cast<uint32_t*>(memory::buffer_of(series::node(c))->head_ptr());
}

// Null for an image with no node; otherwise the record stored just below the pixels.
Record* record(const Cell* c) { return series::node(c) ? record_of_node(series::node(c)) : nullptr; }

Ref new_bitmap(int32_t w, int32_t h, uint32_t fill) {
    // Sides below 1 raise too, so callers must deal with empty sizes themselves, as push_new does.
    uint64_t n = uint64_t(w) * uint64_t(h);
    if (w < 1 || h < 1 || w > image_codec::max_side || h > image_codec::max_side || n > image_codec::max_pixels)
        error::raise(error::id::internal_no_memory);
    // The series holds the pixels plus record_units extra words, which hold the record placed
    // before the head.
    Ref node = memory::alloc_series(int64_t(n) + record_units, 4, record_bytes);
    memory::SeriesBuffer* b = memory::buffer_of(node);
    // The stamp skips 0 when the counter wraps.
    if (++next_stamp == 0) next_stamp = 1;
    *reinterpret_cast<Record*>(b->head_ptr() - record_bytes) = Record{0, pack_size(w, h), -1, next_stamp};
    std::fill_n(reinterpret_cast<uint32_t*>(b->head_ptr()), n, fill);
    // The series' length covers the pixels only, 4 bytes per pixel.
    b->tail = b->head + static_cast<uint32_t>(n * 4);
    return node;
}

void make_at(Cell* c, Ref node) {
    // The packed size holds the width in its low 16 bits and the height in its high 16 bits.
    const uint32_t size = record_of_node(node)->size;
    make_at(c, node, static_cast<int32_t>(size & 0xFFFF), static_cast<int32_t>(size >> 16));
}

Cell* push_new(int32_t w, int32_t h, uint32_t fill) {
    // A negative side counts as 0.
    w = std::max(w, 0);
    h = std::max(h, 0);
    Cell* made = stack::push_slot();
    make_empty(made, w, h);
    // An image with a 0 side keeps its size but allocates nothing.
    if (w == 0 || h == 0) return made;
    make_empty(made, 0, 0);  // a collection during the allocation must not see a size without pixels
    Ref node = new_bitmap(w, h, fill);
    make_at(made, node);
    return made;
}

Cell* push_from_memory(int32_t w, int32_t h, int32_t stride, const uint8_t* bgra) {
    Cell* made = push_new(w, h, 0);
    uint32_t* p = pixels(made);
    if (!p) return made;
    // stride is the source's bytes per row. A stride of 0 or less means the rows are packed, width
    // * 4 bytes each. Each row copies width * 4 bytes.
    size_t row = size_t(width(made)) * 4, step = stride > 0 ? size_t(stride) : row;
    for (int32_t y = 0; y < height(made); ++y)
        std::memcpy(reinterpret_cast<uint8_t*>(p) + size_t(y) * row, bgra + size_t(y) * step, row);
    return made;
}

Cell* push_resized(Cell* image, int32_t w, int32_t h) {
    // The source cell is copied before push_new, and its pixel address is taken only after that
    // allocation.
    Cell source = *image;
    Cell* made = push_new(w, h, 0);
    uint32_t* p = pixels(made);
    const uint32_t* from = pixels(&source);
    if (!p) return made;
    if (!from) {
        // A source with no pixels gives every pixel 0, which is transparent black.
        std::fill_n(p, pixel_count(made), 0u);
        return made;
    }
    int64_t sw = width(&source), sh = height(&source), dw = width(made), dh = height(made);
    for (int64_t y = 0; y < dh; ++y) {
        // Nearest-neighbour sampling. For example, when a width of 4 shrinks to 2, destination
        // columns 0 and 1 read source columns 0 and 2.
        int64_t sy = y * sh / dh;
        for (int64_t x = 0; x < dw; ++x) p[y * dw + x] = from[sy * sw + x * sw / dw];
    }
    return made;
}

Cell* push_flip_vertical(Cell* image) {
    Cell source = *image;
    int32_t w = width(&source), h = height(&source);
    Cell* made = push_new(w, h, 0);
    uint32_t* p = pixels(made);
    const uint32_t* from = pixels(&source);
    // A source with no pixels gives no pixels, with the size kept.
    if (!p || !from) return made;
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(p + int64_t(y) * w, from + int64_t(h - 1 - y) * w, size_t(w) * 4);
    return made;
}

// There is no range check here; the callers keep the index inside the image.
uint32_t get_pixel(const Cell* image, int64_t index) { return pixels(image)[index]; }

void set_pixel(Cell* image, int64_t index, uint32_t word) {
    pixels(image)[index] = word;
    written(image);
}

void pixel_at(const Cell* image, int64_t index, Cell* out) {
    // An index at or past the tail gives none.
    if (index >= pixel_count(image)) {
        *out = none::shared;
        return;
    }
    tuple_of_pixel(get_pixel(image, index), out);
}

uint32_t pixel_of_tuple(const Cell* t) {
    uint32_t a = tuple::length(t) > 3 ? 255u - tuple::get(t, 3) : 255u;
    return (a << 24) | (uint32_t(tuple::get(t, 0)) << 16) | (uint32_t(tuple::get(t, 1)) << 8) | tuple::get(t, 2);
}

// =============================================================================================
// Planes

Cell* extract_data(Cell* image, int32_t format) {
    const uint32_t* p = pixels(image);
    // The whole image is taken from pixel 0, whatever the head. An image with no pixels gives an
    // empty binary.
    int64_t count = p ? pixel_count(image) : 0;
    std::vector<uint8_t> out;
    out.reserve(size_t(count) * (format == plane::argb ? 4 : format == plane::rgb ? 3 : 1));
    for (int64_t i = 0; i < count; ++i) {
        uint32_t w = p[i];
        switch (format) {
            case plane::argb:
                // Four bytes per pixel in memory order: B, G, R, then alpha as it is stored.
                for (int k = 0; k < 4; ++k) out.push_back(uint8_t(w >> (8 * k)));
                break;
            case plane::rgb:
                out.insert(out.end(), {uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
                break;
            // The alpha plane is transparency, 255 - A.
            default: out.push_back(uint8_t(255 - alpha_of(w)));
        }
    }
    return binary::load(out);
}

void set_data(Cell* image, Cell* value, int32_t format) {
    bool bytes = value->is(Type::binary);
    if (!bytes && !value->is(Type::tuple) && !value->is(Type::integer))
        error::raise(error::id::script_invalid_arg, value);
    // The whole image counts as changed, from offset 0.
    int32_t count = static_cast<int32_t>(pixel_count(image));
    bool told = series::notify_before(image, words::global::change, value, 0, count);
    // An image with no pixels writes nothing, but its owner is still told of the change.
    if (uint32_t* p = pixels(image)) {
        if (bytes) {
            write_plane(p, count, binary::bytes_of(value), format);
        } else {
            uint8_t c[4];
            colour_bytes(value, c);
            fill_plane(p, count, c, format);
        }
        written(image);
    }
    series::notify_after(told, image, words::global::changed, value, 0, count);
}

void append_pixel_bytes(const Cell* image, std::vector<uint8_t>& out) {
    const uint32_t* p = pixels(image);
    if (!p) return;
    // Bytes start at the head and run to the tail, 4 per pixel in memory order (B, G, R, A).
    int64_t count = pixel_count(image), head = std::clamp<int64_t>(series::head(image), 0, count);
    const auto* bytes = reinterpret_cast<const uint8_t*>(p + head);
    out.insert(out.end(), bytes, bytes + (count - head) * 4);
}

// =============================================================================================
// Codecs

bool known_format_q(std::span<const uint8_t> bytes) { return image_codec::known_format_q(bytes); }

namespace {

[[noreturn]] void raise_no_codec(const char* why) {
    // The library's reason becomes the text of the cannot-open error.
    Cell* text = string::push_new(64);
    string::append_utf8(text, why);
    error::raise(error::id::access_cannot_open, text);
}

Cell* push_bitmap(const image_codec::Bitmap& bitmap) {
    // The size comes from the decoder, so a bitmap past the size limits raises no-memory in
    // new_bitmap.
    Cell* made = push_new(bitmap.width, bitmap.height, 0);
    if (uint32_t* p = pixels(made)) std::memcpy(p, bitmap.pixels.data(), bitmap.pixels.size() * 4);
    return made;
}

}  // namespace

Cell* decode_binary(std::span<const uint8_t> bytes) {
    image_codec::Decoded d = image_codec::decode(bytes);
    // Bytes with no known signature give none. Undecodable bytes raise bad-media. A library that
    // cannot be opened raises cannot-open with its reason.
    if (d.status == image_codec::Status::unknown) return stack::push(&none::shared);
    if (d.status == image_codec::Status::bad_data) error::raise(error::id::access_bad_media);
    if (d.status == image_codec::Status::unavailable) raise_no_codec(image_codec::library_error());
    return push_bitmap(d.bitmap);
}

Cell* decode_source(Cell* value) {
    if (value->is(Type::binary)) {
        // Copied out first: the decoded image is pushed while the bytes are still read.
        std::span<const uint8_t> b = binary::bytes_of(value);
        std::vector<uint8_t> bytes(b.begin(), b.end());
        return decode_binary(bytes);
    }
    if (!value->is(Type::file)) error::raise(error::id::script_invalid_arg, value);
    // An unreadable file, and bytes that are unknown or undecodable, all raise cannot-open naming
    // the file. Only an unavailable library gives its own reason.
    std::optional<std::string> contents = upcall::calls.read_file(file::to_os_path(value));
    if (contents) {
        auto* data = reinterpret_cast<const uint8_t*>(contents->data());
        image_codec::Decoded d = image_codec::decode({data, contents->size()});
        if (d.status == image_codec::Status::ok) return push_bitmap(d.bitmap);
        if (d.status == image_codec::Status::unavailable) raise_no_codec(image_codec::library_error());
    }
    error::raise(error::id::access_cannot_open, value);
}

Cell* encode_value(Cell* image, Cell* output, int32_t format) {
    int64_t count = pixel_count(image);
    // An image with no pixels raises bad-media before the format is checked.
    if (!pixels(image) || count == 0) error::raise(error::id::access_bad_media);
    if (format < image_codec::format::bmp || format > image_codec::format::tiff) {
        // A format outside the table prints a line and returns output unchanged.
        runtime::print_line({"Cannot find image encoder"});
        return output;
    }
    if (const char* why = image_codec::encoder_error(format)) raise_no_codec(why);
    // The toolkits allocate nothing in the arena: the pixels stay where they are meanwhile.
    std::optional<std::vector<uint8_t>> bytes =
        image_codec::encode({pixels(image), size_t(count)}, width(image), height(image), format);
    if (!bytes) error::raise(error::id::access_bad_media);
    // The cell is copied out before pop(1) frees that stack slot.
    Cell made = *binary::load(*bytes);
    stack::pop(1);
    *output = made;
    return output;
}

// =============================================================================================
// Drawing side

uintptr_t get_cache(Cell* image) {
    // Setting cache_used here keeps the object through the next collection. 0 means there is no
    // cache.
    Record* r = record(image);
    CacheHolder* holder = r ? holder_of(r) : nullptr;
    if (!holder) return 0;
    r->flags |= flag::cache_used;
    return holder->object;
}

void set_cache(Cell* image, uintptr_t object) {
    Record* r = record(image);
    if (!r) {
        // An image with no pixels keeps nothing.
        if (object && upcall::calls.release_image_cache) upcall::calls.release_image_cache(object);
        return;
    }
    CacheHolder* holder = holder_of(r);
    if (!holder) {
        // Storing 0 on an image without a holder makes nothing.
        if (!object) return;
        // The holder takes the record's current stamp, so holder_of accepts it from then on.
        holder = new CacheHolder{0, r->stamp};
        r->handle = external::add(reinterpret_cast<uintptr_t>(holder), image_kind);
    }
    uintptr_t old = holder->object;
    holder->object = object;
    r->flags |= flag::cache_used;
    // The object it replaces is released unless it is the same object.
    if (old && old != object && upcall::calls.release_image_cache) upcall::calls.release_image_cache(old);
}

void release_cache(Cell* image) {
    Record* r = record(image);
    // The object is dropped, and the holder and its external record stay for reuse.
    if (CacheHolder* holder = r ? holder_of(r) : nullptr) drop_object(holder);
}

void mark_dirty(Cell* image) { release_cache(image); }

void release_value(Cell* image) {
    Record* r = record(image);
    // Only a valid holder's record is removed; the record's handle is then reset to -1.
    if (!r || !holder_of(r)) return;
    external::remove(r->handle, true);
    r->handle = -1;
}

// =============================================================================================
// make, to, copy, form, mold, compare

Cell* make(Cell* proto, Cell* spec, int32_t type) {
    // A pair gives an opaque white image, with negative sides taken as 0.
    if (spec->is(Type::pair)) {
        int32_t w, h;
        checked_size(spec, w, h);
        return push_new(w, h, opaque_white);
    }
    if (spec->is(Type::block)) return make_from_block(proto, spec);
    return to(proto, spec, type);
}

Cell* to(Cell*, Cell* spec, int32_t) {
    if (spec->is(Type::image)) {
        Cell* held = stack::push(spec);
        return copy(held, held, nullptr, false, nullptr);
    }
    // A face object is rendered only through the face_to_image upcall; without that upcall it
    // raises not-done.
    if (spec->is(Type::object) && face_q(spec)) {
        if (!upcall::calls.face_to_image) error::raise(error::id::internal_not_done);
        return upcall::calls.face_to_image(spec);
    }
    numeric::raise_bad_to_arg(Type::image, spec);
}

Cell* copy(Cell* image, Cell*, Cell* part, bool, Cell*) {
    Cell v = *image;
    int64_t w = width(&v), h = height(&v), count = w * h;
    // An image with no pixels copies as an empty one that keeps its size.
    if (!series::node(&v) || count == 0) {
        Cell* made = stack::push_slot();
        make_empty(made, static_cast<int32_t>(w), static_cast<int32_t>(h));
        return made;
    }
    int64_t head = std::clamp<int64_t>(series::head(&v), 0, count);
    int64_t x = head % w, y = head / w;
    // Without /part, the copy runs from the head's column to the right edge, for every row from
    // the head's row down. For example, in a 5x4 image with the head at 7, the copy is {2, 1, 3,
    // 3}.
    Rect r = part ? part_rect(&v, part, x, y) : Rect{x, y, w - x, h - y};
    if (r.w < 1 || r.h < 1) {
        Cell* made = stack::push_slot();
        make_empty(made, 0, 0);
        return made;
    }
    return copy_rect(&v, static_cast<int32_t>(r.x), static_cast<int32_t>(r.y), static_cast<int32_t>(r.w),
                     static_cast<int32_t>(r.h));
}

int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    // form always writes the full, unflattened text at indent 0.
    return image_text(value, buffer, false, false, part, budget, 0);
}

int32_t mold(Cell* value, Cell* buffer, bool only, bool, bool flat, Cell* part, int32_t budget, int32_t indent) {
    return image_text(value, buffer, only, flat, part, budget, indent);
}

// Images order by pixel count, then by their pixel bytes in memory order; the ordering
// comparisons have no meaning for them.
int32_t compare(Cell* a, Cell* b, Comparison code) {
    // -2 marks comparisons that have no answer: another type, or the ordering comparisons.
    if (!b->is(Type::image)) return -2;
    // same is true only for the same buffer at the same head.
    bool same_place = series::node(a) == series::node(b) && series::head(a) == series::head(b);
    if (code == op::same) return same_place ? 0 : -1;
    if (code >= op::lesser && code <= op::greater_or_equal) return -2;
    if (same_place) return 0;
    int64_t n = pixel_count(a), m = pixel_count(b);
    if (n != m) return n < m ? -1 : 1;
    if (n == 0) return 0;
    // The bytes are compared across the whole image from pixel 0, whatever the heads.
    int d = std::memcmp(pixels(a), pixels(b), size_t(n) * 4);
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// =============================================================================================

void init() {
    using datatype::fn;
    // The image kind is registered before the marker and the type, because mark_value and the
    // cache code look records up by that kind.
    image_kind = external::register_kind("image", release_record);
    collector::set_type_marker(Type::image, mark_value);
    datatype::register_type(Type::image, {
        .make = make,
        .to = to,
        .form = form,
        .mold = mold,
        .eval_path = eval_path,
        .compare = compare,
        .at = at,
        .back = datatype::inherit,
        .change = change,
        .copy = copy,
        .head = datatype::inherit,
        .head_q = datatype::inherit,
        .index_q = datatype::inherit,
        .length_q = length_q,
        .next = next,
        .pick = pick,
        .poke = poke,
        .skip = skip,
        .tail = tail,
        .tail_q = tail_q,
        .modify = datatype::inherit,
    });
}

}  // namespace zuv::image
