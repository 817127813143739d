// Maths natives: sign tests, max and min, shifts, hexadecimal text, trigonometry in degrees
// or radians, logarithms, and the builders of pairs, points and money. Work is in doubles;
// points keep 32-bit floats.
#include <cmath>
#include <cstdint>
#include <string>

#include "datatypes/char.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/money.h"
#include "datatypes/numeric.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/scalar.h"
#include "datatypes/string.h"
#include "datatypes/tuple.h"
#include "memory/actions.h"
#include "memory/error.h"
#include "evaluator/natives-list.h"
#include "evaluator/refinements.h"
#include "evaluator/natives.h"
#include "memory/symbol.h"
#include "datatypes/word.h"
#include "memory/stack.h"
#include "runtime/platform.h"

namespace zuv::natives {

namespace {

// Used only to turn sine and cosine answers into degrees and radians; the exact equality tests in
// tangent compare against this constant divided by two.
constexpr double pi = 3.141592653589793;
// Sine and cosine results smaller than this in magnitude are reported as exactly 0.0, so a residue
// such as 1.2e-16, left by rounding the angle, does not show up as the answer.
constexpr double epsilon = 2.220446049250313e-16;

// Every float-returning native here ends through this: the double is boxed as the result and then
// kept on the stack.
void box_float(double d) {
    float_::box(d);
    stack::keep();
}

void box_logic(bool b) {
    logic::box(b);
    stack::keep();
}

// The double of a number argument, retagged float! in place (integer! converted, percent!
// keeping its double).
double arg_to_float(Cell* c) {
    // Writes into the argument cell itself; a non-integer number is only retagged, so its stored
    // double is read as a float! from then on.
    if (c->is(Type::integer)) float_::make_at(c, static_cast<double>(integer::get(c)));
    else c->set_type(Type::float_);
    return float_::get(c);
}

// Reads without touching the cell, for values that must keep their own type, such as the other
// operand of max or min.
double number_to_double(const Cell* c) {
    return c->is(Type::integer) ? static_cast<double>(integer::get(c)) : float_::get(c);
}

// kind: 0 tangent, 1 cosine, 2 sine.
double degrees_arg(Cell* angle, int32_t radians, int32_t kind) {
    double a = arg_to_float(angle);
    // A radians value of -1 means the /radians refinement was not given, so the angle is taken as
    // degrees and converted with the kind passed along.
    return radians == -1 ? runtime::degrees_to_radians(a, kind) : a;
}

void arc_function(Cell* value, int32_t radians, int32_t kind) {
    double x = arg_to_float(value);
    // The library answer is in radians; without /radians it is scaled to degrees, so arcsine 1
    // gives pi/2 and then 90.0.
    double r = kind == 2 ? std::asin(x) : kind == 1 ? std::acos(x) : std::atan(x);
    box_float(radians == -1 ? r * 180.0 / pi : r);
}

// The double of a time!, float! or percent! sign test; integer! and money! are exact.
int32_t sign_of(Cell* c) {
    switch (c->type()) {
        case Type::integer: return integer::sign(integer::get(c));
        case Type::float_: case Type::percent: case Type::time: {
            double d = float_::get(c);
            // A NaN passes neither comparison and gets sign 0.
            return d > 0.0 ? 1 : d < 0.0 ? -1 : 0;
        }
        case Type::money: return money::signum(c);
        // Any other type raises here, so the negative?, positive? and sign? natives share this one
        // type check.
        default: numeric::raise_expect_arg(c, "number");
    }
}

bool nan_number_q(const Cell* c) {
    // Only float! and percent! can hold a NaN; an integer! is never NaN.
    return (c->is(Type::float_) || c->is(Type::percent)) && std::isnan(float_::get(c));
}

bool number_q(const Cell* c) { return c->is(Type::integer) || c->is(Type::float_) || c->is(Type::percent); }

bool composite_q(const Cell* c) {
    return c->is(Type::pair) || c->is(Type::point2D) || c->is(Type::point3D) || c->is(Type::tuple);
}

// On a tie both branches return a.
int32_t pick_int(int32_t a, int32_t b, bool max) { return max ? (a < b ? b : a) : (b < a ? b : a); }

// A NaN in the second operand wins; a NaN in the first stays because no comparison holds.
float pick_float(float a, float b, bool max) {
    if (std::isnan(b)) return b;
    return max ? (a < b ? b : a) : (b < a ? b : a);
}

// A point and a number or a point of its own kind, component by component; false when the
// pair of values is not one of those.
bool point_min_max(Cell* p, const Cell* other, bool max, Cell* out) {
    // A point2D! compares two components; only a point3D! uses the third slot of o.
    int n = p->is(Type::point3D) ? 3 : 2;
    float o[3];
    if (other->is(Type::integer) || other->is(Type::float_)) {
        // A single number is spread over every component, so max of a point with 5 is taken
        // component by component against 5.
        o[0] = o[1] = o[2] = static_cast<float>(number_to_double(other));
    } else if (other->type() == p->type()) {
        for (int i = 0; i < n; ++i) o[i] = point::get(other, i);
    } else {
        return false;
    }
    *out = *p;
    for (int i = 0; i < n; ++i) point::set(out, i, pick_float(point::get(p, i), o[i], max));
    return true;
}

// A pair and an integer!, float!, pair! or point2D!; false for any other second value.
bool pair_min_max(Cell* p, const Cell* other, bool max, Cell* out) {
    int32_t ox, oy;
    switch (other->type()) {
        case Type::integer:
            ox = oy = integer::get(other);
            break;
        case Type::float_: {
            // A float with a whole value such as 2.0 is used as the integer 2; one that to_int32
            // refuses, such as 2.5, sends the pair down the point path.
            if (!numeric::to_int32(float_::get(other), &ox)) {
                // A float without an integer value takes the pair into floats.
                Cell point = *p;
                pair::to_point2D_at(&point);
                return point_min_max(&point, other, max, out);
            }
            oy = ox;
            break;
        }
        case Type::pair:
            ox = pair::x(other), oy = pair::y(other);
            break;
        case Type::point2D: {
            Cell point = *p;
            // A pair meeting a point2D! is widened to a point2D! first, so the result is a point.
            pair::to_point2D_at(&point);
            return point_min_max(&point, other, max, out);
        }
        default:
            // False lets min_max fall back to the plain comparison of the two values.
            return false;
    }
    *out = *p;
    pair::make_at(out, pick_int(pair::x(p), ox, max), pick_int(pair::y(p), oy, max));
    return true;
}

void min_max(Cell* a, Cell* b, bool max) {
    // A NaN number meeting any number is the answer whichever side it is on, for both max and min.
    if (nan_number_q(a) && number_q(b)) return stack::keep_last(a);
    if (nan_number_q(b) && number_q(a)) return stack::keep_last(b);
    Cell* first = a;
    Cell* second = b;
    // The operands are swapped so the composite comes first; max 3 1x5 then compares each
    // component with 3 and gives 3x5.
    if ((a->is(Type::integer) || a->is(Type::float_)) && composite_q(b)) std::swap(first, second);
    Cell r;
    if (first->is(Type::pair) && pair_min_max(first, second, max, &r)) return stack::keep_last(&r);
    if ((first->is(Type::point2D) || first->is(Type::point3D)) && point_min_max(first, second, max, &r))
        return stack::keep_last(&r);
    // Ties keep value1 for max and value2 for min.
    bool lesser = actions::compare(first, second, actions::op::lesser);
    stack::keep_last(max ? (lesser ? second : first) : (lesser ? first : second));
}

void box_issue(const std::string& digits) {
    Cell v;
    // The digit text becomes a symbol, and an unbound word of type issue! is built from it.
    word::make_unbound(&v, symbol::make(digits), Type::issue);
    stack::keep_last(&v);
}

}  // namespace

// Because sign_of gives 0 for a NaN, a NaN is neither negative nor positive.
void negative_q(bool, const int32_t*) { box_logic(sign_of(args::negative_q::number()) < 0); }
void positive_q(bool, const int32_t*) { box_logic(sign_of(args::positive_q::number()) > 0); }

void sign_q(bool, const int32_t*) {
    integer::box(sign_of(args::sign_q::number()));
    stack::keep();
}

void zero_q(bool, const int32_t*) {
    Cell* c = args::zero_q::value();
    bool zero;
    switch (c->type()) {
        case Type::char_: zero = char_::code_of(c) == 0; break;
        case Type::integer: zero = integer::get(c) == 0; break;
        // Negative zero compares equal to 0.0, so it also counts as zero.
        case Type::float_: case Type::percent: case Type::time: zero = float_::get(c) == 0.0; break;
        case Type::pair: zero = pair::x(c) == 0 && pair::y(c) == 0; break;
        case Type::tuple: zero = tuple::zero_q(c); break;
        case Type::money: zero = money::zero_q(c); break;
        case Type::point2D: zero = point::get(c, 0) == 0.0f && point::get(c, 1) == 0.0f; break;
        case Type::point3D:
            zero = point::get(c, 0) == 0.0f && point::get(c, 1) == 0.0f && point::get(c, 2) == 0.0f;
            break;
        default: numeric::raise_expect_arg(c, "value");
    }
    box_logic(zero);
}

void NaN_q(bool, const int32_t*) { box_logic(nan_number_q(args::NaN_q::value())); }

void max(bool, const int32_t*) { min_max(args::max::value1(), args::max::value2(), true); }
void min(bool, const int32_t*) { min_max(args::min::value1(), args::min::value2(), false); }

int32_t shift_bits(int32_t data, int32_t bits, bool left, bool logical) {
    // A negative count shifts by nothing.
    if (bits < 0) bits = 0;
    uint32_t u = static_cast<uint32_t>(data);
    // Shifting a 32-bit value by 32 or more is undefined in C++, so those counts are answered
    // directly: 0 for left and logical shifts.
    if (left) return bits >= 32 ? 0 : static_cast<int32_t>(u << bits);
    // The unsigned shift fills with zeros: -8 shifted 1 becomes 2147483644.
    if (logical) return bits >= 32 ? 0 : static_cast<int32_t>(u >> bits);
    // The arithmetic shift keeps the sign: -8 shifted 1 gives -4, and a count of 32 or more leaves
    // -1 for a negative value and 0 otherwise.
    return bits >= 32 ? (data < 0 ? -1 : 0) : data >> bits;
}

// refs: /left, /logical.
void shift(bool, const int32_t* refs) {
    // A refinement's entry in refs is 0 or more when it was given.
    integer::box(shift_bits(args::shift::data(), args::shift::bits(), refs[refine::shift::left] >= 0,
                            refs[refine::shift::logical] >= 0));
    stack::keep();
}

// refs: /size with the position of its length.
void to_hex(bool, const int32_t* refs) {
    std::string digits = string::to_hex_8(args::to_hex::value(), false);
    if (Cell* length = args::to_hex::length(refs)) {
        int32_t n = integer::get(length);
        if (n <= 0) error::raise(error::id::script_invalid_arg, length);
        // Only the rightmost n digits stay: n 2 erases the first six of the eight, and any n of 8
        // or more keeps all eight without padding.
        if (n < 8) digits.erase(0, 8 - static_cast<size_t>(n));
    }
    box_issue(digits);
}

void sine(bool, const int32_t* refs) {
    double r = std::sin(degrees_arg(args::sine::angle(), refs[refine::sine::radians], 2));
    box_float(std::fabs(r) < epsilon ? 0.0 : r);
}

void cosine(bool, const int32_t* refs) {
    double r = std::cos(degrees_arg(args::cosine::angle(), refs[refine::cosine::radians], 1));
    box_float(std::fabs(r) < epsilon ? 0.0 : r);
}

void tangent(bool, const int32_t* refs) {
    double a = degrees_arg(args::tangent::angle(), refs[refine::tangent::radians], 0);
    // Only an angle exactly equal to the double nearest half pi reaches these; tan of it would
    // otherwise be a huge finite number rather than an infinity.
    if (a == pi / 2.0) return box_float(INFINITY);
    if (a == pi / -2.0) return box_float(-INFINITY);
    box_float(std::tan(a));
}

void arcsine(bool, const int32_t* refs) { arc_function(args::arcsine::sine(), refs[refine::arcsine::radians], 2); }
void arccosine(bool, const int32_t* refs) { arc_function(args::arccosine::cosine(), refs[refine::arccosine::radians], 1); }
void arctangent(bool, const int32_t* refs) { arc_function(args::arctangent::tangent(), refs[refine::arctangent::radians], 0); }

void arctangent2(bool, const int32_t* refs) {
    // atan2 takes y first and uses both signs to find the quadrant: y 1 with x -1 gives 135
    // degrees without /radians.
    double r = std::atan2(number_to_double(args::arctangent2::y()), number_to_double(args::arctangent2::x()));
    box_float(refs[refine::arctangent2::radians] == -1 ? r * 180.0 / pi : r);
}

// No domain checks: the maths library's NaN and infinities are the answers.
void log_2(bool, const int32_t*) { box_float(std::log(arg_to_float(args::log_2::value())) / 0.6931471805599453); }
void log_10(bool, const int32_t*) { box_float(std::log10(arg_to_float(args::log_10::value()))); }
void log_e(bool, const int32_t*) { box_float(std::log(arg_to_float(args::log_e::value()))); }
// Computed as a power of a fixed base through pow rather than with std::exp.
void exp(bool, const int32_t*) { box_float(std::pow(2.718281828459045, arg_to_float(args::exp::value()))); }
void square_root(bool, const int32_t*) { box_float(std::sqrt(arg_to_float(args::square_root::value()))); }

void as_pair(bool, const int32_t*) {
    Cell* const coordinates[2] = {args::as_pair::x(), args::as_pair::y()};
    int32_t xy[2];
    for (int i = 0; i < 2; ++i) {
        Cell* c = coordinates[i];
        if (c->is(Type::integer)) {
            xy[i] = integer::get(c);
            continue;
        }
        // Any argument that is not an integer! is read as a float!.
        double d = float_::get(c);
        // A NaN or an infinity raises, since neither has an integer position.
        if (!std::isfinite(d)) error::raise(error::id::script_invalid_arg, c);
        // A finite float past the integers saturates.
        xy[i] = d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(d);
    }
    Cell r;
    pair::make_at(&r, xy[0], xy[1]);
    stack::keep_last(&r);
}

void as_point2D(bool, const int32_t*) {
    Cell r;
    point2D::make_at(&r, point2D::coordinate_of(args::as_point2D::x()), point2D::coordinate_of(args::as_point2D::y()));
    stack::keep_last(&r);
}

void as_point3D(bool, const int32_t*) {
    Cell r;
    // The same coordinate reader serves all three axes of a 3D point.
    point3D::make_at(&r, point2D::coordinate_of(args::as_point3D::x()), point2D::coordinate_of(args::as_point3D::y()),
                     point2D::coordinate_of(args::as_point3D::z()));
    stack::keep_last(&r);
}

void as_money(bool, const int32_t*) {
    Cell* currency = args::as_money::currency();
    int32_t index = money::currency_index(word::symbol_of(currency));
    // A currency with no index of 1 or more raises a bad-denomination error before the amount is
    // looked at.
    if (index < 1) error::raise(error::id::script_bad_denom, currency);
    Cell* amount = args::as_money::amount();
    Cell m;
    // An integer amount is built exactly; a float goes through from_float.
    if (amount->is(Type::integer)) money::from_integer_at(&m, integer::get(amount));
    else m = *money::from_float(float_::get(amount), false);
    // The currency is set last, on the amount already built.
    money::set_currency(&m, index);
    stack::keep_last(&m);
}

}  // namespace zuv::natives
