// The debugging tools' private routines: they switch the interpreter's tracing for the
// trace command, tell whether a traced evaluation is already running, and count the calls
// for the profiler. The profiler hears every call and return: its counting is done here, as
// a call listener, since a language handler per event would cost many times the call itself.
#include <algorithm>
#include <chrono>
#include <climits>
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
// Two ways to hear the calls. When only function! values are counted, the evaluator tells of
// each body it runs, at full speed between them. When natives, actions or operators are to be
// counted too (as by default), every call is heard through the tracer (the interpreter then
// takes its slower, traced steps). The records are the language's own block [name count
// duration ...]: a new name is added at the first call, and the counts and durations are
// written when counting stops. A function's time runs from the start of its
// body to its end (a native's from its call to its return), the calls it makes included; the
// calls of a recursion inside its outermost call are not counted again, so that its time is
// never more than the time that passed. The clock is read only where a name's outermost call
// starts or ends: a recursion reads it twice in all. A call that an error takes past without
// its end ends at the next end of a call below it.
namespace profile {

struct Record {
    uint64_t key;
    int64_t count;
    uint32_t active;       // calls in progress
    uint64_t outer_start;  // when the outermost of them began
    uint64_t total;        // ticks
};

struct Open {
    int32_t record;
    int32_t depth;  // the call stack's depth inside the call
    uint64_t end;   // when its body ended, or 0
};

std::vector<Record> records;
std::vector<int32_t> table;  // open addressing by key: a record's index + 1, or 0
std::vector<Open> open;
Cell types;
int32_t base = 0;        // the records' first cell in the block
int32_t anonymous = 0;   // calls of unnamed function values, numbered for the whole run
uint64_t start_ticks = 0;
std::chrono::steady_clock::time_point start_time;
// The record of the last named call, by its function and its symbol as spelled: a recursion
// or a loop calls one name again and again.
uint64_t last_call = ~0ull;
int32_t last_record = -1;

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

// Appends a record [name 0 0] to the block; its count is set by the caller.
int32_t add_record(uint64_t key, const Cell* name) {
    int32_t n = static_cast<int32_t>(records.size());
    records.push_back({key, 0, 0, 0, 0});
    block::append(list(), name);
    Cell zero;
    integer::make_at(&zero, 0);
    block::append(list(), &zero);
    block::append(list(), &zero);
    return n;
}

// The record of a name, added with its first call. Named calls are told apart by the function
// and the word's symbol (add and + are two lines); every call of an unnamed value is a record
// of its own, <anon1>, <anon2> and so on.
// The name is the calling word when there is one (word), else made from the symbol and the
// context the frame names.
int32_t record_of(uint32_t symbol, Ref ctx, const Cell* word, const Cell* fn, bool named) {
    if (!named) {
        Cell tag;  // on the machine stack, so the collector keeps it while it is filled
        string::make_at(&tag, 12, Type::tag);
        string::append_ascii(&tag, "anon" + std::to_string(++anonymous));
        return add_record(0, &tag);
    }
    uint64_t call = (static_cast<uint64_t>(function::series_of(fn)) << 32) | symbol;
    if (call == last_call) return last_record;
    last_call = call;
    uint64_t key = (static_cast<uint64_t>(function::series_of(fn)) << 32) |
                   static_cast<uint32_t>(symbol::resolve(static_cast<int32_t>(symbol)));
    if (records.size() * 2 >= table.size()) grow_table();
    size_t i = hash(key) & (table.size() - 1);
    for (; table[i]; i = (i + 1) & (table.size() - 1)) {
        int32_t r = table[i] - 1;
        if (records[static_cast<size_t>(r)].key == key) return last_record = r;
    }
    Cell name;
    if (word) name = *word;
    else word::make_at(&name, Type::word, ctx ? ctx : context::global, symbol, -1);
    int32_t n = add_record(key, &name);
    table[i] = n + 1;
    return last_record = n;
}

inline int32_t call_depth() { return static_cast<int32_t>(stack::calls_top - stack::calls_bottom); }

// A call of a record begins; stamp says whether its start is now (else its body's start,
// told later, is).
void begin(int32_t record, int32_t depth, bool stamp) {
    Record& r = records[static_cast<size_t>(record)];
    ++r.count;
    if (r.active++ == 0) r.outer_start = stamp ? ticks() : 0;
    open.push_back({record, depth, 0});
}

// Ends the calls at least as deep as depth: the one that ends and those an error took past.
void end(int32_t depth) {
    uint64_t now = 0;
    while (!open.empty() && open.back().depth >= depth) {
        const Open& o = open.back();
        Record& r = records[static_cast<size_t>(o.record)];
        if (--r.active == 0) {
            uint64_t stop = o.end ? o.end : now ? now : (now = ticks());
            if (r.outer_start && stop > r.outer_start) r.total += stop - r.outer_start;  // 0: no body ran
        }
        open.pop_back();
    }
}

// Through the tracer: a call is heard in its frame, its body's start and end (a function's
// prolog and epilog) in the same frame, its return once the frame is gone.
void hear_call(uint32_t event, const Cell* ref, const Cell* value) {
    using namespace interpreter;
    switch (event) {
    case event::call: {
        if (!ref || !value || !typeset::has_type(&types, value->type())) return;
        bool named = ref->is(Type::word);
        int32_t record = record_of(named ? static_cast<uint32_t>(word::symbol_of(ref)) : 0, 0, ref, value, named);
        begin(record, call_depth(), !value->is(Type::function));
        return;
    }
    case event::prolog:
    case event::epilog: {
        if (open.empty() || open.back().depth != call_depth()) return;
        Open& o = open.back();
        if (records[static_cast<size_t>(o.record)].active != 1) return;
        if (event == event::prolog) records[static_cast<size_t>(o.record)].outer_start = ticks();
        else o.end = ticks();
        return;
    }
    default:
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
    bool named = symbol != stack::anon_symbol && symbol != stack::body_symbol;
    begin(record_of(symbol, f->word_context, nullptr, fn, named), depth, true);
}

void start(const Cell* block, const Cell* typeset) {
    *list() = *block;
    types = *typeset;
    base = block::buffer_length(block);
    records.clear();
    table.assign(64, 0);
    open.clear();
    last_call = ~0ull;
    last_record = -1;
    start_time = std::chrono::steady_clock::now();
    start_ticks = ticks();
    outer_depth = -1;
}

// Writes each record's count and duration, as time!, and lets the block go. The block is the
// language's: what is there is checked, never assumed.
void stop() {
    uint64_t end_ticks = ticks();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count();
    double per_tick = end_ticks > start_ticks ? seconds / static_cast<double>(end_ticks - start_ticks) : 0;
    end(0);
    if (interpreter::call_listener == hear_call) interpreter::call_listener = nullptr;
    interpreter::body_listener = nullptr;
    Cell* b = list();
    if (b->is(Type::block)) {
        for (size_t i = 0; i < records.size(); ++i) {
            int32_t at = base + 3 * static_cast<int32_t>(i) + 1;
            if (at + 1 >= block::buffer_length(b)) break;
            Cell* count = block::cell_at(b, at);
            if (count->is(Type::integer))
                integer::set(count, static_cast<int32_t>(std::min<int64_t>(records[i].count, INT32_MAX)));
            time::make_at(static_cast<double>(records[i].total) * per_tick, block::cell_at(b, at + 1));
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
