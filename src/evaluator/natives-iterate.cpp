// Series iteration natives: foreach, forall, remove-each. The series copy (its index is
// the cursor) and the word or words block are pushed below the loop frame.
#include <algorithm>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/numeric.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/context.h"
#include "memory/error.h"
#include "evaluator/interpreter.h"
#include "evaluator/loops.h"
#include "evaluator/natives-list.h"
#include "memory/action-types.h"
#include "memory/datatype.h"
#include "memory/ownership.h"
#include "memory/stack.h"

namespace zuv::natives {

void set_many(Cell* words, const Cell* value, int32_t count, bool any, bool only, bool some);

namespace {

using interpreter::pending;

bool block_like(Type t) {
    switch (t) {
        case Type::block: case Type::paren: case Type::hash: case Type::path: case Type::lit_path:
        case Type::set_path: case Type::get_path: case Type::map:
            return true;
        default:
            return false;
    }
}

// An image's end is its pixel count (one with no pixels has no buffer to measure).
bool more_q(const Cell* series) {
    if (series->is(Type::image)) return image::more_q(series);
    return !series::at_tail_q(series);
}

// The item at the cursor plus offset: the cell for block-like series, else what pick gives.
Cell item_at(const Cell* series, int32_t offset) {
    Cell s = *series;
    if (block_like(s.type())) {
        if (offset < series::length(&s)) return *(block::head(&s) + offset);
        return none::shared;
    }
    // A text's character read straight from its buffer, as its pick reads it: a step over a
    // string is most often one character.
    if (string::family_q(s.type())) {
        const int64_t p = series::pick_position(&s, offset + 1);
        if (p < 0) return none::shared;
        Cell c;
        item_in_line(s, static_cast<int32_t>(p), &c);
        return c;
    }
    auto pick = reinterpret_cast<slotfn::Pick>(datatype::action_of(s.type(), datatype::slot::pick));
    if (!pick) error::raise(error::id::internal_not_done);
    Cell* held = stack::push(&s);
    Cell index;
    integer::make_at(&index, offset + 1);
    Cell r = *pick(held, offset + 1, &index);
    stack::pop(1);
    return r;
}

bool step_rest(Cell* series, Cell* words, int32_t n);

// Several words over a block: each word checked, then each set from its cell (none past the
// tail), as set_many does, without its copies and lookups for every word. A word stored in
// place runs nothing, so the cells read stay where they are; one set the long way may run an
// object's change handler, which may move or change either block: every cell is then read
// again from its block. False where the cursor is before the head (the general step's).
[[gnu::always_inline]] inline bool step_words(Cell* series, Cell* words, int32_t n, int32_t at, bool* more) {
    const int32_t length = block::buffer_length(series);
    if (at >= length) {
        *more = false;
        return true;
    }
    if (at < 0) [[unlikely]]
        return false;
    const Cell* w = block::head(words);
    for (int32_t i = 0; i < n; ++i)
        if (!scalar::settable_word_q(w[i].type())) [[unlikely]]
            error::raise(error::id::script_invalid_arg, w + i);
    const Cell* v = block::cell_at(series, at);
    int32_t left = length - at;
    for (int32_t i = 0; i < n; ++i) {
        Cell value = i < left ? v[i] : none::shared;
        if (!context::set_in_place(w + i, &value)) [[unlikely]] {
            Cell word = w[i];
            context::set(&word, &value);
            w = block::head(words);
            v = block::cell_at(series, at);
            left = block::buffer_length(series) - at;
        }
    }
    series::set_head(series, at + n);
    *more = true;
    return true;
}

// One word over a text: its next character, read straight from the buffer (item_in_line).
// False where the cursor is before the head (the general step's).
[[gnu::always_inline]] inline bool step_char(Cell* series, Cell* word, bool* more) {
    const int32_t at = series::head(series);
    if (at >= series::buffer_length(series)) {
        *more = false;
        return true;
    }
    if (at < 0) [[unlikely]]
        return false;
    Cell c;
    item_in_line(*series, at, &c);
    context::set(word, &c);
    series::set_head(series, at + 1);
    *more = true;
    return true;
}

// Sets the words for one step and advances the cursor; false when no item remains. The common
// steps over a block, one word or several (its next cells read straight from the buffer), and
// one word over a text, in line in the loops; the others out of it.
[[gnu::always_inline]] inline bool step(Cell* series, Cell* words, int32_t n) {
    if (series->is(Type::block)) [[likely]] {
        const int32_t at = series::head(series);
        if (words->is(Type::word)) [[likely]] {
            if (at >= block::buffer_length(series)) return false;
            if (at >= 0) [[likely]] {
                Cell v = *block::cell_at(series, at);
                context::set(words, &v);
                series::set_head(series, at + 1);
                return true;
            }
        } else if (bool more; words->is(Type::block) && step_words(series, words, n, at, &more)) {
            return more;
        }
    } else if (bool more; words->is(Type::word) && string::family_q(series->type()) && step_char(series, words, &more)) {
        return more;
    }
    return step_rest(series, words, n);
}

[[gnu::noinline]] bool step_rest(Cell* series, Cell* words, int32_t n) {
    if (!more_q(series)) return false;
    if (words->is(Type::word)) {
        Cell v = item_at(series, 0);
        context::set(words, &v);
        series::set_head(series, series::head(series) + 1);
        return true;
    }
    if (series->is(Type::map)) {
        // The map's own step sets a key and its value, skipping removed pairs, and moves the
        // cursor past what it read.
        if (n != 2) error::raise(error::id::script_invalid_arg, words);
        return map::foreach_next(words, series);
    }
    if (block_like(series->type())) {
        set_many(words, series, n, true, false, false);
    } else {
        // Checked before any is set, as set_many does: a word cell of another kind has no
        // context to set.
        for (int32_t i = 0; i < n; ++i) {
            Cell* w = block::head(words) + i;
            if (!scalar::settable_word_q(w->type())) error::raise(error::id::script_invalid_arg, w);
        }
        for (int32_t i = 0; i < n; ++i) {
            Cell w = *(block::head(words) + i);
            Cell v = item_at(series, i);
            context::set(&w, &v);
        }
    }
    series::set_head(series, series::head(series) + n);
    return true;
}

// One word over a block!, the step foreach takes most, for a loop that has looked once at the
// types of its cursor and word: both are the loop's own cells below its frame, which nothing
// the body does can reach, so their types hold for every round. The length is read again at
// each round (the body may append to the series or remove from it).
[[gnu::always_inline]] inline bool step_cell(Cell* series, Cell* word) {
    const int32_t at = series::head(series);
    if (at >= block::buffer_length(series)) return false;
    if (at < 0) [[unlikely]]
        return step_rest(series, word, 1);
    Cell v = *block::cell_at(series, at);
    context::set(word, &v);
    series::set_head(series, at + 1);
    return true;
}

// The same for one word over a text: its next character (step_char).
[[gnu::always_inline]] inline bool step_text(Cell* series, Cell* word) {
    if (bool more; step_char(series, word, &more)) [[likely]]
        return more;
    return step_rest(series, word, 1);
}

// The kind of step a foreach loop takes at every round, chosen once for the loop.
enum class Steps { any, cells, chars };

// foreach's rounds after the first, each taking the step of its kind: none where the series
// ran out or a break ended the loop, other for an exit that is not the loop's.
template <Steps S>
Exit foreach_rounds(interpreter::compiled::LoopBody& body, Cell* cursor, Cell* word_cell, int32_t n) {
    while (S == Steps::cells   ? step_cell(cursor, word_cell)
           : S == Steps::chars ? step_text(cursor, word_cell)
                               : step(cursor, word_cell, n)) {
        const Exit e = loop_round(body);
        if (e == Exit::break_) break;
        if (e == Exit::other) return e;
    }
    return Exit::none;
}

}  // namespace

void foreach(bool, const int32_t*) {
    interpreter::compiled::LoopBody body(*args::foreach::body());
    foreach_loop(body, *args::foreach::word(), *args::foreach::series());
}

void foreach_loop(interpreter::compiled::LoopBody& body, Cell words, Cell data, int32_t rest) {
    int32_t n = 1;
    if (words.is(Type::block)) {
        n = series::length(&words);
        if (n < 1) error::raise(error::id::script_invalid_arg, &words);
    } else if (data.is(Type::map)) {
        error::raise(error::id::script_invalid_arg, &words);
    }
    Cell* cursor = stack::push(&data);
    Cell* word_cell = stack::push(&words);
    stack::mark_loop(&interpreter::body_word);
    // The frame's result unset, the frame kept to it, in line: a loop of a few rounds paid for
    // two calls here as for a round.
    stack::keep_last(&unset::shared);
    body.begin();
    // (A round begun before the frame opened, its item taken: the cursor is past it.)
    const Exit first = rest >= 0 ? loop_rest(body, static_cast<size_t>(rest)) : Exit::none;
    if (first == Exit::other) return;
    if (first != Exit::break_) {
        const bool word = word_cell->is(Type::word);
        const Exit e = word && cursor->is(Type::block)             ? foreach_rounds<Steps::cells>(body, cursor, word_cell, n)
                       : word && string::family_q(cursor->type()) ? foreach_rounds<Steps::chars>(body, cursor, word_cell, n)
                                                                   : foreach_rounds<Steps::any>(body, cursor, word_cell, n);
        if (e == Exit::other) return;
    }
    stack::unwind_last();
}

void forall(bool, const int32_t*) {
    Cell word = *args::forall::word();
    interpreter::compiled::LoopBody body(*args::forall::body());
    Cell* slot = context::get(&word);
    Cell start = *slot;
    if (start.type() < Type::block || !(block_like(start.type()) || start.is(Type::string) || start.is(Type::file) ||
                                         start.is(Type::url) || start.is(Type::tag) || start.is(Type::email) ||
                                         start.is(Type::ref) || start.is(Type::binary) || start.is(Type::vector) ||
                                         start.is(Type::image))) {
        numeric::raise_expect_arg(&start, "word");
    }
    stack::push(&word);
    stack::mark_loop(&interpreter::body_word);
    unset::box();
    stack::keep();
    body.begin();
    bool broken = false;
    while (more_q(context::get(&word))) {
        Exit e = loop_body(body);
        if (e == Exit::break_) {
            broken = true;
            break;
        }
        if (e == Exit::other) return;
        Cell* now = context::get(&word);
        if (now->type() != start.type() || series::node(now) != series::node(&start))
            error::raise(error::id::script_bad_loop_series, now);
        series::set_head(now, series::head(now) + 1);
    }
    if (!broken) context::set(&word, &start);
    stack::unwind_last();
}

namespace {

// The series remove-each can take out in one pass at the end: units of one buffer that no
// owner must hear of one by one.
bool removes_in_one_pass_q(const Cell* s) {
    Type t = s->type();
    bool units = block::family_q(t) || string::family_q(t) || t == Type::binary || t == Type::vector;
    return units && !ownership::may_be_owned(s);
}

// The loop itself. With marks, what the body asks to remove is marked and the series keeps it
// until the loop ends; without, each removal is made at once with the remove action.
Exit remove_each_rounds(interpreter::compiled::LoopBody& body, Cell* cursor, Cell* word_cell, int32_t n,
                        std::vector<bool>* marks, int32_t start) {
    auto remove = reinterpret_cast<slotfn::Remove>(datatype::action_of(cursor->type(), datatype::slot::remove));
    while (step(cursor, word_cell, n)) {
        Exit e = loop_body(body);
        if (e == Exit::break_ || e == Exit::other) return e;
        if (e == Exit::continue_) continue;
        Cell r = *stack::arguments_base;
        if (!logic::truth(&r) && !r.is(Type::unset)) continue;
        if (marks) {
            int32_t at = std::max(series::head(cursor) - n - start, 0);
            if (marks->size() < size_t(at) + size_t(n)) marks->resize(size_t(at) + size_t(n));
            std::fill_n(marks->begin() + at, n, true);
            continue;
        }
        if (!remove) error::raise(error::id::internal_not_done);
        series::set_head(cursor, series::head(cursor) - n);
        Cell part;
        integer::make_at(&part, n);
        Cell* ph = stack::push(&part);
        interpreter::block_written(cursor);  // the body may run the series as code
        Cell* at = remove(cursor, n == 1 ? nullptr : ph, nullptr);
        series::set_head(cursor, series::head(at));
        stack::pop(1);
    }
    return Exit::none;
}

// What the body marked leaves in one pass; the series may be code that runs again.
void remove_marked(Cell* data, int32_t start, const std::vector<bool>& marks) {
    if (std::find(marks.begin(), marks.end(), true) == marks.end()) return;
    interpreter::block_written(data);
    series::remove_marked(data, start, marks);
}

}  // namespace

// A series of units loses what the body asked to remove in one pass when the loop ends, in
// whatever way it ends (an error or a throw too): removing each at once moved the whole tail
// for every one. The body sees the series whole until then.
void remove_each(bool, const int32_t*) {
    Cell words = *args::remove_each::word(), data = *args::remove_each::data();
    interpreter::compiled::LoopBody body(*args::remove_each::body());
    int32_t n = words.is(Type::block) ? series::length(&words) : 1;
    if (n < 1) error::raise(error::id::script_invalid_arg, &words);
    Cell count;
    integer::make_at(&count, n);
    stack::push(&count);
    Cell* cursor = stack::push(&data);
    Cell* word_cell = stack::push(&words);
    stack::mark_loop(&interpreter::body_word);
    body.begin();
    std::vector<bool> marks;
    std::vector<bool>* marked = removes_in_one_pass_q(&data) ? &marks : nullptr;
    int32_t start = std::max(series::head(&data), 0);
    Exit e;
    try {
        e = remove_each_rounds(body, cursor, word_cell, n, marked, start);
    } catch (...) {
        if (marked) remove_marked(&data, start, marks);
        throw;
    }
    if (marked) remove_marked(&data, start, marks);
    if (e == Exit::other) return;
    stack::reset();
    stack::keep_last(&data);
    stack::unwind_last();
}

}  // namespace zuv::natives
