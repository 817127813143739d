// integer!: the 32-bit helpers, the arithmetic kernel with its overflow promotion to float!,
// rounding in every mode, power, conversions and decimal text. Integer arithmetic never
// allocates: promotion rewrites the result cell in place.
#include "datatypes/integer.h"

#include <cstring>
#include <limits>

#include "datatypes/block.h"
#include "datatypes/date.h"
#include "datatypes/float.h"
#include "datatypes/logic.h"
#include "datatypes/money.h"
#include "datatypes/numeric.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "memory/error.h"
#include "runtime/random.h"
#include "memory/symbol.h"
#include "memory/datatype.h"
#include "memory/stack.h"
#include "datatypes/number-scan.h"
#include "datatypes/word.h"
#include "runtime/fatal.h"

namespace zuv::integer {

namespace {

// The int32 range bounds the overflow tests, the date range and the issue and float conversions;
// min_value has no positive twin, so abs, negate, and divide or remainder by -1 refuse it.
constexpr int32_t min_value = std::numeric_limits<int32_t>::min();
constexpr int32_t max_value = std::numeric_limits<int32_t>::max();

[[noreturn, gnu::cold]] void raise_overflow() { error::raise(error::id::math_overflow); }

// Raises script/type-limit with the integer! datatype as its argument; the to action uses it when
// a float!, time! or date! lies outside 32 bits.
[[noreturn, gnu::cold]] void raise_type_limit() {
    Cell type;
    datatype::make_at(&type, static_cast<int>(Type::integer));
    error::raise(error::id::script_type_limit, &type);
}

// Seconds since 1970 in UTC. Dates before 1901 or after 2038 have no 32-bit count: refused
// rather than wrapped into some other date's seconds.
int32_t date_to_integer(const Cell* d) {
    const int64_t s = date::to_epoch(d);
    if (s < min_value || s > max_value) raise_type_limit();
    return static_cast<int32_t>(s);
}

// An overflowed add, subtract or multiply: the same operation in doubles, as a float!.
[[gnu::cold]] int32_t promote(Cell* result, double value) {
    cell::make(result, Type::float_);
    float_::set(result, value);
    // With a result cell the caller reads the float from that cell, so this 0 is not the
    // operation's value.
    return 0;
}

// Gives -1 for any character that is not a hexadecimal digit, which from_issue takes as invalid
// data.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An issue's name read as at most 8 hexadecimal digits; script/invalid-data otherwise.
int32_t from_issue(const Cell* issue) {
    const int32_t sym = word::symbol_of(issue);
    const char* name = symbol::name(sym);
    const int32_t n = symbol::name_length(sym);
    uint32_t v = 0;
    // A name longer than 8 digits starts with ok false, so the loop never runs and the issue is
    // refused; #FFFFFFFF fills all 32 bits and comes out as -1.
    bool ok = n <= 8;
    for (int32_t i = 0; ok && i < n; ++i) {
        const int d = hex_digit(name[i]);
        ok = d >= 0;
        // A bad digit shifts in garbage bits, but ok turns false, the loop ends and the error is
        // raised before v is used.
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    if (!ok) {
        Cell value = *issue;
        error::raise(error::id::script_invalid_data, &value);
    }
    return static_cast<int32_t>(v);
}

// The first bytes (at most 4) from the head, big-endian.
int32_t from_binary(Cell* bin) {
    // Bytes are read most significant first and are not padded: #{0102} gives 258, #{80000000}
    // gives min_value, and bytes past the fourth are ignored.
    const int32_t n = std::min(series::length(bin), 4);
    const uint8_t* p = series::head_address(bin);
    uint32_t v = 0;
    for (int32_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return static_cast<int32_t>(v);
}

int32_t from_text(Cell* text) {
    // The scan reads the text at the unit width of its buffer; any scan error raises the bad
    // to-arg error for integer!.
    const number_scan::IntegerScan scan =
        number_scan::scan_integer(series::head_address(text), static_cast<std::size_t>(series::length(text)),
                            series::buffer(text)->unit());
    if (scan.error != number_scan::ScanError::none) numeric::raise_bad_to_arg(Type::integer, text);
    return scan.value;
}

}  // namespace

// Helpers ---------------------------------------------------------------------------------

Cell* box(int32_t value) {
    // Writes into the first argument slot of the stack instead of allocating, so the cell is
    // reused space that later uses of that slot overwrite.
    Cell* r = stack::arguments_base;
    make_at(r, value);
    return r;
}

Cell* make_in(Cell* block, int32_t value) {
    Cell* c = block::alloc_tail_cell(block);
    make_at(c, value);
    return c;
}

Cell* push(int32_t value) {
    Cell* c = stack::push_slot();
    make_at(c, value);
    return c;
}

Decimal form_decimal(int32_t value) {
    Decimal d;
    // Negating min_value overflows int32, so its text is copied whole; the 12 bytes include the
    // terminating zero.
    if (value == min_value) {
        std::memcpy(d.chars, "-2147483648", 12);
        d.count = 11;
        return d;
    }
    char digits[12];
    char* end = digits + sizeof digits;
    // Digits are written backwards from the end of the 12-byte buffer and p points at the first
    // one: -405 writes 405, then the sign goes first, giving "-405" with count 4.
    char* p = integer::write_digits_backwards(value < 0 ? static_cast<uint32_t>(-value) : static_cast<uint32_t>(value), end);
    if (value < 0) d.chars[d.count++] = '-';
    const auto n = static_cast<int32_t>(end - p);
    std::memcpy(d.chars + d.count, p, size_t(n));
    d.count += n;
    d.chars[d.count] = 0;
    return d;
}

// Without a result cell nothing is promoted: an overflowing add, subtract or multiply returns the
// wrapped 32-bit value the builtin stores.
int32_t do_math_op(int32_t left, int32_t right, int32_t op, Cell* result) {
    int32_t r;
    switch (op) {
        case numeric::add:
            if (__builtin_add_overflow(left, right, &r) && result) [[unlikely]]
                return promote(result, double(left) + double(right));
            break;
        case numeric::subtract:
            if (__builtin_sub_overflow(left, right, &r) && result) [[unlikely]]
                return promote(result, double(left) - double(right));
            break;
        case numeric::multiply:
            if (__builtin_mul_overflow(left, right, &r) && result) [[unlikely]]
                return promote(result, double(left) * double(right));
            break;
        case numeric::divide:
            if (right == 0) error::raise(error::id::math_zero_divide);
            if (left == min_value && right == -1) raise_overflow();
            r = left / right;
            // An inexact quotient turns the result into a float!, while the return stays the
            // truncated int: 7 / 2 sets 3.5 and returns 3, and 6 / 3 stays integer 2.
            if (result && left % right != 0) {
                cell::make(result, Type::float_);
                float_::set(result, double(left) / double(right));
                return r;
            }
            break;
        case numeric::remainder:
            if (right == 0) error::raise(error::id::math_zero_divide);
            if (left == min_value && right == -1) raise_overflow();
            // C++ remainder takes the sign of the left operand: -7 // 2 gives -1.
            r = left % right;
            break;
        case numeric::or_: r = left | right; break;
        case numeric::and_: r = left & right; break;
        case numeric::xor_: r = left ^ right; break;
        default: runtime::quit(runtime::no_switch_match, 0);
    }
    if (result) set(result, r);
    return r;
}

int32_t abs(int32_t value) {
    if (value == min_value) raise_overflow();
    return value < 0 ? -value : value;
}

int32_t sign(int32_t value) { return (value > 0) - (value < 0); }

// Bounds are tested on the double itself and the cast then truncates toward zero: 3.9 gives 3 and
// -3.9 gives -3.
std::optional<int32_t> from_double(double value) {
    // The comparisons are false for NaN, so NaN falls out with the out-of-range values.
    if (!(value <= 2147483647.0 && value >= -2147483648.0)) return std::nullopt;
    return static_cast<int32_t>(value);
}

// True for NaN as well as for values beyond int32.
bool float_overflow_q(const Cell* c) { return !from_double(float_::get(c)).has_value(); }

int32_t from_number(const Cell* c) {
    // A percent is a float too: 50% is 0.5, not the bits of a double read as an integer.
    if (!c->is(Type::float_) && !c->is(Type::percent)) return integer::get(c);
    const std::optional<int32_t> v = from_double(float_::get(c));
    // An out-of-range float or percent raises script/out-of-range with a copy of the value as its
    // argument.
    if (!v) {
        Cell value = *c;
        error::raise(error::id::script_out_of_range, &value);
    }
    return *v;
}

// Actions ---------------------------------------------------------------------------------

Cell* to(Cell* proto, Cell* spec, int32_t) {
    int32_t v;
    switch (spec->type()) {
        // A char! is read with the same getter as an integer!.
        case Type::integer: case Type::char_:
            v = integer::get(spec);
            break;
        case Type::float_: case Type::percent:
            // The range is checked first, so dereferencing the optional on the next line cannot
            // fail.
            if (float_overflow_q(spec)) raise_type_limit();
            v = *from_double(float_::get(spec));
            break;
        case Type::time: {
            // Seconds rounded to the nearest, halves away from zero, so that a negative time
            // gives the negative of its positive twin; a time beyond 32 bits of seconds has no
            // integer.
            const double seconds = float_::get(spec);
            // Worked: 1.5 seconds becomes 2.0, so 2; -1.5 becomes -2.0, so -2; -1.4 becomes -1.9,
            // which truncates to -1.
            const std::optional<int32_t> s = from_double(seconds < 0 ? seconds - 0.5 : seconds + 0.5);
            if (!s) raise_type_limit();
            v = *s;
            break;
        }
        case Type::money: v = money::to_integer(spec); break;
        case Type::date: v = date_to_integer(spec); break;
        case Type::binary: v = from_binary(spec); break;
        case Type::issue: v = from_issue(spec); break;
        default:
            // Text types are scanned as decimal; every other type raises the bad to-arg error.
            if (!numeric::text_type_q(spec->type())) numeric::raise_bad_to_arg(Type::integer, spec);
            v = from_text(spec);
    }
    make_at(proto, v);
    return proto;
}

Cell* make(Cell* proto, Cell* spec, int32_t type) {
    // Only make accepts logic!: true gives 1 and false gives 0, while to refuses it.
    if (spec->is(Type::logic)) {
        make_at(proto, logic::get(spec) ? 1 : 0);
        return proto;
    }
    return to(proto, spec, type);
}

// With seed the integer seeds the generator and the value becomes unset; otherwise a nonzero n is
// replaced by random::int_ of n, and 0 is left as it is.
Cell* random(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        random::seed(integer::get(value));
        cell::make(value, Type::unset);
        return value;
    }
    if (integer::get(value) != 0) set(value, random::int_(secure, integer::get(value)));
    return value;
}

int32_t form(Cell* value, Cell* buffer, Cell*, int32_t budget) {
    const Decimal d = form_decimal(integer::get(value));
    string::append_ascii(buffer, d.view());
    // Gives the budget left after the characters written: forming 255 with a budget of 10 leaves
    // 7.
    return budget - d.count;
}

// Molded text is the same as the formed text.
int32_t mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* part, int32_t budget, int32_t) {
    return form(value, buffer, part, budget);
}

int32_t compare(Cell* a, Cell* b, Comparison op) {
    // For strict equality and find, any non-integer, a char! included, counts as unequal.
    if ((op == Comparison::strict_equal || op == Comparison::find) && !b->is(Type::integer)) return 1;
    switch (b->type()) {
        case Type::integer: case Type::char_: {
            const int32_t x = integer::get(a), y = integer::get(b);
            // Gives -1, 0 or 1 from the two 32-bit values.
            return (x > y) - (x < y);
        }
        case Type::money:
            return numeric::compare_reversed(a, b, op);
        case Type::float_: case Type::percent: case Type::time: {
            // The integer is widened to a temporary float! and compared by the float rules; other
            // types give -2.
            Cell x;
            cell::make(&x, Type::float_);
            float_::set(&x, double(integer::get(a)));
            return float_::compare(&x, b, op);
        }
        default:
            return -2;
    }
}

Cell* absolute(Cell* value) {
    set(value, abs(integer::get(value)));
    return value;
}

Cell* negate(Cell* value) {
    if (integer::get(value) == min_value) raise_overflow();
    set(value, -integer::get(value));
    return value;
}

// Bitwise not: 5 becomes -6.
Cell* complement(Cell* value) {
    set(value, ~get(value));
    return value;
}

// The low bit works for negatives in two's complement: -3 is odd.
bool even_q(Cell* value) { return (get(value) & 1) == 0; }
bool odd_q(Cell* value) { return (get(value) & 1) != 0; }

Cell* do_math(Cell* a, Cell* b, int32_t op) {
    switch (b->type()) {
        case Type::integer: case Type::char_:
            // The integer result, or its float promotion, is written into a, the left operand.
            do_math_op(integer::get(a), integer::get(b), op, a);
            return a;
        case Type::float_: case Type::percent: case Type::time:
            return float_::do_math(a, b, op);
        case Type::money:
            // Money takes only the operations numbered up to remainder.
            if (op > numeric::remainder) numeric::raise_invalid_type(a->type());
            return numeric::hand_over(a, b, op, false);
        case Type::pair: case Type::point2D: case Type::point3D:
            if (op == numeric::divide) numeric::raise_not_related("divide", Type::integer);
            if (op == numeric::subtract) {
                // n - composite is -composite + n.
                auto neg = reinterpret_cast<Cell* (*)(Cell*)>(
                    numeric::action_of(b->type(), datatype::slot::negate, b->type()));
                // The composite is negated in place through its own type's negate action before
                // the add.
                cell::copy(neg(b), b);
                return numeric::hand_over(a, b, numeric::add, true);
            }
            return numeric::hand_over(a, b, op, true);
        case Type::tuple:
            // The operation's word is built only for the error message.
            if (op == numeric::subtract || op == numeric::divide) {
                Cell w;
                numeric::op_word(op, &w);
                numeric::raise_not_related(&w, Type::integer);
            }
            return numeric::hand_over(a, b, op, true);
        case Type::vector:
            return numeric::hand_over(a, b, op, true);
        case Type::date:
            if (op != numeric::add) {
                Cell w;
                numeric::op_word(op, &w);
                numeric::raise_not_related(&w, Type::integer);
            }
            return numeric::hand_over(a, b, op, true);
        default:
            numeric::raise_invalid_type(b->type());
    }
}

Cell* power(Cell* base, Cell* exponent) {
    // The exponent must be an integer! or a float!.
    if (!exponent->is(Type::integer) && !exponent->is(Type::float_)) numeric::raise_expect_arg(exponent, "exponent");
    if (exponent->is(Type::integer) && integer::get(exponent) >= 0) {
        // Exponentiation by squaring; any overflow leaves the result to the float path.
        int32_t b = integer::get(base), r = 1;
        uint32_t e = static_cast<uint32_t>(get(exponent));
        bool fits = true;
        while (e != 0 && fits) {
            if (e & 1) fits = !__builtin_mul_overflow(r, b, &r);
            e >>= 1;
            // The last squaring is skipped once e is 0, so a base like 65536 raised to 1 does not
            // report an overflow that its result would never reach.
            if (fits && e != 0) fits = !__builtin_mul_overflow(b, b, &b);
        }
        if (fits) {
            set(base, r);
            return base;
        }
    }
    // A negative exponent or an overflow makes base a float! and hands the work to float_::power.
    const double b = double(integer::get(base));
    base->set_type(Type::float_);
    float_::set(base, b);
    return float_::power(base, exponent);
}

Cell* round(Cell* value, const slotfn::RoundOptions& o) {
    Cell* scale = o.scale;
    // A money! scale is refused before anything else.
    if (scale && scale->is(Type::money)) numeric::raise_not_related("round", Type::money);
    const int32_t v = integer::get(value);
    // min_value comes back unchanged whatever the scale or mode.
    if (v == min_value) return value;
    int64_t sc = 1;
    if (scale) {
        switch (scale->type()) {
            case Type::integer:
                // A negative scale acts as its magnitude, and a min_value scale raises the
                // overflow error through abs.
                sc = abs(integer::get(scale));
                break;
            case Type::float_: case Type::percent: case Type::time: {
                // A float!, percent! or time! scale turns the value into a float! and rounds by
                // the float rules.
                value->set_type(Type::float_);
                float_::set(value, double(v));
                return float_::round(value, o);
            }
            default:
                numeric::raise_invalid_type(scale->type());
        }
    }
    // A zero scale leaves the value as it is.
    if (sc == 0) return value;
    const bool negative = v < 0;
    const int64_t a = negative ? -int64_t(v) : int64_t(v);
    const int64_t r = a % sc;
    if (r == 0) return value;
    // r is the distance down to the multiple below the magnitude and d the distance up to the next
    // one: 17 at scale 5 gives r 2 and d 3, so it rounds to 15.
    const int64_t d = sc - r;
    const int64_t up = a + d;
    // away picks the next multiple up in magnitude; checked asks for the overflow test on it.
    bool away, checked;
    if (o.down) {
        away = checked = false;
    } else if (o.floor) {
        away = negative;
        checked = true;
    } else if (o.ceiling) {
        away = !negative;
        checked = true;
    } else if (r < d) {
        away = checked = false;
    } else if (r > d) {
        away = checked = true;
    } else if (o.even) {
        away = checked = ((a / sc) & 1) != 0;
    } else if (o.half_down) {
        away = checked = false;
    } else if (o.half_ceiling) {
        away = !negative;
        checked = true;
    } else {
        away = checked = true;
    }
    // A multiple above max_value cannot be held in 32 bits and raises math/overflow.
    if (checked && up > max_value) raise_overflow();
    const int64_t magnitude = away ? up : a - r;
    set(value, static_cast<int32_t>(negative ? -magnitude : magnitude));
    return value;
}

// Registration ----------------------------------------------------------------------------

void init() {
    using ops = numeric::OpSlots<do_math>;
    // The arithmetic and bitwise slots are taken from numeric::OpSlots over do_math, so integer!
    // math shares one dispatch on the right operand's type.
    datatype::register_type(Type::integer, {
        .make = make,
        .random = random,
        .to = to,
        .form = form,
        .mold = mold,
        .compare = compare,
        .absolute = absolute,
        .add = ops::add,
        .divide = ops::divide,
        .multiply = ops::multiply,
        .negate = negate,
        .power = power,
        .remainder = ops::remainder,
        .round = round,
        .subtract = ops::subtract,
        .even_q = even_q,
        .odd_q = odd_q,
        .and_t = ops::and_t,
        .complement = complement,
        .or_t = ops::or_t,
        .xor_t = ops::xor_t,
    });
}

}  // namespace zuv::integer
