// tuple!: conversions, saturating byte-wise arithmetic, paths and the tuple actions.
#include "datatypes/integer.h"
#include "datatypes/tuple.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "datatypes/float.h"
#include "datatypes/numeric.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "runtime/random.h"
#include "memory/symbol.h"
#include "memory/action-types.h"
#include "memory/datatype.h"
#include "memory/stack.h"

namespace zuv::tuple {

namespace {


// Saturates rather than wraps, e.g. 300 gives 255 and -5 gives 0; set_byte and do_math use it for
// integer results.
uint8_t clamp_byte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// A float truncated toward zero into 0-255 (NaN gives 0).
uint8_t clamp_float(double d) {
    // The negated test sends NaN, zero and negatives to 0, because every comparison with NaN is
    // false.
    if (!(d > 0.0)) return 0;
    // Truncates, e.g. 12.9 gives 12; 255.0 and above give 255.
    return d >= 255.0 ? 255 : static_cast<uint8_t>(d);
}

// Accepts either case and returns -1 for anything else; from_hex treats -1 as a refusal of the
// whole string.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Never returns, so callers use it as the exit of a failed check.
[[noreturn]] void bad_to(const Cell* spec) { scalar::raise_type(error::id::script_bad_to_arg, Type::tuple, spec); }

// Each element must be an integer!, a char! or a float! that numeric::to_int32 accepts, with a
// value of 0-255. The tuple is built in a local cell and copied to c only at the end, so c is
// untouched when an element raises.
void from_block(Cell* c, Cell* spec) {
    scalar::Values v = scalar::values_of(spec);
    if (v.count > max_length) bad_to(spec);
    Cell t;
    // Fewer than three elements are padded with zero bytes, e.g. [1 2] gives 1.2.0.
    make_at(&t, std::max(v.count, 3), 0, 0, 0);
    for (int32_t i = 0; i < v.count; ++i) {
        const Cell* e = &v.head[i];
        int32_t b;
        if (e->is(Type::integer) || e->is(Type::char_)) b = integer::get(e);
        else if (!(e->is(Type::float_) && numeric::to_int32(float_::get(e), &b))) bad_to(spec);
        // Out-of-range values are refused here, unlike set_byte, which clamps: [1 256 3] raises
        // instead of giving 1.255.3.
        if (b < 0 || b > 255) bad_to(spec);
        put(&t, i, static_cast<uint8_t>(b));
    }
    *c = t;
}

// Serves both make and to. A tuple spec is returned itself rather than copied into proto; the
// other accepted kinds are written into proto.
Cell* make(Cell* proto, Cell* spec, int32_t) {
    switch (spec->type()) {
        case Type::tuple: return spec;
        ZUV_CASES_ANY_LIST: from_block(proto, spec); return proto;
        case Type::binary: from_binary(proto, spec); return proto;
        case Type::issue: from_issue(proto, spec); return proto;
        default:
            if (!scalar::any_string_q(spec->type())) bad_to(spec);
            // Any string type is loaded as source text, and its value may be of another type, so
            // the type is checked after loading.
            Cell* loaded = scalar::load_value(spec, proto);
            if (!loaded->is(Type::tuple)) bad_to(spec);
            return loaded;
    }
}

// With seed set, the three packed words are XORed into one seed and the value is turned into
// unset!.
Cell* random(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        random::seed(static_cast<int32_t>(packed_word(value, 0) ^ packed_word(value, 1) ^ packed_word(value, 2)));
        cell::make(value, Type::unset);
        return value;
    }
    for (int32_t i = 0; i < length(value); ++i)
        put(value, i, static_cast<uint8_t>(random::int_(secure, get(value, i) + 1) - 1));
    return value;
}

// Writes the bytes in decimal with dots between them, e.g. 1.2.3, threading the remaining budget
// through every append and returning it.
int32_t form(Cell* value, Cell* buffer, Cell*, int32_t budget) {
    for (int32_t i = 0; i < length(value); ++i) {
        if (i) budget = scalar::append(buffer, ".", budget);
        budget = scalar::append_decimal(buffer, get(value, i), budget);
    }
    return budget;
}

// The mold flags are ignored, so mold and form write the same text.
int32_t mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* part, int32_t budget, int32_t) {
    return form(value, buffer, part, budget);
}

// The index is 1-based and the error names the index cell, e.g. picking 2 from 1.2.3 pushes the
// integer 2.
Cell* pick(Cell* value, int32_t index, Cell* index_cell) {
    if (index < 1 || index > length(value)) error::raise(error::id::script_out_of_range, index_cell);
    return numeric::push_integer(get(value, index - 1));
}

// Only integer elements are accepted. Without set_value this is a read through pick. Otherwise the
// old cell is copied before set_byte so that notify_path_set receives both the before and after
// values; set_value is returned, not the tuple.
Cell* eval_path(Cell* value, Cell* element, Cell* set_value, bool, Cell* parent, Cell* previous, int32_t, bool,
                bool notify) {
    if (!element->is(Type::integer)) scalar::raise_type(error::id::script_invalid_type, element->type());
    if (!set_value) return pick(value, integer::get(element), element);
    const Cell old = *value;
    set_byte(value, element, set_value);
    if (notify) scalar::notify_path_set(parent, previous, &old, value, set_value, integer::get(element));
    return set_value;
}

// Returns -2 for a non-tuple, which none of the byte comparisons below can return. Bytes are
// compared in order across the longer of the two lengths.
int32_t compare(Cell* a, Cell* b, Comparison) {
    if (!b->is(Type::tuple)) return -2;
    int32_t n = std::max(length(a), length(b));
    for (int32_t i = 0; i < n; ++i) {
        // Bytes past a tuple's length are 0 in the cell, so 1.2.3 equals 1.2.3.0.
        int32_t d = get(a, i) - get(b, i);
        // The first differing byte decides, e.g. 1.2.10 is greater than 1.3 because the second
        // byte differs first.
        if (d) return d < 0 ? -1 : 1;
    }
    return 0;
}

// Binds an op code into a plain function for the registration table; init pairs 0-7 with add,
// subtract, multiply, divide, remainder, or, and and xor.
template <int Op>
Cell* math(Cell* a, Cell* b) {
    return do_math(a, b, Op);
}

Cell* complement(Cell* value) {
    // Only bytes within the length are flipped, so the bytes past it stay 0.
    for (int32_t i = 0; i < length(value); ++i) put(value, i, static_cast<uint8_t>(~get(value, i)));
    return value;
}

int32_t length_q(Cell* value) { return length(value); }

// part limits the bytes reversed and skip sets a record size. For example, 1.2.3.4.5.6 with skip 2
// swaps whole pairs and gives 5.6.3.4.1.2.
Cell* reverse(Cell* value, Cell* part, Cell* skip) {
    int32_t count = length(value);
    if (part) {
        // This raise and the skip checks below name the refinement through a word cell built on
        // the spot.
        if (!part->is(Type::integer)) {
            Cell r = scalar::word_of("part", Type::word);
            error::raise(error::id::script_invalid_refine_arg, &r, part);
        }
        if (integer::get(part) < 0) error::raise(error::id::script_out_of_range, part);
        count = integer::get(part);
    }
    int32_t size = 1;
    if (skip) {
        Cell r = scalar::word_of("skip", Type::refinement);
        if (!skip->is(Type::integer)) error::raise(error::id::script_invalid_refine_arg, &r, skip);
        size = integer::get(skip);
        if (size < 1) error::raise(error::id::script_out_of_range, skip);
        // The divisibility test uses the count before it is cut to the length, so part 6 with skip
        // 4 raises even on a short tuple.
        if (count % size) error::raise(error::id::script_invalid_refine_arg, &r, skip);
        // A single record reversed is itself.
        if (size == count) return value;
    }
    count = std::min(count, length(value));
    // Whole records only: a count cut to the length may end in part of one.
    int32_t records = count / size;
    // Records are swapped from both ends toward the middle, one byte of the record at a time.
    for (int32_t lo = 0, hi = records - 1; lo < hi; ++lo, --hi)
        for (int32_t k = 0; k < size; ++k) {
            uint8_t t = get(value, lo * size + k);
            put(value, lo * size + k, get(value, hi * size + k));
            put(value, hi * size + k, t);
        }
    return value;
}

}  // namespace

// Builds the cell locally, then pushes a copy onto the stack.
Cell* push(int32_t n, uint32_t w1, uint32_t w2, uint32_t w3) {
    Cell c;
    make_at(&c, n, w1, w2, w3);
    return stack::push(&c);
}

Cell* from_ints(std::span<const int32_t> bytes) {
    // Integers beyond the twelfth are dropped, and each kept one is cut to its low byte by the
    // cast, e.g. 258 becomes 2.
    int32_t n = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), max_length));
    Cell c;
    make_at(&c, std::max(n, 3), 0, 0, 0);
    for (int32_t i = 0; i < n; ++i) put(&c, i, static_cast<uint8_t>(bytes[i]));
    return stack::push(&c);
}

// Alpha -1 is the marker for no fourth byte. The components are cast without clamping, so 256
// becomes 0.
void from_rgba(Cell* c, int32_t r, int32_t g, int32_t b, int32_t alpha) {
    make_at(c, alpha == -1 ? 3 : 4, 0, 0, 0);
    put(c, 0, static_cast<uint8_t>(r));
    put(c, 1, static_cast<uint8_t>(g));
    put(c, 2, static_cast<uint8_t>(b));
    if (alpha != -1) put(c, 3, static_cast<uint8_t>(alpha));
}

// Binaries longer than 12 bytes are cut and shorter than 3 are padded with zeros; as in
// from_block, c is written only once the tuple is complete.
void from_binary(Cell* c, const Cell* binary) {
    Cell b = *binary;
    int32_t n = std::min(series::length(&b), max_length);
    const uint8_t* bytes = series::head_address(&b);
    Cell t;
    make_at(&t, std::max(n, 3), 0, 0, 0);
    for (int32_t i = 0; i < n; ++i) put(&t, i, bytes[i]);
    *c = t;
}

// Three digits are each scaled by 17 (f gives 255, 8 gives 136). Six or eight digits pair up high
// nibble first, e.g. ff8000 gives 255.128.0.
bool from_hex(Cell* c, const char* digits, int32_t count) {
    if (count != 3 && count != 6 && count != 8) return false;
    uint8_t nibbles[8];
    for (int32_t i = 0; i < count; ++i) {
        // The cast makes bytes of 128 and above positive before the test, so only the control
        // range below 32 is cut off here.
        int d = static_cast<unsigned char>(digits[i]) < 32 ? -1 : hex_digit(digits[i]);
        if (d < 0) return false;
        nibbles[i] = static_cast<uint8_t>(d);
    }
    Cell t;
    // Only eight digits yield the fourth byte.
    make_at(&t, count == 8 ? 4 : 3, 0, 0, 0);
    for (int32_t i = 0; i < length(&t); ++i)
        put(&t, i, count == 3 ? nibbles[i] * 17 : static_cast<uint8_t>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]));
    *c = t;
    return true;
}

void from_issue(Cell* c, const Cell* issue) {
    int32_t id = word::symbol_of(issue);
    // The symbol id is range-checked before its name is read. A failure of from_hex is raised here
    // with the issue.
    if (id < 1 || id > symbol::count() || !from_hex(c, symbol::name(id), symbol::name_length(id)))
        error::raise(error::id::script_invalid_data, issue);
}

void set_byte(Cell* c, const Cell* element, const Cell* value) {
    int32_t position = integer::get(element);
    if (!(value->is(Type::integer) || value->is(Type::none)))
        scalar::raise_type(error::id::script_invalid_type, value->type());
    // Positions past the length are refused for none too: cutting there would lengthen it.
    if (position < 1 || position > length(c)) error::raise(error::id::script_out_of_range, element);
    if (value->is(Type::integer)) {
        put(c, position - 1, clamp_byte(integer::get(value)));
        return;
    }
    // Zeroing through max_length rather than the old length keeps the rule that bytes past the
    // length are 0, which compare relies on.
    for (int32_t i = position - 1; i < max_length; ++i) put(c, i, 0);
    set_length(c, std::max(position - 1, 3));
}

// The tuple ends up on the left. With a tuple on the right, the shorter one counts as zero-padded;
// an integer applies to every byte. For example, 200.2.3 + 100 gives 255.102.103.
Cell* do_math(Cell* left, Cell* right, int32_t op) {
    if (!left->is(Type::tuple)) {
        // Only subtract (1) and divide (3) depend on operand order, so they refuse a non-tuple
        // left instead of swapping.
        if (op == 1 || op == 3) scalar::raise_not_related(op == 1 ? "subtract" : "divide", left->type());
        std::swap(*left, *right);
    }
    int32_t n = length(left);
    switch (right->type()) {
        case Type::float_: case Type::percent: {
            double f = float_::get(right);
            // The float path works on left in place and keeps its length, e.g. 10.20.30 * 1.5
            // gives 15.30.45.
            for (int32_t i = 0; i < n; ++i) put(left, i, clamp_float(float_::do_math_op(get(left, i), f, op)));
            return left;
        }
        case Type::tuple:
            n = std::max(n, length(right));
            break;
        case Type::integer:
            break;
        default:
            scalar::raise_type(error::id::script_invalid_type, right->type());
    }
    Cell result;
    make_at(&result, n, 0, 0, 0);
    for (int32_t i = 0; i < n; ++i) {
        int32_t b = right->is(Type::integer) ? integer::get(right) : get(right, i);
        // Divide alone truncates; the others saturate on overflow by the sign of the exact value.
        numeric::IntegerResult r = numeric::integer_op(get(left, i), b, op, op != 3);
        // When the integer op overflows into a float, the byte saturates by the exact value's
        // sign: 255 if positive, else 0.
        put(&result, i, r.is_float ? (r.exact > 0.0 ? 255 : 0) : clamp_byte(r.value));
    }
    // The type and length come from the new cell, and every other header bit is kept from left.
    result.header = (left->header & ~(header::type_mask | length_mask)) | (result.header & (header::type_mask | length_mask));
    *left = result;
    return left;
}

// Reads only the bytes within the length, so every tuple of zero bytes is zero regardless of
// length.
bool zero_q(const Cell* c) {
    for (int32_t i = 0; i < length(c); ++i)
        if (get(c, i)) return false;
    return true;
}

// The to action reuses make, so both accept the same specs.
void init() {
    datatype::register_type(Type::tuple, {
        .make = make,
        .random = random,
        .to = make,
        .form = form,
        .mold = mold,
        .eval_path = eval_path,
        .compare = compare,
        .add = math<0>,
        .divide = math<3>,
        .multiply = math<2>,
        .remainder = math<4>,
        .subtract = math<1>,
        .and_t = math<6>,
        .complement = complement,
        .or_t = math<5>,
        .xor_t = math<7>,
        .length_q = length_q,
        .pick = pick,
        .reverse = reverse,
    });
}

}  // namespace zuv::tuple
