// Exact double <-> decimal text conversion over std::to_chars / std::from_chars, which are
// correctly rounded and locale-free; this file adds the special texts, the layout rules and
// the reader's tolerant syntax (unread characters are counted, never an error).
#include "datatypes/float-text.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace zuv::float_text {

namespace {

constexpr uint64_t exponent_mask = 0x7FF0000000000000ull;
constexpr uint64_t mantissa_mask = 0x000FFFFFFFFFFFFFull;

template <std::size_t N>
int32_t put(char (&out)[N], int32_t at, std::string_view s) {
    assert(at + s.size() < N);
    std::memcpy(out + at, s.data(), s.size());
    return at + static_cast<int32_t>(s.size());
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The powers of ten that doubles hold exactly.
constexpr double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Most floats are short decimals (12.5, 0.25, 3.0): |x| is m / 10^p for an integer m below
// 10^15 and p up to 22 places. For the fewest places p that give one, m's digits are the
// shortest that read back as x: the decimals of p places lie more than four units of x's
// last place apart, so no other reads back as x, and the nearest integer to |x| * 10^q (a
// product off by far less than half) is the only one of q places that could, for every q.
// The quotient of two exact doubles rounds once, so m / 10^p == |x| is an exact test. False,
// with d as it was, for any other x.
bool shortest_short_decimal(Digits& d, double magnitude) {
    for (int32_t p = 0; p <= 22; ++p) {
        const double m = std::nearbyint(magnitude * exact_powers[p]);
        if (m >= exact_powers[15]) return false;
        if (m == 0 || m / exact_powers[p] != magnitude) continue;
        const auto end = std::to_chars(d.chars, d.chars + sizeof d.chars, uint64_t(m)).ptr;
        auto count = static_cast<int32_t>(end - d.chars);
        d.exponent = count - p;
        while (count > 1 && d.chars[count - 1] == '0') --count;
        d.chars[count] = 0;
        d.count = count;
        return true;
    }
    return false;
}

}  // namespace

Digits dtoa(double x, int n, bool zero_text) {
    Digits d;
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const bool sign = (bits >> 63) != 0;
    if ((bits & exponent_mask) == exponent_mask) {
        d.exponent = special_exponent;
        if (bits & mantissa_mask) {
            d.count = put(d.chars, 0, "1.#NaN");
        } else {
            d.negative = sign;
            d.count = put(d.chars, 0, sign ? "-1.#INF" : "1.#INF");
        }
        d.chars[d.count] = 0;
        return d;
    }
    if (x == 0.0) {
        d.exponent = zero_exponent;
        d.negative = sign;
        d.count = put(d.chars, 0, sign ? "-" : "");
        d.count = put(d.chars, d.count, zero_text ? "0.0" : "0");
        d.chars[d.count] = 0;
        return d;
    }

    const double magnitude = std::fabs(x);
    if (n <= 0 && shortest_short_decimal(d, magnitude)) {
        d.negative = sign;
        return d;
    }
    // Scientific output is "D[.DDD]e[+-]XX": every digit before the "e" is significant.
    char buf[max_digits + 24];
    const auto r = n <= 0 ? std::to_chars(buf, std::end(buf), magnitude, std::chars_format::scientific)
                          : std::to_chars(buf, std::end(buf), magnitude, std::chars_format::scientific,
                                          std::min(n, max_digits) - 1);
    assert(r.ec == std::errc());
    const char* p = buf;
    int32_t count = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') d.chars[count++] = *p;
    assert(p < r.ptr && *p == 'e');
    int32_t exp10 = 0;
    std::from_chars(p[1] == '+' ? p + 2 : p + 1, r.ptr, exp10);
    while (count > 1 && d.chars[count - 1] == '0') --count;
    d.chars[count] = 0;
    d.count = count;
    d.exponent = exp10 + 1;
    d.negative = sign;
    return d;
}

std::string form_exact(double x, int shift, int plain_span, int n) {
    const Digits d = dtoa(x, n, false);
    if (d.exponent >= zero_exponent) return std::string(d.view());
    std::string out = d.negative ? "-" : "";
    const std::string_view digits = d.view();
    const int count = d.count;
    const int point = d.exponent + shift;  // digits before the decimal point
    if (point > plain_span || point < -plain_span) {
        out += digits[0];
        out += '.';
        out += count > 1 ? digits.substr(1) : "0";
        out += 'e';
        out += std::to_string(point - 1);
    } else if (point <= 0) {
        out += "0.";
        out.append(size_t(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(size_t(point - count), '0');
    } else {
        out += digits.substr(0, size_t(point));
        out += '.';
        out += digits.substr(size_t(point));
    }
    return out;
}

// Most floats a program forms are short decimals (12.5, 0.25, 3.0): the integer m nearest
// |x| * 10^p for the fewest places p that give one within a margin of half a unit of the
// last of `digits` places is what rounding to those places gives, at a fraction of the
// cost of a correctly rounded conversion. The difference |x| * 10^p - m is taken exactly by
// one fused multiply-add; the margin covers its one rounding.
bool general_short_decimal(Text& t, double value, int digits) {
    const auto& powers = exact_powers;
    if (!std::isfinite(value) || value == 0.0 || digits < 1 || digits > 22) return false;
    const double magnitude = std::fabs(value);
    const int32_t most = std::min(digits, 15);
    for (int32_t p = 0; p <= 22; ++p) {
        const double m = std::nearbyint(magnitude * powers[p]);
        if (m >= powers[most]) return false;
        if (m == 0) continue;
        int32_t count = 1;
        while (count < 16 && m >= powers[count]) ++count;
        const double signed_off = std::fma(magnitude, powers[p], -m);
        // Just below a power of ten the places are ten times finer.
        const int32_t finer = signed_off < 0 && m == powers[count - 1] ? 1 : 0;
        if (!(std::fabs(signed_off) * powers[digits - count + finer] < 0.4)) continue;
        // m's digits, trailing zeros dropped; e is the exponent of the first.
        char m_digits[24];
        auto n = static_cast<int32_t>(std::to_chars(m_digits, m_digits + sizeof m_digits, uint64_t(m)).ptr - m_digits);
        while (n > 1 && m_digits[n - 1] == '0') --n;
        const int32_t e = count - 1 - p;
        int32_t at = 0;
        if (std::signbit(value)) t.chars[at++] = '-';
        if (e < -4 || e >= digits) {
            t.chars[at++] = m_digits[0];
            if (n > 1) {
                t.chars[at++] = '.';
                std::memcpy(t.chars + at, m_digits + 1, size_t(n - 1));
                at += n - 1;
            }
            t.chars[at++] = 'e';
            t.chars[at++] = e < 0 ? '-' : '+';
            const int32_t x = e < 0 ? -e : e;
            if (x < 10) t.chars[at++] = '0';
            at = static_cast<int32_t>(std::to_chars(t.chars + at, t.chars + sizeof t.chars - 1, x).ptr - t.chars);
        } else if (e < 0) {
            t.chars[at++] = '0';
            t.chars[at++] = '.';
            for (int32_t i = 0; i < -e - 1; ++i) t.chars[at++] = '0';
            std::memcpy(t.chars + at, m_digits, size_t(n));
            at += n;
        } else {
            for (int32_t i = 0; i <= e; ++i) t.chars[at++] = i < n ? m_digits[i] : '0';
            if (n > e + 1) {
                t.chars[at++] = '.';
                std::memcpy(t.chars + at, m_digits + e + 1, size_t(n - e - 1));
                at += n - e - 1;
            }
        }
        t.count = at;
        t.chars[at] = 0;
        return true;
    }
    return false;
}

Text form_shortest(double x, int n, bool dot_zero) {
    const Digits d = dtoa(x, n, dot_zero);
    Text t;
    if (d.exponent > 9997) {
        t.count = put(t.chars, 0, d.view());
        t.chars[t.count] = 0;
        return t;
    }
    const int32_t p = d.exponent;
    const int32_t len = d.count;
    const std::string_view digits = d.view();
    int32_t at = put(t.chars, 0, d.negative ? "-" : "");
    if (p > 17 || p < -6) {
        at = put(t.chars, at, digits.substr(0, 1));
        if (len > 1) {
            at = put(t.chars, at, ".");
            at = put(t.chars, at, digits.substr(1));
        } else if (dot_zero) {
            at = put(t.chars, at, ".0");
        }
        at = put(t.chars, at, "e");
        const auto r = std::to_chars(t.chars + at, std::end(t.chars), p - 1);
        at = static_cast<int32_t>(r.ptr - t.chars);
    } else if (p > 0 && p < len) {
        at = put(t.chars, at, digits.substr(0, p));
        at = put(t.chars, at, ".");
        at = put(t.chars, at, digits.substr(p));
    } else if (p >= len) {
        at = put(t.chars, at, digits);
        for (int32_t i = len; i < p; ++i) at = put(t.chars, at, "0");
        if (dot_zero) at = put(t.chars, at, ".0");
    } else {
        at = put(t.chars, at, "0.");
        for (int32_t i = p; i < 0; ++i) at = put(t.chars, at, "0");
        at = put(t.chars, at, digits);
    }
    t.chars[at] = 0;
    t.count = at;
    return t;
}

namespace {

// Significant digits kept from a long text. Any midpoint between two doubles has at most
// 767 significant digits, so keeping more than that and standing in one non-zero digit for
// everything dropped keeps the text on the same side of every midpoint.
constexpr int32_t kept_digits = 780;

// Exponents beyond these give an infinity or zero whatever the digits (0.D x 10^e).
constexpr int64_t overflow_exponent = 310;
constexpr int64_t underflow_exponent = -330;

bool letter_is(char c, char upper) { return c == upper || c == upper + ('a' - 'A'); }

// Reads the ".#INF" / ".#NaN" tail after one digit; s points at that digit.
const char* special_tail(const char* s, const char* end, bool negative, double& value) {
    const bool inf = letter_is(s[3], 'I');
    value = inf ? (negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity())
                : std::numeric_limits<double>::quiet_NaN();
    const char* rest = inf ? "NF" : "AN";
    s += 4;
    for (int i = 0; i < 2 && s < end && letter_is(*s, rest[i]); ++i) ++s;
    return s;
}

}  // namespace

Parsed to_float(const char* start, const char* end, int32_t exponent_adjust) {
    Parsed out;
    const char* s = start;
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    const double zero = negative ? -0.0 : 0.0;
    bool any_digit = false;
    while (s < end && *s == '0') {
        any_digit = true;
        ++s;
    }
    if (end - s >= 4 && *s >= '1' && *s <= '9' && s[1] == '.' && s[2] == '#' &&
        (letter_is(s[3], 'I') || letter_is(s[3], 'N'))) {
        s = special_tail(s, end, negative, out.value);
        out.unread = static_cast<std::size_t>(end - s);
        return out;
    }

    // The value is 0.DIGITS x 10^point, DIGITS starting with a non-zero digit.
    char digits[kept_digits + 24];
    int32_t count = 0;
    bool dropped_non_zero = false;
    int64_t point = 0;
    auto take = [&](char c) {
        if (count < kept_digits)
            digits[count++] = c;
        else if (c != '0')
            dropped_non_zero = true;
    };
    for (; s < end && is_digit(*s); ++s) {
        any_digit = true;
        take(*s);
        ++point;
    }
    if (s < end && *s == '.') {
        ++s;
        for (; s < end && is_digit(*s); ++s) {
            any_digit = true;
            if (count == 0 && *s == '0')
                --point;
            else
                take(*s);
        }
    }
    if (!any_digit) {
        out.value = zero;
        out.unread = static_cast<std::size_t>(end - start);
        return out;
    }
    if (s < end && (*s == 'e' || *s == 'E')) {
        const char* t = s + 1;
        bool exp_negative = false;
        if (t < end && (*t == '+' || *t == '-')) {
            exp_negative = *t == '-';
            ++t;
        }
        if (t < end && is_digit(*t)) {
            int64_t e = 0;
            for (; t < end && is_digit(*t); ++t)
                // Saturates far beyond any count of digits a text can hold, so a long run of
                // zeros never meets an exponent cut short: the value is 0 or INF by then.
                if (e < (int64_t(1) << 50)) e = e * 10 + (*t - '0');
            point += exp_negative ? -e : e;
            s = t;
        }
    }
    out.unread = static_cast<std::size_t>(end - s);

    while (count > 0 && digits[count - 1] == '0') --count;
    if (count == 0) {
        out.value = zero;
        return out;
    }
    point += exponent_adjust;
    if (point > overflow_exponent) {
        out.value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return out;
    }
    if (point < underflow_exponent) {
        out.value = zero;
        return out;
    }
    if (const int64_t scale = point - count; !dropped_non_zero && count <= 15 && scale >= -22 && scale <= 22) {
        // D below 2^53 and a power of ten up to 10^22 are both doubles exactly, so one
        // multiplication or division rounds once, correctly, as the full reading would.
        uint64_t d = 0;
        for (int32_t k = 0; k < count; ++k) d = d * 10 + uint64_t(digits[k] - '0');
        const double value = scale < 0 ? double(d) / exact_powers[-scale] : double(d) * exact_powers[scale];
        out.value = negative ? -value : value;
        return out;
    }
    if (dropped_non_zero) digits[count++] = '1';
    const int64_t scale = point - count;  // D x 10^scale, D the digits as an integer
    digits[count++] = 'e';
    const auto w = std::to_chars(digits + count, std::end(digits), scale);
    double value = 0.0;
    const auto r = std::from_chars(digits, w.ptr, value);
    assert(r.ptr == w.ptr);
    if (r.ec == std::errc::result_out_of_range)
        value = point > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    out.value = negative ? -value : value;
    return out;
}

Parsed to_float_len(const char* start, std::size_t count) { return to_float(start, start + count, 0); }

}  // namespace zuv::float_text
