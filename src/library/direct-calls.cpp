// Direct calls between library functions: once the boot sources are evaluated, the words of
// the library's bodies that name a function through the global context are bound to a
// private object holding a copy of each such function, so a later redefinition of a global
// word (say `cause-error`) changes what users call but not what the library calls. The
// bodies are marked as the library's code on the way, so the tracer does not step into them:
// one walk does both, as reading the bodies is what costs.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/function.h"
#include "datatypes/series.h"
#include "datatypes/context.h"
#include "datatypes/object.h"
#include "datatypes/word.h"
#include "memory/symbol.h"
#include "evaluator/trace.h"
#include "library/routines.h"
#include "evaluator/arithmetic.h"
#include "evaluator/interpreter.h"
#include "memory/collector.h"
#include "datatypes/integer.h"
#include "memory/memory.h"
#include "memory/stack.h"

namespace zuv::library {

namespace {

bool function_value(const Cell* v) {
    switch (v->type()) {
        ZUV_CASES_ANY_FUNCTION:
            return true;
        default:
            return false;
    }
}

// The blocks and contexts walked: one bit per slot of the node frames, which stay as they
// are while the walk allocates nothing in the managed heap. The bits of start-up's 30,000
// nodes take 4 KB, where a hash set of the nodes took some 100 KB, each page a fault.
class NodeSet {
  public:
    NodeSet() {
        size_t bits = 0;
        for (Ref r = memory::root.first_node_frame; r; r = memory::ptr<memory::NodeFrame>(r)->next) {
            memory::NodeFrame* f = memory::ptr<memory::NodeFrame>(r);
            frames_.push_back({memory::ref(f->slots()), f->node_count, bits});
            bits += f->node_count;
        }
        words_.assign((bits + 63) / 64, 0);
    }

    // True when the node was not in the set yet. The frame of the last node is tried first:
    // the nodes of one body were mostly made one after another.
    bool insert(Ref node) {
        if (frames_.empty() || !in(frames_[last_], node)) {
            size_t i = 0;
            while (i < frames_.size() && !in(frames_[i], node)) ++i;
            if (i == frames_.size()) {
                assert(false && "a node outside the node frames");
                return false;
            }
            last_ = i;
        }
        const Frame& f = frames_[last_];
        const size_t bit = f.first_bit + (node - f.first) / 4;
        const uint64_t mask = uint64_t(1) << (bit % 64);
        if (words_[bit / 64] & mask) return false;
        words_[bit / 64] |= mask;
        return true;
    }

  private:
    struct Frame {
        Ref first;  // the frame's first slot
        uint32_t count;
        size_t first_bit;
    };
    static bool in(const Frame& f, Ref node) { return node >= f.first && (node - f.first) / 4 < f.count; }
    std::vector<Frame> frames_;
    std::vector<uint64_t> words_;
    size_t last_ = 0;
};

// A context's values, or null for a context without: read once for a walk of all its words,
// which allocates nothing, so they stay where they are.
Cell* values_in_place(Ref ctx) {
    const Cell* c = context::cell_of(ctx);
    return context::values_node_in(c) ? context::values_of(c) : nullptr;
}

struct Rebinder {
    Ref global;
    Ref library;                    // the private object's context
    std::vector<int32_t> slot_of;   // global value index -> index in the private object, or -1
    int32_t do_symbol;
    std::optional<NodeSet> seen;    // blocks and contexts already walked, once filling is done

    bool is_do(const Cell* c) const {
        if (c->is(Type::word)) return symbol::resolve(word::symbol_of(c)) == do_symbol;
        if (c->is(Type::path) && series::buffer_length(c) > 0) return is_do(series::buffer(c)->cells());
        return false;
    }

    void rebind_word(Cell* w) const {
        if (word::binding_of(w) != global || word::index_of(w) < 0) return;
        size_t i = static_cast<size_t>(word::index_of(w));
        if (i >= slot_of.size() || slot_of[i] < 0) return;
        word::bind_to(w, library, slot_of[i]);
    }

    // Walks a block deeply, marking it and all the code in it as the library's on the way: one
    // pass over the bodies serves both. Nothing here allocates in the managed heap, so the
    // cell addresses stay valid through the walk.
    void walk(const Cell* block) {
        if (!seen->insert(series::node(block))) return;
        mark_walked(block);
        Cell* cells = series::buffer(block)->cells();
        int32_t n = series::buffer_length(block);
        for (int32_t i = 0; i < n; ++i) {
            Cell* c = cells + i;
            switch (c->type()) {
                case Type::word: case Type::get_word:
                    rebind_word(c);
                    break;
                case Type::block:
                    // A literal block handed to `do` is run as plain code through the words.
                    if (i > 0 && is_do(cells + i - 1))
                        interpreter::mark_library_code(c);
                    else
                        walk(c);
                    break;
                case Type::paren:
                    walk(c);
                    break;
                case Type::path: case Type::get_path: {
                    // The head names what is called; the rest are field names or parens.
                    if (!seen->insert(series::node(c))) break;
                    mark_walked(c);
                    Cell* e = series::buffer(c)->cells();
                    int32_t m = series::buffer_length(c);
                    if (m > 0 && e->is(Type::word)) rebind_word(e);
                    for (int32_t k = 0; k < m; ++k) {
                        switch (e[k].type()) {
                            case Type::paren:
                                walk(e + k);
                                break;
                            ZUV_CASES_ANY_PATH: case Type::block:
                                interpreter::mark_library_code(e + k);
                                break;
                            default:
                                break;  // a word or a value: no code to mark
                        }
                    }
                    break;
                }
                case Type::set_path: case Type::lit_path:
                    interpreter::mark_library_code(c);
                    break;
                default:
                    break;
            }
        }
    }

    // A block walked (so seen) is marked before its contents; those the walk does not enter
    // are marked through the tracer's own walk, which stops at what is marked already.
    static void mark_walked(const Cell* code) { series::buffer(code)->flags |= memory::flag::library; }

    // Function bodies reached from a value: a function's own, and those of an object's fields.
    void visit(const Cell* v) {
        if (v->is(Type::function)) {
            Cell body = memory::buffer_of(function::series_of(v))->cells()[0];
            if (body.is(Type::block)) walk(&body);
        } else if (v->is(Type::object)) {
            Ref ctx = object::context_of(v);
            if (!seen->insert(ctx)) return;
            Cell* values = values_in_place(ctx);
            if (!values) return;
            int32_t n = context::size_of(ctx);
            for (int32_t i = 0; i < n; ++i) visit(values + word::index_of(context::word_at(ctx, i)));
        }
    }
};

}  // namespace

namespace {
Ref calls_context = 0;
// Rebinder::slot_of as the last binding left it, for the sections run later to start from: the
// words they left as they were keep their places, with no look-up of each global word.
std::vector<int32_t> library_slots;
}

Ref library_calls_context() { return calls_context; }

void bind_direct_calls() {
    Ref global = context::global;
    int32_t words = context::size_of(global);
    Cell object;
    object::make_at(&object, words / 4);
    block::append(&block::root, &object);  // the copies live as long as the program
    Rebinder r{global, object::context_of(&object), {}, symbol::resolve(symbol::make("do")), {}};
    calls_context = r.library;
    r.slot_of.assign(static_cast<size_t>(words), -1);
    for (int32_t i = 0; i < words; ++i) {
        Cell word = *context::word_at(global, i);
        int32_t slot = word::index_of(&word);
        if (slot < 0 || slot >= words || r.slot_of[static_cast<size_t>(slot)] >= 0) continue;
        // Read in place: nothing allocates between here and the test.
        if (!function_value(values_in_place(global) + slot)) continue;
        Cell value = *context::value_at(global, slot);
        // Adding may move the global's word table too: nothing is held across it but copies.
        int32_t index = context::add_word(r.library, word::symbol_of(&word));
        index = word::index_of(context::word_at(r.library, index));
        *context::value_at(r.library, index) = value;
        r.slot_of[static_cast<size_t>(slot)] = index;
    }
    library_slots = r.slot_of;
    // The node frames are final from here: nothing below allocates in the managed heap.
    r.seen.emplace();
    Cell* values = values_in_place(global);
    for (int32_t i = 0; i < words; ++i) r.visit(values + word::index_of(context::word_at(global, i)));
}

void bind_later_calls(const Cell* before, const Cell* more) {
    if (!calls_context) return;
    const Ref global = context::global;
    const int32_t words = context::size_of(global);
    const int32_t known = std::min(words, series::buffer_length(before));
    Rebinder r{global, calls_context, library_slots, symbol::resolve(symbol::make("do")), {}};
    r.slot_of.resize(static_cast<size_t>(words), -1);
    // The library's calls go to the copies the boot made, and to the functions the sections
    // set now: a value they changed (a word the console answers instead) replaces its copy.
    // A value left as it was keeps its place from the last binding.
    std::vector<int32_t> changed;
    for (int32_t i = 0; i < words; ++i) {
        Cell word = *context::word_at(global, i);
        const int32_t slot = word::index_of(&word);
        if (slot < 0 || slot >= words) continue;
        Cell value = *context::value_at(global, slot);
        if (i < known && std::memcmp(block::cell_at(before, i), &value, sizeof(Cell)) == 0) continue;
        changed.push_back(slot);
        if (!function_value(&value)) continue;
        int32_t index = r.slot_of[static_cast<size_t>(slot)];
        if (index < 0) {
            index = context::add_word(r.library, word::symbol_of(&word));
            index = word::index_of(context::word_at(r.library, index));
            r.slot_of[static_cast<size_t>(slot)] = index;
        }
        *context::value_at(r.library, index) = value;
    }
    library_slots = r.slot_of;
    // Only the values the sections set are walked: the rest were, at the boot's end.
    r.seen.emplace();
    for (int32_t slot : changed) {
        Cell* values = values_in_place(global);
        r.visit(values + slot);
    }
    for (int32_t i = series::head(more), n = series::buffer_length(more); i < n; ++i) r.visit(block::cell_at(more, i));
}

namespace {

// The blocks of code the library's modulo runs (its body, the blocks in it, and those of the
// library functions it calls: mod's), each beside a copy of its cells as they were made:
// [code copy code copy ...], kept alive by the collector, which also keeps the references in
// both up to date.
Cell modulo_code = none::shared;

void note_code(const Cell* block, int depth) {
    // Each block once, and no deeper than the two functions need.
    if (depth > 6) return;
    for (int32_t i = 0, n = series::buffer_length(&modulo_code); i < n; i += 2)
        if (series::node(block::cell_at(&modulo_code, i)) == series::node(block)) return;
    // Held on the stack while blocks are made: a collection may move what they refer to.
    Cell* code = stack::push(block);
    const int32_t length = series::length(code);
    Cell copy;
    block::make_at(&copy, length);
    Cell* held = stack::push(&copy);
    for (int32_t i = 0; i < length; ++i) {
        Cell c = *block::cell_at(code, series::head(code) + i);
        block::append(held, &c);
    }
    block::append(&modulo_code, code);
    block::append(&modulo_code, held);
    // Marked as code read into a tree is: a write into it then counts a step of code_epoch,
    // which has the check made again, though no tree ever read it (ZUV_NO_TREES).
    series::buffer(code)->flags |= memory::flag::code;
    for (int32_t i = 0; i < length; ++i) {
        Cell c = *block::cell_at(code, series::head(code) + i);
        if (c.is(Type::block) || c.is(Type::paren)) {
            note_code(&c, depth + 1);
        } else if (c.is(Type::word)) {
            // A library function the body calls (mod): its code is modulo's too.
            const Cell* v = context::bound_value(&c);
            if (v && v->is(Type::function)) {
                Cell f = *v;
                Cell body = function::series_cells(&f)[0];
                if (body.is(Type::block)) note_code(&body, depth + 1);
            }
        }
    }
    stack::pop(2);
}

// Whether every block of the modulo's code still holds the cells it was made with.
bool modulo_code_intact() {
    for (int32_t i = 0, n = series::buffer_length(&modulo_code); i + 1 < n; i += 2) {
        Cell code = *block::cell_at(&modulo_code, i), copy = *block::cell_at(&modulo_code, i + 1);
        const int32_t length = series::buffer_length(&copy);
        if (series::buffer_length(&code) - series::head(&code) != length) return false;
        if (length && std::memcmp(block::cell_at(&code, series::head(&code)), block::cell_at(&copy, 0),
                                  size_t(length) * sizeof(Cell)) != 0)
            return false;
    }
    return true;
}

}  // namespace

void note_modulo() {
    const Cell* op = context::get_value_slot(symbol::resolve(symbol::make("//")), context::global);
    if (!op || !op->is(Type::op)) return;
    Cell fn = op::function_of(op);
    if (!fn.is(Type::function)) return;
    // One call makes the function's argument cache, which the compiled trees read.
    Cell args[2], result;
    integer::make_at(&args[0], 1);
    integer::make_at(&args[1], 1);
    interpreter::apply_function(&fn, nullptr, args, 2, &result);
    block::make_at(&modulo_code, 16);
    collector::add_root(&modulo_code);
    Cell body = function::series_cells(&fn)[0];
    if (!body.is(Type::block)) return;
    note_code(&body, 0);
    interpreter::library_modulo = fn;
    collector::add_root(&interpreter::library_modulo);
    interpreter::library_modulo_intact = modulo_code_intact;
}

}  // namespace zuv::library
