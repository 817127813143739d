// Contexts: word tables with parallel value slots; lookup, addition, get, set and binding.
#include "datatypes/context.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/word.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "memory/collector.h"
#include "memory/cycle-stack.h"
#include "memory/hashtable.h"
#include "memory/stack.h"
#include "runtime/system-record.h"

namespace zuv::context {

Ref global = 0;
GlobalValues global_values{};

namespace {

using memory::buffer_of;


// The last layout given out; at its end layouts stay 0 rather than wrap onto one in use.
uint32_t last_layout = 0;
uint32_t new_layout() { return last_layout == UINT32_MAX ? 0 : ++last_layout; }

// The layouts share_layout gave, by a hash of the word table they stand for, with that table's
// words (each word's symbol, exactly as spelled, and its value's index): a table that hashes
// alike but differs keeps its own layout. Held to a bounded number of tables, past which the
// objects made keep layouts of their own as before.
struct SharedLayout {
    uint32_t layout;
    std::vector<uint64_t> words;
};
constexpr size_t most_shared_layouts = 4096;
std::unordered_map<uint64_t, SharedLayout> shared_layouts;

// The word tables that spec blocks' set-words made, by a hash of those set-words (each
// symbol exactly as spelled, in order), with the set-words themselves: a spec met again
// copies its table and layout rather than adding its words one by one. A table's words are
// unbound (a bound one would keep the first object alive); a copy binds them to its context.
// Held to a bounded number of tables, past which a spec's words are added as before.
struct SpecTemplate {
    std::vector<int32_t> symbols;
    Ref table;
    uint32_t layout;
};
constexpr size_t most_spec_templates = 4096;
std::unordered_map<uint64_t, SpecTemplate> spec_templates;

void mark_spec_templates() {
    for (auto& entry : spec_templates) hashtable::mark(&entry.second.table);
}

// The spec's set-words the same as a template's.
bool same_set_words(const SpecTemplate& t, const Cell* cells, int32_t n) {
    size_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!cells[i].is(Type::set_word)) continue;
        if (k == t.symbols.size() || t.symbols[k] != word::symbol_of(cells + i)) return false;
        ++k;
    }
    return k == t.symbols.size();
}

// The words of a table made again, each as a word of ctx (0: unbound) at its own place.
void rebind_table_words(Ref table, Ref ctx) {
    memory::SeriesBuffer* words = buffer_of(hashtable::record_of(table)->series);
    const auto n = static_cast<int32_t>(words->used_bytes() / sizeof(Cell));
    Cell* w = words->cells();
    for (int32_t i = 0; i < n; ++i) {
        assert(word::index_of(w + i) == i);
        refs::make_word_at(w + i, Type::word, ctx, word::symbol_of(w + i), i);
    }
}

}  // namespace

Ref create_for_set_words(Cell* block) {
    const int32_t n = std::max(series::length(block), 0);
    int32_t fields = 0;
    uint64_t hash = 0;
    const Cell* cells = block::head(block);
    for (int32_t i = 0; i < n; ++i) {
        if (!cells[i].is(Type::set_word)) continue;
        ++fields;
        hash = (hash ^ static_cast<uint32_t>(word::symbol_of(cells + i))) * 0x9E3779B97F4A7C15ull;
    }
    hash ^= static_cast<uint64_t>(fields);
    // Room for the fields the body sets, so that the context does not grow (and leave its
    // outgrown tables behind) field by field.
    const int32_t size = std::max(fields, 4);
    const auto it = spec_templates.find(hash);
    if (it != spec_templates.end() && same_set_words(it->second, cells, n)) {
        Cell prototype;
        make_at(&prototype, it->second.table);
        set_layout_in(&prototype, it->second.layout);
        const Ref ctx = create(size, false, true, &prototype, kind_object);
        rebind_table_words(table_of(ctx), ctx);
        return ctx;
    }
    const Ref ctx = create(size, false, true, nullptr, kind_object);
    collect_set_words(ctx, block);
    share_layout(ctx);
    if (spec_templates.size() >= most_spec_templates || it != spec_templates.end()) return ctx;
    std::vector<int32_t> symbols;
    symbols.reserve(static_cast<size_t>(fields));
    cells = block::head(block);
    for (int32_t i = 0; i < n; ++i)
        if (cells[i].is(Type::set_word)) symbols.push_back(word::symbol_of(cells + i));
    Cell source;
    make_at(&source, table_of(ctx));
    const Ref table = hashtable::make(0, &source, hashtable::kind_words, 2);
    rebind_table_words(table, 0);
    spec_templates.emplace(hash, SpecTemplate{std::move(symbols), table, layout_in(cell_of(ctx))});
    return ctx;
}

void share_layout(Ref ctx) {
    Cell* c = cell_of(ctx);
    if (kind_of(c) != kind_object || on_stack(c) || !layout_in(c)) return;
    const int32_t n = size_of(ctx);
    const auto entry = [ctx](int32_t i) {
        const Cell* w = word_at(ctx, i);
        return static_cast<uint64_t>(static_cast<uint32_t>(word::symbol_of(w))) << 32 | static_cast<uint32_t>(word::index_of(w));
    };
    uint64_t hash = static_cast<uint64_t>(n);
    for (int32_t i = 0; i < n; ++i) hash = (hash ^ entry(i)) * 0x9E3779B97F4A7C15ull;
    auto it = shared_layouts.find(hash);
    if (it == shared_layouts.end()) {
        // The first of its kind keeps the layout it has, which the next ones take.
        if (shared_layouts.size() >= most_shared_layouts) return;
        std::vector<uint64_t> words(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) words[static_cast<size_t>(i)] = entry(i);
        shared_layouts.emplace(hash, SharedLayout{layout_in(c), std::move(words)});
        return;
    }
    const SharedLayout& shared = it->second;
    if (shared.layout == layout_in(c) || shared.words.size() != static_cast<size_t>(n)) return;
    for (int32_t i = 0; i < n; ++i)
        if (shared.words[static_cast<size_t>(i)] != entry(i)) return;
    set_layout_in(c, shared.layout);
    forget_place(ctx);  // noted with the layout it had
}

namespace {

Cell* values_base(Ref ctx) {
    Cell* c = cell_of(ctx);
    if (!values_node_in(c)) return nullptr;
    return values_of(c);
}

}  // namespace

Cell* (*on_change_hook)(Cell* word, Cell* slot, const Cell* value, Ref ctx) = nullptr;

void make_global() {
    // A fresh start of the memory: the nodes noted are no longer contexts, the symbols kept
    // may name other words, the tables kept are gone.
    forget_places();
    shared_layouts.clear();
    spec_templates.clear();
    collector::add_mark_callback(mark_spec_templates);
    global = create(4000, false, false, nullptr, kind_global);
    collector::add_root_node(&global);
}

alignas(64) Place places[1 << place_bits];

namespace {
// Whether a place was noted since the table was last cleared: start-up asks for it cleared
// twice before any object is read, and each clear wrote its 256 KB.
bool places_noted = false;
}  // namespace

void forget_places() {
    if (!places_noted) return;
    std::memset(places, 0, sizeof places);
    places_noted = false;
}

Cell* note_place(Ref node, uint32_t* layout) {
    const Cell* c = cell_of(node);
    *layout = layout_in(c);
    if (on_stack(c) || !values_node_in(c)) return nullptr;
    Cell* values = memory::buffer_of(values_node_in(c))->cells();
    // Only an object's values stay in their block (a function's go to the stack at each call);
    // and none is noted while a collection runs, which counts itself done at its end.
    if (kind_of(c) == kind_object && !collector::running_q()) {
        // The newest first in its set, the one it pushes out of that place second: of two
        // objects read by turns, both stay.
        places_noted = true;
        Place* set = place_set(node);
        const Place noted{node, collector::stats.collections, *layout, memory::ref(values),
                          memory::ref(memory::buffer_of(words_of(node))->cells()), {0, 0, 0}};
        if (set[1].node == node) {
            set[1] = noted;
        } else {
            if (set[0].node != node) set[1] = set[0];
            set[0] = noted;
        }
    }
    return values;
}

Ref create(int32_t size, bool on_stack_values, bool self, const Cell* prototype, Kind kind) {
    if (size <= 0) size = 1;
    // What the prototype gives, read before an allocation can move it.
    Cell source;
    if (prototype) make_at(&source, table_in(prototype));
    const uint32_t layout = kind != kind_object ? 0 : prototype ? layout_in(prototype) : new_layout();
    Ref ctx = memory::alloc_cells(2);
    memory::SeriesBuffer* b = buffer_of(ctx);
    Cell* c = b->cells();
    cell::make(c, Type::context);
    cell::make(c + 1, Type::unset);
    b->tail = b->head + 2 * sizeof(Cell);
    // The values are made next, beside the context's own cells rather than past its table: a
    // field's read goes from the one straight to the other.
    const Ref values = on_stack_values ? 0 : memory::alloc_cells(size);
    const Ref table = hashtable::make(size, prototype ? &source : nullptr, hashtable::kind_words, 2);
    c = cell_of(ctx);
    set_table_in(c, table);
    uint32_t header = static_cast<uint32_t>(Type::context) | (static_cast<uint32_t>(kind) << bit::kind_shift);
    if (on_stack_values) header |= bit::stack_values;
    if (self) header |= bit::has_self;
    c->header = header;
    set_layout_in(c, layout);
    forget_place(ctx);
    if (values) {
        // The evaluator keeps addresses of value slots: a move of this buffer is to be counted.
        memory::buffer_of(values)->flags |= memory::flag::values;
        set_values_node_in(c, values);
        if (prototype) {
            // Room for the prototype's words, unset until the caller fills them: laid in one
            // step where the values were made with room for them, as they mostly are.
            int32_t n = size_of(ctx);
            memory::SeriesBuffer* vb = buffer_of(values);
            if (vb->tail_ptr() + size_t(n) * sizeof(Cell) <= vb->data_end()) {
                Cell* c = vb->cells_end();
                for (int32_t i = 0; i < n; ++i) cell::make(c + i, Type::unset);
                vb->tail += static_cast<uint32_t>(n) * sizeof(Cell);
            } else {
                for (int32_t i = 0; i < n; ++i) series::alloc_tail_cell(vb), vb = buffer_of(values);
            }
        }
    }
    return ctx;
}

Ref make_from_spec(const Cell* spec_in, bool on_stack_values, bool self, Kind kind) {
    Cell spec = *spec_in;
    int32_t n = series::length(&spec);
    // Room for the words alone: a spec's notes and type blocks would make the table of a
    // function's context two or three times the size it needs.
    int32_t words = 0;
    for (int32_t i = 0; i < n; ++i) {
        Type t = (block::head(&spec) + i)->type();
        words += t == Type::word || t == Type::lit_word || t == Type::get_word || t == Type::refinement;
    }
    Ref ctx = create(words, on_stack_values, self, nullptr, kind);
    for (int32_t i = 0; i < n; ++i) {
        Cell* c = block::head(&spec) + i;
        switch (c->type()) {
            case Type::word: case Type::lit_word: case Type::get_word: case Type::refinement: {
                // A word met again is found by add_word, which then adds nothing.
                add_word(ctx, word::symbol_of(c));
                break;
            }
            default:
                break;
        }
    }
    return ctx;
}

Cell* value_at(Ref ctx, int32_t index) {
    assert(index_in_q(ctx, index));
    Cell* v = values_base(ctx);
    return v ? v + index : nullptr;
}

int32_t find_word(Ref ctx, int32_t symbol, bool case_insensitive) {
    int32_t index = -1;
    return hashtable::find_word(table_of(ctx), symbol, case_insensitive, 0, &index);
}

int32_t add_word(Ref ctx, int32_t symbol) {
    int32_t index = -1;
    int32_t found = hashtable::find_word(table_of(ctx), symbol, true, ctx, &index);
    if (found >= 0) return found;
    Cell* c = cell_of(ctx);
    if (kind_of(c) == kind_object) set_layout_in(c, new_layout());
    forget_place(ctx);
    if (!on_stack(c) && values_node_in(c)) {
        Ref values = values_node_in(c);
        series::alloc_tail_cell(buffer_of(values));
    }
    return index;
}

void add_with_value(Ref ctx, int32_t symbol, const Cell* value) {
    Cell copy = *value;
    int32_t before = size_of(ctx);
    int32_t index = add_word(ctx, symbol);
    if (size_of(ctx) == before) return;
    *value_at(ctx, index) = copy;
}

Cell* add_global_word(int32_t symbol, bool case_flag, bool keep_spelling) {
    int32_t index = -1;
    int32_t found = hashtable::find_word(table_of(global), symbol, case_flag, global, &index);
    if (found < 0) {
        found = index;
        series::alloc_tail_cell(buffer_of(values_node(global)));
        // A case variant of a word already there shares that word's value.
        int32_t canonical = symbol::resolve(symbol);
        if (canonical != symbol) {
            int32_t ignored = -1;
            int32_t c = hashtable::find_word(table_of(global), canonical, false, 0, &ignored);
            if (c >= 0) word::set_index(word_at(global, found), c);
        }
    }
    Cell* w = word_at(global, found);
    if (runtime::startup_mode) {
        Cell copy = *w;
        if (keep_spelling) word::set_symbol(&copy, symbol);
        return block::append(&block::root, &copy);
    }
    if (keep_spelling && word::symbol_of(w) != symbol) {
        Cell copy = *w;
        word::set_symbol(&copy, symbol);
        return stack::push(&copy);
    }
    return w;
}

Cell* add_global(int32_t symbol) { return add_global_word(symbol, true, false); }

Cell* get_slow(const Cell* word) {
    Ref ctx = word::binding_of(word);
    int32_t index = word::index_of(word);
    if (index < 0) {
        if (ctx && collector::self_symbol && static_cast<uint32_t>(word::symbol_of(word)) == collector::self_symbol) return owner_of(ctx);
        error::raise(error::id::script_no_value, word);
    }
    Cell* v = ctx ? values_base(ctx) : nullptr;
    if (!v) error::raise(error::id::script_not_in_context, word);
    return v + index;
}

Cell* get_value_slot(int32_t symbol, Ref ctx) {
    if (on_stack(cell_of(ctx))) ctx = global;
    int32_t i = find_word(ctx, symbol, true);
    if (i < 0) return nullptr;
    return value_at(ctx, i);
}

Cell* set_in(Cell* word, const Cell* value, Ref ctx, bool fire) {
    Cell copy = *value;
    int32_t index = word::index_of(word);
    if (index < 0) {
        index = find_word(ctx, word::symbol_of(word), false);
        if (index < 0) index = add_word(ctx, word::symbol_of(word));
        index = word::index_of(word_at(ctx, index));
        word::set_index(word, index);
    }
    Cell* c = cell_of(ctx);
    if (!values_node_in(c)) error::raise(error::id::script_not_defined, word);
    Cell* slot = values_base(ctx) + index;
    if (kind_of(c) == kind_object) {
        word_at(ctx, index)->header |= bit::applied;
        if (fire && on_change_hook) return on_change_hook(word, slot, &copy, ctx);
    }
    *slot = copy;
    return slot;
}

int32_t bind_word(Ref ctx, Cell* word) {
    int32_t i = find_word(ctx, word::symbol_of(word), true);
    if (i < 0) return -1;
    // A case variant in the global context shares its canonical word's slot.
    i = word::index_of(word_at(ctx, i));
    word::bind_to(word, ctx, i);
    return i;
}

namespace {

// Binding a body looks up each of its words, most of them in vain, in one context. For all
// but the global context the words' places are first laid out by canonical symbol, so that
// each word of the body costs one load instead of a hash probe. An entry holds a word's
// index + 1 (0: not in the context); the bind clears what it set when it ends, so the table
// stays two bytes a symbol and all zeros between binds.
std::vector<uint16_t> bind_entries;

// The words of ctx laid out for one bind. ok() is false when the hash lookup must answer
// instead: the global context, too large a context for the block (or for two bytes), or two
// words of one canonical symbol (where the first the lookup meets wins).
class LaidOutWords {
  public:
    LaidOutWords(Ref ctx, const Cell* block) : ctx_(ctx) {
        if (kind_of(cell_of(ctx)) == kind_global) return;
        const int32_t n = size_of(ctx);
        if (n >= 0xFFFF || (n > 64 && n > 8 * series::length(const_cast<Cell*>(block)))) return;
        const size_t symbols = static_cast<size_t>(symbol::count()) + 1;
        if (bind_entries.size() < symbols) bind_entries.resize(symbols + symbols / 2);
        const Cell* words = n > 0 ? word_at(ctx, 0) : nullptr;
        for (; set_ < n; ++set_) {
            uint16_t& e = bind_entries[static_cast<size_t>(symbol::resolve(word::symbol_of(words + set_)))];
            if (e) return;
            e = static_cast<uint16_t>(word::index_of(words + set_) + 1);
        }
        ok_ = true;
    }
    ~LaidOutWords() {
        const Cell* words = set_ ? word_at(ctx_, 0) : nullptr;
        for (int32_t i = 0; i < set_; ++i) bind_entries[static_cast<size_t>(symbol::resolve(word::symbol_of(words + i)))] = 0;
    }
    LaidOutWords(const LaidOutWords&) = delete;
    LaidOutWords& operator=(const LaidOutWords&) = delete;
    bool ok() const { return ok_; }

  private:
    Ref ctx_;
    int32_t set_ = 0;
    bool ok_ = false;
};

// Symbols resolved to their canonical ones through the alias bits, read once for a whole
// walk: the walk's writes into cells could alias them, so each word would read them again.
class Canonical {
  public:
    Canonical() : known_(symbol::aliases_known), bits_(symbol::alias_bits.data()) {}
    int32_t operator()(int32_t id) const {
        const auto i = static_cast<uint32_t>(id);
        if (i < known_ && !((bits_[i / 64] >> (i % 64)) & 1)) [[likely]]
            return id;
        return symbol::resolve(id);
    }

  private:
    uint32_t known_;
    const uint64_t* bits_;
};

// The walk of a block and the blocks in it (each once) that the laid-out binds share: on_word
// is given each word and refinement with its canonical symbol. A block goes on the cycle stack
// only when a block is met in it, since only such a block can be met again inside itself: most
// blocks of a body (paths, specs, small parens) hold none. A block met again has its words
// before the first inner block bound a second time, to the same places. The blocks being
// walked are kept in an array rather than on the machine stack of a recursion: a level is a
// few stores where a call saved and restored half the registers.
template <class OnWord>
void walk_words(const Cell* block, const Canonical& canonical, const OnWord& on_word) {
    struct Level {
        Cell* at;  // the next cell
        Cell* end;
        Ref node;
        bool pushed;
    };
    // Every level but the innermost is on the cycle stack, which holds no more than its
    // capacity.
    Level levels[cycle_stack::capacity + 1];
    // False for a block met again on the way in, where it is pushed first.
    const auto open = [](const Cell* b, Level* level) {
        level->node = series::node(b);
        level->pushed = false;
        // Where the stack would be full, the block is pushed first as a block with blocks in it
        // is, so that the error comes at the same depth and before any of its words is bound.
        if (cycle_stack::depth + 1 >= cycle_stack::capacity) [[unlikely]] {
            if (cycle_stack::find(level->node)) return false;
            cycle_stack::push(level->node);
            level->pushed = true;
        }
        // Binding allocates nothing, so the addresses stay valid through the walk.
        level->at = memory::buffer_of(level->node)->cells() + series::head(b);
        level->end = level->at + std::max(series::length(const_cast<Cell*>(b)), 0);
        return true;
    };
    Level* level = levels;
    if (!open(block, level)) return;
    for (;;) {
        Cell* c = level->at;
        Cell* const end = level->end;
        for (; c < end; ++c) {
            switch (c->type()) {
                ZUV_CASES_ANY_BLOCK:
                    goto inner;
                ZUV_CASES_ANY_WORD: case Type::refinement:
                    on_word(c, canonical(word::symbol_of(c)));
                    break;
                default:
                    break;
            }
        }
        // The block is done.
        if (level->pushed) cycle_stack::pop();
        if (level == levels) return;
        --level;
        continue;
    inner:
        level->at = c + 1;
        if (!level->pushed) {
            if (cycle_stack::find(level->node)) {  // met again: left as it is, not pushed
                if (level == levels) return;
                --level;
                continue;
            }
            cycle_stack::push(level->node);
            level->pushed = true;
        }
        if (open(c, level + 1)) ++level;
    }
}

// bind over the laid-out words: the same walk, the same answers. Self is taken apart from
// the rest, as most binds (a function's body) have none.
void bind_laid_out(Cell* block, Ref ctx, int32_t self_canonical) {
    const uint16_t* entries = bind_entries.data();
    const Canonical canonical;
    if (!self_canonical) {
        walk_words(block, canonical, [&](Cell* c, int32_t symbol) {
            if (uint16_t e = entries[symbol]) word::bind_to(c, ctx, e - 1);
        });
        return;
    }
    walk_words(block, canonical, [&](Cell* c, int32_t symbol) {
        if (symbol == self_canonical && c->is(Type::word)) word::bind_to(c, ctx, -1);
        else if (uint16_t e = entries[symbol]) word::bind_to(c, ctx, e - 1);
    });
}

void bind_looked_up(Cell* block, Ref ctx, bool self) {
    Ref node = series::node(block);
    if (cycle_stack::find(node)) return;
    cycle_stack::push(node);
    int32_t n = series::length(block);
    for (int32_t i = 0; i < n; ++i) {
        // Binding allocates nothing, so the address stays valid through the walk.
        Cell* c = memory::buffer_of(node)->cells() + series::head(block) + i;
        switch (c->type()) {
            ZUV_CASES_ANY_BLOCK:
                bind_looked_up(c, ctx, self);
                break;
            case Type::word:
                if (self && collector::self_symbol && symbol::resolve(word::symbol_of(c)) ==
                                                          symbol::resolve(static_cast<int32_t>(collector::self_symbol))) {
                    word::bind_to(c, ctx, -1);
                    break;
                }
                [[fallthrough]];
            case Type::set_word: case Type::lit_word: case Type::get_word: case Type::refinement:
                bind_word(ctx, c);
                break;
            default:
                break;
        }
    }
    cycle_stack::pop();
}

// bind_method's walk: an entry with method_word set names a place in the function's context,
// any other one in the object's.
constexpr uint16_t method_word = 0x8000;
void bind_method_laid_out(Cell* block, Ref object, Ref function, int32_t self_canonical) {
    const uint16_t* entries = bind_entries.data();
    walk_words(block, Canonical(), [&](Cell* c, int32_t canonical) {
        const uint16_t e = entries[canonical];
        if (e & method_word) word::bind_to(c, function, (e & ~method_word) - 1);
        else if (canonical == self_canonical && c->is(Type::word)) word::bind_to(c, object, -1);
        else if (e) word::bind_to(c, object, e - 1);
    });
}

// The most arguments and locals of a method whose words bind_method lays out over its object's.
constexpr int32_t most_locals = 32;

// bind_method with the object's words laid out.
void bind_method_over(Cell* block, Ref object, Ref function, int32_t locals) {
    // The function's words over the object's, each entry as it was kept to be put back (the
    // first of two words of one canonical symbol wins, as the lookup finds it).
    uint16_t kept[most_locals];
    int32_t canonicals[most_locals];
    const Cell* words = locals > 0 ? word_at(function, 0) : nullptr;
    int32_t set = 0;
    for (int32_t i = 0; i < locals; ++i) {
        const int32_t canonical = symbol::resolve(word::symbol_of(words + i));
        uint16_t& e = bind_entries[static_cast<size_t>(canonical)];
        if (e & method_word) continue;
        kept[set] = e;
        canonicals[set++] = canonical;
        e = static_cast<uint16_t>(method_word | (word::index_of(words + i) + 1));
    }
    bind_method_laid_out(block, object, function, symbol::resolve(static_cast<int32_t>(collector::self_symbol)));
    while (set > 0) {
        --set;
        bind_entries[static_cast<size_t>(canonicals[set])] = kept[set];
    }
}

}  // namespace

void bind_method(Cell* block, Ref object, Ref function) {
    const int32_t locals = size_of(function);
    // The binds that look up leave no words laid out: the object's, still laid out through the
    // function's bind, would be found for its words too.
    if (locals > most_locals || size_of(object) >= method_word || !collector::self_symbol) {
        bind(block, object, true);
        bind(block, function, false);
        return;
    }
    {
        LaidOutWords laid_out(object, block);
        if (laid_out.ok()) return bind_method_over(block, object, function, locals);
    }
    bind(block, object, true);
    bind(block, function, false);
}

void bind(Cell* block, Ref ctx, bool self) {
    LaidOutWords laid_out(ctx, block);
    if (!laid_out.ok()) return bind_looked_up(block, ctx, self);
    // 0 is no symbol: with no self symbol known, no word is taken for self.
    int32_t self_canonical = self && collector::self_symbol ? symbol::resolve(static_cast<int32_t>(collector::self_symbol)) : 0;
    bind_laid_out(block, ctx, self_canonical);
}

bool collect_set_words(Ref ctx, Cell* block) {
    int32_t before = size_of(ctx);
    int32_t n = series::length(block);
    for (int32_t i = 0; i < n; ++i) {
        Cell* c = block::head(block) + i;
        if (c->is(Type::set_word)) add_word(ctx, word::symbol_of(c));
    }
    return size_of(ctx) != before;
}

}  // namespace zuv::context
