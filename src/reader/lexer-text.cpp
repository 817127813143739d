// Text decoding shared by the lexer's checks and its loaders: UTF-8, caret escapes, the
// Unicode blank set and string unit sizes.
#include "reader/lexer-text.h"

#include <algorithm>

#include "memory/case-folding.h"
#include "reader/lexer-tables.h"

namespace zuv::lexer {

// The caller keeps i below text.size(): the lead byte is read unchecked. Every failure moves i by
// exactly one byte, so the caller resumes at the next byte.
int32_t decode_utf8(std::string_view text, size_t& i) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    uint32_t b = s[i];
    if (b < 0x80) {
        ++i;
        return static_cast<int32_t>(b);
    }
    int more;
    uint32_t code;
    uint32_t least;
    // C0 and C1 are refused because they could only start overlong two-byte forms, and F5 and
    // above because they would exceed 10FFFF. For E2 82 AC: code starts at 2, becomes 0x82 after
    // one continuation byte and 0x20AC after the second.
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1, code = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2, code = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3, code = b & 0x07, least = 0x10000;
    } else {
        ++i;
        return invalid_code;
    }
    // The sequence needs bytes i to i+more. At i=3 in a 5-byte text, a three-byte lead needs index
    // 5, so it is refused as truncated.
    if (i + more >= n) {
        ++i;
        return invalid_code;
    }
    for (int k = 1; k <= more; ++k) {
        uint32_t c = s[i + k];
        if ((c & 0xC0) != 0x80) {
            ++i;
            return invalid_code;
        }
        code = (code << 6) | (c & 0x3F);
    }
    // This rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past 10FFFF (F4 90
    // 80 80) and UTF-16 surrogates (ED A0 80).
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++i;
        return invalid_code;
    }
    i += more + 1;
    return static_cast<int32_t>(code);
}

bool unicode_blank_q(uint32_t code) {
    switch (code) {
        case 0x85: case 0xA0: case 0x1680: case 0x180E: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return code >= 0x2000 && code <= 0x200B;
    }
}

namespace {

// The longest text between `^(` and `)`: six hexadecimal digits.
constexpr size_t longest_paren_escape = 6;

}  // namespace

// Names are tried first, case-insensitively, and only then hexadecimal. So ^(TAB) gives 9 and
// ^(1F600) gives 0x1F600. None of the names is made of hexadecimal digits alone, so the two
// readings never clash.
int32_t decode_escape(std::string_view text, size_t& i) {
    if (i >= text.size()) return invalid_code;
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == '(') {
        size_t close = i + 1;
        while (close < text.size() && close - (i + 1) <= longest_paren_escape && text[close] != ')') ++close;
        if (close >= text.size() || text[close] != ')') return invalid_code;
        std::string_view name = text.substr(i + 1, close - (i + 1));
        if (name.empty()) return invalid_code;
        static const struct {
            const char* name;
            int32_t code;
        } names[] = {{"null", 0}, {"back", 8}, {"tab", 9}, {"line", 10}, {"page", 12}, {"esc", 27}, {"del", 127}};
        int32_t code = invalid_code;
        for (const auto& n : names)
            if (case_folding::same_ascii_ci(name, n.name)) code = n.code;
        if (code == invalid_code) {
            uint32_t value = 0;
            for (char h : name) {
                int d = hex_digit(static_cast<uint8_t>(h));
                if (d < 0) return invalid_code;
                value = value * 16 + static_cast<uint32_t>(d);
            }
            if (value > 0x10FFFF) return invalid_code;
            code = static_cast<int32_t>(value);
        }
        i = close + 1;
        return code;
    }
    // A `^` before a multi-byte character yields that character unchanged.
    if (c >= 0x80) return decode_utf8(text, i);
    ++i;
    switch (c) {
        case '"': return '"';
        case '-': return '\t';
        case '/': return '\n';
        case '^': return '^';
        case '{': return '{';
        case '}': return '}';
        case '~': return 127;
        case '@': return 0;
        default: break;
    }
    // Lowercase letters are control codes: ^a gives 1 and ^m gives 13.
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    // The range from `A` to `_` maps to 1 to 31, so ^A gives 1, ^[ gives 27 and ^_ gives 31. Any
    // other byte, such as a digit or a space, stands for itself.
    if (c >= 'A' && c <= '_') return c - 64;
    return c;
}

namespace {

// Calls sink(code) for each character of the text; false at the first sequence or escape that
// does not decode. ASCII bytes other than `^` are their own characters and take the short way.
template <class Sink>
bool each_code(std::string_view text, bool carets, Sink&& sink) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t c = s[i];
        if (c < 0x80 && (c != '^' || !carets)) {
            sink(c);
            ++i;
            continue;
        }
        int32_t code;
        if (c == '^') {
            ++i;
            code = decode_escape(text, i);
        } else {
            code = decode_utf8(text, i);
        }
        // On failure the sink has already received the characters before the bad one. A
        // decode_text output therefore holds that partial prefix.
        if (code < 0) return false;
        sink(static_cast<uint32_t>(code));
    }
    return true;
}

}  // namespace

bool decode_text(std::string_view text, bool carets, std::u32string* out) {
    // Without an output this only validates. measure_text skips decoding entirely for plain ASCII.
    if (!out) {
        TextMeasure m;
        return measure_text(text, carets, &m);
    }
    return each_code(text, carets, [out](uint32_t c) { out->push_back(static_cast<char32_t>(c)); });
}

bool measure_text(std::string_view text, bool carets, TextMeasure* m) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    uint8_t largest = 0;
    bool plain = true;
    // One pass finds the largest byte and any caret. For "abc" the count is 3 and largest is 'c'
    // without decoding; *m stays untouched when decoding fails.
    for (size_t i = 0; i < text.size(); ++i) {
        largest = std::max(largest, s[i]);
        if (carets && s[i] == '^') plain = false;
    }
    if (plain && largest < 0x80) {
        *m = {text.size(), largest, true};
        return true;
    }
    TextMeasure r{0, 0, false};
    if (!each_code(text, carets, [&r](uint32_t c) {
            ++r.count;
            if (c > r.largest) r.largest = c;
        }))
        return false;
    *m = r;
    return true;
}

void write_text(std::string_view text, bool carets, uint8_t* out, uint32_t unit) {
    // Units of 2 and 4 bytes are written little-endian, and any unit other than 1 or 2 writes 4
    // bytes. The buffer must hold count times unit bytes, and the unit must cover the measured
    // largest, because unit 1 keeps only the low byte.
    switch (unit) {
        case 1: each_code(text, carets, [&out](uint32_t c) { *out++ = static_cast<uint8_t>(c); }); break;
        case 2:
            each_code(text, carets, [&out](uint32_t c) {
                out[0] = static_cast<uint8_t>(c);
                out[1] = static_cast<uint8_t>(c >> 8);
                out += 2;
            });
            break;
        default:
            each_code(text, carets, [&out](uint32_t c) {
                out[0] = static_cast<uint8_t>(c);
                out[1] = static_cast<uint8_t>(c >> 8);
                out[2] = static_cast<uint8_t>(c >> 16);
                out[3] = static_cast<uint8_t>(c >> 24);
                out += 4;
            });
            break;
    }
}

int string_unit_size(std::string_view body, uint32_t flags) {
    int unit = (flags & flag::utf8_4) ? 4 : (flags & flag::utf8_wide) ? 2 : 1;
    // Without a caret, or when the flags already demand 4 bytes, no escape can change the answer.
    if (!(flags & flag::caret) || unit == 4) return unit;
    for (size_t i = 0; i + 1 < body.size(); ++i) {
        if (body[i] != '^') continue;
        // The width follows the digit count, not the value. ^(1F600) has 5 digits and gives 4,
        // ^(263A) gives 2, and ^(0041) also gives 2. Named escapes stop at a non-hex letter before
        // `)` and never widen.
        if (body[i + 1] == '(') {
            size_t k = i + 2, digits = 0;
            while (k < body.size() && hex_digit(static_cast<uint8_t>(body[k])) >= 0) ++k, ++digits;
            if (k < body.size() && body[k] == ')') {
                if (digits > 4) return 4;
                if (digits > 2) unit = 2;
            }
        }
        ++i;  // the escaped byte never starts another escape
    }
    return unit;
}

}  // namespace zuv::lexer
