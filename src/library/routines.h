// The library's C++ side: the routine! values bound to global words at start-up (the
// runtime services the library reaches and the type predicates), and the binding that
// makes the library's own calls go straight to the functions it was defined with.
#pragma once
#include <string>
#include <vector>

#include "datatypes/logic.h"
#include "datatypes/function.h"

namespace zuv::library {

// One routine! to define: its word, its C++ entry (it takes the argument cells) and the
// texts of its spec block and of its body block (kept for reflection only).
struct Definition {
    std::string name;
    routine::CellEntry entry;
    std::string spec;
    std::string body;
    bool writes = true;  // false for a routine that only reads its arguments
    int32_t tests_type = -1;  // a type predicate's datatype id (routine::Entry::tests_type)
};

// A routine's logic! answer: one of the shared cells, which the call copies.
inline Cell* answer(bool b) { return const_cast<Cell*>(b ? &logic::shared_true : &logic::shared_false); }

// Raises script/expect-arg naming the running routine, the value's datatype and the argument.
[[noreturn]] void raise_expect(const Cell* value, const char* argument);

// Makes each routine from its texts and sets its global word to it, or, given a context
// (a boot section's private one), adds its word there.
void define_routines(const std::vector<Definition>& list, Ref context = 0);

// The texts of the routines defined before the boot sections run and as each section's private
// context is made, lexed ahead where the boot image is made, so that start-up takes their
// blocks from the image instead of lexing them.
// While log is set, define_routines adds an entry for each text it lexes (the image tool's
// first pass): the text, a zero byte, g or c (global words or a context's) and the names, each
// followed by a space. lex_ahead, run where the boot data is decoded, lexes each entry's text
// into the root block in order and makes its names' symbols and global words as the
// definitions do, so that the symbols and global words come in the same order as without it;
// define_routines then takes a block lexed ahead while its text is the next one there, and
// lexes itself otherwise.
namespace routine_texts {
extern std::vector<std::string>* log;
extern const std::vector<std::string>* ahead;
// The root block's index of [text lexed text lexed ...], -1 for none; kept in the image.
extern int32_t root_index;
// How many definitions took a block lexed ahead, and how many lexed their own texts.
extern int32_t taken;
extern int32_t lexed;
void lex_ahead();
// Drops the texts lexed ahead and not taken: run once the boot sections have run.
void forget();
}  // namespace routine_texts

// The routines bound to words (quit-return ... write-stdout), and the type predicates.
// Run at start-up before the boot sources: a spec's type words are read at the first call.
void bind_routines();
void bind_predicates();

// Run once the boot sources are evaluated: every word of a library function's body that
// refers, through the global context, to a function value is bound instead to a private
// copy of that value, so that redefining a global word later changes no library call.
// Blocks handed to `do` as literals keep calling through the global words.
void bind_direct_calls();
// The same for the sections run after the boot (boot::run_later): before holds the global
// values, word by word, as they were before those sections ran; the functions set since join
// the private object, and the bodies of every value set since are bound and marked, with
// those of the values in the block more (the fields the sections set through paths).
void bind_later_calls(const Cell* before, const Cell* more);
// The context of the private object bind_direct_calls makes (0 before it runs).
Ref library_calls_context();

// Run after bind_direct_calls: tells the evaluator which function `//` calls, the library's
// modulo, and how to check that its code is still as made, so that it works out the
// modulo of two integers itself (see interpreter::integer_modulo).
void note_modulo();

// Run after bind_direct_calls: gives pad, split, rejoin, to-string, to-integer, to-float and empty? their
// machine entries (function::machine_entry), C++ that answers their common calls in place of
// their bodies while those bodies and the words they call are as made. ZUV_NO_ENTRIES in the
// environment leaves every call to the bodies.
void give_machine_entries();

}  // namespace zuv::library
