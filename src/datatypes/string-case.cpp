// Case changes of string! and char! values in place, for the uppercase and lowercase natives.
#include "datatypes/integer.h"
#include "datatypes/string-case.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "datatypes/char.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "memory/case-folding.h"
#include "memory/error.h"

namespace zuv::case_folding {

void change_string(Cell* value, const Cell* limit, int32_t mode) {
    if (value->is(Type::char_)) {
        char_::set_code(value, change_char(char_::code_of(value), mode));
        return;
    }
    int32_t n = series::length(value);
    if (limit) {
        int32_t count;
        if (limit->is(Type::integer)) {
            count = integer::get(limit);
        } else if (string::family_q(limit->type()) && series::node(limit) == series::node(value)) {
            count = series::head(limit) - series::head(value);
        } else {
            Cell part = scalar::word_of("part", Type::refinement);
            error::raise(error::id::script_invalid_refine_arg, &part, limit);
        }
        n = std::clamp(count, 0, n);
    }
    Ref node = series::node(value);
    int32_t i = series::head(value);
    const int32_t end = i + n;
    // ASCII in bytes changes in place by one bit; the first other character goes the whole way
    // below, as it may widen the buffer.
    if (memory::SeriesBuffer* b = memory::buffer_of(node); b->unit() == 1) {
        uint8_t* p = b->head_ptr();
        const uint8_t from = mode == upper ? 'a' : 'A';
        // Eight ASCII bytes a step: a byte gets 0x20 flipped when it reaches the first letter
        // and passes not the last; below 0x80 no sum carries into the next byte.
        constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
        const uint64_t to_first = ones * (0x80u - from), past_last = ones * (0x80u - from - 26u);
        for (; i + 8 <= end; i += 8) {
            uint64_t x;
            std::memcpy(&x, p + i, 8);
            if (x & high) break;
            x ^= ((x + to_first) & ~(x + past_last) & high) >> 2;
            std::memcpy(p + i, &x, 8);
        }
        // A short rest (most words are shorter than eight) takes one more step of eight when
        // the buffer's room holds them, only its own bytes changed; the bytes past the tail
        // are written back as they were.
        if constexpr (std::endian::native == std::endian::little) {
            if (const int32_t rest = end - i; rest > 0 && rest < 8 && p + i + 8 <= b->data_end()) {
                uint64_t x;
                std::memcpy(&x, p + i, 8);
                const uint64_t mine = high & ((uint64_t(1) << (8 * rest)) - 1);
                if ((x & mine) == 0) {
                    x ^= ((x + to_first) & ~(x + past_last) & mine) >> 2;
                    std::memcpy(p + i, &x, 8);
                    i = end;
                }
            }
        }
        for (; i < end && p[i] < 0x80; ++i)
            if (static_cast<uint8_t>(p[i] - from) < 26) p[i] ^= 0x20;
    }
    for (; i < end; ++i) {
        memory::SeriesBuffer* b = memory::buffer_of(node);
        uint32_t c = string::get_char(b->head_ptr() + static_cast<size_t>(i) * b->unit(), b->unit());
        uint32_t mapped = change_char(c, mode);
        if (mapped != c) string::poke_char(b, i, mapped);
    }
}

}  // namespace zuv::case_folding
