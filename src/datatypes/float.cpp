// float! and percent!: the double helpers, the %g-style text forms with their pretty
// clean-up (written without the C library's printf, whose decimal point follows the
// locale), tolerant equality, the float kernel and the typed arithmetic, rounding,
// conversions and comparison.
#include "datatypes/float.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/money.h"
#include "datatypes/numeric.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "memory/error.h"
#include "runtime/random.h"
#include "memory/datatype.h"
#include "memory/stack.h"
#include "datatypes/number-scan.h"

namespace zuv {
namespace {

// Sets the cell's type before storing the double, so every typed constructor below, for float! and
// percent! alike, goes through this one path; it returns c so callers can chain.
Cell* make_typed(Cell* c, Type t, double value) {
    cell::make(c, t);
    float_::set(c, value);
    return c;
}

// Joins two 32-bit halves, high word first, into the bit pattern of a double: halves 0x3FF00000
// and 0 give 1.0.
double from_halves(uint32_t high, uint32_t low) {
    return std::bit_cast<double>((static_cast<uint64_t>(high) << 32) | low);
}

}  // namespace
}  // namespace zuv

namespace zuv::float_ {

// When on, form_text shows values within epsilon of zero as zero and retries texts whose last
// digits look noisy with fewer digits.
bool pretty_print_q = true;
bool full_support_q = false;

namespace {

constexpr uint64_t sign_bit = 0x8000000000000000ull;
constexpr uint64_t exponent_mask = 0x7FF0000000000000ull;
constexpr uint64_t mantissa_mask = 0x000FFFFFFFFFFFFFull;
// 2^-52, the gap between 1.0 and the next double; used below as an absolute threshold, both for
// near-zero texts and for tolerant equality.
constexpr double epsilon = 2.220446049250313e-16;

// A text loaded as one value: a float!, percent! or integer! gives its number ("5%" is 0.05,
// "5" is 5.0); anything else, or more than one value, is no percent.
double load_percent_text(Cell* text) {
    Cell v;
    scalar::load_value(text, &v);
    if (v.is(Type::float_) || v.is(Type::percent)) return float_::get(&v);
    if (v.is(Type::integer)) return double(integer::get(&v));
    numeric::raise_bad_to_arg(Type::percent, text);
}

// Text forms -------------------------------------------------------------------------------

// Significant digits of the %g-style form of each text kind, and of its pretty retry.
struct Formats {
    int first;  // 0: six digits by the shortest-text routine
    int retry;
};
// Indexed by the kind passed to form_text, so its order must match the kind constants. A retry
// count is used only under pretty printing and only after the first text looks noisy.
constexpr Formats formats[] = {{7, 5}, {16, 14}, {7, 14}, {13, 14}, {0, 5}, {7, 5}};

// Copies s and ends it with a NUL; s must leave room for that NUL in chars.
void set_text(float_text::Text& t, std::string_view s) {
    std::memcpy(t.chars, s.data(), s.size());
    t.count = static_cast<int32_t>(s.size());
    t.chars[t.count] = 0;
}

// The %.<digits>g text of a finite double, always with a "." whatever LC_NUMERIC says.
void format(float_text::Text& t, double value, int digits) {
    if (digits == 0) {
        t = float_text::form_shortest(value, 6, false);
        return;
    }
    if (float_text::general_short_decimal(t, value, digits)) return;
    const std::to_chars_result r =
        std::to_chars(t.chars, t.chars + sizeof t.chars - 1, value, std::chars_format::general, digits);
    t.count = r.ec == std::errc() ? static_cast<int32_t>(r.ptr - t.chars) : 0;
    t.chars[t.count] = 0;
}

// Index of the 'e' in the text, or -1 when the text is plain.
int32_t find_e(const float_text::Text& t) {
    const char* e = static_cast<const char*>(std::memchr(t.chars, 'e', static_cast<std::size_t>(t.count)));
    return e ? static_cast<int32_t>(e - t.chars) : -1;
}

// Sixteen digits show the binary noise of a decimal value (0.7 + 0.1 gives ...99): when the
// last two digits shown are 01 or 99, fewer digits give the intended text.
bool noisy_q(const float_text::Text& t, int32_t e) {
    std::string_view tail;
    if (e < 0) {
        const char first = t.chars[t.chars[0] == '-' ? 1 : 0];
        if (t.count > 16 && (first != '0' || t.count > 17)) tail = std::string_view(t.chars + t.count - 2, 2);
    } else if (e > 16) {
        tail = std::string_view(t.chars + e - 2, 2);
    }
    return tail == "01" || tail == "99";
}

// "1e+020" becomes "1e20", "1.5e-007" becomes "1.5e-7".
void trim_exponent(float_text::Text& t, int32_t e) {
    if (e < 0) return;
    int32_t from = e + 1, to = e + 1;
    if (from < t.count && (t.chars[from] == '+' || t.chars[from] == '-')) {
        if (t.chars[from] == '-') t.chars[to++] = '-';
        ++from;
    }
    while (from < t.count - 1 && t.chars[from] == '0') ++from;
    while (from < t.count) t.chars[to++] = t.chars[from++];
    t.count = to;
    t.chars[t.count] = 0;
}

}  // namespace

// Non-finite values get fixed texts. Finite ones are formatted with the kind's first digit count,
// retried if noisy, and have their exponent trimmed. Then a percent kind gets a '%', and the float
// kinds get ".0" when no point shows. Example: 1e20 formats as "1e+20", trims to "1e20" and ends
// as "1.0e20".
float_text::Text form_text(double value, int kind) {
    float_text::Text t;
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    if ((bits & exponent_mask) == exponent_mask) {
        set_text(t, (bits & mantissa_mask) ? "1.#NaN" : (bits & sign_bit) ? "-1.#INF" : "1.#INF");
        return t;
    }
    const bool percent_kind = kind == kind::single_percent || kind == kind::percent;
    // Residue such as 0.1 + 0.2 - 0.3, about 5.55e-17, lies below epsilon and so prints as zero.
    if (pretty_print_q && std::fabs(value) < epsilon) {
        set_text(t, percent_kind ? "0%" : kind == kind::point ? "0" : "0.0");
        return t;
    }
    const Formats& f = formats[kind];
    format(t, value, f.first);
    int32_t e = find_e(t);
    if (pretty_print_q && noisy_q(t, e)) {
        format(t, value, f.retry);
        e = find_e(t);
    }
    trim_exponent(t, e);
    e = find_e(t);
    if (percent_kind) {
        t.chars[t.count++] = '%';
    } else if ((kind == kind::single || kind == kind::float_) &&
               !std::memchr(t.chars, '.', static_cast<std::size_t>(t.count))) {
        // The ".0" goes before the exponent when there is one, else at the end, so "3" becomes
        // "3.0".
        const int32_t at = e < 0 ? t.count : e;
        std::memmove(t.chars + at + 2, t.chars + at, static_cast<std::size_t>(t.count - at));
        t.chars[at] = '.';
        t.chars[at + 1] = '0';
        t.count += 2;
    }
    t.chars[t.count] = 0;
    return t;
}

// Helpers ---------------------------------------------------------------------------------

Cell* box(double value) { return make_typed(stack::arguments_base, Type::float_, value); }
Cell* make_at(Cell* c, double value) { return make_typed(c, Type::float_, value); }
// Appends a new cell at the block's tail and fills it from the two 32-bit halves.
Cell* make_in(Cell* block, uint32_t high, uint32_t low) {
    return make_typed(block::alloc_tail_cell(block), Type::float_, from_halves(high, low));
}
Cell* push(double value) { return make_typed(stack::push_slot(), Type::float_, value); }
Cell* push64(uint32_t high, uint32_t low) { return push(from_halves(high, low)); }

// Only the sign bit is cleared: -0.0 gives +0.0, and a NaN keeps its payload.
double abs(double value) { return std::bit_cast<double>(std::bit_cast<uint64_t>(value) & ~sign_bit); }

// All exponent bits set with a non-zero mantissa; an infinity has a zero mantissa, so it is not a
// NaN.
bool NaN_q(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    return (bits & exponent_mask) == exponent_mask && (bits & mantissa_mask) != 0;
}

// A NaN is the only float unequal to itself.
bool NaN32_q(float value) { return value != value; }

// True for infinities and NaNs alike.
bool special_q(double value) { return (std::bit_cast<uint64_t>(value) & exponent_mask) == exponent_mask; }

int32_t to_integer(double value) {
    // 0.49999999999999994 is the largest double below one half. Adding it rather than 0.5 keeps
    // 0.49999999999999994 from summing to exactly 1.0. When from_double gives no value, the
    // original double is raised with script_out_of_range.
    const std::optional<int32_t> v = integer::from_double(value + 0.49999999999999994);
    if (!v) {
        Cell c;
        make_at(&c, value);
        error::raise(error::id::script_out_of_range, &c);
    }
    return *v;
}

// Checks run in order: a NaN is never equal, identical values are, infinities match only exactly,
// and differences under epsilon count as equal. Beyond that, values at most ten representable
// doubles apart are equal. So 0.1 + 0.2 equals 0.3 by the absolute test, and 1e20 equals its
// neighbour one ulp away, though they differ by 16384.
bool almost_equal_q(double a, double b) {
    if (NaN_q(a) || NaN_q(b)) return false;
    if (a == b) return true;
    // An infinity is never near a finite value, however close their bit patterns lie.
    if (special_q(a) || special_q(b)) return false;
    if (std::fabs(a - b) < epsilon) return true;
    // Bit patterns mapped to one unsigned order (negatives below positives, -0 = +0).
    auto ordered = [](double x) {
        const uint64_t bits = std::bit_cast<uint64_t>(x);
        return (bits & sign_bit) ? 0 - bits : bits | sign_bit;
    };
    const uint64_t x = ordered(a), y = ordered(b);
    return (x > y ? x - y : y - x) <= 10;
}

bool almost_equal32_q(float a, float b) {
    if (NaN32_q(a) || NaN32_q(b)) return false;
    if (a == b) return true;
    const uint32_t pa = std::bit_cast<uint32_t>(a), pb = std::bit_cast<uint32_t>(b);
    // When either value is FLT_MAX or an infinity, differing signs are unequal; otherwise raw bit
    // patterns within 0x100000 of each other count as equal.
    if ((pa & 0x7FFFFFFF) >= 0x7F7FFFFF || (pb & 0x7FFFFFFF) >= 0x7F7FFFFF) {
        if ((pa ^ pb) & 0x80000000) return false;
        return (pa > pb ? pa - pb : pb - pa) < 0x100000;
    }
    // A negative pattern maps to minus its magnitude bits, so -0 and +0 both map to 0 and
    // distances are counted in representable floats.
    auto ordered = [](uint32_t p) {
        return (p & 0x80000000) ? int64_t(0x80000000) - int64_t(p) : int64_t(p);
    };
    const int64_t d = ordered(pa) - ordered(pb);
    return (d < 0 ? -d : d) <= 10;
}

double do_math_op(double left, double right, int32_t op) {
    switch (op) {
        case numeric::add: return left + right;
        case numeric::subtract: return left - right;
        case numeric::multiply: return left * right;
        case numeric::divide: return left / right;
        case numeric::remainder:
            // right * 0.0 is 0.0 only for a finite right; infinity or NaN times zero gives NaN.
            // For an infinite right, a finite left is returned as is, so 7.5 remainder infinity is
            // 7.5, while an infinite left gives NaN.
            if (right * 0.0 == 0.0) return std::fmod(left, right);
            if (NaN_q(right)) return std::numeric_limits<double>::quiet_NaN();
            return special_q(left) ? std::numeric_limits<double>::quiet_NaN() : left;
        default: {
            // Any other op raises cannot-use with the calling word and the float! type.
            Cell action, type;
            stack::get_call_word(&action);
            datatype::make_at(&type, static_cast<int>(Type::float_));
            error::raise(error::id::script_cannot_use, &action, &type);
        }
    }
}

// Only integer! and float! are read; any other type raises a bad-argument error naming float!.
double get_number(const Cell* c) {
    if (c->is(Type::integer)) return double(integer::get(c));
    if (c->is(Type::float_)) return float_::get(c);
    numeric::raise_bad_to_arg(Type::float_, c);
}

// No value means the caller keeps its value unchanged. Example at scale 1: for 7.5, whole is 7 and
// half is 7.5, a tie. Even rounding gives 8, half_down gives 7, and the default gives 8. For -7.5,
// half_ceiling gives ceil(-7.5), which is -7.
std::optional<double> round_double(double value, double scale, const RoundModes& m) {
    // A scale below the value's precision changes nothing, and a zero scale (reached only by
    // a zero value) has no multiples to round to.
    if (scale < std::ldexp(std::fabs(value), -53) || scale == 0.0) return std::nullopt;
    const bool large = scale >= 1.0;
    double inverse = 0.0, q;
    bool subnormal = false;
    // A scale of 1 or more divides by it. A smaller scale multiplies by its reciprocal, which is
    // divided out again at the end.
    if (large) {
        q = value / scale;
    } else {
        inverse = 1.0 / scale;
        if (std::isinf(inverse)) {
            // The reciprocal of a subnormal scale overflows: divide with both operands scaled
            // up instead (the value is within 2^53 scales, so neither overflows).
            subnormal = true;
            q = std::ldexp(value, 600) / std::ldexp(scale, 600);
        } else {
            q = value * inverse;
        }
    }
    const double d = std::fabs(q);
    const double whole = std::floor(d);
    const double half = whole + 0.5;
    const double toward = std::copysign(whole, q);
    const double away = std::copysign(std::ceil(d), q);
    double r;
    if (m.down) r = toward;
    else if (m.floor) r = std::floor(q);
    else if (m.ceiling) r = std::ceil(q);
    else if (half > d) r = toward;
    else if (half < d) r = away;
    else if (m.even) r = std::fmod(whole, 2.0) >= 1.0 ? away : toward;
    else if (m.half_down) r = toward;
    else if (m.half_ceiling) r = std::ceil(q);
    else r = away;
    // A large scale multiplies back, and an infinite product raises math_overflow: 1.7e308 at
    // scale 1e308 rounds to 2, and 2 times 1e308 overflows. A small scale divides by the
    // reciprocal instead: 3 / 10 gives 0.3, where 3 * 0.1 would give 0.30000000000000004.
    if (large) {
        r *= scale;
        if (std::fabs(r) > DBL_MAX) error::raise(error::id::math_overflow);
    } else if (subnormal) {
        r *= scale;
    } else {
        r /= inverse;
    }
    return r;
}

// Actions ---------------------------------------------------------------------------------

Cell* make(Cell* proto, Cell* spec, int32_t type) {
    // The result is percent! only when percent is asked for; every other type number makes float!.
    const Type target = static_cast<Type>(type) == Type::percent ? Type::percent : Type::float_;
    double v;
    switch (spec->type()) {
        case Type::integer: case Type::char_:
            v = double(integer::get(spec));
            break;
        case Type::money: v = money::to_float(spec); break;
        case Type::time: case Type::float_: case Type::percent:
            v = float_::get(spec);
            break;
        case Type::binary: {
            // Up to eight bytes from the head, big-endian: the bit pattern of the double.
            const int32_t n = std::min(series::length(spec), 8);
            const uint8_t* p = series::head_address(spec);
            uint64_t bits = 0;
            for (int32_t i = 0; i < n; ++i) bits = (bits << 8) | p[i];
            v = std::bit_cast<double>(bits);
            break;
        }
        ZUV_CASES_ANY_LIST: {
            // A two-item list is a mantissa and a power of ten, with the exponent truncated: [1.5
            // 3] gives 1500.0 and [2 1.9] gives 20.0.
            if (block::length(spec) != 2) numeric::raise_bad_to_arg(Type::float_, spec);
            const Cell mantissa = block::head(spec)[0], exponent = block::head(spec)[1];
            for (const Cell* c : {&mantissa, &exponent})
                if (!c->is(Type::integer) && !c->is(Type::float_)) numeric::raise_bad_to_arg(Type::float_, c);
            v = get_number(&mantissa) * std::pow(10.0, std::trunc(get_number(&exponent)));
            break;
        }
        default: {
            // Non-text types raise. Percent text is loaded as a value; float text goes through the
            // scanner, which also takes the non-finite texts. Empty text or a scan error raises,
            // naming the target type.
            if (!numeric::text_type_q(spec->type())) numeric::raise_bad_to_arg(target, spec);
            if (target == Type::percent) {
                v = load_percent_text(spec);
                break;
            }
            const int32_t n = series::length(spec);
            const number_scan::FloatScan scan = number_scan::scan_float_or_special(series::head_address(spec), static_cast<std::size_t>(n),
                                                            series::buffer(spec)->unit());
            if (n == 0 || scan.error != number_scan::ScanError::none) numeric::raise_bad_to_arg(target, spec);
            v = scan.value;
        }
    }
    return make_typed(proto, target, v);
}

Cell* random(Cell* value, bool seed, bool secure, bool) {
    // With seed, the double's 64 bits are folded to 32 by XOR of their halves, and the value
    // becomes unset.
    if (seed) {
        const uint64_t bits = std::bit_cast<uint64_t>(get(value));  // the double's raw bits
        random::seed(static_cast<int32_t>(static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32)));
        cell::make(value, Type::unset);
        return value;
    }
    const double v = float_::get(value);
    double r;
    if (secure) {
        // Two draws are combined: the first, divided down, sits below the second before the sum is
        // scaled by v / 2147483648.
        const double a = random::secure_int(), b = random::secure_int();
        r = ((a / 2147483647.0) + b) * v / 2147483648.0;
    } else {
        r = random::next() / 2147483647.0 * v;
    }
    float_::set(value, r);
    return value;
}

// The returned budget is reduced by the characters written and may go below zero.
int32_t form(Cell* value, Cell* buffer, Cell*, int32_t budget) {
    const float_text::Text t = form_text(float_::get(value), kind::float_);
    string::append_ascii(buffer, t.view());
    return budget - t.count;
}

// Mold writes the shortest text that reads back to the same double and keeps ".0", so 3.0 molds as
// "3.0"; form uses the kind's %g digit counts instead.
int32_t mold(Cell* value, Cell* buffer, bool, bool, bool, Cell*, int32_t budget, int32_t) {
    const float_text::Text t = float_text::form_shortest(float_::get(value), 0, true);
    string::append_ascii(buffer, t.view());
    return budget - t.count;
}

namespace {

// The order of a double against a money! amount. Inside money's range the two compare as
// money; outside it the float lies beyond every amount (|x| >= 1e17) or between zero and
// every non-zero amount (|x| < 1e-5), so signs and magnitudes decide.
int32_t compare_money(Cell* a, Cell* b, Comparison op) {
    const double x = float_::get(a);
    const double m = std::fabs(x);
    // A zero float, or one inside money's range, is compared as money, with the operands in
    // reversed order.
    if (m == 0.0 || (m >= 1e-5 && m < 1e17)) return numeric::compare_reversed(a, b, op);
    if (NaN_q(x)) return op == Comparison::lesser || op == Comparison::lesser_or_equal ? 1 : op == Comparison::greater || op == Comparison::greater_or_equal ? -1 : op == Comparison::equal || op == Comparison::not_equal ? 1 : 0;
    // Beyond every amount, a positive float is greater and a negative one is lesser.
    if (m >= 1e17) return x > 0 ? 1 : -1;
    // A tiny non-zero float orders against an amount as zero does, unless the amount is zero.
    Cell zero;
    // If the amount is non-zero, zero's order against it decides; if it is zero, the float's sign
    // decides.
    integer::make_at(&zero, 0);
    const int32_t zero_order = numeric::compare_reversed(&zero, b, Comparison::lesser);
    return zero_order != 0 ? zero_order : x > 0 ? 1 : -1;
}

}  // namespace

int32_t compare(Cell* a, Cell* b, Comparison op) {
    // Under strict, same and find, differing types are unequal. A right type not handled below
    // returns -2.
    if ((op == Comparison::strict_equal || op == Comparison::same || op == Comparison::find) && b->type() != a->type()) return 1;
    const double x = float_::get(a);
    double y;
    switch (b->type()) {
        case Type::money: return compare_money(a, b, op);
        case Type::integer: y = double(integer::get(b)); break;
        case Type::float_: case Type::percent: case Type::time: y = float_::get(b); break;
        default: return -2;
    }
    switch (op) {
        case Comparison::equal: case Comparison::not_equal:
            // Tolerant equality, as in almost_equal_q.
            return almost_equal_q(x, y) ? 0 : 1;
        case Comparison::strict_equal: case Comparison::find:
            // Exact equality: NaN equals nothing, not even under find's strictness.
            return x == y ? 0 : 1;
        case Comparison::same:
            // Bit identity: 0.0 and -0.0 differ here, though they are equal under strict_equal.
            return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y) ? 0 : 1;
        default:
            if (NaN_q(x) || NaN_q(y)) return op == Comparison::lesser || op == Comparison::lesser_or_equal ? 1 : op == Comparison::greater || op == Comparison::greater_or_equal ? -1 : 0;
            // Gives -1, 0 or 1 from the two orders.
            return (x > y) - (x < y);
    }
}

Cell* absolute(Cell* value) {
    set(value, abs(get(value)));  // the sign bit alone, NaNs kept as they are
    return value;
}

Cell* negate(Cell* value) {
    // 0.0 - x gives +0.0 for both zeros, so negating zero never produces -0.0.
    float_::set(value, 0.0 - float_::get(value));
    return value;
}

bool even_q(Cell* value) {
    // The fraction is dropped first: 3.7 is odd and -4.2 is even. Infinities and NaN are neither
    // even nor odd.
    const double t = std::trunc(float_::get(value));
    return std::isfinite(t) && std::fmod(t, 2.0) == 0.0;
}

bool odd_q(Cell* value) {
    const double t = std::trunc(float_::get(value));
    return std::isfinite(t) && std::fmod(t, 2.0) != 0.0;
}

// The right operand's type picks the path. Numbers and time are computed here; tuples, money,
// pairs, points and vectors are handed to numeric::hand_over; anything else raises.
Cell* do_math(Cell* a, Cell* b, int32_t op) {
    const Type lt = a->type(), rt = b->type();
    switch (rt) {
        ZUV_CASES_NUMBER: case Type::time:
            break;
        case Type::char_:
            if (lt == Type::percent || lt == Type::time) numeric::raise_invalid_type(rt);
            break;
        case Type::tuple:
            return numeric::hand_over(a, b, op, false);
        case Type::money:
            // Money accepts only the ops numbered up to remainder.
            if (op > numeric::remainder) numeric::raise_invalid_type(lt);
            return numeric::hand_over(a, b, op, false);
        case Type::pair: case Type::point2D: case Type::point3D:
            if (lt == Type::time) numeric::raise_invalid_type(rt);
            // A number minus or divided by a pair or point raises not-related; add and multiply
            // are handed over.
            if (op == numeric::subtract || op == numeric::divide) {
                Cell w;
                numeric::op_word(op, &w);
                numeric::raise_not_related(&w, rt);
            }
            return numeric::hand_over(a, b, op, true);
        case Type::vector:
            return numeric::hand_over(a, b, op, true);
        default:
            numeric::raise_invalid_type(rt);
    }
    const double x = lt == Type::integer ? double(integer::get(a)) : float_::get(a);
    const double y = rt == Type::integer || rt == Type::char_ ? double(integer::get(b)) : float_::get(b);
    const double r = do_math_op(x, y, op);
    // Time on either side wins, then a percent left operand; otherwise the result is float!. So
    // 50% + 2 gives percent 2.5 (250%), while 2 + 50% gives float 2.5.
    a->set_type(lt == Type::time || rt == Type::time ? Type::time : lt == Type::percent ? Type::percent : Type::float_);
    float_::set(a, r);
    return a;
}

Cell* power(Cell* base, Cell* exponent) {
    if (!exponent->is(Type::integer) && !exponent->is(Type::float_)) numeric::raise_expect_arg(exponent, "exponent");
    // The base keeps its type, so a percent! base stays percent!.
    float_::set(base, std::pow(float_::get(base), get_number(exponent)));
    return base;
}

Cell* round(Cell* value, const slotfn::RoundOptions& o) {
    Cell* scale = o.scale;
    if (scale && scale->is(Type::money)) numeric::raise_not_related("round", Type::money);
    const bool percent = value->is(Type::percent);
    // Without a scale a float rounds to whole numbers, and a percent to whole percent points:
    // 12.34% gives 12%.
    double sc = percent ? 0.01 : 1.0;
    if (scale) {
        switch (scale->type()) {
            case Type::integer: sc = double(integer::get(scale)); break;
            case Type::float_: case Type::percent: case Type::time: sc = float_::get(scale); break;
            default: numeric::raise_invalid_type(scale->type());
        }
        // A negative scale acts as its magnitude. An integer scale of 5 on a percent becomes 0.05.
        sc = std::fabs(sc);
        // A number scales a percent! in percent points; a percent! scale is a fraction already.
        if (percent && !scale->is(Type::percent)) sc /= 100.0;
    }
    const std::optional<double> r =
        round_double(float_::get(value), sc, {o.even, o.down, o.half_down, o.floor, o.ceiling, o.half_ceiling});
    if (!r) return value;
    // A float rounded to an integer scale becomes integer!, and a result beyond 32 bits raises
    // math_overflow. A float!, percent! or time! scale passes its type to the result: 1.26 rounded
    // to 10% gives q = 12.6, which rounds to 13 and gives percent 1.3, shown as 130%.
    if (scale && scale->is(Type::integer)) {
        // An integer scale counts percent points on a percent!, which stays one (as an integer!
        // 12% would be 0). Otherwise it makes an integer!; a multiple beyond 32 bits has none.
        if (!percent) {
            const std::optional<int32_t> i = integer::from_double(*r);
            if (!i) error::raise(error::id::math_overflow);
            integer::make_at(value, *i);
            return value;
        }
    } else if (scale) {
        value->set_type(scale->type());
    }
    float_::set(value, *r);
    return value;
}

// Registration ----------------------------------------------------------------------------

void init() {
    using ops = numeric::OpSlots<do_math>;
    // make serves both make and to.
    datatype::register_type(Type::float_, {
        .make = make,
        .random = random,
        .to = make,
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
    });
}

}  // namespace zuv::float_

namespace zuv::percent {

namespace {
}  // namespace

// As float_::box, but tags the cell percent!.
Cell* box(double value) { return make_typed(stack::arguments_base, Type::percent, value); }
Cell* make_at(Cell* c, double value) { return make_typed(c, Type::percent, value); }
Cell* make_at64(Cell* c, uint32_t high, uint32_t low) { return make_typed(c, Type::percent, from_halves(high, low)); }
Cell* make_in(Cell* block, uint32_t high, uint32_t low) {
    return make_typed(block::alloc_tail_cell(block), Type::percent, from_halves(high, low));
}
Cell* push(double value) { return make_typed(stack::push_slot(), Type::percent, value); }
Cell* push64(uint32_t high, uint32_t low) { return push(from_halves(high, low)); }

int32_t form(Cell* value, Cell* buffer, Cell*, int32_t budget) {
    // The stored fraction is multiplied by 100 before formatting, so 0.125 forms as "12.5%".
    const float_text::Text t = float_::form_text(float_::get(value) * 100.0, float_::kind::percent);
    string::append_ascii(buffer, t.view());
    return budget - t.count;
}

// With /all and a finite value, form_exact moves the point two places and writes plain digits when
// the point lies within 20 digits of the first digit. Otherwise mold gives the same text as form.
int32_t mold(Cell* value, Cell* buffer, bool, bool all, bool, Cell* part, int32_t budget, int32_t) {
    // With /all every digit that tells the value apart is written, so that it loads back.
    if (all && std::isfinite(float_::get(value))) {
        std::string text = float_text::form_exact(float_::get(value), 2, 20) + "%";
        string::append_ascii(buffer, text);
        return budget - static_cast<int32_t>(text.size());
    }
    return form(value, buffer, part, budget);
}

void init() {
    // Actions other than form and mold are registered as datatype::inherit.
    datatype::register_type(Type::percent, {
        .others = datatype::inherit,
        .form = form,
        .mold = mold,
    });
}

}  // namespace zuv::percent
