/*
 * Starts the runtime once per test binary and gives tests helpers that evaluate code and turn
 * values into text. boot_runtime points system_record at a static record and initialises the
 * language only on the first call, but on every call it switches the collector on and empties the
 * argument and call stacks. The helpers leave their values on the argument stack.
 */
#include "runtime_fixture.h"
#include "datatypes/block.h"
#include "datatypes/form.h"
#include "evaluator/interpreter.h"
#include "reader/lexer-load.h"

#include "library/boot.h"
#include "program/start.h"

#include "runtime/alloc.h"

namespace zuv::testing {

void boot_runtime() {
    static bool booted = false;
    if (!booted) {
        booted = true;
        static runtime::SystemRecord record;
        runtime::system_record = &record;
        runtime::stack_top = 0;  // tests scan their whole thread stack
        program::init_language();
        runtime::startup_mode = 0;
    }
    runtime::collector_enabled = 1;
    // Setting base and top to the bottom empties the argument stack, so each test starts from a
    // known base.
    stack::arguments_base = stack::arguments_top = stack::arguments_bottom;
    stack::calls_top = stack::calls_bottom;
}

void boot_language() {
    static bool booted = false;
    if (booted) return;
    booted = true;
    boot::run_script();
}

Cell run_code(const char* text) {
    Cell* code = block::push_new(8);
    lexer::load_into(code, text);
    interpreter::eval_block(code, true);
    // The result is read from the base of the argument stack, where evaluation leaves it.
    return *stack::arguments_base;
}

Cell* text(const std::string& utf8) {
    return string::load_push(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
}

std::string mold(const Cell& value, bool all) {
    // The value is copied because the actions take non-const pointers.
    Cell v = value, out;
    actions::mold_to(&v, &out, all);
    return string::to_utf8(&out);
}

std::string form(const Cell& value) {
    Cell v = value, out;
    actions::form_to(&v, &out);
    return string::to_utf8(&out);
}

}  // namespace zuv::testing
