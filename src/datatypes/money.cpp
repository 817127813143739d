// money!: packed decimal amounts, currencies, exact arithmetic, rounding and text.
// Amounts are worked on as integers counting 0.00001 (under 10^22, so 128 bits hold every
// product and shifted dividend the operations need) and packed back into the cell.
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/money.h"
#include "datatypes/word.h"

#include <cmath>
#include <cstring>
#include <string>

#include "datatypes/float-text.h"
#include "datatypes/locale.h"
#include "datatypes/logic.h"
#include "datatypes/numeric.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "runtime/random.h"
#include "memory/symbol.h"
#include "memory/action-types.h"
#include "memory/datatype.h"
#include "memory/stack.h"
#include "datatypes/number-scan.h"

namespace zuv::money {

namespace {

using Amount = unsigned __int128;

// Twenty-two decimal digits in all, five of them after the point, which leaves 17 integer digits.
// The packed cell stores exactly 22 digits in bytes 5-15.
constexpr int32_t digit_count = 22;
constexpr int32_t fraction_digits = 5;

// Works at run time too, since digit() calls it for each digit. For n of zero or less it gives 1.
constexpr Amount power10(int n) {
    Amount p = 1;
    while (n-- > 0) p *= 10;
    return p;
}
// Every operation that can grow a magnitude checks its result against this bound before storing
// it. put() keeps only the low 22 digits.
constexpr Amount limit = power10(digit_count);  // every amount lies below
constexpr Amount unit = power10(fraction_digits);  // 1.00000


// Reads the 11 BCD bytes most significant first, two digits per byte with the high nibble first.
// For example, 1.5 is 150000, so bytes 13-15 hold 0x15 0x00 0x00 and every earlier byte is 0.
Amount get(const Cell* c) {
    Amount a = 0;
    for (int k = 5; k < 16; ++k) {
        uint8_t b = cell_byte(c, k);
        a = a * 100 + (b >> 4) * 10 + (b & 0xF);
    }
    return a;
}

// Writes from byte 15 back to byte 5, peeling two decimal digits per byte. Only the 22 low digits
// fit, so callers must first check the amount against limit.
void put(Cell* c, Amount a) {
    for (int k = 15; k >= 5; --k) {
        uint8_t low = static_cast<uint8_t>(a % 10);
        a /= 10;
        uint8_t high = static_cast<uint8_t>(a % 10);
        a /= 10;
        put_cell_byte(c, k, static_cast<uint8_t>(high << 4 | low));
    }
}

// A money! cell of a sign, currency and amount.
void set(Cell* c, bool negative, int32_t currency_index, Amount a) {
    // The cell is made money! first because set_currency expects a money! cell.
    cell::make(c, Type::money);
    set_sign(c, negative);
    set_currency(c, currency_index);
    put(c, a);
}

// Digit k (1-22, from the most significant) of an amount.
int digit(Amount a, int k) { return static_cast<int>(a / power10(digit_count - k) % 10); }

// Digits from the first non-zero one to digit 22 (1 for zero).
int significant_length(Amount a) {
    // Zero counts as one digit. This keeps the loops in random() and form_text() from starting
    // past digit 22.
    int n = 1;
    while (a >= 10) {
        a /= 10;
        ++n;
    }
    return n;
}

// Raised for any result that would need more than 22 digits, or a float too large to convert.
[[noreturn, gnu::cold]] void overflow() { scalar::raise_type(error::id::script_type_limit, Type::money); }

// A signed amount, the form the arithmetic works on.
struct Signed {
    // A zero magnitude may carry either sign; compare_signed and signum treat both as zero.
    bool negative;
    Amount a;
};
Signed signed_of(const Cell* c) { return {get_sign(c), get(c)}; }

Signed add(Signed l, Signed r) {
    // A zero operand returns the other operand unchanged, sign included.
    if (r.a == 0) return l;
    if (l.a == 0) return r;
    if (l.negative == r.negative) {
        // Each magnitude is below 10^22, so the sum is below 2*10^22 and fits in 128 bits before
        // the limit check.
        Amount sum = l.a + r.a;
        if (sum >= limit) overflow();
        return {l.negative, sum};
    }
    // Opposite signs: the larger magnitude keeps its sign.
    if (l.a >= r.a) return {l.a == r.a ? false : l.negative, l.a - r.a};
    // For example, 3 plus -5 gives {negative, 2}. Equal magnitudes above give a positive zero.
    return {r.negative, r.a - l.a};
}

Signed multiply(Signed l, Signed r) {
    if (l.a == 0) return l;
    if (r.a == 0) return r;
    // An m-digit times an n-digit number is below 10^(m+n). A cap of 28 digits keeps the raw
    // product below 10^28, well within 128 bits. The limit check below still catches results over
    // 17 integer digits.
    if (significant_length(l.a) + significant_length(r.a) > 28) overflow();
    // Ten fraction digits, the five lowest dropped (truncating).
    Amount p = l.a * r.a / unit;
    if (p >= limit) overflow();
    return {l.negative != r.negative, p};
}

Signed divide(Signed l, Signed r, bool remainder) {
    if (r.a == 0) error::raise(error::id::math_zero_divide);
    if (l.a == 0) return l;
    // Both operands use the same scale, so the raw remainder is already in 0.00001 units. It keeps
    // the dividend's sign: 7 remainder 2 gives 700000 % 200000 = 100000, or 1.
    if (remainder) return {l.negative, l.a % r.a};
    // The dividend is first scaled by unit, giving at most 10^27, to keep five fraction digits.
    // The quotient truncates, so 1/3 gives 33333, or 0.33333.
    Amount q = l.a * unit / r.a;
    if (q >= limit) overflow();
    return {l.negative != r.negative, q};
}

int32_t compare_signed(Signed l, Signed r) {
    // Signs are classed by magnitude, so negative and positive zero compare equal.
    int sl = l.a == 0 ? 0 : l.negative ? -1 : 1;
    int sr = r.a == 0 ? 0 : r.negative ? -1 : 1;
    if (sl != sr) return sl < sr ? -1 : 1;
    if (l.a == r.a) return 0;
    int32_t order = l.a < r.a ? -1 : 1;
    // Among negatives, the larger magnitude is the smaller value, so the order is reversed.
    return sl < 0 ? -order : order;
}

// The amount of shortest decimal text of a double; exact is false when digits past the
// fifth decimal were dropped.
struct FloatAmount {
    bool ok;
    bool exact;
    Signed value;
};
FloatAmount amount_of_float(double x) {
    // ok is false for NaN, infinities, magnitudes of 10^17 or more, and non-zero magnitudes below
    // 0.00001.
    if (!std::isfinite(x)) return {false, false, {}};
    double magnitude = std::fabs(x);
    if (magnitude >= 1e17) return {false, false, {}};
    if (magnitude == 0.0) return {true, true, {false, 0}};
    if (magnitude < 1e-5) return {false, false, {}};
    float_text::Digits d = float_text::dtoa(x, 0, false);
    Amount a = 0;
    bool exact = true;
    // Value = 0.DIGITS x 10^exponent; digit i weighs 10^(exponent - 1 - i).
    for (int32_t i = 0; i < d.count; ++i) {
        int32_t place = d.exponent - 1 - i;  // 0 units, -1 tenths...
        if (place < -fraction_digits) {
            exact = false;
            break;
        }
        // For example, 12.345 gives digits "12345" with exponent 2. Digit 0 sits at place 1 and
        // weighs 10^6, and the sum is 1234500, or 12.34500. For 0.1234567, the loop stops at its
        // sixth digit (place -6), leaving 12345 and exact false.
        a += static_cast<Amount>(d.chars[i] - '0') * power10(place + fraction_digits);
    }
    return {true, exact, {d.negative, a}};
}

[[noreturn]] void bad_make(const Cell* value) { scalar::raise_type(error::id::script_bad_make_arg, Type::money, value); }

int32_t currency_of_word(const Cell* word) { return currency_index(word::symbol_of(word)); }

// An operand of mixed arithmetic as money.
Cell as_money(const Cell* c) {
    // Integers convert exactly. Floats and percents convert non-strictly, so fraction digits past
    // the fifth are truncated. Any other type raises script/invalid-type.
    Cell m;
    switch (c->type()) {
        case Type::money: return *c;
        case Type::integer: from_integer_at(&m, integer::get(c)); return m;
        case Type::float_: case Type::percent:
            if (!from_float_at(&m, float_::get(c), false)) bad_make(c);
            return m;
        default: scalar::raise_type(error::id::script_invalid_type, c->type());
    }
}

bool currencies_agree(const Cell* a, const Cell* b) {
    // Currency 0 means no currency, and it agrees with every currency.
    return currency(a) == 0 || currency(b) == 0 || currency(a) == currency(b);
}

// Money against a float: exact where the float has a money value, and otherwise by the
// amount its shortest text truncates to, the dropped digits breaking a tie.
int32_t compare_float(const Cell* m, double x) {
    // A NaN ranks below every money value. A float of 10^17 or more in magnitude lies beyond every
    // amount, so its sign alone decides.
    if (std::isnan(x)) return 1;
    Signed v = signed_of(m);
    if (std::fabs(x) >= 1e17) return x > 0 ? -1 : 1;
    FloatAmount f = amount_of_float(x);
    if (!f.ok) f = {true, false, {x < 0, 0}};  // 0 < |x| < 1e-5
    int32_t order = compare_signed(v, f.value);
    if (order || f.exact) return order;
    // Here the truncated amount equals the money, but digits were dropped, so |x| exceeds that
    // amount. For example, money 0.12345 against 0.1234567 gives -1, and against -0.1234567 gives
    // 1.
    return x > 0 ? -1 : 1;
}

// --- actions -----------------------------------------------------------------------

Cell* to(Cell* proto, Cell* spec, int32_t) {
    // A money! spec is returned as it is rather than copied into proto. Floats convert strictly,
    // so a float with more than five decimals fails.
    switch (spec->type()) {
        case Type::money: return spec;
        case Type::integer: from_integer_at(proto, integer::get(spec)); return proto;
        case Type::float_:
            if (!from_float_at(proto, float_::get(spec), true)) bad_make(spec);
            return proto;
        default: {
            if (!scalar::any_string_q(spec->type())) scalar::raise_type(error::id::script_bad_to_arg, Type::money, spec);
            Cell text = *spec;
            int32_t n = series::length(&text);
            uint32_t unit_size = series::buffer(&text)->unit();
            // Text is scanned in the string's own unit size (1, 2 or 4 bytes). from_digits then
            // rejects an unknown currency code or more than 17 integer digits.
            auto scanned = number_scan::scan_money(series::head_address(&text), static_cast<std::size_t>(n),
                                             static_cast<int>(unit_size));
            if (!scanned || !from_digits(proto, scanned->negative, scanned->currency_view(), scanned->digits,
                                         scanned->integer_digits))
                scalar::raise_type(error::id::script_bad_to_arg, Type::money, spec);
            return proto;
        }
    }
}

// A lone currency word makes zero in that currency. A block holds an optional currency word, an
// integer or float amount, and an optional count of 0.00001 units allowed only after an integer.
Cell* make(Cell* proto, Cell* spec, int32_t type) {
    if (spec->is(Type::word)) {
        int32_t index = currency_of_word(spec);
        if (index < 0) bad_make(spec);
        set(proto, false, index, 0);
        return proto;
    }
    if (!spec->is(Type::block)) return to(proto, spec, type);
    scalar::Values v = scalar::values_of(spec);
    if (v.count < 1 || v.count > 3) bad_make(spec);
    int32_t i = 0, index = 0;
    if (v.head[0].is(Type::word)) {
        index = currency_of_word(&v.head[0]);
        if (index < 0) bad_make(&v.head[0]);
        ++i;
    }
    if (i >= v.count) bad_make(spec);
    const Cell* amount = &v.head[i++];
    Cell m;
    if (amount->is(Type::integer)) from_integer_at(&m, integer::get(amount));
    else if (!amount->is(Type::float_)) bad_make(amount);
    else if (!from_float_at(&m, float_::get(amount), true)) bad_make(amount);
    if (i < v.count) {
        const Cell* units = &v.head[i++];
        if (!units->is(Type::integer) || amount->is(Type::float_) || integer::get(units) < 0 || integer::get(units) > 99999)
            bad_make(units);
        // The units take the amount's sign, so [3 25] gives 3.00025 and [-3 25] gives -3.00025.
        Signed s = add(signed_of(&m), {get_sign(&m), static_cast<Amount>(integer::get(units))});
        set(&m, s.negative, 0, s.a);
    }
    if (i < v.count) bad_make(&v.head[i]);
    set_currency(&m, index);
    *proto = m;
    return proto;
}

// With seed, the cell becomes unset once the generator is seeded. Otherwise the amount is replaced
// in place, while the sign and currency bytes stay as they were.
Cell* random(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        // The seed mixes the cell's bytes 4-15 a word at a time, and the sign.
        uint32_t mixed = get_sign(value);
        for (int k = 4; k < 16; ++k) mixed ^= static_cast<uint32_t>(cell_byte(value, k)) << ((k & 3) * 8);
        random::seed(static_cast<int32_t>(mixed));
        cell::make(value, Type::unset);
        return value;
    }
    auto draw = [secure] { return static_cast<uint32_t>(secure ? random::secure_int() : random::next()); };
    Amount a = get(value), out = 0;
    bool free = false;
    // Digits are drawn from the value's first significant digit downwards. While every drawn digit
    // has matched the value's, each new one is capped by the value's digit. Once one falls below,
    // the rest are uniform 0-9, so the result never exceeds the value. For 0.00030, digit 21 is
    // drawn from 0-3, and digit 22 is free unless a 3 was kept.
    for (int k = digit_count - significant_length(a) + 1; k <= digit_count; ++k) {
        uint32_t f = static_cast<uint32_t>(digit(a, k));
        uint32_t g;
        if (free) {
            g = draw() % 10;
        } else {
            // The top value of a digit is kept only when two more draws agree, so results
            // at the value itself stay rare.
            for (;;) {
                g = draw() % (f + 1);
                if (g != f) break;
                uint32_t x = draw(), y = draw();
                if (x % 1000 == y % 1000) break;
            }
            free = g < f;
        }
        out += static_cast<Amount>(g) * power10(digit_count - k);
    }
    put(value, out);
    return value;
}

// form groups thousands and uses the locale's decimal count. mold passes its all flag and does not
// group.
int32_t form(Cell* value, Cell* buffer, Cell*, int32_t budget) { return form_text(value, buffer, budget, false, true); }

int32_t mold(Cell* value, Cell* buffer, bool, bool all, bool, Cell*, int32_t budget, int32_t) {
    return form_text(value, buffer, budget, all, false);
}

// Element 1 or code, 2 or amount; 0 for another.
int32_t field_of(const Cell* element, int32_t index) {
    // A word element is matched by name only. A non-word element, including a null one, is matched
    // by its index.
    if (element && scalar::any_word_q(element->type())) {
        if (scalar::word_is(element, "code")) return 1;
        if (scalar::word_is(element, "amount")) return 2;
        return 0;
    }
    return index == 1 || index == 2 ? index : 0;
}

Cell* field_value(Cell* value, int32_t field) {
    if (field == 1) {
        // Without a currency this pushes none!.
        Cell w = currency_word(value);
        return stack::push(&w);
    }
    Cell* copy = stack::push(value);
    // The amount field is the value itself with its sign, and its currency cleared.
    set_currency(copy, 0);
    return copy;
}

Cell* eval_path(Cell* value, Cell* element, Cell* set_value, bool, Cell*, Cell*, int32_t, bool, bool) {
    // A non-integer element passes index 0, so only the words code and amount select a field.
    int32_t field = field_of(element, element->is(Type::integer) ? integer::get(element) : 0);
    if (!field) error::raise(error::id::script_invalid_path, element, value);
    if (set_value) error::raise(error::id::script_bad_path_set, element, set_value);
    return field_value(value, field);
}

Cell* pick(Cell* value, int32_t index, Cell* index_cell) {
    int32_t field = field_of(index_cell, index);
    if (!field) error::raise(error::id::script_out_of_range, index_cell);
    return field_value(value, field);
}

int32_t compare_action(Cell* a, Cell* b, Comparison op) { return compare(a, b, op); }

Cell* absolute(Cell* value) {
    absolute_in_place(value);
    return value;
}

Cell* negate(Cell* value) {
    negate_in_place(value);
    return value;
}

template <int Op>
Cell* math(Cell* a, Cell* b) {
    // Op uses do_math's codes: 0 add, 1 subtract, 2 multiply, 3 divide, 4 remainder.
    return math_action(a, b, Op);
}

// Works on the magnitude, with the sign choosing the direction for floor, ceiling and
// half-ceiling. The scale defaults to 1.00000, and its own sign and currency are ignored. The
// options are checked in the order below, so the first set one wins.
Cell* round(Cell* value, const slotfn::RoundOptions& o) {
    Cell* scale = o.scale;
    Amount v = get(value);
    if (v == 0) return value;
    Amount sc = unit;
    if (scale) {
        Cell s;
        switch (scale->type()) {
            case Type::money: s = *scale; break;
            case Type::integer: from_integer_at(&s, integer::get(scale)); break;
            case Type::float_:
                if (!from_float_at(&s, float_::get(scale), true)) bad_make(scale);
                break;
            default: scalar::raise_not_related_here(scale->type());
        }
        sc = get(&s);
        if (sc == 0) return value;
    }
    bool negative = get_sign(value);
    // r is the distance down to a multiple of the scale, and m the distance up. For 2.5 at scale
    // 1, r = m = 50000, a tie.
    Amount r = v % sc, m = sc - r;
    if (r == 0) return value;
    Amount down_value = v - r;
    auto up = [&] {
        if (v + m >= limit) overflow();
        return v + m;
    };
    auto nearest = [&] { return r < m ? down_value : up(); };
    bool tie = r == m;
    Amount result;
    if (o.down) result = down_value;
    else if (o.floor) result = negative ? up() : down_value;
    else if (o.ceiling) result = negative ? down_value : up();
    else if (o.even) result = tie && (v / sc) % 2 == 0 ? down_value : nearest();
    else if (o.half_down) result = tie ? down_value : nearest();
    else if (o.half_ceiling) result = tie ? (negative ? down_value : up()) : nearest();
    else result = nearest();
    put(value, result);
    return value;
}

// Digit 17 is the units digit, so the fraction is ignored: 3.7 is odd.
bool even_q(Cell* value) { return digit(get(value), 17) % 2 == 0; }
bool odd_q(Cell* value) { return digit(get(value), 17) % 2 == 1; }

}  // namespace

int32_t currency_index(int32_t symbol) {
    // A symbol outside the table's range is rejected before it is resolved. The locale returns 0
    // for an unknown name, which becomes -1.
    if (locale::currency_count() == 0 || symbol < 1 || symbol > symbol::count()) return -1;
    int32_t id = symbol::resolve(symbol);
    int32_t i = locale::currency_index(std::string_view(symbol::name(id), symbol::name_length(id)));
    return i ? i : -1;
}

int32_t currency_index_of(std::string_view code) {
    int32_t i = locale::currency_index(code);
    return i ? i : -1;
}

Cell currency_word(const Cell* c) {
    if (currency(c) == 0) return none::shared;
    return scalar::word_of(locale::currency_name(currency(c)));
}

void make_at(Cell* c, bool negative, int32_t currency_index, const uint8_t* amount) {
    cell::make(c, Type::money);
    set_sign(c, negative);
    set_currency(c, currency_index);
    // The bytes are copied in cell order, most significant digits first, with no conversion.
    for (int k = 0; k < amount_bytes; ++k) put_cell_byte(c, 5 + k, amount[k]);
}

void amount_of(const Cell* c, uint8_t* amount) {
    for (int k = 0; k < amount_bytes; ++k) amount[k] = cell_byte(c, 5 + k);
}

bool from_digits(Cell* c, bool negative, std::string_view code, std::string_view digits, std::size_t integer_digits) {
    // The cell is unset first, so every false return leaves it unset.
    cell::make(c, Type::unset);
    int32_t index = 0;
    if (!code.empty() && (index = currency_index_of(code)) < 0) return false;
    Amount a = 0;
    int significant = 0;
    for (std::size_t i = 0; i < integer_digits && i < digits.size(); ++i) {
        // Leading zeros are not counted, so "000123" counts as 3 digits against the 17 allowed.
        if (significant || digits[i] != '0') ++significant;
        a = a * 10 + static_cast<Amount>(digits[i] - '0');
    }
    if (significant > digit_count - fraction_digits) return false;
    for (int k = 0; k < fraction_digits; ++k) {
        std::size_t i = integer_digits + static_cast<std::size_t>(k);
        // Missing fraction digits become zeros, and those past the fifth are ignored. For example,
        // digits "012345" with 3 integer digits give 1234500, or 12.34500.
        a = a * 10 + static_cast<Amount>(i < digits.size() ? digits[i] - '0' : 0);
    }
    set(c, negative, index, a);
    return true;
}

void from_integer_at(Cell* c, int32_t v) {
    // Widening to 64 bits lets -2147483648 be negated. Its magnitude times unit is far below
    // limit.
    int64_t magnitude = v < 0 ? -int64_t(v) : int64_t(v);
    set(c, v < 0, 0, static_cast<Amount>(magnitude) * unit);
}

bool from_float_at(Cell* c, double x, bool strict) {
    FloatAmount f = amount_of_float(x);
    if (!f.ok || (strict && !f.exact)) return false;
    set(c, f.value.negative, 0, f.value.a);
    return true;
}

Cell* from_float(double x, bool strict) {
    Cell c;
    if (!from_float_at(&c, x, strict)) {
        // The float is boxed as a cell only so the error can name it.
        Cell f;
        numeric::float_at(&f, x);
        bad_make(&f);
    }
    return stack::push(&c);
}

int32_t to_integer(const Cell* c) {
    Amount whole = get(c) / unit;
    bool negative = get_sign(c);
    // The bound allows 2147483648 only when negative, for -2147483648. The fraction is dropped,
    // toward zero.
    if (whole > (negative ? Amount(2147483648u) : Amount(2147483647u)))
        scalar::raise_type(error::id::script_type_limit, Type::integer);
    int64_t v = static_cast<int64_t>(whole);
    return static_cast<int32_t>(negative ? -v : v);
}

double to_float(const Cell* c) {
    Amount a = get(c);
    std::string text;
    Amount whole = a / unit, fraction = a % unit;
    // The exact decimal text, for example "12.34500", is parsed, so the result is the double
    // nearest the amount.
    do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
        whole /= 10;
    } while (whole);
    text += '.';
    for (int k = fraction_digits - 1; k >= 0; --k) text += static_cast<char>('0' + static_cast<int>(fraction / power10(k) % 10));
    double d = float_text::to_float_len(text.data(), text.size()).value;
    return get_sign(c) ? -d : d;
}

int32_t signum(const Cell* c) {
    // Zero is judged by magnitude, whatever the sign bit.
    if (get(c) == 0) return 0;
    return get_sign(c) ? -1 : 1;
}

void absolute_in_place(Cell* c) { set_sign(c, false); }
void negate_in_place(Cell* c) { set_sign(c, !get_sign(c)); }

Cell* do_math(Cell* left, Cell* right, int32_t op) {
    Signed l = signed_of(left), r = signed_of(right), out;
    switch (op) {
        case 0: out = add(l, r); break;
        case 1: out = add(l, {!r.negative, r.a}); break;
        case 2: out = multiply(l, r); break;
        case 3: case 4: out = divide(l, r, op == 4); break;
        default: scalar::raise_type(error::id::script_invalid_type, left->type());
    }
    // Only the sign and amount of left are written; its currency byte is left for the caller.
    set_sign(left, out.negative);
    put(left, out.a);
    return left;
}

Cell* math_action(Cell* left, Cell* right, int32_t op) {
    // Money times money, and non-money divided by or taking the remainder of money, are refused as
    // script/invalid-type.
    if ((op == 2 && left->is(Type::money) && right->is(Type::money)) ||
        ((op == 3 || op == 4) && !left->is(Type::money) && right->is(Type::money)))
        scalar::raise_type(error::id::script_invalid_type, left->type());
    bool ratio = op == 3 && left->is(Type::money) && right->is(Type::money);
    Cell l = as_money(left), r = as_money(right);
    if (!currencies_agree(&l, &r)) error::raise(error::id::script_wrong_denom, left, right);
    // The right operand's currency wins when set. Otherwise the left one's is kept, which may also
    // be none.
    int32_t index = currency(&r) ? currency(&r) : currency(&l);
    do_math(&l, &r, op);
    if (ratio) {
        // The ratio goes through money division first, so it is truncated to five decimals before
        // the float conversion: $1 / $3 gives 0.33333.
        numeric::float_at(left, to_float(&l));
        return left;
    }
    set_currency(&l, index);
    *left = l;
    return left;
}

int32_t compare(Cell* a, Cell* b, Comparison op) {
    bool strict = op == Comparison::strict_equal || op == Comparison::same || op == Comparison::find;
    // Strict kinds of equality never match a non-money value.
    if (strict && !b->is(Type::money)) return 1;
    switch (b->type()) {
        case Type::money: break;
        case Type::integer: {
            Cell m;
            from_integer_at(&m, integer::get(b));
            // Integer and float operands are compared by value alone, and currency plays no part.
            // Unrelated types give -2.
            return compare_signed(signed_of(a), signed_of(&m));
        }
        case Type::float_: return compare_float(a, float_::get(b));
        default: return -2;
    }
    int32_t ca = currency(a), cb = currency(b);
    switch (op) {
        case Comparison::lesser: case Comparison::lesser_or_equal: case Comparison::greater: case Comparison::greater_or_equal:
            if (!currencies_agree(a, b)) error::raise(error::id::script_wrong_denom, a, b);
            break;
        case Comparison::sort: case Comparison::sort_case:
            if (ca != cb) {
                // In sorting, a value with no currency comes before one with a currency. Two
                // different currencies are ordered by comparing their names with <.
                if (!ca || !cb) return ca ? 1 : -1;
                return locale::currency_name(ca) < locale::currency_name(cb) ? -1 : 1;
            }
            break;
        case Comparison::strict_equal: case Comparison::same:
            if (ca != cb) return 1;
            break;
        case Comparison::find:
            // For find, a pattern without a currency matches any currency.
            if (cb && ca != cb) return 1;
            break;
        default:
            // Plain equality fails only when both values have currencies and they differ.
            if (ca && cb && ca != cb) return 1;
    }
    return compare_signed(signed_of(a), signed_of(b));
}

int32_t form_text(Cell* value, Cell* buffer, int32_t budget, bool all, bool group) {
    Amount a = get(value);
    // A negative zero prints no minus sign.
    if (get_sign(value) && a != 0) budget = scalar::append(buffer, "-", budget);
    if (currency(value)) budget = scalar::append(buffer, locale::currency_name(currency(value)), budget);
    budget = scalar::append(buffer, "$", budget);
    std::string text;
    int first = digit_count - significant_length(a) + 1;
    // The first significant digit is past the units digit for amounts below 1, so the integer part
    // prints as "0".
    if (first > 17) {
        text = "0";
    } else {
        for (int k = first; k <= 17; ++k) {
            text += static_cast<char>('0' + digit(a, k));
            // The integer digits are 1-17, so a separator after digits 2, 5, 8, 11 and 14 falls at
            // every third digit from the units. For example, 1234567 prints as 1'234'567.
            if (group && (k + 1) % 3 == 0 && k != 17) text += '\'';
        }
    }
    // The locale's count is capped at five, and zero or less prints no point. Extra digits are cut
    // off, not rounded: 12.34567 with two decimals prints as 12.34.
    int32_t decimals = all ? fraction_digits : locale::money_digits();
    if (decimals > fraction_digits) decimals = fraction_digits;
    if (decimals >= 1) {
        text += '.';
        for (int k = 18; k <= 17 + decimals; ++k) text += static_cast<char>('0' + digit(a, k));
    }
    return scalar::append(buffer, text, budget);
}

void init() {
    // The arithmetic slots map onto do_math's codes through math<Op>. Comparisons go through
    // compare.
    datatype::register_type(Type::money, {
        .make = make,
        .random = random,
        .to = to,
        .form = form,
        .mold = mold,
        .eval_path = eval_path,
        .compare = compare_action,
        .absolute = absolute,
        .add = math<0>,
        .divide = math<3>,
        .multiply = math<2>,
        .negate = negate,
        .remainder = math<4>,
        .round = round,
        .subtract = math<1>,
        .even_q = even_q,
        .odd_q = odd_q,
        .pick = pick,
    });
}

}  // namespace zuv::money
