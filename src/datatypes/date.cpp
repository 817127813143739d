// date!: day numbers, calendar fields, zones, arithmetic, the block reader and text.
#include "datatypes/date.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/locale.h"
#include "datatypes/logic.h"
#include "datatypes/numeric.h"
#include "datatypes/scalar.h"
#include "datatypes/time.h"
#include "runtime/random.h"
#include "memory/action-types.h"
#include "memory/datatype.h"
#include "memory/stack.h"

namespace zuv::date {

namespace {


// field_index turns a position in this list (1-based, 0 meaning no match) into a field number
// through field_numbers. Both arrays must therefore stay aligned. Because julian repeats 11, every
// field number after it is one below its list position: timezone 12, week 13, isoweek 14.
constexpr std::string_view field_names[] = {"date",    "year",    "month",  "day",      "zone",
                                            "time",    "hour",    "minute", "second",   "weekday",
                                            "yearday", "julian",  "timezone", "week",   "isoweek"};
// Field number of each name above (julian is yearday).
constexpr int32_t field_numbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 12, 13, 14};

// Floor division: day numbers stay continuous across year 0, so years before it keep their
// leap days (-4 and 0 are leap years like 4 and 400).
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1 March of year 0 to 1 March of year yy.
constexpr int64_t march_year_start(int64_t yy) {
    // Counts one leap day per fourth year, less the centuries, plus every fourth century. For
    // example, yy = 4 gives 1460 + 1 = 1461.
    return 365 * yy + floor_div(yy, 4) - floor_div(yy, 100) + floor_div(yy, 400);
}

// Counts months from March (mm 0) through February (mm 11), so the leap day ends a year. January
// and February (mm 10 and 11) belong to the year before. (306 * mm + 5) / 10 gives the days from 1
// March to the month's start; for mm 11 that is 3371 / 10 = 337. Day 0 is 1 March of year 0, and 1
// Jan 1970 is 719162 + 306 = 719468.
constexpr int64_t days_long(int64_t y, int32_t m, int64_t d) {
    int32_t mm = (m + 9) % 12;
    int64_t yy = y - mm / 10;
    return march_year_start(yy) + (306 * mm + 5) / 10 + (d - 1);
}

// The bounds in_range checks. Every day number a DateWord is built from must lie between them.
constexpr int64_t first_day = days_long(min_year, 1, 1);
constexpr int64_t last_day = days_long(max_year, 12, 31);

bool in_range(int64_t n) { return n >= first_day && n <= last_day; }

// The day number of day d of month m of year y, where months and days of any number roll
// over (month 0 is December of the year before, day 0 the last day of the month before).
int64_t days_rolled(int64_t y, int64_t m, int64_t d) {
    // floor_div folds any month number into 1..12 and carries the rest into the year. For example,
    // m = 0 gives carry -1 (December of y - 1) and m = 13 gives carry 1 (January). d is passed as
    // is, so days_long rolls day 0 or day 32 through plain arithmetic.
    int64_t carry = floor_div(m - 1, 12);
    return days_long(y + carry, static_cast<int32_t>(m - carry * 12), d);
}

uint32_t word_from_days(int64_t n, uint32_t zone, bool time) {
    // Estimates the March-based year from the mean year length of 365.2425 days. The two loops
    // then correct any off-by-one, so r ends as the day within that year, 0..365.
    int64_t y = static_cast<int64_t>(std::trunc((10000.0 * double(n) + 14780.0) / 3652425.0));
    int64_t r = n - march_year_start(y);
    while (r < 0) r = n - march_year_start(--y);
    while (r >= march_year_start(y + 1) - march_year_start(y)) r = n - march_year_start(++y);
    // Inverts the month-start formula of days_long. For 1 Jan 1970, r = 306 gives mi = 30652 /
    // 3060 = 10, so m = 1, year = 1969 + 1, and d = 306 - 306 + 1 = 1.
    int64_t mi = (100 * r + 52) / 3060;
    int64_t m = (mi + 2) % 12 + 1;
    int64_t year = y + (mi + 2) / 12;
    int64_t d = r - (306 * mi + 5) / 10 + 1;
    // Bit layout: year from bit 17 up, month in bits 12-16, day in bits 7-11; the low bits hold
    // the has-time flag and the zone.
    return static_cast<uint32_t>(year) << 17 | static_cast<uint32_t>(m) << 12 | static_cast<uint32_t>(d) << 7 |
           (time ? bits::has_time : 0) | (zone & bits::zone);
}

// Whole seconds of a stored time, saturating (a time only the lexer could give).
int64_t whole_seconds(double t) {
    // NaN counts as zero seconds. The clamp keeps the cast inside int64_t's range, which tops out
    // near 9.22e18.
    if (std::isnan(t)) return 0;
    return static_cast<int64_t>(std::clamp(t, -9e18, 9e18));
}

[[noreturn, gnu::cold]] void out_of_range() { scalar::raise_type(error::id::script_type_limit, Type::date); }

void store(Cell* c, uint32_t w, double t) {
    date::make_at(c, w, t);
}

// The DateWord with its calendar date replaced by day number n.
uint32_t redate(uint32_t w, int64_t n) { return from_days(n, zone_bits(w), has_time(w)); }

// The stored time is UTC seconds; adding the zone's seconds gives the wall-clock time.
double local_time(const Cell* c) { return to_local_time(time_of(c), zone_bits(word_of(c))); }

// Zone bits from hours and minutes; nothing when they cannot be held.
bool zone_from(int32_t hours, int32_t minutes, bool negative, uint32_t* zone) {
    // Accepts only -15..15 hours and 0, 15, 30 or 45 minutes. For example, -5:30 gives 5 << 2 | 2
    // with the sign bit set. A zero zone never gets the sign bit, so "-00:00" cannot arise.
    if (hours < -15 || hours > 15 || minutes < 0 || minutes > 45 || minutes % 15) return false;
    uint32_t quarters = static_cast<uint32_t>(minutes / 15);
    uint32_t h = static_cast<uint32_t>(hours < 0 ? -hours : hours);
    *zone = h << 2 | quarters;
    if (*zone && (negative || hours < 0)) *zone |= bits::zone_sign;
    return true;
}

// The Monday starting ISO week 1 of a year (which may lie past the representation).
int32_t week1_start_of(int64_t y, int32_t* weekday) {
    // k is the weekday of 1 January, with Monday as 0. Week 1 starts on the Monday on or before it
    // when 1 January falls Monday to Thursday, and on the next Monday otherwise. For 1970 (a
    // Thursday), k = 3, so week 1 starts on 29 Dec 1969. *weekday receives k + 1, so Monday is 1.
    int32_t jan1 = static_cast<int32_t>(days_long(y, 1, 1));
    int32_t k = static_cast<int32_t>((jan1 + 2) % 7);
    if (k < 0) k += 7;
    *weekday = k + 1;
    return k < 4 ? jan1 - k : jan1 - k + 7;
}

// s is 1 January's weekday counted from Sunday = 0. Week 1 runs from 1 January up to the first
// Saturday, 7 - s days, and each later week starts on a Sunday. In 1970, s = 4, so year day 4
// (Sunday) gives (4 + 4 - 1) / 7 + 1 = 2.
int32_t week_of(uint32_t w) {
    int32_t jan1 = jan1_days(w);
    int32_t s = static_cast<int32_t>((jan1 + 3) % 7);
    if (s < 0) s += 7;
    int32_t e = year_day(w);
    return 7 - s < e ? (e + s - 1) / 7 + 1 : 1;
}

int32_t integer_arg(const Cell* value) {
    if (!value->is(Type::integer)) error::raise(error::id::script_invalid_arg, value);
    return integer::get(value);
}

// --- make and to -------------------------------------------------------------------

[[noreturn]] void bad_spec(const Cell* spec) { scalar::raise_type(error::id::script_bad_to_arg, Type::date, spec); }

// The block reader's states: for an integer!, a time! and a float! input, the next state
// and the slot the value goes to (-1: refused). Slots 0-7 are day, month, year, hour,
// minute, second, zone hour and zone minute; 8 a time!, 9 a time! zone, 10 float seconds.
struct Step {
    int8_t next, slot;
};
// Trace of [1 2 2020 10 30 15.5 5 30]: the integers go to day, month and year (states 1-3). Then
// come hour (8), minute (9), float seconds (10), zone hour (12) and zone minute (13). A time!
// after the year leads instead to state 4, and a time! zone after that to 5. A state with every
// next at -1 accepts nothing further.
constexpr Step steps[14][3] = {
    {{1, 0}, {-1, -1}, {-1, -1}},  {{2, 1}, {-1, -1}, {-1, -1}},  {{3, 2}, {-1, -1}, {-1, -1}},
    {{8, 3}, {4, 8}, {-1, -1}},    {{6, 6}, {5, 9}, {-1, -1}},    {{-1, -1}, {-1, -1}, {-1, -1}},
    {{7, 7}, {-1, -1}, {-1, -1}},  {{-1, -1}, {-1, -1}, {-1, -1}}, {{9, 4}, {-1, -1}, {-1, -1}},
    {{10, 5}, {-1, -1}, {10, 10}}, {{12, 6}, {11, 9}, {-1, -1}},  {{-1, -1}, {-1, -1}, {-1, -1}},
    {{13, 7}, {-1, -1}, {-1, -1}}, {{-1, -1}, {-1, -1}, {-1, -1}},
};

void from_block(Cell* c, Cell* spec, bool check) {
    scalar::Values v = scalar::values_of(spec);
    // Fewer than three values cannot give day, month and year.
    if (v.count < 3) bad_spec(spec);
    int32_t slots[8] = {};
    double time_value = 0.0, zone_value = 0.0, float_seconds = 0.0;
    int state = 0;
    for (int32_t i = 0; i < v.count; ++i) {
        const Cell* e = &v.head[i];
        int kind = e->is(Type::integer) ? 0 : e->is(Type::time) ? 1 : e->is(Type::float_) ? 2 : -1;
        if (kind < 0 || steps[state][kind].next < 0) bad_spec(spec);
        int slot = steps[state][kind].slot;
        if (slot < 8) slots[slot] = integer::get(e);
        else if (slot == 8) time_value = float_::get(e);
        else if (slot == 9) zone_value = float_::get(e);
        else float_seconds = float_::get(e);
        state = steps[state][kind].next;
    }
    int32_t d = slots[0], m = slots[1], y = slots[2];
    // Lets the year come first: [2020 1 2] has d = 2020 > 99 and y = 2 < d, so the two swap.
    if (d > 99 && y < d) std::swap(d, y);
    // Any fourth value, a time or a time part, makes the date carry a time.
    bool time = v.count > 3;
    double t = 0.0;
    int32_t given_minutes = 0;
    if (state >= 8) {
        // Nonzero float seconds take the place of the integer seconds slot. given_minutes is kept
        // so that make can detect minutes that rolled over.
        t = slots[3] * 3600.0 + slots[4] * 60.0 + (float_seconds != 0.0 ? float_seconds : double(slots[5]));
        given_minutes = slots[4];
    } else if (state >= 4) {  // states 4-7 follow a time!
        t = time_value;
        given_minutes = numeric::time_minutes(t);
    }
    uint32_t zone = 0;
    // Only the paths ending in states 5 and 11 give a time! zone. Otherwise zone hour and minute
    // come from slots 6 and 7, which stay 0 when absent.
    bool zone_ok = state == 5 || state == 11
                       ? zone_from(numeric::time_hours(zone_value), numeric::time_minutes(zone_value), zone_value < 0, &zone)
                       : zone_from(slots[6], slots[7], false, &zone);
    if (!zone_ok || y < min_year || y > max_year || !std::isfinite(t)) bad_spec(spec);

    // With zone 0, this rolls hours past 24 into days before the word is built. For example, [1 1
    // 2020 25 0 0] becomes 2 Jan 2020 at 01:00.
    int64_t n = normalize_time(days_rolled(y, m, d), &t, 0);
    if (!in_range(n)) bad_spec(spec);
    uint32_t w = word_from_days(n, 0, time);
    // make refuses anything that rolled over (day 32, or minute 75) by comparing the result with
    // the input. to keeps the rolled value.
    if (check) {
        bool same_date = year(w) == y && month(w) == m && day(w) == d;
        if (!same_date || (time && numeric::time_minutes(t) != given_minutes)) bad_spec(spec);
    }
    store(c, w | zone, 0.0);
    // The local time becomes UTC. Normalizing again with the zone keeps the local date in the
    // word, so the stored UTC time may fall below zero or pass a day.
    if (time) {
        double utc = to_utc_time(t, zone);
        n = normalize_time(n, &utc, zone);
        if (!in_range(n)) bad_spec(spec);
        store(c, word_from_days(n, zone, true), utc);
    }
}

Cell* make(Cell* proto, Cell* spec, int32_t) {
    // A date! spec is returned unchanged. For a block, make (unlike to) checks strictly that
    // nothing rolled over.
    if (spec->is(Type::date)) return spec;
    if (!spec->is(Type::block)) bad_spec(spec);
    from_block(proto, spec, true);
    return proto;
}

Cell* to(Cell* proto, Cell* spec, int32_t) {
    switch (spec->type()) {
        case Type::date: return spec;
        ZUV_CASES_ANY_LIST: from_block(proto, spec, false); return proto;
        case Type::integer: {
            int32_t n = integer::get(spec);
            // An integer is read as seconds from 1 Jan 1970 UTC. Division truncates, so a negative
            // count leaves a negative time. set_time then normalizes it: -1 gives 31 Dec 1969
            // 23:59:59.
            int64_t day_number = days_long(1970, 1, 1) + n / 86400;
            store(proto, word_from_days(day_number, 0, true), double(n % 86400));
            if (n < 0) set_time(proto, time_of(proto), false);
            return proto;
        }
        default: bad_spec(spec);
    }
}

// --- actions -----------------------------------------------------------------------

Cell* random(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        // Seeds from the DateWord plus the whole seconds of the stored time. The result is unset.
        random::seed(static_cast<int32_t>(word_of(value) + static_cast<uint32_t>(whole_seconds(time_of(value)))));
        cell::make(value, Type::unset);
        return value;
    }
    uint32_t w = word_of(value);
    // The date's day number is the bound, and the pick is shifted down by one, so a pick of 1
    // gives day 0 (1 March of year 0). Zone and has-time are carried over.
    int32_t k = random::int_(secure, to_days(w));
    w = from_days(int64_t(k) - 1, zone_bits(w), has_time(w));
    store(value, w, time_of(value));
    if (has_time(w)) {
        // When there is a time, the zone bits are drawn too, keeping only those inside the zone
        // mask.
        uint32_t zone = static_cast<uint32_t>(secure ? random::secure_int() : random::next()) & bits::zone;
        if (!(zone & ~bits::zone_sign)) zone = 0;  // no "-00:00"
        set_word(value, (w & ~bits::zone) | zone);
        double x;
        if (secure) {
            double a = random::secure_int(), b = random::secure_int();
            x = (a / 2147483647.0 + b) / (2147483648.0 / 3600.0);
        } else {
            x = random::next() / 2147483647.0 * 3600.0;
        }
        // floor(x) * 24 spreads the hour-scaled pick over the day in steps of 24 seconds. It is
        // set as local time under the new zone.
        set_time(value, std::floor(x) * 24.0, true);
    }
    return value;
}

int32_t mold(Cell* value, Cell* buffer, bool, bool all, bool, Cell*, int32_t budget, int32_t) {
    uint32_t w = word_of(value);
    int32_t y = year(w);
    // A negative year uses "/" as separator, since "-" would run into the year's sign.
    const char* separator = y < 0 ? "/" : "-";
    budget = scalar::append_decimal(buffer, day(w), budget);
    budget = scalar::append(buffer, separator, budget);
    auto name = locale::month_name(month(w));
    if (!name) error::raise(error::id::script_invalid_months);
    // Only the first three letters of the locale's month name are used, so 3 March 2021 molds as
    // "3-Mar-2021".
    budget = scalar::append(buffer, name->substr(0, 3), budget);
    budget = scalar::append(buffer, separator, budget);
    char text[16];
    // Years between -99 and 99 are padded to four digits: year 5 gives "0005" and year -5 gives
    // "-0005".
    std::snprintf(text, sizeof text, y > -100 && y < 100 ? "%s%04d" : "%s%d", y < 0 ? "-" : "", y < 0 ? -y : y);
    budget = scalar::append(buffer, text, budget);
    if (!has_time(w)) return budget;
    budget = scalar::append(buffer, "/", budget);
    // The time shown is local (UTC plus zone), followed by the zone unless it is zero. For
    // example, zone 5 << 2 | 2 gives "+05:30".
    budget = time::form_text(local_time(value), buffer, budget, all);
    uint32_t zone = zone_bits(w);
    if (!zone) return budget;
    std::snprintf(text, sizeof text, "%c%02u:%02u", zone & bits::zone_sign ? '-' : '+', (zone >> 2) & 0xF,
                  (zone & 3) * 15);
    return scalar::append(buffer, text, budget);
}

int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    return mold(value, buffer, false, false, false, part, budget, 0);
}

// An integer element or a field name selects fields 1..14. A get pushes the field. A set copies
// the old value first, so the change notification gets both the before and the after value.
Cell* eval_path(Cell* value, Cell* element, Cell* set_value, bool, Cell* parent, Cell* previous, int32_t, bool,
                bool notify) {
    int32_t field = -1;
    if (element->is(Type::integer)) field = integer::get(element);
    else if (element->is(Type::word)) field = field_index(element);
    if (field < 1 || field > 14) error::raise(error::id::script_invalid_path, element, value);
    if (!set_value) return push_field(value, field);
    const Cell old = *value;
    set_field(value, field, set_value);
    if (notify) scalar::notify_path_set(parent, previous, &old, value, set_value, field);
    return set_value;
}

// Returns -2 when b is no date!. same compares the times bit for bit, so 0.0 and -0.0 differ.
// Other operators allow float tolerance.
int32_t compare(Cell* a, Cell* b, Comparison op) {
    if (!b->is(Type::date)) return -2;
    int64_t ka = to_days(word_of(a)), kb = to_days(word_of(b));
    double ta = time_of(a), tb = time_of(b);
    if (ka == kb) {
        bool equal = op == Comparison::same ? std::bit_cast<uint64_t>(ta) == std::bit_cast<uint64_t>(tb) : float_::almost_equal_q(ta, tb);
        if (equal) return 0;
        return ta < tb ? -1 : ta > tb ? 1 : (op == Comparison::same ? 1 : 0);
    }
    // Different local days can still be one instant in different zones: dates order and
    // match by the instant, days x 86400 + time.
    double shifted = ta + double(ka - kb) * 86400.0;
    if (op != Comparison::same && float_::almost_equal_q(shifted, tb)) return 0;
    return shifted < tb ? -1 : shifted > tb ? 1 : (ka < kb ? -1 : 1);
}

Cell* add(Cell* a, Cell* b) { return add_or_subtract(a, b, false); }
Cell* subtract(Cell* a, Cell* b) { return add_or_subtract(a, b, true); }

// A word index is turned into its field number; anything outside 1..14 raises out of range.
Cell* pick(Cell* value, int32_t index, Cell* index_cell) {
    int32_t field = index;
    if (index_cell && scalar::any_word_q(index_cell->type())) field = field_index(index_cell);
    if (field < 1 || field > 14) error::raise(error::id::script_out_of_range, index_cell);
    return push_field(value, field);
}

}  // namespace

int32_t zone_seconds(uint32_t zone) {
    // Example: zone bits 22 (5 << 2 | 2) give 5 * 3600 + 2 * 900 = 19800 seconds.
    int32_t s = static_cast<int32_t>((zone >> 2) & 0xF) * 3600 + static_cast<int32_t>(zone & 3) * 900;
    return zone & bits::zone_sign ? -s : s;
}

bool make_at(Cell* c, int32_t y, int32_t m, int32_t d, double time, int32_t zone_hours, int32_t zone_minutes,
             bool time_flag) {
    uint32_t zone;
    // The month's length is the gap to the next month's first day, which for December is 1 January
    // of y + 1. For Feb 2024 that gives 29. A negative zone_minutes marks a negative zone, as for
    // -0:30.
    if (y < min_year || y > max_year || m < 1 || m > 12 || d < 1 || !std::isfinite(time) ||
        d > days_long(y + (m == 12), m % 12 + 1, 1) - days_long(y, m, 1) ||
        !zone_from(zone_hours, zone_minutes < 0 ? -zone_minutes : zone_minutes, zone_minutes < 0, &zone))
        return false;
    uint32_t w = static_cast<uint32_t>(y) << 17 | static_cast<uint32_t>(m) << 12 | static_cast<uint32_t>(d) << 7 | zone;
    date::make_at(c, w);
    if (time_flag) {
        set_word(c, word_of(c) | bits::has_time);
        // The wall-clock time is turned into UTC by the zone; it is not normalized here.
        date::set_time_of(c, to_utc_time(time, zone));
    }
    return true;
}

bool from_parts(Cell* c, int32_t y, int32_t m, int32_t d, int32_t hour, int32_t minute, int32_t second,
                int32_t nanoseconds) {
    // Builds a UTC date with a time; nanoseconds add a fraction of a second.
    return make_at(c, y, m, d, hour * 3600.0 + minute * 60.0 + second + nanoseconds * 1e-9, 0, 0, true);
}

bool from_epoch(Cell* c, int64_t seconds, int32_t nanoseconds) {
    // floor_div keeps rest in 0..86399 for instants before 1970. For example, -1 gives day -1 and
    // rest 86399, which is 31 Dec 1969 23:59:59.
    const int64_t days = floor_div(seconds, 86400), rest = seconds - days * 86400;
    const int64_t n = days_long(1970, 1, 1) + days;
    if (!in_range(n)) return false;
    const uint32_t w = word_from_days(n, 0, false);
    return from_parts(c, year(w), month(w), day(w), static_cast<int32_t>(rest / 3600),
                      static_cast<int32_t>(rest / 60 % 60), static_cast<int32_t>(rest % 60), nanoseconds);
}

Cell* make_in(Cell* block, uint32_t w, uint32_t time_low, uint32_t time_high) {
    Cell c;
    // The time's double is rebuilt from its two 32-bit halves, with the high half on top.
    date::make_at(&c, w, std::bit_cast<double>(uint64_t{time_high} << 32 | time_low));
    return block::append(block, &c);
}

Cell* push(uint32_t w, double time) {
    Cell c;
    date::make_at(&c, w, time);
    return stack::push(&c);
}

Cell* push_field(Cell* date, int32_t field) {
    uint32_t w = word_of(date);
    double u = local_time(date);
    switch (field) {
        // The date alone: zone and has-time are cleared, and the time is 0.
        case 1: return push(w & ~(bits::zone | bits::has_time), 0.0);
        case 2: return numeric::push_integer(year(w));
        case 3: return numeric::push_integer(month(w));
        case 4: return numeric::push_integer(day(w));
        // zone and timezone read alike: the zone's seconds as a time!, or none when the date has
        // no time.
        case 5: case 12:
            if (!has_time(w)) return none::push();
            return numeric::push_float(zone_seconds(zone_bits(w)), Type::time);
        case 6:
            if (!has_time(w)) return none::push();
            return numeric::push_float(u, Type::time);
        // Hour, minute and second come from the local time, and second keeps its fraction. The
        // weekday is 1 for Monday.
        case 7: return numeric::push_integer(numeric::time_hours(u));
        case 8: return numeric::push_integer(numeric::time_minutes(u));
        case 9: return numeric::push_float(std::fmod(u, 60.0));
        case 10: return numeric::push_integer(weekday_index(to_days(w)) + 1);
        case 11: return numeric::push_integer(year_day(w));
        case 13: return numeric::push_integer(week_of(w));
        case 14: return numeric::push_integer(iso_week(w));
        default: return nullptr;
    }
}

int32_t field_index(const Cell* word) {
    int32_t i = scalar::word_index(word, field_names);
    return i ? field_numbers[i - 1] : -1;
}

void set_field(Cell* c, int32_t field, const Cell* value) {
    uint32_t w = word_of(c);
    int64_t days = to_days(w);
    switch (field) {
        case 1:
            // Fields 1..4 and 10..14 move only the calendar date through redate, which raises when
            // the day number leaves the range. A year change that lands on 29 February in a common
            // year rolls to 1 March.
            if (!value->is(Type::date)) error::raise(error::id::script_invalid_arg, value);
            // The calendar date alone: this value keeps its zone, has-time and time.
            set_word(c, (word_of(value) & ~(bits::zone | bits::has_time)) | (w & (bits::zone | bits::has_time)));
            return;
        case 2: {
            int64_t y = integer_arg(value);
            if (y < min_year || y > max_year) out_of_range();
            set_word(c, redate(w, days_long(y, month(w), day(w))));
            return;
        }
        case 3: set_month(c, integer_arg(value)); return;
        // Replaces the day by arithmetic, so day 0 gives the last day of the month before and day
        // 32 runs into the next month.
        case 4: set_word(c, redate(w, days - day(w) + integer_arg(value))); return;
        // zone (5) keeps the wall clock and moves the instant; timezone (12) keeps the instant and
        // moves the wall clock. Either one gives the date a time.
        case 5: case 12:
            set_zone(c, value, field == 12);
            set_word(c, word_of(c) | bits::has_time);
            return;
        case 6:
            // none removes the time and its flag, while a time! is set as local time.
            if (value->is(Type::none)) {
                store(c, w & ~bits::has_time, 0.0);
                return;
            }
            if (!value->is(Type::time)) error::raise(error::id::script_invalid_arg, value);
            set_word(c, word_of(c) | bits::has_time);
            set_time(c, float_::get(value), true);
            return;
        case 7: case 8: case 9: {
            double t = time::set_field(time_of(c), field - 6, value);
            set_word(c, word_of(c) | bits::has_time);
            set_time(c, t, field == 7);
            return;
        }
        // Goes to that week's Monday, then forward by value - 1 days, so 1 means Monday.
        case 10: set_word(c, redate(w, days - weekday_index(days) + integer_arg(value) - 1)); return;
        case 11: set_word(c, redate(w, int64_t(jan1_days(w)) + integer_arg(value) - 1)); return;
        case 13: {
            int64_t week = integer_arg(value);
            int64_t jan1 = jan1_days(w);
            if (week <= 1) {
                set_word(c, redate(w, jan1));
                return;
            }
            // Week 2 onward starts on a Sunday. In 1970 (s = 4), week 2 gives jan1 + 14 - 4 - 7 =
            // 4 January.
            int64_t s = (jan1 + 3) % 7;
            if (s < 0) s += 7;
            set_word(c, redate(w, jan1 + 7 * week - s - 7));
            return;
        }
        case 14: {
            int32_t ignored;
            // The Monday of the given ISO week; a week beyond the year's last moves into the next
            // year.
            set_word(c, redate(w, iso_week1_start(w, &ignored) + 7 * (int64_t(integer_arg(value)) - 1)));
            return;
        }
        default: error::raise(error::id::script_invalid_path, value);
    }
}

bool leap_year_q(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t to_days(uint32_t w) { return static_cast<int32_t>(days_long(year(w), month(w), day(w))); }
int32_t days_of(int32_t y, int32_t m, int32_t d) { return static_cast<int32_t>(days_long(y, m, d)); }

// Every DateWord built from a day number outside the bounds raises here.
uint32_t from_days(int64_t n, uint32_t zone, bool time) {
    if (!in_range(n)) out_of_range();
    return word_from_days(n, zone, time);
}

int32_t jan1_days(uint32_t w) { return static_cast<int32_t>(days_long(year(w), 1, 1)); }
int32_t year_day(uint32_t w) { return to_days(w) - jan1_days(w) + 1; }

int32_t weekday_index(int64_t days) {
    // Day 0 (1 March of year 0) is a Wednesday, so the + 2 makes Monday 0. 1 Jan 1970 gives 719470
    // % 7 = 3, a Thursday.
    int32_t k = static_cast<int32_t>((days + 2) % 7);
    return k < 0 ? k + 7 : k;
}

int32_t iso_week1_start(uint32_t w, int32_t* weekday) { return week1_start_of(year(w), weekday); }

int32_t iso_week(uint32_t w) {
    int32_t j;
    int32_t start = iso_week1_start(w, &j);
    int32_t days = to_days(w);
    // A day before week 1 belongs to the previous year's last week. That is 53 when 1 January is a
    // Friday (j = 5), or a Saturday after a leap year; otherwise 52.
    if (days < start) {
        if (j == 5) return 53;
        if (j == 6) return leap_year_q(year(w) - 1) ? 53 : 52;
        return 52;
    }
    int32_t ignored;
    int32_t next = week1_start_of(int64_t(year(w)) + 1, &ignored);
    // Days from the next year's week 1 onward are already its week 1.
    return days < next ? (days - start) / 7 + 1 : 1;
}

void set_week(Cell* c, int32_t week) {
    int32_t ignored;
    set_word(c, redate(word_of(c), iso_week1_start(word_of(c), &ignored) + 7 * int64_t(week) - 7));
}

void set_weekday(Cell* c, int32_t k) {
    int64_t days = to_days(word_of(c));
    set_word(c, redate(word_of(c), days - weekday_index(days) + k - 1));
}

void set_year_day(Cell* c, int32_t n) { set_word(c, redate(word_of(c), int64_t(jan1_days(word_of(c))) + n - 1)); }

void set_month(Cell* c, int32_t m) {
    // Keeps the day number and rolls the rest: month 13 gives January of the next year, and 31
    // April gives 1 May.
    set_word(c, redate(word_of(c), days_rolled(year(word_of(c)), m, day(word_of(c)))));
}

double to_local_time(double t, uint32_t zone) { return t + zone_seconds(zone); }
double to_utc_time(double t, uint32_t zone) { return t - zone_seconds(zone); }

// Moves whole days between the word and the time so that the local time, UTC time plus the zone,
// ends up within one day. For example, t = 90000 with zone 0 gives t = 3600 on the next day, while
// t = -3600 gives 82800 on the day before.
int64_t normalize_time(int64_t days, double* t, uint32_t zone) {
    double z = zone_seconds(zone) / 3600.0;
    double hours = std::trunc(*t / 3600.0 + z);
    // Beyond a few million years every date is off the representation anyway.
    if (!(std::fabs(hours) < 1e12)) return hours < 0 || std::isnan(hours) ? INT64_MIN / 2 : INT64_MAX / 2;
    int64_t m = static_cast<int64_t>(hours) / 24;
    *t -= double(m) * 86400.0;
    days += m;
    // Truncation leaves a negative local time where it was; one more day is borrowed for it.
    if (z * 3600.0 + *t < 0.0) {
        *t += 86400.0;
        days -= 1;
    }
    return days;
}

void set_time(Cell* c, double t, bool local) {
    uint32_t w = word_of(c);
    // A local time is turned into UTC before normalizing. The has-time flag is kept as it was.
    if (local) t = to_utc_time(t, zone_bits(w));
    int64_t days = normalize_time(to_days(w), &t, zone_bits(w));
    store(c, from_days(days, zone_bits(w), has_time(w)), t);
}

void set_zone(Cell* c, const Cell* value, bool keep_instant) {
    int32_t hours, minutes = 0;
    bool negative;
    if (value->is(Type::integer)) {
        // % 16 and fmod by 16 hours (57600 seconds) keep the hours at 15 or below. Minutes are cut
        // to whole quarters, so 5:50 gives 5:45.
        hours = integer::get(value) % 16;
        negative = hours < 0;
    } else if (value->is(Type::time)) {
        double w = std::fmod(float_::get(value), 57600.0);
        hours = numeric::time_hours(w);
        minutes = numeric::time_minutes(w);
        negative = w < 0;
    } else {
        error::raise(error::id::script_invalid_arg, value);
    }
    uint32_t zone = static_cast<uint32_t>(hours < 0 ? -hours : hours) << 2 | static_cast<uint32_t>(minutes / 15 & 3);
    if (zone && negative) zone |= bits::zone_sign;
    uint32_t w = word_of(c);
    double t = time_of(c);
    // Keeping the instant means the new local time is the old UTC plus the new zone, and set_time
    // normalizes that. Otherwise the old wall clock is kept and stored as UTC under the new zone.
    if (keep_instant) {
        double local = t + zone_seconds(zone);
        set_word(c, (w & ~bits::zone) | zone);
        set_time(c, local, true);
    } else {
        double local = to_local_time(t, zone_bits(w));
        set_word(c, (w & ~bits::zone) | zone);
        date::set_time_of(c, to_utc_time(local, zone));
    }
}

void difference(Cell* a, const Cell* b) {
    // Whole days times 86400 plus the difference of the stored UTC times, as a time!.
    double seconds = double(int64_t(to_days(word_of(a))) - to_days(word_of(b))) * 86400.0 + (time_of(a) - time_of(b));
    numeric::float_at(a, seconds, Type::time);
}

int64_t to_epoch(const Cell* c) {
    // Floor, not truncation: a stored time below zero (early in the day east of UTC) must
    // not move the instant a second forward.
    return (int64_t(to_days(word_of(c))) - days_long(1970, 1, 1)) * 86400 + whole_seconds(std::floor(time_of(c) + 0.5));
}

Cell* add_or_subtract(Cell* left, Cell* right, bool subtract) {
    int64_t days = 0;
    double seconds = 0.0;
    bool gives_time = false;
    switch (right->type()) {
        // An integer adds days, and a time! adds seconds, giving the result a time. A date may
        // only be subtracted.
        case Type::integer: days = integer::get(right); break;
        case Type::time:
            seconds = float_::get(right);
            gives_time = true;
            break;
        case Type::date:
            if (!subtract) scalar::raise_not_related("add", Type::date);
            days = to_days(word_of(right));
            seconds = time_of(right);
            break;
        default: scalar::raise_type(error::id::script_invalid_type, right->type());
    }
    uint32_t w = word_of(left);
    int64_t d = subtract ? int64_t(to_days(w)) - days : int64_t(to_days(w)) + days;
    double t = subtract ? time_of(left) - seconds : time_of(left) + seconds;
    d = normalize_time(d, &t, zone_bits(w));
    // date - date gives whole days after normalization. For example, 2 Jan 2020 - 1 Jan 2020 = 1.
    if (right->is(Type::date)) {
        numeric::integer_at(left, static_cast<int32_t>(d));
        return left;
    }
    // has_time is kept from the left operand or set by an added time!; from_days raises when the
    // day leaves the range.
    store(left, from_days(d, zone_bits(w), has_time(w) || gives_time), t);
    return left;
}

void init() {
    datatype::register_type(Type::date, {
        .make = make,
        .random = random,
        .to = to,
        .form = form,
        .mold = mold,
        .eval_path = eval_path,
        .compare = compare,
        .add = add,
        .subtract = subtract,
        .pick = pick,
    });
}

}  // namespace zuv::date
