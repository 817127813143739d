// Number kernels for the composite scalars.
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/numeric.h"

#include <cmath>

#include "datatypes/scalar.h"
#include "memory/error.h"
#include "runtime/random.h"
#include "memory/stack.h"
#include "runtime/fatal.h"

namespace zuv::numeric {

namespace {

// Both helpers raise and never return, so a kernel that calls them needs no value or break after
// the call.
[[noreturn, gnu::cold]] void overflow() { error::raise(error::id::math_overflow); }
[[noreturn, gnu::cold]] void zero_divide() { error::raise(error::id::math_zero_divide); }

}  // namespace

// The value is stored as its 32-bit pattern, so a negative number keeps its two's-complement bits.
void integer_at(Cell* c, int32_t v) { cell::make(c, Type::integer, 0, static_cast<uint32_t>(v)); }

Cell* push_integer(int32_t v) {
    Cell c;
    integer_at(&c, v);
    return stack::push(&c);
}

void float_at(Cell* c, double d, Type t) {
    cell::make(c, t);
    float_::set(c, d);
}

Cell* push_float(double d, Type t) {
    Cell c;
    float_at(&c, d, t);
    return stack::push(&c);
}

bool to_int32(double d, int32_t* out) {
    const std::optional<int32_t> v = integer::from_double(d);
    if (!v) return false;
    *out = *v;
    return true;
}

// An add, subtract or multiply that overflows gives the double result whatever promote says;
// promote changes only division.
IntegerResult integer_op(int32_t l, int32_t r, int32_t op, bool promote) {
    int32_t v = 0;
    switch (op) {
        case Op::add:
            if (__builtin_add_overflow(l, r, &v)) return {0, true, double(l) + double(r)};
            break;
        case Op::subtract:
            if (__builtin_sub_overflow(l, r, &v)) return {0, true, double(l) - double(r)};
            break;
        case Op::multiply:
            if (__builtin_mul_overflow(l, r, &v)) return {0, true, double(l) * double(r)};
            break;
        case Op::divide:
            if (r == 0) zero_divide();
            // The quotient 2147483648 does not fit in 32 bits, so it raises math/overflow instead
            // of being computed.
            if (l == INT32_MIN && r == -1) overflow();
            // With promote, 7 / 2 gives 3.5 as a double, while 6 / 2 stays the integer 3.
            if (promote && l % r != 0) return {0, true, double(l) / double(r)};
            v = l / r;
            break;
        case Op::remainder:
            if (r == 0) zero_divide();
            if (l == INT32_MIN && r == -1) overflow();
            // The sign follows the left operand: -7 % 2 is -1.
            v = l % r;
            break;
        case Op::or_: v = l | r; break;
        case Op::and_: v = l & r; break;
        case Op::xor_: v = l ^ r; break;
        default: runtime::quit(runtime::no_switch_match, 0);
    }
    return {v, false, 0.0};
}

int32_t round_int32(int32_t v, int32_t scale, Rounding how) {
    // The minimum integer has no positive magnitude to round, so it comes back unchanged.
    if (v == INT32_MIN) return v;
    if (scale == INT32_MIN) overflow();
    int32_t sc = scale < 0 ? -scale : scale;
    if (sc == 0) return v;
    int32_t a = v < 0 ? -v : v;
    // r is how far the magnitude lies past the multiple below it, and d how far it lies below the
    // next one. For v = -17 and scale 5: a = 17, r = 2, d = 3, up = 20. Since r < d, the default
    // rounds toward zero and gives -15, while floor rounds away and gives -20.
    int32_t r = a % sc;
    if (r == 0) return v;
    int32_t d = sc - r;
    int64_t up = int64_t(a) + d;
    bool away;
    bool check = true;
    if (how.down) {
        away = false;
        check = false;
    } else if (how.floor) {
        away = v < 0;
    } else if (how.ceiling) {
        away = v > 0;
    } else if (r < d) {
        away = false;
        check = false;
    } else if (r > d) {
        away = true;
    } else if (how.even) {
        // A tie goes to the even quotient: 15 with scale 10 rounds to 20 (quotient 1 is odd), and
        // 25 also rounds to 20 (quotient 2 is even).
        away = (a / sc) & 1;
        check = away;
    } else if (how.half_down) {
        away = false;
        check = false;
    } else if (how.half_ceiling) {
        away = v > 0;
    } else {
        away = true;
    }
    if (check && up > INT32_MAX) overflow();
    int32_t magnitude = away ? static_cast<int32_t>(up) : a - r;
    // The magnitude is at most INT32_MAX here, so negating it cannot overflow.
    return v < 0 ? -magnitude : magnitude;
}

double round_double(double dec, bool percent_value, const Cell* scale, Rounding how) {
    double sc = percent_value ? 0.01 : 1.0;
    if (scale) {
        // The sign of the scale is ignored. For a percent value the scale's number is divided by
        // 100, so 5 rounds to multiples of 0.05.
        sc = std::fabs(scalar::number_of(scale));
        if (percent_value) sc /= 100.0;
    }
    // A scale finer than the value's last bit (|dec| times 2^-53) leaves the value unchanged.
    if (sc < std::ldexp(std::fabs(dec), -53)) return dec;
    // A zero value or scale has nothing to round to.
    if (dec == 0.0 || sc == 0.0) return dec;
    bool big = sc >= 1.0;
    // Below a subnormal scale the reciprocal is infinite: divide by the scale itself then.
    bool reciprocal = !big && std::isfinite(1.0 / sc);
    if (big) dec /= sc;
    else if (reciprocal) dec *= (sc = 1.0 / sc);
    else dec /= sc;
    double d = std::fabs(dec);
    // Comparing half with d picks the nearer integer, and equality means a tie. For d = 2.5 under
    // even, floor 2 is even, so the result is 2; for 3.5, floor 3 is odd, so it is 4.
    double half = std::floor(d) + 0.5;
    double toward = std::copysign(std::floor(d), dec);
    double away = std::copysign(std::ceil(d), dec);
    if (how.down) dec = toward;
    else if (how.floor) dec = std::floor(dec);
    else if (how.ceiling) dec = std::ceil(dec);
    else if (half > d) dec = toward;
    else if (half < d) dec = away;
    else if (how.even) dec = std::fmod(std::floor(d), 2.0) >= 1.0 ? away : toward;
    else if (how.half_down) dec = toward;
    else if (how.half_ceiling) dec = std::ceil(dec);
    else dec = away;
    if (big) {
        dec *= sc;
        if (std::isinf(dec)) overflow();
    } else if (reciprocal) {
        dec /= sc;
    } else {
        dec *= sc;
    }
    return dec;
}

int32_t round_component(int32_t v, const Cell* scale, Rounding how) {
    // With no scale, round_int32 gets a scale of 1, where every remainder is 0, so v comes back
    // unchanged.
    if (!scale || scale->is(Type::integer)) return round_int32(v, scale ? integer::get(scale) : 1, how);
    if (v == INT32_MIN) return v;
    if (!(scale->is(Type::float_) || scale->is(Type::percent) || scale->is(Type::time)))
        scalar::raise_type(error::id::script_invalid_type, scale->type());
    int32_t out;
    // The value is rounded as a double; a result outside the 32-bit range raises math/overflow.
    if (!to_int32(round_double(double(v), false, scale, how), &out)) overflow();
    return out;
}

double float_random(double v, bool secure) {
    if (!secure) return random::next() / 2147483647.0 * v;
    double a = random::secure_int(), b = random::secure_int();
    // The second secure integer acts as the whole part and the first as a fraction of 2147483647;
    // their sum is then scaled by v / 2147483648.
    return ((a / 2147483647.0) + b) * v / 2147483648.0;
}

int32_t time_hours(double seconds) {
    int32_t h;
    // Hours are truncated toward zero: 5400 seconds gives 1 and -5400 gives -1. NaN or a quotient
    // out of range gives 0.
    return to_int32(seconds / 3600.0, &h) ? h : 0;
}

int32_t time_minutes(double seconds) {
    // The minutes come from the magnitude: -5430 seconds leaves 1830 after removing whole hours,
    // which gives 30.
    double m = std::floor(std::fmod(std::fabs(seconds), 3600.0) / 60.0);
    return std::isnan(m) ? 0 : static_cast<int32_t>(m);
}

}  // namespace zuv::numeric
