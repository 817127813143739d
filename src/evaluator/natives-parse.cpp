// The parse native: works out the comparison mode and the /part end, then runs the PARSE
// engine (evaluator/parse.cpp) over the input and the rules.
#include <cmath>
#include <cstdint>

#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "memory/error.h"
#include "evaluator/natives-list.h"
#include "evaluator/refinements.h"
#include "evaluator/parse.h"
#include "memory/stack.h"

namespace zuv::natives {

namespace {

// The absolute end that /part gives: a length from the input's index, or a position in the
// input series itself.
int64_t part_end(Cell* input, Cell* length) {
    switch (length->type()) {
        case Type::integer: return int64_t(series::head(input)) + integer::get(length);
        case Type::float_: case Type::percent: {
            double d = std::trunc(float_::get(length));
            if (!(d == d)) d = 0;
            d = std::fmax(std::fmin(d, 2147483647.0), -2147483648.0);
            return int64_t(series::head(input)) + static_cast<int64_t>(d);
        }
        default:
            if (length->type() != input->type() || series::node(length) != series::node(input)) {
                Cell word = scalar::word_of("part");
                error::raise(error::id::script_invalid_refine_arg, &word, length);
            }
            return series::head(length);
    }
}

}  // namespace

// refs: /case, /part length, /trace callback.
void parse(bool, const int32_t* refs) {
    Cell* input = args::parse::input();
    int32_t mode = refs[refine::parse::case_] >= 0 ? 2 : 0;
    int32_t limit = 0;
    if (Cell* length = args::parse::length(refs)) {
        int64_t end = part_end(input, length);
        if (end < 1) {
            // Nothing of the input lies before the end.
            logic::box(series::length(input) == 0);
            stack::keep();
            return;
        }
        limit = static_cast<int32_t>(end > INT32_MAX ? INT32_MAX : end);
    }
    Cell* result = parse::match_rules(input, args::parse::rules(), mode, limit, args::parse::callback(refs));
    stack::keep_last(result);
}

}  // namespace zuv::natives
