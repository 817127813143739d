// The codecs' fast paths: readers and a writer that make, in one pass, what the PARSE rules
// of 05-codecs.zuv make, and give up wherever those rules would fail or stop, so errors and
// odd cases are always theirs. The JSON reader and writer work in the strings' own buffers
// (units of 1, 2 or 4 bytes), never on a copy of the whole text. Buffers move on any
// allocation: the code keeps cells and nodes across one, never data pointers.
#include "library/fast-codecs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/float.h"
#include "datatypes/float-text.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/string-convert.h"
#include "datatypes/word.h"
#include "library/codecs.h"
#include "memory/actions.h"
#include "memory/collector.h"
#include "memory/cycle-stack.h"
#include "memory/error.h"
#include "memory/stack.h"
#include "memory/symbol.h"
#include "memory/unicode.h"

namespace zuv::library {

namespace {

// Room at a text's tail for n more units, each up to largest, the text widened first as
// appending widens it and grown to twice its size when it must grow; gives where they go, and
// the text's unit then in unit. The writers then count them in (their wrote()).
[[gnu::noinline]] uint8_t* grow_tail(Cell* text, size_t n, uint32_t largest, uint32_t* unit) {
    memory::SeriesBuffer* b = series::buffer(text);
    if (unicode::unit_for(largest) > b->unit()) b = string::widen(b, unicode::unit_for(largest));
    *unit = b->unit();
    const uint64_t bytes = uint64_t(n) * *unit;
    if (b->tail_ptr() + bytes + *unit > b->data_end()) {
        const uint64_t needed = uint64_t(b->tail_ptr() - b->data()) + bytes + *unit;
        const uint64_t want = std::max<uint64_t>(needed, uint64_t(b->capacity) * 2);
        if (needed > 0x7FFFFFF0) error::raise(error::id::internal_no_memory);
        b = memory::expand_series(b, static_cast<int64_t>(std::min<uint64_t>(want, 0x7FFFFFF0)));
    }
    return b->tail_ptr();
}

// The same, where the text is wide enough and has the room: its tail, at once.
inline uint8_t* tail_room(Cell* text, size_t n, uint32_t largest, uint32_t* unit) {
    memory::SeriesBuffer* b = series::buffer(text);
    const uint32_t u = b->unit();
    if (unicode::unit_for(largest) <= u && b->tail_ptr() + (n + 1) * u <= b->data_end()) [[likely]] {
        *unit = u;
        return b->tail_ptr();
    }
    return grow_tail(text, n, largest, unit);
}

// The nesting the rules allow, reading and writing alike: a container opens only while fewer
// than this are open.
constexpr int max_depth = 500;
// The distinct names whose keys a decoding remembers.
constexpr size_t max_known_names = 4096;

// ZUV_NO_FAST_CODECS in the environment has every fast path give up, so the rules do all the
// work: the yardstick the fast paths are tested against.
bool fast_paths_off() {
    static const bool off = std::getenv("ZUV_NO_FAST_CODECS") != nullptr;
    return off;
}

// The code unit k of a buffer of Unit-sized units (read bytewise: units need no alignment).
template <class Unit>
inline uint32_t unit_at(const uint8_t* p, size_t k) {
    Unit u;
    std::memcpy(&u, p + k * sizeof(Unit), sizeof(Unit));
    return static_cast<uint32_t>(u);
}

// ---------------------------------------------------------------------------------------------
// Decoding

// A string's units from its head to its tail, read in place. A collection may move the
// buffer at any allocation: the view notes the memory's move count and finds the buffer again
// through the string's node when it has changed.
template <class Unit>
class UnitsInPlace {
public:
    explicit UnitsInPlace(const Cell* s) : s_(*s), n_(static_cast<size_t>(std::max(series::length(&s_), 0))) { sync(); }
    size_t size() const { return n_; }
    [[gnu::always_inline]] const uint8_t* data() {
        if (seen_ != memory::moves) [[unlikely]] sync();
        return p_;
    }
    // The unit at k, 0 past the tail.
    [[gnu::always_inline]] uint32_t at(size_t k) { return k < n_ ? unit_at<Unit>(data(), k) : 0; }

private:
    Cell s_;  // the string; the caller holds it too
    size_t n_;
    const uint8_t* p_ = nullptr;
    uint32_t seen_ = 0;

    void sync() {
        p_ = series::head_address(&s_);
        seen_ = memory::moves;
    }
};

// Reads JSON text in place from a string's buffer of Unit-sized units (see UnitsInPlace). The
// values of each open container gather in a block kept for its nesting level, and go into a
// block of their exact size when it closes: a decoded document holds no spare room.
template <class Unit>
class JsonReader {
public:
    JsonReader(const Cell* text, Cell* levels)
        : units_(text), levels_(levels), n_(units_.size()), text_flags_(text->header & header::new_line) {}

    // The whole text as one value with blanks around it, pushed.
    bool document() { return value() && i_ == n_; }

private:
    UnitsInPlace<Unit> units_;
    Cell* levels_;   // a block on the argument stack: per nesting level, the gathering block
    size_t n_;       // units from the string's head to its tail
    // The rules copy a string value out of the text, so it carries the text's new-line flag
    // (an empty one is made new and does not).
    uint32_t text_flags_;
    size_t i_ = 0;
    int depth_ = 0;
    // What an object's name gives: the symbol of its word (0 when the name stays a string),
    // and the word as last made. The word names a context node, which a collection may move:
    // it is made again after one (made_at tells), and otherwise copied, the global context's
    // lookup done once per name instead of once per pair.
    struct Known {
        int32_t symbol;
        uint32_t made_at = 0;  // the collection count + 1 when word was made, 0 before
        Cell word{};
    };
    // The names met, found by their units as the text writes them (the bytes of the units,
    // escapes undone only when a name is first met): a name already met costs its hash and
    // one comparison. Open addressing over twice the names kept, a slot holding an index + 1
    // into names_.
    struct Name {
        std::string units;
        Known known;
    };
    std::vector<Name> names_;
    std::vector<uint32_t> slots_;
    Known spare_{0};  // a name met once the table is full

    const uint8_t* text() { return units_.data(); }
    uint32_t at(size_t k) { return units_.at(k); }

    void blanks() {
        const uint8_t* t = text();
        size_t i = i_;
        while (i < n_) {
            const uint32_t c = unit_at<Unit>(t, i);
            if (c > ' ' || (c != ' ' && c != '\t' && c != '\r' && c != '\n')) break;
            ++i;
        }
        i_ = i;
    }

    bool literal(std::string_view word, const Cell& v) {
        if (n_ - i_ < word.size()) return false;
        const uint8_t* t = text();
        for (size_t k = 0; k < word.size(); ++k)
            if (unit_at<Unit>(t, i_ + k) != static_cast<uint32_t>(word[k])) return false;
        i_ += word.size();
        stack::push(&v);
        return true;
    }

    // A value with the blanks before and after it, pushed: the collector sees only what the
    // argument stack or a block holds.
    bool value() {
        blanks();
        bool made;
        switch (at(i_)) {
            case 't': made = literal("true", logic::shared_true); break;
            case 'f': made = literal("false", logic::shared_false); break;
            case 'n': made = literal("null", none::shared); break;
            case '{': made = container(true); break;
            case '[': made = container(false); break;
            case '"': made = string_value(); break;
            default: made = number();
        }
        if (!made) return false;
        blanks();
        return true;
    }

    // Takes the newest pushed value into the gathering block of its level (made when the
    // container opened): a cell stored at its tail while it has room, as block::append would.
    void gather(int depth) {
        Cell into = *block::cell_at(levels_, depth);
        memory::SeriesBuffer* b = series::buffer(&into);
        if (b->tail_ptr() + sizeof(Cell) <= b->data_end()) [[likely]] {
            std::memcpy(b->tail_ptr(), stack::arguments_top - 1, sizeof(Cell));
            b->tail += sizeof(Cell);
        } else {
            block::append(&into, stack::arguments_top - 1);
        }
        --stack::arguments_top;
    }

    // An array or an object: its values (an object's names and values in turn) gather at its
    // level, then move to a block of their number, pushed; an object's block becomes its map.
    bool container(bool object) {
        if (depth_ >= max_depth) return false;
        const int depth = depth_++;
        while (series::length(levels_) <= depth) {
            Cell* made = block::push_new(16);
            block::append(levels_, made);
            stack::pop(1);
        }
        ++i_;
        blanks();
        const uint32_t close = object ? '}' : ']';
        if (at(i_) != close) {
            for (;;) {
                if (object) {
                    blanks();
                    if (!name()) return false;
                    gather(depth);
                    blanks();
                    if (at(i_) != ':') return false;
                    ++i_;
                }
                if (!value()) return false;
                gather(depth);
                if (at(i_) != ',') break;
                ++i_;
            }
            if (at(i_) != close) return false;
        }
        ++i_;
        Cell gathered = *block::cell_at(levels_, depth);
        const int32_t n = series::length(&gathered);
        Cell* made = block::push_new(n);
        block::copy_cells_in(made, &gathered);
        gathered = *block::cell_at(levels_, depth);
        series::buffer(&gathered)->tail = series::buffer(&gathered)->head;
        if (object) {
            // As make map! does: no pair keeps a new-line flag (only strings carry one here).
            if (text_flags_)
                for (int32_t k = 0; k < n; ++k) block::cell_at(made, k)->header &= ~header::new_line;
            if (n == 0) map::make_at(made, nullptr, 2);
            else map::make_at(made, made, n);
        }
        --depth_;
        return true;
    }

    // The quoted text at i_: its characters are [start, end); escaped when a backslash is
    // among them; largest has the bits of every unit outside escapes (so the unit their widest
    // needs). Characters below 32 are refused, as are escapes the rules do not know.
    bool string_extent(size_t& start, size_t& end, bool& escaped, uint32_t& largest) {
        const uint8_t* t = text();
        size_t i = i_ + 1;
        start = i;
        escaped = false;
        uint32_t bits = 0;
        for (;;) {
            if (i >= n_) return false;
            const uint32_t c = unit_at<Unit>(t, i);
            if (c <= '\\') [[unlikely]] {
                if (c == '"') break;
                if (c < 32) return false;
                if (c == '\\') {
                    escaped = true;
                    const uint32_t e = i + 1 < n_ ? unit_at<Unit>(t, i + 1) : 0;
                    if (e == 'u') {
                        for (size_t k = i + 2; k < i + 6; ++k) {
                            const uint32_t h = k < n_ ? unit_at<Unit>(t, k) : 0;
                            if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F')))
                                return false;
                        }
                        i += 6;
                        continue;
                    }
                    if (e != '"' && e != 't' && e != '\\' && e != '/' && e != 'n' && e != 'r' && e != 'b' && e != 'f')
                        return false;
                    i += 2;
                    continue;
                }
            }
            bits |= c;
            ++i;
        }
        largest = bits;
        end = i;
        i_ = i + 1;
        return true;
    }

    // Calls put(c) for each character of the text [start, end), escapes decoded.
    template <class Put>
    bool each_char(size_t start, size_t end, bool escaped, Put put) {
        const uint8_t* t = text();
        if (!escaped) {
            for (size_t k = start; k < end; ++k) put(unit_at<Unit>(t, k));
            return true;
        }
        return json_each_unescaped(end - start, [&](size_t k) { return unit_at<Unit>(t, start + k); }, put);
    }

    // A new string of the text [start, end), pushed. Escaped text is read twice, for its
    // length and widest character first, so the string is made once at its size and unit.
    bool push_string(size_t start, size_t end, bool escaped, uint32_t largest) {
        size_t count = end - start;
        if (escaped) {
            count = 0;
            if (!each_char(start, end, true, [&](uint32_t c) {
                    ++count;
                    largest |= c;
                }))
                return false;
        }
        Cell* slot = stack::push(&none::shared);
        const uint32_t unit = unicode::unit_for(largest);
        string::make_at_bytes(slot, static_cast<int32_t>(count), unit);
        memory::SeriesBuffer* b = series::buffer(slot);
        uint8_t* w = b->head_ptr();
        if (!escaped) {
            string::convert_units(w, unit, text() + start * sizeof(Unit), sizeof(Unit), count);
        } else {
            each_char(start, end, true, [&](uint32_t c) {
                string::put_char(w, unit, c);
                w += unit;
            });
        }
        b->tail = b->head + static_cast<uint32_t>(count * unit);
        return true;
    }

    // A new string of the quoted text at i_, pushed.
    bool string_value() {
        size_t start, end;
        bool escaped;
        uint32_t largest;
        if (!string_extent(start, end, escaped, largest) || !push_string(start, end, escaped, largest)) return false;
        if (end > start) stack::arguments_top[-1].header |= text_flags_;
        return true;
    }

    // An object's name, pushed: the key it gives (json_word_symbol), found once per distinct
    // name while the names met are few; past that each is decided afresh, so a document of
    // many distinct names costs no memory for them.
    bool name() {
        if (at(i_) != '"') return false;
        size_t start, end;
        bool escaped;
        uint32_t largest;
        if (!string_extent(start, end, escaped, largest)) return false;
        const size_t bytes = (end - start) * sizeof(Unit);
        const uint8_t* t = text() + start * sizeof(Unit);
        // The units' bytes taken eight at a time, mixed by multiplications.
        uint64_t hash = bytes * 0x9E3779B97F4A7C15ull, word = 0;
        size_t k = 0;
        for (; k + 8 <= bytes; k += 8) {
            std::memcpy(&word, t + k, 8);
            hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
            hash ^= hash >> 31;
        }
        for (word = 0; k < bytes; ++k) word = word << 8 | t[k];
        hash = (hash ^ word) * 0x94D049BB133111EBull;
        hash ^= hash >> 29;
        if (slots_.empty()) slots_.assign(2 * max_known_names, 0);
        const size_t mask = slots_.size() - 1;
        size_t slot = static_cast<size_t>(hash ^ (hash >> 32)) & mask;
        Known* known = nullptr;
        for (; slots_[slot]; slot = (slot + 1) & mask) {
            Name& met = names_[slots_[slot] - 1];
            if (met.units.size() == bytes && std::memcmp(met.units.data(), t, bytes) == 0) {
                known = &met.known;
                break;
            }
        }
        if (!known) {
            Known made{0};
            if (!first_met(start, end, escaped, largest, made)) return false;
            if (names_.size() < max_known_names) {
                const auto* units = reinterpret_cast<const char*>(text() + start * sizeof(Unit));
                names_.push_back({std::string(units, bytes), made});
                slots_[slot] = static_cast<uint32_t>(names_.size());
                known = &names_.back().known;
            } else {
                known = &(spare_ = made);
            }
        }
        if (!known->symbol) return push_string(start, end, escaped, largest);
        const uint32_t now = collector::stats.collections + 1;
        if (known->made_at != now) {
            word::make_at(&known->word, known->symbol, Type::word);
            known->made_at = now;
        }
        stack::push(&known->word);
        return true;
    }

    // Decides what a name met for the first time gives: its word's symbol, or 0 when it stays
    // a string (a lone surrogate has no UTF-8: a name holding one stays a string). False when
    // its escapes are bad.
    bool first_met(size_t start, size_t end, bool escaped, uint32_t largest, Known& made) {
        std::string utf8;
        bool wordable = true;
        if (!escaped && largest < 0x80) {
            // ASCII with no escape, the common name, is its own UTF-8.
            const uint8_t* t = text();
            for (size_t k = start; k < end; ++k) utf8 += static_cast<char>(unit_at<Unit>(t, k));
        } else {
            const bool good = each_char(start, end, escaped, [&](uint32_t c) {
                if (c >= 0xD800 && c <= 0xDFFF) wordable = false;
                uint8_t bytes[4];
                utf8.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(unicode::encode_utf8_char(c, bytes)));
            });
            if (!good) return false;
        }
        made.symbol = wordable ? json_word_symbol(utf8) : 0;
        return true;
    }

    // A number as the rules take it (optional minus, an integer part without leading zeros,
    // optional fraction and exponent), of any length: an integer of up to ten digits made
    // here, as the rules' own routine makes it; any other by that routine.
    bool number() {
        const uint8_t* t = text();
        const size_t start = i_;
        size_t i = i_;
        auto digit = [&](size_t k) { return k < n_ && unit_at<Unit>(t, k) - '0' < 10; };
        const bool negative = i < n_ && unit_at<Unit>(t, i) == '-';
        i += negative;
        int64_t whole = 0;
        if (digit(i) && unit_at<Unit>(t, i) == '0') {
            ++i;
        } else if (digit(i)) {
            for (; digit(i); ++i)
                if (i - start - negative < 10) whole = whole * 10 + (unit_at<Unit>(t, i) - '0');
        } else {
            return false;
        }
        const size_t whole_digits = i - start - negative;
        bool plain = true;
        if (i < n_ && unit_at<Unit>(t, i) == '.' && digit(i + 1)) {
            plain = false;
            i += 2;
            while (digit(i)) ++i;
        }
        if (i < n_ && (unit_at<Unit>(t, i) == 'e' || unit_at<Unit>(t, i) == 'E')) {
            size_t k = i + 1;
            if (k < n_ && (unit_at<Unit>(t, k) == '+' || unit_at<Unit>(t, k) == '-')) ++k;
            if (digit(k)) {
                plain = false;
                i = k;
                while (digit(i)) ++i;
            }
        }
        i_ = i;
        Cell v;
        if (plain && whole_digits <= 10) {
            if (negative) whole = -whole;
            if (whole >= INT32_MIN && whole <= INT32_MAX) {
                integer::make_at(&v, static_cast<int32_t>(whole));
                stack::push(&v);
                return true;
            }
        }
        const size_t length = i - start;
        char small[64];
        std::string large;
        char* chars = small;
        if (length > sizeof small) {
            large.resize(length);
            chars = large.data();
        }
        for (size_t k = 0; k < length; ++k) chars[k] = static_cast<char>(unit_at<Unit>(t, start + k));
        json_number_at(&v, std::string_view(chars, length));
        stack::push(&v);
        return true;
    }
};

template <class Unit>
bool decode_document(const Cell* text, Cell* levels) {
    JsonReader<Unit> reader(text, levels);
    return reader.document();
}

// ---------------------------------------------------------------------------------------------
// Encoding

// Writes what the encoder's rules write for none, logic values, integers, floats, percents,
// strings, blocks and maps, straight into a string! of its own: unit 1 while every character
// fits in a byte, widened when a wider one comes. Any other value (objects, words, the other
// series kinds), a float with no JSON form and a container met inside itself make it give
// up: the rules then write or refuse it. Growing the text may collect, which moves the
// buffers of the values being written: each is read again from its cell after a growth.
// Nesting deeper than the cycle stack holds raises internal/too-deep, as molding does.
class JsonWriter {
public:
    JsonWriter(Cell* out, bool ascii, std::u32string indent, bool pretty)
        : out_(out), ascii_(ascii), pretty_(pretty), indent_(std::move(indent)), base_depth_(cycle_stack::depth) {
        for (char32_t c : indent_) indent_largest_ = std::max(indent_largest_, static_cast<uint32_t>(c));
    }

    // The value, a cell of the caller's own (not one in a series buffer).
    bool value(const Cell* v) {
        switch (v->type()) {
            case Type::none: put_ascii("null"); return true;
            case Type::logic: put_ascii(logic::get(v) ? "true" : "false"); return true;
            case Type::integer: {
                char digits[16];
                const auto r = std::to_chars(digits, digits + sizeof digits, integer::get(v));
                put_ascii(std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
                return true;
            }
            case Type::float_: case Type::percent: {
                const double d = float_::get(v);
                if (!std::isfinite(d)) return false;
                put_ascii(float_text::form_shortest(d, 0, true).view());
                return true;
            }
            case Type::string: {
                Cell s = *v;
                const int32_t n = std::max(series::length(&s), 0);
                const uint32_t unit = series::buffer(&s)->unit();
                if (uint32_t bits = 0; plain_text(series::head_address(&s), unit, n, bits)) {
                    // Characters that need no escape: copied whole, widened as they go.
                    uint8_t* w = room(size_t(n) + 2, bits);
                    string::put_char(w, unit_, '"');
                    string::convert_units(w + unit_, unit_, series::head_address(&s), unit, size_t(n));
                    string::put_char(w + size_t(n + 1) * unit_, unit_, '"');
                    wrote(size_t(n) + 2);
                    return true;
                }
                quoted([&](auto f) {
                    const uint8_t* p = series::head_address(&s);
                    for (int32_t k = 0; k < n; ++k) f(string::get_char(p + size_t(k) * unit, unit));
                });
                return true;
            }
            case Type::block: return block(v);
            case Type::map: return map(v);
            default: return false;
        }
    }

private:
    Cell* out_;  // the text, on the argument stack
    bool ascii_;
    bool pretty_;
    std::u32string indent_;
    int base_depth_;  // the cycle stack's depth when the writing began
    uint32_t indent_largest_ = 0;
    int level_ = 0;
    uint32_t unit_ = 1;  // the text's unit when room() last gave room
    // Names of ASCII that need no escape, with their lengths, by symbol.
    struct PlainName {
        int32_t symbol = -1;
        size_t length = 0;
    };
    PlainName plain_names_[256];

    // Room at the text's tail for n more units, each up to largest (the text is widened
    // first when largest needs it); gives where they go. wrote(n) then takes them in.
    uint8_t* room(size_t n, uint32_t largest) { return tail_room(out_, n, largest, &unit_); }
    void wrote(size_t n) { series::buffer(out_)->tail += static_cast<uint32_t>(n * unit_); }

    void put_ascii(std::string_view s) {
        uint8_t* w = room(s.size(), 0x7F);
        put_bytes(w, reinterpret_cast<const uint8_t*>(s.data()), s.size());
        wrote(s.size());
    }

    // n characters below 0x100, a byte each, at w in the text's unit: the short texts
    // (punctuation, names, numbers) of a text of bytes or of two-byte units written here.
    void put_bytes(uint8_t* w, const uint8_t* p, size_t n) const {
        if (unit_ == 1) {
            std::memcpy(w, p, n);
        } else if (unit_ == 2) {
            for (size_t k = 0; k < n; ++k) {
                const uint16_t u = p[k];
                std::memcpy(w + 2 * k, &u, 2);
            }
        } else {
            string::convert_units(w, unit_, p, 1, n);
        }
    }

    void new_line(int change) {
        level_ += change;
        const size_t n = 1 + indent_.size() * static_cast<size_t>(level_);
        uint8_t* w = room(n, indent_largest_);
        string::put_char(w, unit_, '\n');
        w += unit_;
        for (int k = 0; k < level_; ++k)
            for (char32_t c : indent_) {
                string::put_char(w, unit_, c);
                w += unit_;
            }
        wrote(n);
    }

    // Whether the n characters of a text (units of unit bytes from p) are all written as they
    // stand; bits then has the bits of every one.
    bool plain_text(const uint8_t* p, uint32_t unit, int32_t n, uint32_t& bits) const {
        switch (unit) {
            case 1: return plain_units<uint8_t>(p, n, bits);
            case 2: return plain_units<uint16_t>(p, n, bits);
            default: return plain_units<uint32_t>(p, n, bits);
        }
    }
    template <class Unit>
    bool plain_units(const uint8_t* p, int32_t n, uint32_t& bits) const {
        for (int32_t k = 0; k < n; ++k) {
            const uint32_t c = unit_at<Unit>(p, size_t(k));
            if (!normal(c)) return false;
            bits |= c;
        }
        return true;
    }

    bool normal(uint32_t c) const {
        return ascii_ ? (c >= 32 && c <= 127 && c != '"' && c != '\\')
                      : (c >= 32 && c != '"' && c != '\\' && (c < 0xD800 || c > 0xDFFF));
    }

    // The units a character outside the normal set takes: its short escape, else \u and
    // four hexadecimal digits (twice for a surrogate pair above U+FFFF).
    static size_t escaped_length(uint32_t c) {
        switch (c) {
            case '"': case '\\': case '\b': case '\f': case '\n': case '\r': case '\t': return 2;
            default: return c <= 0xFFFF ? 6 : 12;
        }
    }

    template <class Put>
    static void escape(uint32_t c, Put put) {
        auto hex4 = [&](uint32_t code) {
            static constexpr char digits[] = "0123456789ABCDEF";
            put('\\');
            put('u');
            for (int shift = 12; shift >= 0; shift -= 4) put(static_cast<uint32_t>(digits[(code >> shift) & 0xF]));
        };
        switch (c) {
            case '"': put('\\'); put('"'); break;
            case '\\': put('\\'); put('\\'); break;
            case '\b': put('\\'); put('b'); break;
            case '\f': put('\\'); put('f'); break;
            case '\n': put('\\'); put('n'); break;
            case '\r': put('\\'); put('r'); break;
            case '\t': put('\\'); put('t'); break;
            default:
                if (c <= 0xFFFF) {
                    hex4(c);
                } else {
                    hex4(0xD800 + ((c - 0x10000) >> 10));
                    hex4(0xDC00 + ((c - 0x10000) & 1023));
                }
        }
    }

    // A string between quotes, its characters given by each(f), which calls f(c) for every
    // one and may be called twice: once for the length and widest character, so that the room
    // is made at once, then to write them (reading its source again after the growth).
    template <class Each>
    void quoted(Each each) {
        size_t count = 2;
        uint32_t largest = '"';
        each([&](uint32_t c) {
            if (normal(c)) {
                ++count;
                largest = std::max(largest, c);
            } else {
                count += escaped_length(c);
            }
        });
        uint8_t* w = room(count, largest);
        const uint32_t unit = unit_;
        auto put = [&](uint32_t c) {
            string::put_char(w, unit, c);
            w += unit;
        };
        put('"');
        each([&](uint32_t c) {
            if (normal(c)) put(c);
            else escape(c, put);
        });
        put('"');
        wrote(count);
    }

    // Enters a block or map: false when it is being written already (the rules refuse it);
    // one nested deeper than the reader takes is refused as the rules refuse it.
    bool enter(const Cell* v) const {
        const Ref node = series::node(v);
        if (cycle_stack::find(node)) return false;
        if (cycle_stack::depth - base_depth_ >= max_depth) error::raise(error::id::internal_too_deep);
        cycle_stack::push(node);
        return true;
    }

    bool block(const Cell* v) {
        Cell b = *v;
        cycle_stack::Scope scope;
        if (!enter(&b)) return false;
        const int32_t n = series::length(&b);
        if (n <= 0) {
            put_ascii("[]");
            return true;
        }
        put_ascii("[");
        if (pretty_) new_line(1);
        for (int32_t k = 0; k < n; ++k) {
            if (k) {
                put_ascii(",");
                if (pretty_) new_line(0);
            }
            const Cell item = *block::cell_at(&b, series::head(&b) + k);
            if (!value(&item)) return false;
        }
        if (pretty_) new_line(-1);
        put_ascii("]");
        return true;
    }

    // A map's live pairs in order: a string key as it is, a word key by its name.
    bool map(const Cell* v) {
        const Cell m = *v;
        cycle_stack::Scope scope;
        if (!enter(&m)) return false;
        const int32_t n = series::buffer_length(&m);
        bool first = true;
        for (int32_t k = 0; k + 1 < n; k += 2) {
            const Cell key = *block::cell_at(&m, k);
            const Cell val = *block::cell_at(&m, k + 1);
            if (val.header == 0) continue;  // a removed pair
            put_ascii(first ? "{" : ",");
            if (pretty_) new_line(first ? 1 : 0);
            first = false;
            if (key.is(Type::string)) {
                if (!value(&key)) return false;
            } else if (key.is(Type::word) || key.is(Type::set_word)) {
                if (!name_text(word::symbol_of(&key))) return false;
            } else {
                return false;
            }
            put_ascii(pretty_ ? ": " : ":");
            if (!value(&val)) return false;
        }
        if (first) {
            put_ascii("{}");
        } else {
            if (pretty_) new_line(-1);
            put_ascii("}");
        }
        return true;
    }

    // A word's name as a string, read from its UTF-8 (found again after the growth, as the
    // symbol table may move). False for a name that is not UTF-8, which the rules then write.
    bool name_text(int32_t symbol) {
        // A name of ASCII that needs no escape, the common one, is copied whole; its length is
        // kept for the next time, as the same few names come again and again.
        PlainName& seen = plain_names_[uint32_t(symbol) % std::size(plain_names_)];
        if (seen.symbol != symbol) {
            const char* name = symbol::name(symbol);
            const size_t n = std::strlen(name);
            bool plain = true;
            for (size_t k = 0; plain && k < n; ++k) {
                const auto c = static_cast<uint8_t>(name[k]);
                plain = c < 0x80 && normal(c);
            }
            if (plain) seen = {symbol, n};
        }
        if (seen.symbol == symbol) {
            const size_t n = seen.length;
            uint8_t* w = room(n + 2, 0x7F);
            string::put_char(w, unit_, '"');
            // The symbol table may have moved.
            put_bytes(w + unit_, reinterpret_cast<const uint8_t*>(symbol::name(symbol)), n);
            string::put_char(w + (n + 1) * unit_, unit_, '"');
            wrote(n + 2);
            return true;
        }
        auto each = [&](auto f) {
            const char* name = symbol::name(symbol);
            const auto* p = reinterpret_cast<const uint8_t*>(name);
            const auto* end = p + std::strlen(name);
            bool good = true;
            while (p < end) {
                // Names are most often ASCII, each byte its own character.
                if (*p < 0x80) {
                    f(*p++);
                    continue;
                }
                int32_t code_point;
                p = unicode::decode_utf8_char(p, end, code_point);
                if (code_point < 0) good = false;
                else f(static_cast<uint32_t>(code_point));
            }
            return good;
        };
        if (!each([](uint32_t) {})) return false;
        quoted(each);
        return true;
    }
};

}  // namespace

Cell* json_decode(Cell** args) {
    if (fast_paths_off()) {
        *args[0] = none::shared;
        return args[0];
    }
    Cell* levels = block::push_new(8);
    Cell* base = stack::arguments_top;
    bool made = false;
    switch (series::buffer(args[0])->unit()) {
        case 1: made = decode_document<uint8_t>(args[0], levels); break;
        case 2: made = decode_document<uint16_t>(args[0], levels); break;
        default: made = decode_document<uint32_t>(args[0], levels); break;
    }
    if (!made) {
        stack::arguments_top = base;
        stack::pop(1);
        *args[0] = none::shared;
        return args[0];
    }
    Cell* result = block::push_new(1);
    block::append(result, result - 1);
    *args[0] = *result;
    stack::pop(3);
    return args[0];
}

Cell* json_encode(Cell** args) {
    if (fast_paths_off()) {
        *args[0] = none::shared;
        return args[0];
    }
    Cell* indent = args[1];
    const bool ascii = args[2]->is(Type::logic) ? logic::get(args[2]) : !args[2]->is(Type::none);
    std::u32string indent_text;
    if (indent->is(Type::string)) indent_text = string::code_points(indent);
    Cell* out = string::push_new(4000);
    JsonWriter w(out, ascii, std::move(indent_text), indent->is(Type::string));
    const Cell v = *args[0];
    *args[0] = w.value(&v) ? *out : none::shared;
    stack::pop(1);
    return args[0];
}

// ---------------------------------------------------------------------------------------------
// CSV

namespace {

constexpr int32_t max_fields = 4096;

// Reads CSV records in place from a string's buffer of Unit-sized units (see UnitsInPlace),
// each field made a string at once, in the narrowest unit that holds its characters.
template <class Unit>
class CsvReader {
public:
    CsvReader(const Cell* text, uint32_t delimiter, uint32_t quote) : t_(text), delimiter_(delimiter), quote_(quote) {}

    bool at_end() const { return i_ >= t_.size(); }

    // One record's fields, each pushed as a new string, then the line end after it (none at
    // the end of the text). False where the rules would not take the record whole.
    bool record(int32_t& fields) {
        fields = 0;
        for (;;) {
            // Each field waits on the argument stack: a record too wide for it is the rules'.
            if (fields >= max_fields || !field()) return false;
            ++fields;
            if (i_ < t_.size() && t_.at(i_) == delimiter_) {
                ++i_;
                continue;
            }
            break;
        }
        return line_end();
    }

private:
    UnitsInPlace<Unit> t_;
    size_t i_ = 0;
    uint32_t delimiter_, quote_;

    // A line break (CR LF, LF or CR), or the end of the text.
    bool line_end() {
        if (i_ >= t_.size()) return true;
        const uint32_t c = t_.at(i_);
        if (c == '\r') {
            ++i_;
            if (i_ < t_.size() && t_.at(i_) == '\n') ++i_;
            return true;
        }
        if (c == '\n') {
            ++i_;
            return true;
        }
        return false;
    }

    // A new string of the count characters of the units [start, end), pushed: a doubled quote
    // among them taken as one when doubled; largest has the bits of every character.
    void push_field(size_t start, size_t end, size_t count, uint32_t largest, bool doubled) {
        Cell* slot = stack::push(&none::shared);
        const uint32_t unit = unicode::unit_for(largest);
        string::make_at_bytes(slot, static_cast<int32_t>(count), unit);
        memory::SeriesBuffer* b = series::buffer(slot);
        uint8_t* w = b->head_ptr();
        const uint8_t* t = t_.data();
        if (!doubled) {
            string::convert_units(w, unit, t + start * sizeof(Unit), sizeof(Unit), count);
        } else {
            for (size_t k = start; k < end; ++k) {
                const uint32_t c = unit_at<Unit>(t, k);
                string::put_char(w, unit, c);
                w += unit;
                k += c == quote_;
            }
        }
        b->tail = b->head + static_cast<uint32_t>(count * unit);
    }

    bool field() {
        const size_t n = t_.size();
        const uint8_t* t = t_.data();
        uint32_t bits = 0;
        if (i_ < n && unit_at<Unit>(t, i_) == quote_) {
            // Quoted: a doubled quote stands for one; the closing quote must end the field.
            size_t k = i_ + 1, count = 0;
            bool doubled = false;
            for (;;) {
                if (k >= n) return false;
                const uint32_t c = unit_at<Unit>(t, k);
                if (c != quote_) {
                    bits |= c;
                    ++count;
                    ++k;
                    continue;
                }
                if (k + 1 < n && unit_at<Unit>(t, k + 1) == quote_) {
                    bits |= c;
                    ++count;
                    doubled = true;
                    k += 2;
                    continue;
                }
                break;
            }
            const size_t start = i_ + 1;
            i_ = k + 1;
            if (i_ < n) {
                const uint32_t after = unit_at<Unit>(t, i_);
                if (after != delimiter_ && after != '\r' && after != '\n') return false;
            }
            push_field(start, k, count, bits, doubled);
            return true;
        }
        const size_t start = i_;
        size_t k = i_;
        for (; k < n; ++k) {
            const uint32_t c = unit_at<Unit>(t, k);
            if (c == delimiter_ || c == '\r' || c == '\n') break;
            bits |= c;
        }
        i_ = k;
        push_field(start, k, k - start, bits, false);
        return true;
    }
};

// The pushed fields, newest last, made into a block appended to rows.
void gather_fields(int32_t count, Cell* rows) {
    Cell* first = stack::arguments_top - count;
    Cell* row = block::push_new(count);
    memory::SeriesBuffer* b = series::buffer(row);
    std::memcpy(b->cells_end(), first, size_t(count) * sizeof(Cell));
    b->tail += static_cast<uint32_t>(count) * sizeof(Cell);
    block::append(rows, row);
    stack::arguments_top = first;
}

// Every record of the text into rows, the first (the header) free of the others' length: false
// where the rules must read it.
template <class Reader>
bool read_rows(Reader&& reader, Cell* rows, bool header) {
    int32_t fields = 0, longest = -1;
    if (header) {
        // The header must end in a line break, with records after it.
        if (!reader.record(fields) || reader.at_end()) return false;
        gather_fields(fields, rows);
    }
    while (!reader.at_end()) {
        if (!reader.record(fields)) return false;
        if (longest < 0) longest = fields;
        if (fields != longest) return false;
        gather_fields(fields, rows);
    }
    return true;
}

}  // namespace

Cell* csv_rows(Cell** args) {
    const bool header = args[3]->is(Type::logic) ? logic::get(args[3]) : !args[3]->is(Type::none);
    Cell* base = stack::arguments_top;
    auto give_up = [&] {
        stack::arguments_top = base;
        *args[0] = none::shared;
        return args[0];
    };
    if (fast_paths_off() || series::length(args[0]) <= 0) return give_up();
    Cell* rows = block::push_new(std::max<int32_t>(series::length(args[0]) / 80, 4));
    const auto delimiter = static_cast<uint32_t>(char_::code_of(args[1]));
    const auto quote = static_cast<uint32_t>(char_::code_of(args[2]));
    bool read = false;
    switch (series::buffer(args[0])->unit()) {
        case 1: read = read_rows(CsvReader<uint8_t>(args[0], delimiter, quote), rows, header); break;
        case 2: read = read_rows(CsvReader<uint16_t>(args[0], delimiter, quote), rows, header); break;
        default: read = read_rows(CsvReader<uint32_t>(args[0], delimiter, quote), rows, header); break;
    }
    if (!read) return give_up();
    *args[0] = *rows;
    stack::arguments_top = base;
    return args[0];
}

// ---------------------------------------------------------------------------------------------
// CSV writing

namespace {

// Writes the lines the writer's rules write for a block of block records, or for a flat block
// taken size values at a time, straight into one string: each value formed, quoted when it
// holds a character that forces quoting, its quote characters doubled. A value that is not a
// string! is formed into one scratch string, emptied for the next. Forming and growing the
// text may collect, which moves every buffer: records and values are read again from their
// blocks after each, and a text's address is taken only after the room for it is made.
class CsvWriter {
public:
    CsvWriter(Cell* out, Cell* scratch, Cell* held, std::u32string delimiter, char32_t quote)
        : out_(out), scratch_(scratch), held_(held), delimiter_(std::move(delimiter)), quote_(quote) {
        for (char32_t c : std::u32string{U' ', U'\n', U'\r', quote_} + delimiter_) {
            if (c < 0x80) ascii_quotable_[c] = true;
            else wide_quotable_ += c;
            delimiter_largest_ = std::max(delimiter_largest_, static_cast<uint32_t>(c));
        }
    }

    // One line of count values from position first of the block (cells read again from it
    // each time, as writing may move its buffer).
    void line(const Cell* block, int32_t first, int32_t count) {
        const size_t start = used();
        for (int32_t k = 0; k < count; ++k) {
            if (k > 0) put(delimiter_, delimiter_largest_);
            *held_ = *block::cell_at(block, first + k);
            field(held_);
        }
        // A record of one empty field is written as two quote characters: a blank line is
        // no field at all to many readers.
        if (used() == start) put(std::u32string(2, quote_), quote_);
        put(U"\n", '\n');
    }

private:
    Cell* out_;      // the text, on the argument stack
    Cell* scratch_;  // where values that are not strings are formed, on the argument stack
    Cell* held_;     // the value being written, on the argument stack
    std::u32string delimiter_;
    char32_t quote_;
    bool ascii_quotable_[0x80] = {};
    std::u32string wide_quotable_;
    uint32_t delimiter_largest_ = 0;
    uint32_t unit_ = 1;

    size_t used() const { return series::buffer(out_)->used_bytes() >> series::unit_shift(series::buffer(out_)->unit()); }

    bool quotable(uint32_t c) const {
        return c < 0x80 ? ascii_quotable_[c] : wide_quotable_.find(static_cast<char32_t>(c)) != std::u32string::npos;
    }

    // Room at the text's tail for n more units, each up to largest, the text widened first as
    // appending widens it; gives where they go. wrote(n) then takes them in.
    uint8_t* room(size_t n, uint32_t largest) { return tail_room(out_, n, largest, &unit_); }
    void wrote(size_t n) { series::buffer(out_)->tail += static_cast<uint32_t>(n * unit_); }

    void put(std::u32string_view s, uint32_t largest) {
        uint8_t* w = room(s.size(), largest);
        for (char32_t c : s) {
            string::put_char(w, unit_, c);
            w += unit_;
        }
        wrote(s.size());
    }

    void field(Cell* v) {
        if (v->is(Type::string)) {
            text(v);
        } else if (v->is(Type::integer)) {
            const integer::Decimal d = integer::form_decimal(integer::get(v));
            escaped([&] { return reinterpret_cast<const uint8_t*>(d.chars); }, 1, d.count);
        } else {
            string::reset(scratch_);
            actions::form_dispatch(v, scratch_, nullptr, actions::no_limit);
            text(scratch_);
        }
    }

    // The text of a string from its head.
    void text(Cell* s) {
        const int32_t n = std::max(series::length(s), 0);
        escaped([s] { return series::head_address(s); }, series::buffer(s)->unit(), n);
    }

    // Writes n units of a text whose first unit at_text() gives (asked again after the room
    // is made), quoted when any of its characters forces quoting.
    template <class At>
    void escaped(At at_text, uint32_t unit, int32_t n) {
        bool quoting = false;
        size_t quotes = 0;
        uint32_t largest = 0;
        const uint8_t* p = at_text();
        if (unit == 1) {
            // Bytes, the common text: one table look-up each.
            for (int32_t k = 0; k < n; ++k) {
                const uint8_t c = p[k];
                largest |= c;
                if (c < 0x80 ? ascii_quotable_[c] : quotable(c)) {
                    quoting = true;
                    quotes += c == quote_;
                }
            }
        } else {
            for (int32_t k = 0; k < n; ++k) {
                const uint32_t c = string::get_char(p + size_t(k) * unit, unit);
                largest = std::max(largest, c);
                if (quotable(c)) {
                    quoting = true;
                    if (c == quote_) ++quotes;
                }
            }
        }
        if (quoting) largest = std::max(largest, static_cast<uint32_t>(quote_));
        const size_t total = size_t(n) + quotes + (quoting ? 2 : 0);
        uint8_t* w = room(total, largest);
        p = at_text();
        if (!quoting && unit == unit_) {
            std::memcpy(w, p, size_t(n) * unit);
        } else {
            auto put1 = [&](uint32_t c) {
                string::put_char(w, unit_, c);
                w += unit_;
            };
            if (quoting) put1(quote_);
            for (int32_t k = 0; k < n; ++k) {
                const uint32_t c = string::get_char(p + size_t(k) * unit, unit);
                if (quoting && c == quote_) put1(c);
                put1(c);
            }
            if (quoting) put1(quote_);
        }
        wrote(total);
    }
};

}  // namespace

Cell* csv_encode(Cell** args) {
    Cell* data = args[0];
    auto give_up = [&] {
        *args[0] = none::shared;
        return args[0];
    };
    if (fast_paths_off()) return give_up();
    const int32_t first = series::head(data);
    const int32_t count = block::length(data);
    const bool flat = args[3]->is(Type::integer);
    const int32_t size = flat ? integer::get(args[3]) : 0;
    int32_t fields = 0;
    if (flat) {
        if (size < 1 || count % size != 0) return give_up();
    } else {
        // The rules raise on a record that is not a block and answer an error for records of
        // different lengths: theirs to do.
        for (int32_t k = 0; k < count; ++k) {
            Cell* record = block::cell_at(data, first + k);
            if (!record->is(Type::block)) return give_up();
            const int32_t n = block::length(record);
            if (k == 0) fields = n;
            if (n != fields) return give_up();
        }
    }
    std::u32string delimiter = args[1]->is(Type::char_) ? std::u32string(1, static_cast<char32_t>(char_::code_of(args[1])))
                                                       : string::code_points(args[1]);
    const auto quote = static_cast<char32_t>(char_::code_of(args[2]));
    const int32_t base_length = flat ? count : count * (fields + 1);
    Cell* out = string::push_new(std::clamp<int32_t>(std::min(base_length, 1 << 20) * 8, 1000, 1 << 20));
    Cell* scratch = string::push_new(64);
    Cell* held = stack::push(&none::shared);
    CsvWriter w(out, scratch, held, std::move(delimiter), quote);
    if (flat) {
        for (int32_t k = 0; k < count; k += size) w.line(data, first + k, size);
    } else {
        for (int32_t k = 0; k < count; ++k) {
            const Cell record = *block::cell_at(data, first + k);
            w.line(&record, series::head(&record), fields);
        }
    }
    *args[0] = *out;
    stack::pop(3);
    return args[0];
}

namespace {

void empty_block(Cell* b) {
    memory::SeriesBuffer* buffer = series::buffer(b);
    buffer->tail = buffer->head;
}

// The names of a record's fields in order, as reflect's words gives them, into names (emptied
// first): an object's words, or a map's keys (false when one is not a word and words_only).
bool field_names(const Cell* record, Cell* names, bool words_only) {
    empty_block(names);
    if (record->is(Type::map)) {
        map::append_keys(record, names);
        if (!words_only) return true;
        for (int32_t k = 0, n = block::length(names); k < n; ++k)
            if (!block::cell_at(names, k)->is(Type::word)) return false;
        return true;
    }
    const Ref ctx = object::context_of(record);
    for (int32_t k = 0, n = context::size_of(ctx); k < n; ++k) {
        Cell w = *context::word_at(ctx, k);
        w.set_type(Type::word);
        w.header &= ~(context::bit::applied | header::new_line);
        block::append(names, &w);
    }
    return true;
}

// What `select record name` gives for a map or an object.
Cell field_value(const Cell* record, const Cell* name) {
    if (record->is(Type::map)) {
        Cell m = *record;
        map::select(&m, name, false, false);
        return m;
    }
    return *object::find_value(record, word::symbol_of(name));
}

// The cells a writing routine holds on the argument stack: the text, the writer's own and
// two blocks of work. Given up, the stack is as it was.
struct CsvCall {
    Cell* base = stack::arguments_top;
    Cell* out;
    Cell* names;  // a record's names, or the columns' keys
    Cell* line;   // the values of the line being written
    CsvWriter writer;

    CsvCall(Cell** args, int32_t room)
        : out(string::push_new(std::clamp<int32_t>(room, 1000, 1 << 20))),
          names(block::push_new(16)),
          line(block::push_new(16)),
          writer(out, string::push_new(64), stack::push(&none::shared), delimiter_of(args[1]),
                 static_cast<char32_t>(char_::code_of(args[2]))) {}

    static std::u32string delimiter_of(Cell* d) {
        return d->is(Type::char_) ? std::u32string(1, static_cast<char32_t>(char_::code_of(d))) : string::code_points(d);
    }
    Cell* give_up(Cell** args) {
        stack::arguments_top = base;
        *args[0] = none::shared;
        return args[0];
    }
    Cell* done(Cell** args) {
        *args[0] = *out;
        stack::arguments_top = base;
        return args[0];
    }
};

}  // namespace

Cell* csv_encode_records(Cell** args) {
    if (fast_paths_off()) {
        *args[0] = none::shared;
        return args[0];
    }
    const Cell data = *args[0];
    const int32_t first = series::head(&data);
    const int32_t count = block::length(args[0]);
    if (count <= 0) {
        *args[0] = none::shared;
        return args[0];
    }
    const Type kind = block::cell_at(&data, first)->type();
    if (kind != Type::map && kind != Type::object) {
        *args[0] = none::shared;
        return args[0];
    }
    CsvCall call(args, std::min(count, 1 << 17) * 8);
    Cell* columns = block::push_new(16);
    // The columns in the order their names first come, each name once (its letters' case
    // aside): the first record's, then those the others add.
    std::vector<int32_t> symbols;
    std::unordered_map<int32_t, int32_t> column_of;
    for (int32_t k = 0; k < count; ++k) {
        const Cell record = *block::cell_at(&data, first + k);
        if (!record.is(kind) || !field_names(&record, call.names, true)) return call.give_up(args);
        for (int32_t j = 0, n = block::length(call.names); j < n; ++j) {
            const Cell* name = block::cell_at(call.names, j);
            const int32_t symbol = symbol::resolve(word::symbol_of(name));
            // Records most often have the same names in the same order.
            if (size_t(j) < symbols.size() && symbols[size_t(j)] == symbol) continue;
            if (column_of.count(symbol)) {
                // Two names of one record that differ only in case: left to the rules.
                if (k == 0) return call.give_up(args);
                continue;
            }
            column_of.emplace(symbol, static_cast<int32_t>(symbols.size()));
            symbols.push_back(symbol);
            const Cell copy = *name;
            block::append(columns, &copy);
        }
    }
    const auto width = static_cast<int32_t>(symbols.size());
    call.writer.line(columns, 0, width);
    Cell* empty = string::push_new(0);
    for (int32_t k = 0; k < count; ++k) {
        const Cell record = *block::cell_at(&data, first + k);
        empty_block(call.line);
        for (int32_t c = 0; c < width; ++c) {
            Cell v = field_value(&record, block::cell_at(columns, c));
            // A field the record lacks, or none or false, is written empty.
            if (v.is(Type::none) || (v.is(Type::logic) && !logic::get(&v))) v = *empty;
            else if (v.is(Type::unset)) return call.give_up(args);
            block::append(call.line, &v);
        }
        call.writer.line(call.line, 0, width);
    }
    return call.done(args);
}

Cell* csv_encode_columns(Cell** args) {
    if (fast_paths_off()) {
        *args[0] = none::shared;
        return args[0];
    }
    const Cell data = *args[0];
    CsvCall call(args, 1000);
    field_names(&data, call.names, false);
    const int32_t width = block::length(call.names);
    if (width == 0) return call.give_up(args);
    Cell* columns = block::push_new(width);
    int32_t length = 0;
    for (int32_t c = 0; c < width; ++c) {
        const Cell column = field_value(&data, block::cell_at(call.names, c));
        // A column that is no block, or of another length, is the rules' to raise or answer.
        if (!column.is(Type::block)) return call.give_up(args);
        const int32_t n = std::max(block::length(const_cast<Cell*>(&column)), 0);
        if (c == 0) length = n;
        if (n != length) return call.give_up(args);
        block::append(columns, &column);
    }
    call.writer.line(call.names, 0, width);
    for (int32_t row = 0; row < length; ++row) {
        empty_block(call.line);
        for (int32_t c = 0; c < width; ++c) {
            const Cell column = *block::cell_at(columns, c);
            const Cell v = *block::cell_at(&column, series::head(&column) + row);
            block::append(call.line, &v);
        }
        call.writer.line(call.line, 0, width);
    }
    return call.done(args);
}

}  // namespace zuv::library
