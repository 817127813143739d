// Case changes of string! and char! values in place, for the uppercase and lowercase natives.
#include "datatypes/integer.h"
#include "datatypes/string-case.h"

#include <algorithm>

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
