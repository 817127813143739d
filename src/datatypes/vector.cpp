// vector!: packed numbers or characters of one element type and width. Making, molding,
// comparing, editing with values of the element type, and element-wise arithmetic live here;
// navigation, search, copying and the other series actions come from string! and series!.
// Buffers move on any allocation: element addresses are taken again after each one.
#include "datatypes/vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/numeric.h"
#include "datatypes/scalar.h"
#include "datatypes/string.h"
#include "memory/actions.h"
#include "memory/error.h"
#include "memory/words-builtin.h"
#include "memory/datatype.h"
#include "memory/memory.h"
#include "memory/stack.h"
#include "runtime/fatal.h"

namespace zuv::vector {

namespace {

namespace op = actions::op;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t max_bytes = 0x7FFFFFF0;

bool floats_q(Type t) { return t == Type::float_ || t == Type::percent; }

// Element storage ---------------------------------------------------------------------------

int32_t read_int(const uint8_t* p, uint32_t width) {
    // get_char gives the raw bits of the element, and the cast to the signed type of that width
    // sign-extends them: a one-byte element holding 0xFF reads as -1, not 255.
    uint32_t raw = string::get_char(p, width);
    if (width == 1) return static_cast<int8_t>(raw);
    if (width == 2) return static_cast<int16_t>(raw);
    return static_cast<int32_t>(raw);
}

// Width 4 is a single widened to double; every other width is read as an 8-byte double. memcpy
// avoids alignment and aliasing trouble with the packed bytes.
double read_double(const uint8_t* p, uint32_t width) {
    if (width == 4) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// The value's bits are handed to put_char at the element width, so a narrow integer vector keeps
// only what fits in that width.
void write_int(uint8_t* p, uint32_t width, int32_t v) { string::put_char(p, width, static_cast<uint32_t>(v)); }

// Width 8 keeps the double exactly; any other width narrows it to a single.
void write_double(uint8_t* p, uint32_t width, double d) {
    if (width == 8) {
        std::memcpy(p, &d, 8);
        return;
    }
    // Past the largest single (and its half unit of rounding) the value is an infinity; the
    // plain conversion would be undefined there.
    bool beyond = std::isfinite(d) && std::fabs(d) >= 0x1.ffffffp127;
    // A NaN or an infinity is not finite, so it takes the plain cast, which keeps it as it is.
    float f = beyond ? (d > 0 ? HUGE_VALF : -HUGE_VALF) : static_cast<float>(d);
    std::memcpy(p, &f, 4);
}

// The index is absolute in the buffer, not counted from the head: callers add series::head
// themselves. The address is stale after any allocation.
uint8_t* element_at(const Cell* v, int32_t index) { return series::unit_address(v, index); }

[[noreturn]] void raise_bad_make(const Cell* spec) {
    scalar::raise_type(error::id::script_bad_make_arg, Type::vector, spec);
}
[[noreturn]] void raise_spec_field(const Cell* spec) { error::raise(error::id::script_invalid_spec_field, spec); }

// The datatype must match exactly, with no conversion: appending 1 to a float! vector raises
// script/invalid-arg rather than storing 1.0.
void check_element(Type element, const Cell* value) {
    if (value->type() != element) error::raise(error::id::script_invalid_arg, value);
}

// Grows the run by one element and stores the value there; set_value raises for anything that is
// not a number or a char.
void encode(Bytes& run, const Cell* value, uint32_t width) {
    size_t at = run.size();
    run.resize(at + width);
    set_value(run.data() + at, value, width);
}

// These datatypes are taken as lists of values to store, not as one value.
bool block_list_q(Type t) { return t == Type::block || t == Type::paren || t == Type::hash; }

// The elements an edit brings, encoded at the vector's width: a block's cells from its head
// (at most limit), with with_vectors a vector's elements, else the one value. Every value is
// checked before anything is changed.
Bytes values_of(const Cell* v, Cell* value, int32_t limit, bool with_vectors) {
    Type element = element_type(v);
    uint32_t w = width(v);
    Bytes run;
    // The reads work on a copy, so the caller's cell is left as it was.
    Cell x = *value;
    if (block_list_q(x.type())) {
        int32_t n = series::length(&x);
        // A negative limit means no limit; a limit of 2 with a five-value block encodes only the
        // first two.
        if (limit >= 0 && limit < n) n = limit;
        run.reserve(size_t(n) * w);
        for (int32_t k = 0; k < n; ++k) {
            const Cell* c = block::cell_at(&x, series::head(&x) + k);
            check_element(element, c);
            encode(run, c, w);
        }
    } else if (with_vectors && x.is(Type::vector)) {
        // Another width is converted element by element; another element type is refused.
        if (element_type(&x) != element) error::raise(error::id::script_not_same_type);
        int32_t n = series::length(&x);
        uint32_t xw = width(&x);
        // The run is sized at this vector's width. Each element is read at the source width and
        // rewritten at this one, so a 16-bit integer vector can feed a 32-bit one.
        run.resize(size_t(n) * w);
        Cell e;
        for (int32_t k = 0; k < n; ++k) {
            get_value(element_at(&x, series::head(&x) + k), xw, element, &e);
            set_value(run.data() + size_t(k) * w, &e, w);
        }
    } else {
        check_element(element, &x);
        encode(run, &x, w);
    }
    return run;
}

}  // namespace

// =============================================================================================
// Helpers

void make_at(Cell* c, int32_t capacity, Type element, uint32_t w) {
    cell::make(c, Type::unset);  // a collection during the allocation must not see half a value
    // A capacity of 0 still allocates one element. The product is taken in 64 bits so it cannot
    // wrap: 0x20000000 elements of width 4 exceed max_bytes and raise rather than allocate.
    if (uint64_t(std::max(capacity, 1)) * w > max_bytes) error::raise(error::id::internal_no_memory);
    Ref node = memory::alloc_series(std::max(capacity, 1), w, 0);
    // The element type goes in the cell's data word, where element_type reads it back.
    series::make_at(c, Type::vector, node, 0, static_cast<uint32_t>(element));
}

// A char! reads the raw code unsigned, while an integer! is sign-extended by read_int. float! and
// percent! share one double reader and differ only in the cell type made.
void get_value(const uint8_t* p, uint32_t w, Type element, Cell* out) {
    switch (element) {
        case Type::char_: char_::make_at(out, string::get_char(p, w)); return;
        case Type::integer: integer::make_at(out, read_int(p, w)); return;
        case Type::float_: case Type::percent: {
            double d = read_double(p, w);
            cell::make(out, element);
            float_::set(out, d);
            return;
        }
        default: runtime::quit(runtime::no_switch_match, 0);
    }
}

// Gives the same reading as get_value, but as a plain double with no cell; compare uses it through
// number_at.
double number_of(const uint8_t* p, uint32_t w, Type element) {
    switch (element) {
        case Type::char_: return string::get_char(p, w);
        case Type::integer: return read_int(p, w);
        default: return read_double(p, w);
    }
}

double number_at(const Cell* v, int32_t index) { return number_of(element_at(v, index), width(v), element_type(v)); }

// The branch follows the value's datatype, not the vector's element type; callers check the
// element type first.
void set_value(uint8_t* p, const Cell* value, uint32_t w) {
    switch (value->type()) {
        case Type::char_: case Type::integer: write_int(p, w, integer::get(value)); return;
        case Type::float_: case Type::percent: write_double(p, w, float_::get(value)); return;
        default: scalar::raise_type(error::id::script_invalid_type, value->type());
    }
}

void set_at(Cell* v, int32_t index, const Cell* value) {
    check_element(element_type(v), value);
    // The bound is the buffer's own length, not the length from the head.
    int32_t length = series::buffer_length(v);
    if (index < length) {
        set_value(element_at(v, index), value, width(v));
        return;
    }
    // Past the tail the elements between are zero, never left as stale bytes.
    uint32_t w = width(v);
    // With a buffer length of 3, index 5 and width 4: eight zero bytes plus the value's four bytes
    // are spliced at 3, so the vector ends with six elements.
    Bytes run(size_t(index - length) * w, 0);
    encode(run, value, w);
    binary::splice(v, length, 0, run, 1);
}

// The element is spliced in at the index, so the later elements move up by one.
void insert_at(Cell* v, int32_t index, const Cell* value) {
    check_element(element_type(v), value);
    Bytes run;
    encode(run, value, width(v));
    binary::splice(v, index, 0, run, 1);
}

void to_block(Cell* v, Cell* result) {
    Cell x = *v;
    int32_t n = series::length(&x);
    Type element = element_type(&x);
    // The block gets room for n values; an empty vector still asks for room for one.
    block::make_at(result, std::max(n, 1));
    for (int32_t k = 0; k < n; ++k) {
        Cell e;
        // Each element is read again: block::append may allocate, and any allocation can move the
        // vector's buffer.
        get_value(element_at(&x, series::head(&x) + k), width(&x), element, &e);
        block::append(result, &e);
    }
}

int32_t get_length(Cell* v) { return series::length(v); }

// series::length is called only for its effect on the head (a head past the tail moves back), so
// the tail set next is never past the old one.
void clear_from_head(Cell* v) {
    series::length(v);
    series::buffer(v)->tail = memory::ref(series::head_address(v));
}

// Exactly four bytes are spliced at the buffer's end, whatever the vector's width.
void append_int32(Cell* v, int32_t value) {
    uint8_t bytes[4];
    write_int(bytes, 4, value);
    binary::splice(v, series::buffer_length(v), 0, bytes, 1);
}

// =============================================================================================
// Arithmetic

Cell* math_scalar(Cell* v, const Cell* scalar, int32_t code) {
    Type element = element_type(v);
    bool scalar_float = scalar->is(Type::float_) || scalar->is(Type::percent);
    if (!scalar_float && !scalar->is(Type::integer) && !scalar->is(Type::char_))
        error::raise(error::id::internal_not_done);
    bool additive = code == numeric::add || code == numeric::subtract;
    bool scaling = code == numeric::multiply || code == numeric::divide;
    int32_t n = get_length(v);
    uint32_t w = width(v);
    // The new elements are worked out before any is stored: an error half-way must leave the
    // vector as it was.
    Bytes out(size_t(n) * w);
    if (floats_q(element)) {
        double s = scalar_float ? float_::get(scalar) : double(integer::get(scalar));
        // Adding or subtracting 0 and multiplying or dividing by 1 return at once: nothing is
        // written and observers are not notified. For v + 0.0 the vector is untouched.
        if ((additive && s == 0.0) || (scaling && s == 1.0)) return v;
        for (int32_t k = 0; k < n; ++k) {
            double r = float_::do_math_op(read_double(element_at(v, series::head(v) + k), w), s, code);
            write_double(out.data() + size_t(k) * w, w, r);
        }
    } else {
        int32_t s;
        if (scalar_float) {
            // A float scalar is turned into an integer for an integer or char vector; when
            // from_double gives nothing, math/overflow is raised before any element is read.
            std::optional<int32_t> i = integer::from_double(float_::get(scalar));
            if (!i) error::raise(error::id::math_overflow);
            s = *i;
        } else {
            s = integer::get(scalar);
        }
        if ((additive && s == 0) || (scaling && s == 1)) return v;
        for (int32_t k = 0; k < n; ++k) {
            // Without a result cell the kernel wraps an overflowing add, subtract or multiply.
            int32_t r = integer::do_math_op(read_int(element_at(v, series::head(v) + k), w), s, code, nullptr);
            write_int(out.data() + size_t(k) * w, w, r);
        }
    }
    // The value notify_before gives is passed on to notify_after, and both cover the same n
    // elements from the head. The copy between them is the only change to the vector.
    bool told = series::notify_before(v, words::global::change, nullptr, series::head(v), n);
    // With no elements there is nothing to copy.
    if (n) std::memcpy(series::head_address(v), out.data(), out.size());
    series::notify_after(told, v, words::global::changed, nullptr, series::head(v), n);
    return v;
}

namespace {

// Two vectors of one element type: a new buffer as wide as the wider and as long as the
// shorter, element by element, which replaces the first operand's.
Cell* combine(Cell* a, Cell* b, int32_t code) {
    Type element = element_type(a);
    if (element_type(b) != element) error::raise(error::id::script_not_same_type);
    Cell x = *a, y = *b;
    // Lengths 5 and 3 give 3 results; the rest of the longer operand is dropped.
    int32_t n = std::min(series::length(&x), series::length(&y));
    // Widths 2 and 4 give results of width 4, so no result is narrowed to the smaller width.
    uint32_t wx = width(&x), wy = width(&y), w = std::max(wx, wy);
    Bytes out(size_t(n) * w);
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t* p = element_at(&x, series::head(&x) + k);
        const uint8_t* q = element_at(&y, series::head(&y) + k);
        uint8_t* r = out.data() + size_t(k) * w;
        if (floats_q(element)) write_double(r, w, float_::do_math_op(read_double(p, wx), read_double(q, wy), code));
        else write_int(r, w, integer::do_math_op(read_int(p, wx), read_int(q, wy), code, nullptr));
    }
    Cell made;
    // Every result is worked out before this allocation, because the allocation may move the
    // operands' buffers.
    make_at(&made, n, element, w);
    memory::SeriesBuffer* mb = series::buffer(&made);
    if (n) std::memcpy(mb->head_ptr(), out.data(), out.size());
    // The results are placed straight into the new buffer and the tail is moved past them, with no
    // splice.
    mb->tail = mb->head + static_cast<uint32_t>(out.size());
    *a = made;
    return a;
}

// A vector operand is combined element by element; any other operand goes through the scalar path.
Cell* do_math(Cell* a, Cell* b, int32_t code) {
    if (b->is(Type::vector)) return combine(a, b, code);
    return math_scalar(a, b, code);
}

using Ops = numeric::OpSlots<do_math>;

}  // namespace

// =============================================================================================
// make

namespace {

// The element type a word names, or none.
std::optional<Type> type_named(const Cell* word) {
    static constexpr std::string_view names[] = {"char!", "integer!", "float!", "percent!"};
    static constexpr Type types[] = {Type::char_, Type::integer, Type::float_, Type::percent};
    // word_index counts from 1 and gives 0 when nothing matches, so types[i - 1] lines up with
    // names.
    int32_t i = scalar::word_index(word, names);
    if (i == 0) return std::nullopt;
    return types[i - 1];
}

// The width of a bit size allowed for the element type, or 0.
uint32_t width_of_bits(Type element, int32_t bits) {
    // integer! with 16 gives 2, while float! with 16 gives 0. Only 64 is allowed for percent!.
    switch (element) {
        case Type::char_: case Type::integer: return bits == 8 || bits == 16 || bits == 32 ? uint32_t(bits / 8) : 0;
        case Type::float_: return bits == 32 || bits == 64 ? uint32_t(bits / 8) : 0;
        default: return bits == 64 ? 8 : 0;
    }
}

// The forms accepted: [1 2 3] (the element type from the first value, default width); [integer! 16
// [1 2]]; [integer! 16 10]; [integer! 16 10 [1 2]]; and for percent! the bits may be left out, as
// in [percent! 4]. A type and width with neither a count nor a block raises
// script/invalid-spec-field. An empty spec makes an empty vector of 32-bit integers.
Cell* make_from_block(Cell* spec) {
    Cell s = *spec;
    int32_t length = series::length(&s);
    Type element = Type::integer;
    uint32_t w = 4;
    int64_t count = 0;
    Cell values = s;  // the values, by default the spec itself
    bool has_values = true;
    const Cell* first = length > 0 ? block::cell_at(&s, series::head(&s)) : nullptr;
    if (first && first->is(Type::word)) {
        std::optional<Type> named = type_named(first);
        if (!named || length < 2) raise_bad_make(&s);
        element = *named;
        int32_t at = series::head(&s) + 1, end = series::head(&s) + length;
        const Cell* c = block::cell_at(&s, at);
        if (c->is(Type::integer)) {
            w = width_of_bits(element, integer::get(c));
            if (w == 0) raise_bad_make(&s);
            c = ++at < end ? block::cell_at(&s, at) : nullptr;
        } else if (element == Type::percent) {
            w = 8;
        } else {
            raise_spec_field(&s);
        }
        has_values = false;
        if (c && c->is(Type::integer)) {
            count = integer::get(c);
            c = ++at < end ? block::cell_at(&s, at) : nullptr;
            if (c && !c->is(Type::block)) raise_spec_field(&s);
        } else if (!c || !c->is(Type::block)) {
            raise_spec_field(&s);
        }
        if (c) {
            values = *c;
            has_values = true;
        }
    } else if (first) {
        element = first->type();
        // A first value that is not a char!, integer!, float! or percent! raises
        // script/invalid-type.
        if (!element_type_q(element)) scalar::raise_type(error::id::script_invalid_type, element);
        w = default_width(element);
    }
    Cell* made = stack::push_slot();
    make_at(made, 1, element, w);
    Bytes run;
    // Encoding against the new empty vector checks each value against its element type and writes
    // it at its width.
    if (has_values) run = values_of(made, &values, -1, false);
    // The larger of count and value count wins: [integer! 8 5 [1 2]] gives 1 2 0 0 0, while
    // [integer! 8 1 [1 2 3]] keeps all three values. A negative count gives just the values.
    int64_t n = std::max<int64_t>(count, int64_t(run.size() / w));
    if (uint64_t(n) * w > max_bytes) error::raise(error::id::internal_no_memory);
    run.resize(size_t(n) * w, 0);  // zero elements up to the count
    binary::splice(made, 0, 0, run, 1);
    return made;
}

}  // namespace

Cell* make(Cell*, Cell* spec, int32_t) {
    // make vector! 3 gives three zero 32-bit integers; a float size must convert to an integer.
    if (spec->is(Type::integer) || spec->is(Type::float_)) {
        int32_t n;
        if (spec->is(Type::float_)) {
            std::optional<int32_t> i = integer::from_double(float_::get(spec));
            if (!i) error::raise(error::id::script_out_of_range, spec);
            n = *i;
        } else {
            n = integer::get(spec);
        }
        if (n < 0) error::raise(error::id::script_out_of_range, spec);
        Cell* made = stack::push_slot();
        make_at(made, n, Type::integer, 4);
        memory::SeriesBuffer* b = series::buffer(made);
        // Zero is written before the tail is moved, so the new elements never hold bytes left over
        // in the buffer.
        std::memset(b->head_ptr(), 0, size_t(n) * 4);
        b->tail = b->head + static_cast<uint32_t>(n) * 4;
        return made;
    }
    if (spec->is(Type::block)) return make_from_block(spec);
    // Any other spec raises internal/not-done.
    error::raise(error::id::internal_not_done);
}

// =============================================================================================
// form, mold, compare

namespace {

// The text of one element: a char! escaped as in molded text (in #"..." when molding), a
// number as its datatype writes it, 32-bit floats and percents with seven digits.
int32_t element_text(const Cell* e, uint32_t w, Cell* buffer, bool molding, bool all, int32_t budget) {
    switch (e->type()) {
        case Type::char_:
            if (molding) string::append_ascii(buffer, "#\"");
            char_::append_escaped(buffer, char_::code_of(e), all);
            if (molding) string::append_char(buffer, '"');
            // The escaped char is charged as one unit whatever its length, plus the three
            // characters of #"" when molding.
            return budget - (molding ? 4 : 1);
        case Type::integer: {
            integer::Decimal d = integer::form_decimal(integer::get(e));
            return scalar::append(buffer, d.view(), budget);
        }
        case Type::float_: {
            double d = float_::get(e);
            float_text::Text t =
                w == 8 ? float_text::form_shortest(d, 0, true) : float_::form_text(d, float_::kind::single);
            return scalar::append(buffer, t.view(), budget);
        }
        default: {
            // Percents are stored as fractions and shown times 100: 0.5 gives 50 as text.
            double d = float_::get(e) * 100.0;
            float_text::Text t = float_::form_text(d, w == 8 ? float_::kind::percent : float_::kind::single_percent);
            return scalar::append(buffer, t.view(), budget);
        }
    }
}

// The budget stops the loop only when part is given: once it falls below 1, no further element is
// written. Each separating space costs one unit.
int32_t mold_each(Cell* value, Cell* buffer, bool molding, bool all, Cell* part, int32_t budget) {
    Cell v = *value;
    int32_t n = series::length(&v);
    Type element = element_type(&v);
    for (int32_t k = 0; k < n; ++k) {
        if (part && budget < 1) break;
        if (k > 0) {
            string::append_char(buffer, ' ');
            --budget;
        }
        // The loop stops if the index reaches the buffer's end.
        if (series::head(&v) + k >= series::buffer_length(&v)) break;
        Cell e;  // read again each time: the text's growth may move the elements
        get_value(element_at(&v, series::head(&v) + k), width(&v), element, &e);
        budget = element_text(&e, width(&v), buffer, molding, all, budget);
    }
    return budget;
}

constexpr std::string_view type_word(Type t) {
    switch (t) {
        case Type::char_: return "char!";
        case Type::integer: return "integer!";
        case Type::float_: return "float!";
        default: return "percent!";
    }
}

}  // namespace

// Elements are written separated by spaces, with no make wrapper and with chars shown without #"".
int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    return mold_each(value, buffer, false, false, part, budget);
}

// make vector! [1 2] when the width is the default and there are elements, else with the
// type and size: make vector! [integer! 8 [1 2]]. /only leaves out make vector! [ and its ].
int32_t mold(Cell* value, Cell* buffer, bool only, bool all, bool, Cell* part, int32_t budget, int32_t) {
    Type element = element_type(value);
    uint32_t w = width(value);
    // An empty vector is never plain: an empty integer vector molds as make vector! [integer! 32
    // []].
    bool plain = series::buffer_length(value) > 0 && w == default_width(element);
    if (!only) budget = scalar::append(buffer, "make vector! [", budget);
    if (!plain) {
        budget = scalar::append(buffer, type_word(element), budget);
        string::append_char(buffer, ' ');
        // The width is shown in bits: width 2 gives 16. One is taken from the budget for the space
        // just written.
        budget = scalar::append_decimal(buffer, int64_t(w) * 8, budget - 1);
        budget = scalar::append(buffer, " [", budget);
    }
    budget = mold_each(value, buffer, true, all, part, budget);
    if (!plain) budget = scalar::append(buffer, "]", budget);
    if (!only) budget = scalar::append(buffer, "]", budget);
    return budget;
}

int32_t compare(Cell* a, Cell* b, Comparison code) {
    // -2 is given when the other value is not a vector; vectors of different element types raise
    // instead.
    if (!b->is(Type::vector)) return -2;
    Type element = element_type(a);
    if (element_type(b) != element) error::raise(error::id::script_not_same_type);
    bool same_place = series::node(a) == series::node(b) && series::head(a) == series::head(b);
    // same is true only for the same series at the same head; otherwise it gives -1 without
    // looking at the elements.
    if (code == op::same) return same_place ? 0 : -1;
    if (same_place) return 0;
    Cell x = *a, y = *b;
    int32_t n = series::length(&x), m = series::length(&y);
    if (n == 0 && m == 0) return 0;
    bool equality = code == op::equal || code == op::not_equal || code == op::strict_equal || code == op::find;
    // For the equality codes, different lengths decide at once, with no element read.
    if (n != m && equality) return 1;
    // Every element is exact as a double: 32-bit integers and code points, singles, doubles.
    for (int32_t k = 0; k < std::min(n, m); ++k) {
        double d = number_at(&x, series::head(&x) + k), e = number_at(&y, series::head(&y) + k);
        if (d < e) return -1;
        if (d > e) return 1;
        if (d != e) return 0;  // unordered: a NaN on either side
    }
    return n == m ? 0 : n < m ? -1 : 1;
}

// =============================================================================================
// Editing

namespace {

// part limits the values taken from a block value. A vector value is not taken element by element
// here; it fails the element check.
Cell* append(Cell* v, Cell* value, int32_t part, bool, int32_t dup) {
    return binary::edit(v, binary::Edit::append, value, values_of(v, value, part, false), dup, -1);
}

Cell* insert(Cell* v, Cell* value, int32_t part, bool, int32_t dup) {
    return binary::edit(v, binary::Edit::insert, value, values_of(v, value, part, false), dup, -1);
}

Cell* change(Cell* v, Cell* value, int32_t part, bool, int32_t dup) {
    // A vector of the same element type is accepted here. part goes to the edit as the range
    // replaced, not as a limit on the values.
    return binary::edit(v, binary::Edit::change, value, values_of(v, value, -1, true), dup, part);
}

}  // namespace

// =============================================================================================

void init() {
    // The actions not listed here come from the parent type; every arithmetic and bitwise action
    // goes through do_math.
    datatype::register_type(Type::vector, {
        .others = datatype::inherit,
        .make = make,
        .to = datatype::empty,
        .form = form,
        .mold = mold,
        .compare = compare,
        .add = Ops::add,
        .divide = Ops::divide,
        .multiply = Ops::multiply,
        .remainder = Ops::remainder,
        .subtract = Ops::subtract,
        .and_t = Ops::and_t,
        .or_t = Ops::or_t,
        .xor_t = Ops::xor_t,
        .append = append,
        .change = change,
        .insert = insert,
        .swap = datatype::empty,
        .trim = datatype::empty,
    });
}

}  // namespace zuv::vector
