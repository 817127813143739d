// Private contexts of boot sections: values that the start-up code hands to one section's
// code (routines stored in objects, the raw command line, the program's build date) without
// a global word. The section's code is bound to its context after loading, before it runs.
#pragma once
#include <string_view>
#include <vector>

#include "library/routines.h"
#include "memory/arena.h"
#include "memory/cell.h"

namespace zuv::library {

// The private context of the section of that file name (its source or its encoded form),
// or 0 for a section without one: the library's own, or one a room above offers
// (library/upcalls.h). Made when asked for, once per section; kept alive by the root block.
Ref section_context(std::string_view name);

// A private context under construction. Every value added is held by the context at once,
// so nothing waits on the C++ side across an allocation.
class PrivateContext {
public:
    explicit PrivateContext(int32_t size);
    void add(const char* word, const Cell* value);
    // Routine! values, made as define_routines makes the global ones.
    void add_routines(const std::vector<Definition>& list) { define_routines(list, context_); }
    Ref context() const { return context_; }

private:
    Ref context_;
};

// The builders behind section_context.
Ref helpers_context();  // 03-helpers.zuv
Ref system_context();   // 04-system.zuv
Ref tools_context();    // 08-tools.zuv

// The routines of 03-helpers.zuv's context, which the machine entries of split, pad and rejoin
// call too: each takes its arguments' cells (it may change them), and gives none where it
// leaves the work to the function's body.
Cell* split_text(Cell** args);  // series dlm
Cell* pad_text(Cell** args);    // str n left c
Cell* join_values(Cell** args); // block

}  // namespace zuv::library
