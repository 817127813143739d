// The print engine: print and prin form their argument (reducing a block first) and hand
// the text to the print hooks.
#include "datatypes/block.h"
#include "datatypes/logic.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/form.h"
#include "memory/actions.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives-list.h"
#include "evaluator/natives.h"
#include "memory/stack.h"
#include "runtime/print.h"
#include "runtime/throw.h"

namespace zuv::natives {

// Shared scratch block: print_value appends its reduced values after the block's current length
// and always cuts the buffer back to that length before leaving.
extern Cell work_block;
// Set to 1 after print and to 0 after prin.
int32_t last_print_newline = 0;

namespace {

// A block is reduced and the reduced values are formed, a string is passed on as it is, and any
// other value is formed.
void print_value(Cell value, bool line_feed) {
    Cell text;
    if (value.is(Type::block)) {
        Cell work = work_block;
        int32_t saved = series::buffer_length(&work);
        // Moving the work cell's head to the old length makes it show only the values this call
        // appends.
        series::set_head(&work, saved);
        // Reduce into the work block from its tail, then form what was added.
        Cell* w = stack::push(&work);
        int32_t pos = series::head(&value);
        int32_t tail = series::buffer_length(&value);
        try {
            while (pos < tail) {
                Cell* mark = stack::arguments_top;
                // Each expression leaves its value on top of the stack; arguments_top is put back
                // to mark once the value is copied out.
                pos = interpreter::eval_next(&value, pos, tail, true);
                // While an evaluation is pending, nothing is printed and the work block is cut
                // back the same way as on an exception.
                if (interpreter::pending) {
                    series::buffer(&work_block)->tail = series::buffer(&work_block)->head + saved * sizeof(Cell);
                    return;
                }
                Cell v = *stack::top();
                stack::arguments_top = mark;
                // The new-line flag is cleared on the appended copy, so line breaks from the
                // source block do not reach the formed text.
                v.header &= ~header::new_line;
                block::append(w, &v);
            }
        } catch (...) {
            series::buffer(&work_block)->tail = series::buffer(&work_block)->head + saved * sizeof(Cell);
            throw;
        }
        Cell reduced = *w;
        actions::form_to(&reduced, &text);
        series::buffer(&work_block)->tail = series::buffer(&work_block)->head + saved * sizeof(Cell);
    } else if (value.is(Type::string)) {
        series::length(&value);
        text = value;
    } else {
        actions::form_to(&value, &text);
    }
    // The text stays on the stack while the hooks run, and the native's result is unset.
    Cell* held = stack::push(&text);
    runtime::call_print_hooks(held, line_feed ? 1 : 0);
    last_print_newline = line_feed ? 1 : 0;
    unset::box();
    stack::keep();
}

}  // namespace

void print(bool, const int32_t*) { print_value(*args::print::value(), true); }
void prin(bool, const int32_t*) { print_value(*args::prin::value(), false); }

}  // namespace zuv::natives
