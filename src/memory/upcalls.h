// Calls from the lower floors up: a sort running the user's comparator, a conversion loading
// text, an image read from a file, an object told of a change, an error raised and built. The
// one table for all of them: the lower floor declares each call here and the floor that owns
// it fills the slot when it starts, as the datatypes give the collector their markers; a slot
// stays null until its floor is up.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "memory/cell.h"
#include "memory/error.h"
#include "memory/sorting.h"

namespace zuv::upcall {

// The kinds of runtime code calling into the language (the bits of
// system/state/callbacks/bits), which decide whether a tracer follows the call.
namespace callback {
constexpr uint32_t lexer = 1, parse = 2, sort = 4, change = 8, deep = 16, port = 32;
// Beside a kind: the runtime code has written no series since it was called (or since its
// last call back), so the code the callback runs is as it was (a sort's comparisons, which
// move the records only once all are made).
constexpr uint32_t wrote_nothing = 1u << 31;
}

// A sort's comparator worked out from keys (Calls::comparator_keys): its answer for the records
// given as its first and its second argument.
class KeyedComparator {
public:
    virtual ~KeyedComparator() = default;
    virtual bool truth(int32_t first, int32_t second) const = 0;

    // Where the function is one comparison of a key of its first argument with a key of its
    // second, truth(first, second) is relation(first_keys[first], second_keys[second]): a sort
    // answers it without the call of truth. Null keys where the function is more.
    using Relation = sorting::Relation;
    const int32_t* first_keys = nullptr;
    const int32_t* second_keys = nullptr;
    Relation relation = Relation::less;
};

struct Calls {
    // The error datatype: builds the error! value of an id and its arguments (false while the
    // catalogue does not exist yet); the word of argument n of the innermost named call; and
    // what an error takes on before the stacks unroll for it (where, and the stack position).
    bool (*build_error)(error::Id id, const Cell* const args[3], Cell* out) = nullptr;
    Cell (*call_argument)(int32_t n) = nullptr;
    void (*before_unroll)(Cell* error) = nullptr;
    // The library: shows an error that nothing caught and ends the process; while unset, or
    // when it returns, the error is thrown to the C++ code that called in.
    void (*uncaught)(Cell* error) = nullptr;
    // The evaluator: calls a function value with count arguments into result; write_back,
    // when given, receives the arguments as the call left them (callback: a kind above).
    void (*apply)(const Cell* fn, const Cell* name, const Cell* args, int count, Cell* result,
                  Cell* write_back, uint32_t callback) = nullptr;
    // The evaluator: runs a bound body block (a `make object!` spec) as a native's body.
    // Afterwards the caller returns at once while *pending holds an exit code (break,
    // return, throw...) that must unwind.
    void (*run_body)(Cell* block) = nullptr;
    const uint32_t* pending = nullptr;
    // The evaluator: the block being evaluated (an error's near), and the tracer hearing of
    // an error value just made. pending and current_block point at idle values until then.
    const Cell* current_block = nullptr;
    void (*error_made)(Cell* error) = nullptr;
    // The evaluator: appends to block the words of the calls in progress, oldest first, up to
    // the call frame at index end (an error's stack position): at level 1 those calling a
    // function!, above it every named call. Appends nothing until the evaluator is up.
    void (*call_words)(int32_t level, Cell* out, int32_t end) = nullptr;
    // The evaluator: the value under system/<path...>, or null.
    Cell* (*system_field)(std::initializer_list<const char*> path) = nullptr;
    // The evaluator: an object's on-change* and on-deep-change* handlers.
    void (*fire_on_change)(const Cell* object, const Cell* word, const Cell* old_value, const Cell* new_value) = nullptr;
    // The action is named by its symbol (the present form before the change, the past form
    // after it, as `append` and `appended`).
    void (*notify_deep_change)(const Cell* object, const Cell* word, const Cell* target, int32_t action_symbol,
                               const Cell* new_value, int32_t index, int32_t part) = nullptr;
    // The reader: the values of a string! from its head appended to the block (*consumed the
    // characters scanned, when given).
    void (*scan_string)(Cell* block, Cell* string, bool one_value, int32_t* consumed) = nullptr;
    // The reader: one value from a string (the shared none cell when more text follows it,
    // unset when it holds none), and the same that gives none for text that does not scan.
    Cell (*load_value)(Cell* string) = nullptr;
    Cell (*load_checked)(Cell* string) = nullptr;
    // The reader: the datatype id of the value at the head of UTF-8 text, scanned without
    // loading (nothing allocates), and its length in bytes; 0 or less when there is none.
    int32_t (*scan_type)(std::string_view text, uint32_t* length) = nullptr;
    // I/O: a file's whole contents, or nothing when it cannot be read.
    std::optional<std::string> (*read_file)(const std::string& os_path) = nullptr;
    // Ridi: a field of a backend-made event by code (face, window, offset, key, picked,
    // orientation) into out; the image of a face object, pushed, for to image! of a face
    // (without it that raises internal/not-done).
    void (*event_field)(const Cell* event, int32_t code, Cell* out) = nullptr;
    Cell* (*face_to_image)(Cell* face) = nullptr;
    // Ridi's drawing: releases an image's cache object (a surface made from its pixels).
    void (*release_image_cache)(uintptr_t object) = nullptr;
    // The evaluator: a sort's /compare function worked out from integers read once from each
    // of the count values (the cells it would be given), for a function whose body compares
    // integers its arguments hold (`a/id < b/id`), or chooses by one such comparison between
    // two others (`either a/k = b/k [a/n < b/n] [a/k > b/k]`): the answers its calls would
    // give. Null, with nothing done that anything could see, where the function is no such
    // one, or a value would not give it an integer! at each place it reads one (the calls are
    // then made, and give what they give).
    std::unique_ptr<KeyedComparator> (*comparator_keys)(const Cell* fn, const Cell* values, int32_t count) = nullptr;
};

extern Calls calls;

}  // namespace zuv::upcall
