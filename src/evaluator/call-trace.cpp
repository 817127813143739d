// Call traces: the names of the calls in progress, read from the call stack for error
// reports (the "*** Stack:" line, the stack field of a caught error) and for the debugger.
#include "evaluator/call-trace.h"

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/word.h"
#include "memory/collector.h"
#include "memory/stack.h"
#include "memory/symbol.h"

#include <iterator>
#include <span>
#include <vector>

namespace zuv::stack {

namespace {

bool named(const CallFrame* f) {
    uint32_t sym = frame_symbol(f);
    return sym != body_symbol && sym != anon_symbol;
}

Cell frame_word(const CallFrame* f, Ref ctx) {
    Cell w;
    word::make_at(&w, Type::word, ctx, frame_symbol(f), -1);
    return w;
}

// The value a frame's word has, as context::get_value_slot finds it. Each word's place in its
// context's table is kept from one trace to the next, by word and context (one entry a slot, a
// later word taking the slot of an earlier one): a program that raises errors in a loop has the
// same calls below each of them, and a deep stack names the same natives and functions again
// and again. A place holds until the next collection: a context's words are only ever added
// after the others, so the one at an index stays, and its node names no other context until a
// collection frees it. Only the value is read again, so a rebinding is still seen.
struct Place {
    uint32_t symbol;
    Ref ctx;  // 0 for a slot not used yet
    int32_t index;  // -1 for a word the context lacked when it had size words
    uint32_t collections;
    int32_t size;
};
// Spread by multipliers: the frames of one trace, some thirty deep below a script's own calls,
// folded two of theirs onto one slot at every trace with the low bits alone.
constexpr int place_bits = 8;
Place places[1 << place_bits];

const Cell* frame_value(uint32_t symbol, Ref ctx) {
    const Cell* c = context::cell_of(ctx);
    if (context::on_stack(c)) c = context::cell_of(ctx = context::global);
    Place& p = places[(symbol * 0x9E3779B1u + ctx * 0x85EBCA6Bu) >> (32 - place_bits)];
    if (p.symbol != symbol || p.ctx != ctx || p.collections != collector::stats.collections) [[unlikely]] {
        // A word the context lacks is noted too, with the context's size: one added since
        // (a context only grows) ends the note.
        p = Place{symbol, ctx, context::find_word(ctx, static_cast<int32_t>(symbol), true),
                  collector::stats.collections, context::size_of(ctx)};
    }
    if (p.index < 0) {
        if (context::size_of(ctx) == p.size) return nullptr;
        p.ctx = 0;  // the context gained words: looked up again
        return frame_value(symbol, ctx);
    }
    // (A runtime started again in the same process counts its collections from zero: a place
    // past the context's end is looked up again rather than trusted.)
    if (!context::index_in_q(ctx, p.index)) [[unlikely]] {
        p.ctx = 0;
        return frame_value(symbol, ctx);
    }
    const Ref values = context::values_node_in(c);
    return values ? memory::buffer_of(values)->cells() + p.index : nullptr;
}

// A frame the traces show: named, and at level 1 calling a function! (not a native).
bool traced(const CallFrame* f, int32_t level) {
    if (!named(f)) return false;
    if (level > 1) return true;
    const Cell* v = frame_value(frame_symbol(f), f->word_context ? f->word_context : context::global);
    return v && v->is(Type::function);
}

}  // namespace

void collect_calls(Cell* block) {
    for (CallFrame* f = calls_top - 1; f >= calls_bottom; --f) {
        if (f == calls_bottom && f != calls_top - 1) break;
        if (!named(f)) continue;
        // Bound as the call's word was, so that its value is the function called.
        Ref ctx = f->word_context ? f->word_context : context::global;
        int32_t sym = static_cast<int32_t>(frame_symbol(f));
        int32_t i = context::find_word(ctx, sym, true);
        if (i < 0 && ctx != context::global) i = context::find_word(ctx = context::global, sym, true);
        Cell w = frame_word(f, ctx);
        if (i >= 0) word::set_index(&w, word::index_of(context::word_at(ctx, i)));
        block::append(block, &w);
        Cell position;
        integer::make_at(&position, reinterpret_cast<Cell*>(memory::at(f->saved_base)) - arguments_bottom);
        block::append(block, &position);
    }
}

void collect_call_words(int32_t level, Cell* out, int32_t end) {
    // The frames past the newest live one ended when the error unrolled: the contexts their
    // words were bound to may be garbage as soon as anything is allocated. So every frame is
    // read before the block is made, and an ended frame's word is given by its name alone,
    // bound to the global context, never to a context that may be gone. A live frame's context
    // is read again for each word, after the allocations before it, which may have moved it.
    CallFrame* last = calls_bottom + end;
    if (last > calls_end) last = calls_end;
    struct Named {
        uint32_t symbol;
        const CallFrame* live;  // null for an ended frame
    };
    // Most traces are short: those are read into a buffer on the machine stack.
    Named near[64];
    std::vector<Named> far;
    size_t count = 0;
    for (CallFrame* f = calls_bottom; f < last; ++f) {
        if (!traced(f, level)) continue;
        const Named n{frame_symbol(f), f < calls_top ? f : nullptr};
        if (count < std::size(near)) {
            near[count++] = n;
        } else {
            if (far.empty()) far.assign(near, near + count);
            far.push_back(n);
        }
    }
    const Named* frames = far.empty() ? near : far.data();
    if (!far.empty()) count = far.size();
    Cell* block = block::push_new(static_cast<int32_t>(count));
    for (const Named& n : std::span(frames, count)) {
        Cell w;
        Ref ctx = n.live ? n.live->word_context : context::global;
        word::make_at(&w, Type::word, ctx, n.symbol, -1);
        block::append(block, &w);
    }
    *out = *block;
    pop(1);
}

}  // namespace zuv::stack
