// time!: seconds in a double; its h:mm:ss text, construction from parts, the hour, minute
// and second fields (pick and paths), and the typing rules of its arithmetic, which the
// float! kernel computes.
#include "datatypes/time.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/numeric.h"
#include "datatypes/scalar.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "memory/datatype.h"
#include "memory/stack.h"

namespace zuv::time {

namespace {


// A text loaded as one value, which must be a time!.
double load_time_text(Cell* text) {
    Cell v;
    scalar::load_value(text, &v);
    if (!v.is(Type::time)) numeric::raise_bad_to_arg(Type::time, text);
    return float_::get(&v);
}

// 1, 2 or 3 for a word spelled hour, minute or second (letter case ignored), else 0.
int32_t field_of_name(const Cell* word) {
    const int32_t sym = word::symbol_of(word);
    const std::string_view name(symbol::name(sym), static_cast<std::size_t>(symbol::name_length(sym)));
    static constexpr std::string_view names[] = {"hour", "minute", "second"};
    for (int32_t i = 0; i < 3; ++i) {
        const std::string_view n = names[i];
        if (name.size() != n.size()) continue;
        bool same = true;
        // ORing 0x20 folds an ASCII capital to its lowercase letter ('H' 0x48 becomes 'h' 0x68),
        // so "Hour" and "HOUR" match the lowercase names.
        for (std::size_t k = 0; same && k < n.size(); ++k) same = (name[k] | 0x20) == n[k];
        if (same) return i + 1;
    }
    return 0;
}

// Converts a computed field to int32 through integer::from_double, and raises math-overflow when
// that gives no value.
int32_t checked(double value) {
    const std::optional<int32_t> v = integer::from_double(value);
    if (!v) error::raise(error::id::math_overflow);
    return *v;
}

// [hours minutes seconds]: integer hours and minutes, integer or float seconds; only the
// first value may be negative, and then the whole time is.
double from_block(Cell* spec) {
    const int32_t n = block::length(spec);
    // Fewer than three values are allowed and leave the later fields zero: [1 30] gives 5400
    // seconds, 1:30:00.
    if (n > 3) numeric::raise_bad_to_arg(Type::time, spec);
    static constexpr double weights[] = {seconds_per_hour, seconds_per_minute, 1.0};
    double total = 0.0;
    bool negative = false;
    for (int32_t i = 0; i < n; ++i) {
        const Cell v = block::head(spec)[i];
        double x;
        // A float! is taken only in the third place, the seconds. An hour or minute of any other
        // type, and any other value, raises bad to-arg.
        if (v.is(Type::integer)) x = double(integer::get(&v));
        else if (v.is(Type::float_) && i == 2) x = float_::get(&v);
        else numeric::raise_bad_to_arg(Type::time, spec);
        // The sign of the first value applies to the whole time, not only to its field: [-1 30 0]
        // sums 3600 + 1800 and gives -5400. A negative minute or second raises instead.
        if (x < 0) {
            if (i > 0) numeric::raise_bad_to_arg(Type::time, spec);
            negative = true;
            x = -x;
        }
        total += x * weights[i];
    }
    return negative ? -total : total;
}

}  // namespace

// Helpers ---------------------------------------------------------------------------------

Cell* make_at(double seconds, Cell* c) {
    cell::make(c, Type::time);
    float_::set(c, seconds);
    return c;
}

Cell* make_in(Cell* block, uint32_t high, uint32_t low) {
    // The two 32-bit halves are joined, high word in the upper bits, into the bit pattern of the
    // double that becomes the time's seconds.
    return make_at(std::bit_cast<double>(uint64_t{high} << 32 | low), block::alloc_tail_cell(block));
}

Cell* push(double seconds) { return make_at(seconds, stack::push_slot()); }

// trunc rounds toward zero, so the sign stays with the hours: 5400 s gives 1, and -5400 s gives
// -1.
int32_t get_hours(double seconds) { return checked(std::trunc(seconds / seconds_per_hour)); }

int32_t get_minutes(double seconds) {
    // fabs makes the minutes 0 to 59 for any finite time, whatever its sign: -5400 s gives 5400
    // mod 3600 = 1800, then 1800 / 60 = 30.
    return checked(std::floor(std::fmod(std::fabs(seconds), seconds_per_hour) / seconds_per_minute));
}

Cell* get_field(const Cell* time, int32_t field) {
    const double s = float_::get(time);
    switch (field) {
        case hour: return integer::push(get_hours(s));
        case minute: return integer::push(get_minutes(s));
        // Seconds keep the sign of the time because fmod follows its dividend: -5430 s gives -30.
        default: return float_::push(std::fmod(s, seconds_per_minute));
    }
}

// A word that names no field raises cannot-use when the value is a time!. -1 comes back only for a
// value of another type.
int32_t field_index(const Cell* word, const Cell* value) {
    const int32_t f = field_of_name(word);
    if (f != 0) return f;
    if (value->is(Type::time)) {
        Cell w = *word, v = *value;
        error::raise(error::id::script_cannot_use, &w, &v);
    }
    return -1;
}

// Each case adds the difference between the new field and the old one. For s = 5430 (1:30:30):
// hour 2 gives 5430 + 3600 = 9030, minute 10 gives 5430 - 20 * 60 = 4230, and second 15 gives 5430
// - 15 = 5415.
double set_field(double s, int32_t field, const Cell* value) {
    const bool integral = value->is(Type::integer);
    if (!integral && !(field == second && value->is(Type::float_))) {
        Cell v = *value;
        error::raise(error::id::script_invalid_arg, &v);
    }
    const double x = integral ? double(integer::get(value)) : float_::get(value);
    switch (field) {
        case hour: return s - (std::floor(s / seconds_per_hour) - x) * seconds_per_hour;
        case minute:
            return s - (std::floor(std::fmod(s, seconds_per_hour) / seconds_per_minute) - x) * seconds_per_minute;
        default: return s - (std::fmod(s, seconds_per_minute) - x);
    }
}

// budget drops by each character appended, and the rest is returned. Negative times are written as
// "-" and then the text of their magnitude.
int32_t form_text(double seconds, Cell* buffer, int32_t budget, bool exact) {
    double s = seconds;
    if (s < 0) {
        string::append_char(buffer, '-');
        --budget;
        s = -s;
    }
    // For an infinite or NaN time, whole keeps s, and minutes and seconds are zero. The text is
    // the hours' text followed by ":00:00".
    const bool finite = std::isfinite(s);
    // Whole hours from what is left once the part of an hour is taken off, both exact: the
    // quotient alone may round up to the next hour.
    const double whole = finite ? s - std::fmod(s, seconds_per_hour) : s;
    const float_text::Text hours = float_text::form_shortest(whole / seconds_per_hour, 0, false);
    string::append_ascii(buffer, hours.view());
    const int32_t minutes = finite ? get_minutes(s) : 0;
    // The minutes always take two digits: 5 writes ":05:" and 30 writes ":30:".
    const char text[] = {':', char('0' + minutes / 10), char('0' + minutes % 10), ':'};
    string::append_ascii(buffer, std::string_view(text, 4));
    budget -= hours.count + 4;
    // s is non-negative here, so sec lies in [0, 60).
    const double sec = finite ? std::fmod(s, seconds_per_minute) : 0.0;
    if (exact && sec != 0.0) {
        // The fewest digits of the seconds that, read back and added to the whole minutes as
        // the text is loaded, give s again (the shortest text of the seconds alone may need
        // more digits, and fewer may round up to 60).
        const double minutes_part = s - sec;
        std::string t;
        // n grows from 1 digit until the text reads back completely and rebuilds s exactly. After
        // each miss, t is reset to form_exact's text with no digit count, which is what is kept if
        // no n up to 17 succeeds.
        for (int n = 1; n <= 17; ++n) {
            t = float_text::form_exact(sec, 0, 400, n);
            const float_text::Parsed back = float_text::to_float_len(t.data(), t.size());
            if (back.unread == 0 && minutes_part + back.value == s) break;
            t = float_text::form_exact(sec, 0, 400);
        }
        // The seconds are padded to two integer digits: 5.25 writes "05.25".
        if (sec < 10.0) t.insert(0, "0");
        string::append_ascii(buffer, t);
        return budget - static_cast<int32_t>(t.size());
    }
    // Seconds under a microsecond form as "00", so a time only that far past a whole minute shows
    // no fraction unless exact is set.
    if (sec < 0.000001) {
        string::append_ascii(buffer, "00");
        return budget - 2;
    }
    const float_text::Text t = float_::form_text(sec, float_::kind::seconds);
    // A single character, or a '.' in second place, means one integer digit, so a '0' is
    // prepended: "5" becomes "05", and "5.5" becomes "05.5".
    if (t.count == 1 || t.chars[1] == '.') {
        string::append_char(buffer, '0');
        --budget;
    }
    string::append_ascii(buffer, t.view());
    return budget - t.count;
}

// Actions ---------------------------------------------------------------------------------

Cell* make(Cell* proto, Cell* spec, int32_t) {
    double s;
    // This also serves as the to action. Integers count seconds; time!, float! and percent! give
    // their double; blocks go through from_block; string-family texts must load as a time!;
    // anything else raises bad to-arg.
    switch (spec->type()) {
        case Type::integer: s = double(integer::get(spec)); break;
        case Type::time: case Type::float_: case Type::percent: s = float_::get(spec); break;
        ZUV_CASES_ANY_LIST: s = from_block(spec); break;
        default:
            if (!numeric::text_type_q(spec->type())) numeric::raise_bad_to_arg(Type::time, spec);
            s = load_time_text(spec);
    }
    return make_at(s, proto);
}

int32_t form(Cell* value, Cell* buffer, Cell*, int32_t budget) { return form_text(float_::get(value), buffer, budget); }

int32_t mold(Cell* value, Cell* buffer, bool, bool all, bool, Cell*, int32_t budget, int32_t) {
    // Only mold/all passes exact, which gives seconds digits that load back to the same double.
    return form_text(float_::get(value), buffer, budget, all);
}

Cell* pick(Cell* value, int32_t index, Cell* index_cell) {
    int32_t f = index;
    // A word picks by field name, and an unknown name raises cannot-use. Any other index must be 1
    // to 3, else out-of-range is raised with the index cell or an integer made from the index.
    if (index_cell && index_cell->is(Type::word)) {
        f = field_index(index_cell, value);
    } else if (index < 1 || index > 3) {
        Cell i;
        if (index_cell) i = *index_cell;
        else integer::make_at(&i, index);
        error::raise(error::id::script_out_of_range, &i);
    }
    return get_field(value, f);
}

Cell* eval_path(Cell* value, Cell* element, Cell* set_value, bool, Cell* parent, Cell* previous, int32_t, bool,
                bool notify) {
    int32_t f = 0;
    // Only 1, 2, 3 or a field name is accepted; anything else is an invalid path, both when
    // getting and when setting.
    if (element->is(Type::integer) && integer::get(element) >= 1 && integer::get(element) <= 3) f = integer::get(element);
    else if (element->is(Type::word)) f = field_of_name(element);
    if (f == 0) {
        Cell v = *value, e = *element;
        error::raise(error::id::script_invalid_path, &v, &e);
    }
    if (!set_value) return get_field(value, f);
    // The old value is kept for the owner's notification, since the cell is overwritten before
    // notify_path_set.
    const Cell old = *value;
    float_::set(value, set_field(float_::get(value), f, set_value));
    if (notify) scalar::notify_path_set(parent, previous, &old, value, set_value, f);
    return set_value;
}

Cell* add(Cell* a, Cell* b) {
    // A time plus a date! is not computed here; it goes to numeric::hand_over with the operands.
    if (b->is(Type::date)) return numeric::hand_over(a, b, numeric::add, true);
    return float_::do_math(a, b, numeric::add);
}

Cell* subtract(Cell* a, Cell* b) {
    if (b->is(Type::date)) numeric::raise_not_related("subtract", Type::time);
    return float_::do_math(a, b, numeric::subtract);
}

Cell* multiply(Cell* a, Cell* b) {
    // Multiplying two times is refused; a time times a number goes through the float! kernel.
    if (b->is(Type::time)) numeric::raise_not_related("multiply", Type::time);
    return float_::do_math(a, b, numeric::multiply);
}

Cell* divide(Cell* a, Cell* b) {
    // A time divided by a time is a ratio.
    const bool ratio = b->is(Type::time);
    float_::do_math(a, b, numeric::divide);
    // Time / time gives a plain float! ratio; time / number keeps the type do_math gives.
    if (ratio) a->set_type(Type::float_);
    return a;
}

Cell* round(Cell* value, const slotfn::RoundOptions& o) {
    Cell* scale = o.scale;
    double sc = 1.0;
    if (scale) {
        switch (scale->type()) {
            case Type::money: {
                Cell w;
                stack::get_call_word(&w);
                numeric::raise_not_related(&w, Type::money);
            }
            case Type::integer: sc = double(integer::get(scale)); break;
            case Type::float_: case Type::percent: case Type::time: sc = float_::get(scale); break;
            default: numeric::raise_invalid_type(scale->type());
        }
        // Only the scale's magnitude counts, so a scale of -5 rounds like 5.
        sc = std::fabs(sc);
    }
    // Always a time!: the double is kept whatever the scale's type.
    const std::optional<double> r =
        float_::round_double(float_::get(value), sc, {o.even, o.down, o.half_down, o.floor, o.ceiling, o.half_ceiling});
    // When round_double gives no value, the time is left unchanged.
    if (r) float_::set(value, *r);
    return value;
}

namespace {
// The parity of the whole seconds field, after a nudge of a microsecond away from zero that
// carries 59.9999999 over the minute.
bool odd_seconds_q(const Cell* value) {
    double s = float_::get(value);
    s += s >= 0 ? 0.000001 : -0.000001;
    // For example 125.9999999 s nudges to 126.0000009; the seconds field is then 6.0000009,
    // truncated to 6, which is even.
    const double w = std::trunc(std::fmod(s, seconds_per_minute));
    return std::fmod(w, 2.0) != 0.0;
}
}  // namespace

// Infinite and NaN times are neither even nor odd.
bool even_q(Cell* value) { return std::isfinite(float_::get(value)) && !odd_seconds_q(value); }
bool odd_q(Cell* value) { return std::isfinite(float_::get(value)) && odd_seconds_q(value); }

// Registration ----------------------------------------------------------------------------

void init() {
    datatype::register_type(Type::time, {
        .others = datatype::inherit,
        .make = make,
        .to = make,
        .form = form,
        .mold = mold,
        .eval_path = eval_path,
        .add = add,
        .divide = divide,
        .multiply = multiply,
        .power = datatype::empty,
        .round = round,
        .subtract = subtract,
        .even_q = even_q,
        .odd_q = odd_q,
        .pick = pick,
    });
}

}  // namespace zuv::time
