// The debugging tools' private routines: they switch the interpreter's tracing for the
// trace command, tell whether a traced evaluation is already running, and count the calls
// for the profiler. The profiler hears every call and return: its counting is done here, as
// a call listener, since a language handler per event would cost many times the call itself.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/string.h"
#include "datatypes/time.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "evaluator/trace.h"
#include "library/sections.h"
#include "memory/stack.h"
#include "memory/symbol.h"

namespace zuv::library {

namespace {

// `trace true` and `trace false` inside a traced evaluation: the events stop or resume.
Cell* set_tracing(Cell** a) {
    interpreter::set_tracing(logic::get(a[0]));
    return const_cast<Cell*>(&unset::shared);
}

// Whether the traced evaluation about to start hears the library's code too.
Cell* trace_library(Cell** a) {
    interpreter::trace_library = logic::get(a[0]);
    return const_cast<Cell*>(&unset::shared);
}

// A tracer is installed: a second one would not be, so a nested trace must not start one.
Cell* tracer_armed_q(Cell**) { return answer(interpreter::tracer_armed != 0); }

// -- The profiler's counting ---------------------------------------------------------------
// Two ways to hear the calls. By default only function! values are counted: the evaluator
// tells of each body it runs, at full speed between them. When natives, actions or operators
// are to be counted too, every call is heard through the tracer (the interpreter then takes
// its slower, traced steps). The records are the language's own block [name count duration
// ...]: a new name is added at the first call, its count grows in place, and the durations
// are written when counting stops. A function's time runs from its outermost call to the end
// of that call, so the calls of a recursion are not counted twice; a call that an error
// takes past without its end ends at the next end of a call below it.
namespace profile {

struct Record {
    uint64_t key;
    uint32_t active;       // calls in progress
    uint64_t outer_start;  // when the outermost of them began
    uint64_t total;        // ticks
};

struct Open {
    int32_t record;
    int32_t depth;  // the call stack's depth inside the call
};

std::vector<Record> records;
std::vector<int32_t> table;  // open addressing by key: a record's index + 1, or 0
std::vector<Open> open;
Cell types;
int32_t base = 0;        // the records' first cell in the block
int32_t anonymous = 0;   // calls of unnamed function values, numbered for the whole run
uint64_t start_ticks = 0;
std::chrono::steady_clock::time_point start_time;

// The block of records, held by the root block while counting runs.
Cell* list() {
    static int32_t index = -1;
    if (index < 0) {
        index = block::buffer_length(&block::root);
        *block::alloc_tail_cell(&block::root) = none::shared;
    }
    return block::cell_at(&block::root, index);
}

// A cheap clock: the processor's counter where there is one, scaled to time when counting stops.
inline uint64_t ticks() {
#if defined(__x86_64__)
    return __rdtsc();
#else
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

inline uint64_t hash(uint64_t key) {
    key ^= key >> 29;
    key *= 0xBF58476D1CE4E5B9ull;
    return key ^ (key >> 32);
}

void grow_table() {
    std::vector<int32_t> old = std::move(table);
    table.assign(old.empty() ? 64 : old.size() * 2, 0);
    for (int32_t slot : old) {
        if (!slot) continue;
        size_t i = hash(records[static_cast<size_t>(slot - 1)].key) & (table.size() - 1);
        while (table[i]) i = (i + 1) & (table.size() - 1);
        table[i] = slot;
    }
}

// The record of a name, added with its first call.
int32_t record_of(const Cell* ref, const Cell* fn) {
    // Named calls by the function and the word's symbol (add and + are two lines); calls of
    // an unnamed value by the function alone.
    bool named = ref && ref->is(Type::word);
    uint64_t symbol = named ? static_cast<uint32_t>(symbol::resolve(word::symbol_of(ref))) : 0xFFFFFFFFu;
    uint64_t key = (static_cast<uint64_t>(function::series_of(fn)) << 32) | symbol;
    if (records.size() * 2 >= table.size()) grow_table();
    size_t i = hash(key) & (table.size() - 1);
    for (; table[i]; i = (i + 1) & (table.size() - 1))
        if (records[static_cast<size_t>(table[i] - 1)].key == key) return table[i] - 1;
    int32_t n = static_cast<int32_t>(records.size());
    records.push_back({key, 0, 0, 0});
    table[i] = n + 1;
    if (named) {
        block::append(list(), ref);
    } else {
        Cell tag;  // on the machine stack, so the collector keeps it while it is filled
        string::make_at(&tag, 12, Type::tag);
        string::append_ascii(&tag, "anon" + std::to_string(++anonymous));
        block::append(list(), &tag);
    }
    Cell zero;
    integer::make_at(&zero, 0);
    block::append(list(), &zero);
    block::append(list(), &zero);
    return n;
}

inline void close(int32_t record, uint64_t now) {
    Record& r = records[static_cast<size_t>(record)];
    if (--r.active == 0) r.total += now - r.outer_start;
}

inline int32_t call_depth() { return static_cast<int32_t>(stack::calls_top - stack::calls_bottom); }

void begin(const Cell* ref, const Cell* fn, int32_t depth) {
    int32_t n = record_of(ref, fn);
    // The block is the language's: what is there is checked, never assumed.
    Cell* b = list();
    int32_t at = base + 3 * n + 1;
    if (b->is(Type::block) && at < block::buffer_length(b)) {
        Cell* count = block::cell_at(b, at);
        if (count->is(Type::integer)) integer::set(count, integer::get(count) + 1);
    }
    Record& r = records[static_cast<size_t>(n)];
    if (r.active++ == 0) r.outer_start = ticks();
    open.push_back({n, depth});
}

// Ends the calls at least as deep as depth: the one that ends and those an error took past.
void end(int32_t depth) {
    if (open.empty() || open.back().depth < depth) return;
    uint64_t now = ticks();
    while (!open.empty() && open.back().depth >= depth) {
        close(open.back().record, now);
        open.pop_back();
    }
}

// Through the tracer: a call is heard in its frame, its return once the frame is gone.
void hear_call(uint32_t event, const Cell* ref, const Cell* value) {
    if (event == interpreter::event::call) {
        if (ref && value && typeset::has_type(&types, value->type())) begin(ref, value, call_depth());
    } else {
        end(call_depth() + 1);
    }
}

// From the evaluator: a function body, named by its call's frame. The first body is the one
// the profile runs its code in, not counted.
int32_t outer_depth = -1;
void hear_body(const Cell* fn, bool left) {
    int32_t depth = call_depth();
    if (outer_depth < 0) outer_depth = depth;
    if (depth <= outer_depth) return;
    if (left) {
        end(depth);
        return;
    }
    const stack::CallFrame* f = stack::top_frame();
    uint32_t symbol = stack::frame_symbol(f);
    if (symbol == stack::anon_symbol || symbol == stack::body_symbol) {
        begin(nullptr, fn, depth);
    } else {
        Cell name;
        cell::make(&name, Type::word, f->word_context ? f->word_context : context::global, symbol,
                   static_cast<uint32_t>(-1));
        begin(&name, fn, depth);
    }
}

void start(const Cell* block, const Cell* typeset) {
    *list() = *block;
    types = *typeset;
    base = block::buffer_length(block);
    records.clear();
    table.assign(64, 0);
    open.clear();
    start_time = std::chrono::steady_clock::now();
    start_ticks = ticks();
    outer_depth = -1;
}

// Writes each record's duration, as time!, and lets the block go.
void stop() {
    uint64_t end_ticks = ticks();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count();
    double per_tick = end_ticks > start_ticks ? seconds / static_cast<double>(end_ticks - start_ticks) : 0;
    while (!open.empty()) {
        close(open.back().record, end_ticks);
        open.pop_back();
    }
    if (interpreter::call_listener == hear_call) interpreter::call_listener = nullptr;
    interpreter::body_listener = nullptr;
    Cell* b = list();
    if (b->is(Type::block)) {
        for (size_t i = 0; i < records.size(); ++i) {
            int32_t at = base + 3 * static_cast<int32_t>(i) + 2;
            if (at >= block::buffer_length(b)) break;
            time::make_at(static_cast<double>(records[i].total) * per_tick, block::cell_at(b, at));
        }
    }
    *b = none::shared;
}

}  // namespace profile

// Inside a traced evaluation: starts counting every call of values of the given types into a
// records block, or, given none, stops and writes the durations.
Cell* profile_calls(Cell** a) {
    if (a[0]->is(Type::block) && a[1]->is(Type::typeset)) {
        profile::start(a[0], a[1]);
        interpreter::call_listener = profile::hear_call;
    } else {
        profile::stop();
    }
    return const_cast<Cell*>(&unset::shared);
}

// Runs a function of no arguments (the profiled code), counting the function bodies it runs
// into a records block; gives the function's result. A profile already counting counts on.
Cell* profile_run(Cell** a) {
    static Cell result;
    if (interpreter::body_listener || interpreter::call_listener) {
        interpreter::apply_function(a[1], nullptr, nullptr, 0, &result);
        return &result;
    }
    profile::start(a[0], &none::shared);
    struct Stop {
        ~Stop() { profile::stop(); }
    } stop;
    interpreter::body_listener = profile::hear_body;
    interpreter::apply_function(a[1], nullptr, nullptr, 0, &result);
    return &result;
}

}  // namespace

Ref tools_context() {
    PrivateContext p(6);
    p.add_routines({
        {"set-tracing", set_tracing, "on [logic!]", "interpreter/set-tracing on"},
        {"trace-library", trace_library, "on [logic!]", "interpreter/trace-library: on"},
        {"tracer-armed?", tracer_armed_q, "return: [logic!]", "interpreter/tracer-armed?"},
        {"profile-calls", profile_calls, "records [block! none!] types [typeset! none!]",
         "profile/start records types"},
        {"profile-run", profile_run, "records [block!] code [function!]", "profile/run records code"},
    });
    return p.context();
}

}  // namespace zuv::library
