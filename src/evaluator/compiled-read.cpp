// Reading a block into its tree: each expression of its statements read into the node of the
// step the interpreter would take there (with the blocks its conditionals and parens run, read
// into trees of their own), each node's kind, flags and the values it was read with, and what
// the interpreter's own run of the block would hold on its stacks (Block::need). Nothing here
// allocates in the arena or runs code: the cells stay put while a block is read.
#include "evaluator/compiled-tree.h"
#include "evaluator/primitives.h"
#include "evaluator/refinements.h"

namespace zuv::interpreter::compiled {

using namespace detail;

namespace {

// Paths read so far whose first word held no value yet (a local not set when its function's
// body was read): such a path is read as a field, which it may not be once the word is set.
uint32_t unset_heads = 0;

// Functions a reader met with no argument cache yet, each noted once (by its internal series:
// one freed and its node taken by another is taken as met), and the count of those noted. A
// table's block read while it names one (a function passed in, held by a local, that the
// block's first run did not call) is read again after its next run, which gives the function
// its cache, instead of being kept for good as far as it could be read: the calls of a
// function taking other functions in turn ran interpreted for good where the second one held
// had not been called when its body was read.
constexpr size_t most_uncached = 256;
std::vector<Ref> uncached_met;
uint32_t uncached_count = 0;

void note_uncached(const Cell& fn) {
    if (!fn.is(Type::function) || function::take_boot_bodies || uncached_met.size() >= most_uncached) return;
    const Ref series = function::series_of(&fn);
    if (std::find(uncached_met.begin(), uncached_met.end(), series) != uncached_met.end()) return;
    uncached_met.push_back(series);
    ++uncached_count;
}

class Reader {
public:
    Reader(Block& b, const Cell* cells, int depth) : b_(b), cells_(cells), tail_(b.tail), depth_(depth) {}

    // An expression from pos (the operand alone with no_infix): its node, or null where how
    // far it reaches cannot be told without running it.
    Node* expression(int32_t pos, bool no_infix) {
        Node* left = operand(pos);
        if (!left) return nullptr;
        if (no_infix) {
            left->flags |= flag::no_infix;
            return left;
        }
        if (left->kind == Kind::set_word || left->kind == Kind::set_field || cells_[pos].is(Type::set_path)) return left;
        for (;;) {
            const int32_t at = left->end;
            if (at >= tail_) break;
            // A cell after the expression may be changed to a word naming an operator: it is
            // checked with the statement's cells.
            if (!cells_[at].is(Type::word)) {
                left->flags |= flag::after_cell;
                left->after = cells_[at];
                break;
            }
            const Cell* named = context::bound_value(&cells_[at]);
            if (!named || !named->is(Type::op)) {
                left->flags |= flag::look_after;
                break;
            }
            Cell fn = op::function_of(named);
            Cell cache;
            // The library's modulo (`//`) too: worked out as an integer operator, and called the
            // interpreter's way where it is not.
            const bool modulo = library_modulo_q(fn.type(), function::series_of(&fn));
            const uint32_t p = is_native(fn.type()) || modulo ? plan_of_cache(&fn, &cache) : 0;
            if (!(p & plan::plain) || plan::lead(p) != 2 || at + 1 >= tail_) return nullptr;
            Node* right = operand(at + 1);
            if (!right) return nullptr;
            right->flags |= flag::no_infix;
            left->flags |= flag::no_infix;
            Node* n = add();
            n->kind = Kind::infix;
            n->pos = left->pos;
            n->offset = left->offset;
            n->end = right->end;
            n->a = left;
            n->b = right;
            n->code = cells_[at];
            n->value = *named;
            n->fn = fn;
            n->plan = p;
            n->op = modulo ? static_cast<uint8_t>(op_modulo) : static_cast<uint8_t>((p >> plan::integer_op_shift) & 0xF);
            n->types = add_types(cache, 2);
            // A chain of them (a + b * c) is plain too, as the interpreter's short way takes it,
            // and so is one whose right operand is a plain paren or lookup: nothing a plain
            // step does can fail or be seen, so that working it out with no frame tells nothing
            // from the operator's call.
            if ((left->flags & flag::plain) && (right->flags & flag::plain) && n->op != no_op) n->flags |= flag::plain;
            left = n;
        }
        return left;
    }

    // A statement from pos left to the interpreter, as a block's first one where it cannot be
    // read: its node reaches the tail, which is where its run stops being looked at.
    const Node* interpreted(int32_t pos) {
        Node* n = leaf_node(pos, Kind::interpreted);
        n->end = tail_;
        n->uncached = true;
        return n;
    }

private:
    Block& b_;
    const Cell* cells_;
    int32_t tail_;
    int depth_;

    Node* add() {
        b_.nodes.emplace_back();
        return &b_.nodes.back();
    }
    const Cell* add_types(const Cell& cache, int32_t count) {
        auto made = std::make_unique<Cell[]>(static_cast<size_t>(count > 0 ? count : 1));
        std::copy_n(block::head(&cache), count, made.get());
        b_.types.push_back(std::move(made));
        return b_.types.back().get();
    }

    // A function call's frame as it is filled: the places after the leading arguments, the
    // refinements the path names (named, count of them) on, the others off and their
    // arguments none, then the locals; each argument's place and typeset, in the order read.
    void lay_out(Node* n, int32_t args, const int32_t* named, int32_t count) {
        const uint32_t p = n->plan;
        const int32_t lead = plan::lead(p), places = plan::places(p), locals = plan::extra(p);
        const uint32_t refinements = plan::refinement_bits(p);
        const int32_t cells = places + locals;
        auto layout = std::make_unique<Cell[]>(static_cast<size_t>(cells > 0 ? cells : 1));
        auto types = std::make_unique<Cell[]>(static_cast<size_t>(args > 0 ? args : 1));
        auto place = std::make_unique<uint8_t[]>(static_cast<size_t>(args > 0 ? args : 1));
        for (int32_t i = 0; i < places; ++i) layout[i] = refinements >> i & 1 ? logic::shared_false : none::shared;
        for (int32_t i = 0; i < locals; ++i) layout[places + i] = i == 0 ? logic::shared_false : none::shared;
        int32_t k = 0;
        for (; k < lead && k < args; ++k) place[k] = static_cast<uint8_t>(k);
        for (int32_t j = 0; j < count; ++j) {
            layout[named[j]] = logic::shared_true;
            for (int32_t i = named[j] + 1; i < places && !(refinements >> i & 1) && k < args; ++i, ++k)
                place[k] = static_cast<uint8_t>(lead + i);
        }
        for (int32_t i = 0; i < k; ++i) types[i] = n->types[place[i]];
        n->layout = layout.get();
        n->layout_count = static_cast<uint8_t>(cells);
        n->arg_types = types.get();
        n->arg_place = place.get();
        n->arg_count = static_cast<uint8_t>(k);
        b_.types.push_back(std::move(layout));
        b_.types.push_back(std::move(types));
        b_.places.push_back(std::move(place));
    }

    Node* operand(int32_t pos) {
        if (++depth_ > max_depth) return nullptr;
        Node* made = operand_at(pos);
        --depth_;
        return made;
    }

    Node* operand_at(int32_t pos) {
        const Cell& c = cells_[pos];
        Kind kind = Kind::interpreted;
        Cell lit{};
        switch (eval_of(c.type())) {
            case Eval::paren: {
                std::unique_ptr<Block> sub = read(&c, depth_);
                if (!sub) break;  // interpreted
                Node* n = leaf_node(pos, Kind::paren);
                n->sub = sub.get();
                // One plain expression: plain, as the interpreter's short way (simple_paren)
                // takes it. One starting with a paren of its own (`((pick a k) * x)`) is too:
                // each paren in it was read into a tree of its own, to a depth that ends, and is
                // looked at as read at each run, as every plain paren is.
                if (sub->single && (sub->statements[0]->flags & flag::plain)) n->flags |= flag::plain;
                b_.subs.push_back(std::move(sub));
                return n;
            }
            case Eval::set_word: case Eval::set_path: {
                if (pos + 1 >= tail_) return nullptr;  // the interpreter refuses it
                // The value's node is made first: reserve this one's place before it.
                Node* n = leaf_node(pos, Kind::interpreted);
                const Node* value = expression(pos + 1, false);
                if (!value) return nullptr;
                n->a = value;
                n->end = value->end;
                if (c.is(Type::set_word)) {
                    n->kind = Kind::set_word;
                    const Ref ctx = word::binding_of(&c);
                    if (ctx && ctx != context::global && word::index_of(&c) >= 0 && context::on_stack(context::cell_of(ctx)))
                        n->flags |= flag::local;
                } else if (words_only(c)) {
                    n->kind = Kind::set_field;
                    keep_path(n, c);
                    keep_steps(n);
                } else if (walks(c)) {
                    n->kind = Kind::set_walk;
                    keep_walk(n, c);
                }
                return n;
            }
            case Eval::get_word:
                kind = Kind::get_word;
                break;
            case Eval::lit_word:
                kind = Kind::lit_word;
                lit = c;
                lit.set_type(Type::word);
                break;
            case Eval::word: {
                const Cell* v = context::bound_value(&c);
                if (v) {
                    switch (word_value(v->type())) {
                        case WordValue::native: case WordValue::function:
                            return call(pos, *v);
                        case WordValue::routine:
                            // A call node (a type predicate in a condition, say): its frame
                            // is a function's, laid out by the plan, its entry run on it.
                            return call(pos, *v);
                        case WordValue::op:
                            return nullptr;
                        case WordValue::itself: case WordValue::unset:
                            break;
                    }
                }
                kind = Kind::word;  // with no values now, its context's words are taken for values
                break;
            }
            case Eval::path: {
                if (picks(c)) {
                    kind = Kind::field;
                    break;
                }
                if (walks(c)) return walk_node(pos, c);
                if (!words_only(c)) break;  // interpreted, one cell as a rule
                const Cell* v = head_value(block::cell_at(&c, series::head(&c)));
                if (!v || v->is(Type::none) || v->is(Type::unset)) ++unset_heads;
                if (v && v->is(Type::function)) return path_call(pos, c, *v);
                if (v && (v->is(Type::native) || v->is(Type::action))) return native_path(pos, c, *v);
                if (v && in_family(family::applicable, v->type())) return nullptr;  // a native's refinements, say
                if (v && v->is(Type::object)) {
                    const Cell* f = object::field_cell(v, block::cell_at(&c, series::head(&c) + 1));
                    if (f && f->is(Type::function)) return path_call(pos, c, *f, Kind::method);
                }
                if (v && v->is(Type::object)) {
                    // A longer path through objects' fields to a field (a walk that ends in a
                    // call, or in another type's value, is left to the interpreter).
                    if (!plain_path_value(&c)) return nullptr;  // a method of another type, say
                    kind = Kind::field;
                } else if (v && v->is(Type::none)) {
                    kind = Kind::field;  // a local not set yet, say: an object's field once it is
                } else if (v && (v->is(Type::block) || v->is(Type::map))) {
                    return walk_node(pos, c);  // words selecting in blocks and maps
                }
                break;
            }
            case Eval::function:
                // A function! put in the code as a value (compose's work, most often) is called
                // as a word naming it is: its node's cell is the function itself.
                if (c.is(Type::function)) return call(pos, c);
                return nullptr;
            case Eval::op:
                return nullptr;
            case Eval::get_path: case Eval::lit_path: case Eval::issue:
                break;  // interpreted
            case Eval::unset:
                break;  // interpreted: as a value it is an error to assign
            case Eval::itself:
                kind = Kind::constant;
                break;
        }
        Node* n = leaf_node(pos, kind);
        n->value = lit;
        if (kind == Kind::field) {
            keep_path(n, c);
            n->pick = !words_only(c);
            if (!n->pick) keep_steps(n);
        }
        if (kind == Kind::constant || kind == Kind::word || kind == Kind::field) n->flags |= flag::leaf | flag::plain;
        // A get-word's value is taken as it stands, whatever its type (a function passed on as
        // an argument, most often): plain as well, though no leaf of a number's shape.
        if (kind == Kind::get_word) n->flags |= flag::plain;
        // A lit-word's value is its word, whatever runs: plain too (a word compared with a
        // state's word, a block of one word chosen by a conditional).
        if (kind == Kind::lit_word) n->flags |= flag::plain;
        if ((kind == Kind::word || kind == Kind::get_word) && is_local(c)) n->flags |= flag::local;
        n->shape = kind == Kind::constant ? constant_leaf
                   : kind == Kind::word   ? (n->flags & flag::local ? local_leaf : word_leaf)
                   : kind == Kind::field  ? field_leaf
                                          : not_leaf;
        return n;
    }

    Node* leaf_node(int32_t pos, Kind kind) {
        Node* n = add();
        n->kind = kind;
        n->pos = pos;
        n->offset = int64_t(pos) * int64_t(sizeof(Cell));
        n->end = pos + 1;
        n->code = cells_[pos];
        return n;
    }

    // The value of a path's first word as its steps find it: self in an object's method
    // (bound to a context that keeps no value for it) is the context's owner.
    static const Cell* head_value(const Cell* word) {
        const Cell* v = context::bound_value(word);
        if (!v && word::index_of(word) < 0 && word::binding_of(word) && collector::self_symbol &&
            static_cast<uint32_t>(word::symbol_of(word)) == collector::self_symbol)
            v = context::owner_of(word::binding_of(word));
        return v;
    }

    // A word of a context whose values lie on the stack (a function's).
    static bool is_local(const Cell& word) {
        if (!word.is(Type::word)) return false;
        const Ref ctx = word::binding_of(&word);
        return ctx && ctx != context::global && word::index_of(&word) >= 0 && context::on_stack(context::cell_of(ctx));
    }

    // The cells of a path from its head, kept to find the path as read.
    void keep_path(Node* n, const Cell& path) {
        const int32_t head = series::head(&path), length = block::buffer_length(&path);
        series::buffer(&path)->flags |= memory::flag::code;
        n->path_at = static_cast<int32_t>(b_.path_cells.size());
        n->path_count = length - head;
        n->local_head = is_local(*block::cell_at(&path, head));
        b_.path_cells.insert(b_.path_cells.end(), block::cell_at(&path, head), block::cell_at(&path, length));
    }

    // A longer field path's steps after its first word.
    void keep_steps(Node* n) {
        if (n->path_count <= 2) return;
        n->steps_at = static_cast<int32_t>(b_.steps.size());
        b_.steps.resize(b_.steps.size() + static_cast<size_t>(n->path_count - 1));
    }

    // A path walked by one node: a word whose value is no function now, then steps each an
    // integer, a get-word, a word or a paren, one at least no word (objects' fields are field
    // nodes').
    static bool walks(const Cell& path) {
        const int32_t head = series::head(&path), length = block::buffer_length(&path);
        if (head < 0 || length - head < 2 || !block::cell_at(&path, head)->is(Type::word)) return false;
        bool words = true;
        for (int32_t e = head + 1; e < length; ++e) {
            const Cell* step = block::cell_at(&path, e);
            if (!step->is(Type::word) && !step->is(Type::integer) && !step->is(Type::get_word) && !step->is(Type::paren))
                return false;
            words = words && step->is(Type::word);
        }
        const Cell* v = context::bound_value(block::cell_at(&path, head));
        return !words && !(v && in_family(family::applicable, v->type()));
    }

    // A walk of a path read as a plain value, its step's own where it is not one now.
    Node* walk_node(int32_t pos, const Cell& path) {
        Node* n = leaf_node(pos, Kind::walk);
        keep_walk(n, path);
        n->flags |= flag::plain;
        return n;
    }

    // A walk's path, with a step's room for each cell after its first.
    void keep_walk(Node* n, const Cell& path) {
        keep_path(n, path);
        n->steps_at = static_cast<int32_t>(b_.steps.size());
        b_.steps.resize(b_.steps.size() + static_cast<size_t>(n->path_count - 1));
    }

    // A path of words alone.
    static bool words_only(const Cell& path) {
        const int32_t head = series::head(&path), length = block::buffer_length(&path);
        if (head < 0 || length - head < 2) return false;
        for (int32_t e = head; e < length; ++e)
            if (!block::cell_at(&path, e)->is(Type::word)) return false;
        return true;
    }

    // A path of a word naming a block now and an integer: a pick from the block.
    static bool picks(const Cell& path) {
        const int32_t head = series::head(&path);
        if (head < 0 || block::buffer_length(&path) - head != 2) return false;
        const Cell* first = block::cell_at(&path, head);
        if (!first[0].is(Type::word) || !first[1].is(Type::integer)) return false;
        const Cell* v = context::bound_value(first);
        return v && v->is(Type::block);
    }

    // A path of two words, as the plain field read and set take.
    static bool two_words(const Cell& path) {
        const int32_t head = series::head(&path);
        if (head < 0 || block::buffer_length(&path) - head != 2) return false;
        const Cell* first = block::cell_at(&path, head);
        return first[0].is(Type::word) && first[1].is(Type::word);
    }

    // A path whose first word names a function! with a plain argument cache and whose other
    // words name refinements of it taking ordinary arguments, each once: the call with its
    // leading arguments, then each refinement's arguments in the path's order. A method: the
    // same after an object's word and the field holding the function, which names the call.
    Node* path_call(int32_t pos, const Cell& path, const Cell& fn, Kind kind = Kind::path_call) {
        Cell cache;
        uint32_t p = plan_of_cache(&fn, &cache);
        // An object's copy of a method not called yet: laid out by another copy's cache.
        const bool uncached = kind == Kind::method && !plan_entry(series_of(&fn));
        if (uncached) {
            const MethodSeen* seen = method_seen(fn);
            if (!seen) return nullptr;
            cache = seen->cache;
            p = function::cache_plan(&cache);
        } else if (kind == Kind::method) {
            note_method(fn, cache);
        }
        if (!(p & plan::plain)) return nullptr;
        const int32_t lead = plan::lead(p), places = plan::places(p);
        const uint32_t refinements = plan::refinement_bits(p);
        const Cell* types = block::head(&cache);
        const int32_t head = series::head(&path), length = block::buffer_length(&path);
        const int32_t name_at = kind == Kind::method ? head + 1 : head;
        int32_t named[plan::max_places];
        int32_t count = 0;
        uint32_t seen = 0;
        for (int32_t e = name_at + 1; e < length; ++e) {
            const Cell* element = block::cell_at(&path, e);
            int32_t found = -1;
            for (int32_t k = 0; k < places && found < 0; ++k)
                if ((refinements >> k & 1) && word::symbol_of(types + lead + k) == word::symbol_of(element)) found = k;
            if (found < 0 || (seen >> found & 1)) return nullptr;
            for (int32_t k = found + 1; k < places && !(refinements >> k & 1); ++k)
                if (kind_of(types + lead + k) != normal) return nullptr;
            seen |= 1u << found;
            named[count++] = found;
        }
        Node* n = leaf_node(pos, kind);
        n->value = fn;
        n->uncached = uncached;
        n->fn = *block::cell_at(&path, name_at);
        n->plan = p;
        n->count = static_cast<uint8_t>(lead);
        n->types = add_types(cache, lead + places);
        keep_path(n, path);
        n->named_at = static_cast<int32_t>(b_.named.size());
        n->named_count = count;
        b_.named.insert(b_.named.end(), named, named + count);
        std::vector<const Node*> args;
        int32_t at = pos + 1;
        auto argument = [&](int32_t place) {
            if (at >= tail_) return false;  // the interpreter refuses the call
            Node* arg = expression(at, false);
            if (!arg) return false;
            if (arg->kind == Kind::constant && typeset_has(&n->types[place], arg->code.type())) arg->flags |= flag::checked;
            args.push_back(arg);
            at = arg->end;
            return true;
        };
        for (int32_t k = 0; k < lead; ++k)
            if (!argument(k)) return nullptr;
        for (int32_t j = 0; j < count; ++j)
            for (int32_t k = named[j] + 1; k < places && !(refinements >> k & 1); ++k)
                if (!argument(lead + k)) return nullptr;
        attach(n, args.data(), args.data() + args.size(), at);
        if (lead + places + plan::extra(p) < 256) lay_out(n, static_cast<int32_t>(args.size()), named, count);
        return n;
    }

    // A path of words naming a native or action of a plain argument cache and refinements of
    // it taking ordinary arguments, each once: the call with its leading arguments, then each
    // refinement's arguments in the path's order, as the native's frame holds them. Each
    // refinement is noted in Block::named as its ordinal, the place of its first argument
    // (as errors name it) and its count of arguments; after them, the array of refinements the
    // native is given (path_refinements), each named one at the frame place of its first
    // argument, the others unused: those places are the same at every call.
    Node* native_path(int32_t pos, const Cell& path, const Cell& fn) {
        Cell cache;
        const uint32_t p = plan_of_cache(&fn, &cache);
        if (!p) want_cache(*block::cell_at(&path, series::head(&path)));
        // The conditionals run their blocks in place of the native: not by a path.
        if (!(p & plan::plain) || shortcut_in(p) >= Shortcut::if_ || (p >> plan::integer_op_shift & 0xF) != no_op)
            return nullptr;
        const int32_t lead = plan::lead(p);
        const Cell* cells = block::head(&cache);
        const int32_t cache_n = series::length(&cache);
        std::vector<Cell> types(cells, cells + lead);
        std::vector<int32_t> named;
        uint64_t seen = 0;
        const int32_t head = series::head(&path), length = block::buffer_length(&path);
        for (int32_t e = head + 1; e < length; ++e) {
            const int32_t symbol = word::symbol_of(block::cell_at(&path, e));
            int32_t at = -1, place = 0;
            for (int32_t i = 0; i < cache_n && at < 0; ++i) {
                if (cells[i].is(Type::refinement) && word::symbol_of(cells + i) == symbol) at = i;
                else if (cells[i].is(Type::refinement) || (cells[i].is(Type::typeset) && kind_of(cells + i) != return_spec))
                    ++place;
            }
            if (at < 0) return nullptr;  // another spelling, or none: the interpreter's way
            const int32_t ordinal = word::index_of(cells + at);
            if (ordinal < 1 || ordinal > max_refinements || (seen >> (ordinal - 1) & 1)) return nullptr;
            seen |= uint64_t(1) << (ordinal - 1);
            int32_t count = 0;
            for (int32_t i = at + 1; i < cache_n && cells[i].is(Type::typeset); ++i, ++count) {
                if (kind_of(cells + i) != normal) return nullptr;
                types.push_back(cells[i]);
            }
            named.insert(named.end(), {ordinal, place + 1, count});
        }
        Node* n = leaf_node(pos, Kind::native_path);
        n->value = fn;
        n->fn = *block::cell_at(&path, head);
        n->plan = p;
        n->count = static_cast<uint8_t>(lead);
        auto made = std::make_unique<Cell[]>(types.size() > 0 ? types.size() : 1);
        std::copy(types.begin(), types.end(), made.get());
        n->types = made.get();
        b_.types.push_back(std::move(made));
        keep_path(n, path);
        n->named_at = static_cast<int32_t>(b_.named.size());
        n->named_count = static_cast<int32_t>(named.size() / 3);
        b_.named.insert(b_.named.end(), named.begin(), named.end());
        int32_t refs[max_refinements];
        std::copy_n(unused_refinements.refs, max_refinements, refs);
        for (size_t j = 0, place = static_cast<size_t>(lead); j < named.size(); place += static_cast<size_t>(named[j + 2]), j += 3)
            refs[named[j] - 1] = static_cast<int32_t>(place);
        b_.named.insert(b_.named.end(), refs, refs + max_refinements);
        std::vector<const Node*> args;
        int32_t at = pos + 1;
        for (size_t k = 0; k < types.size(); ++k) {
            if (at >= tail_) return nullptr;  // the interpreter refuses the call
            Node* arg = expression(at, false);
            if (!arg) return nullptr;
            if (arg->kind == Kind::constant && typeset_has(&n->types[k], arg->code.type())) arg->flags |= flag::checked;
            args.push_back(arg);
            at = arg->end;
        }
        attach(n, args.data(), args.data() + args.size(), at);
        if (uint8_t tested; control_of(fn, &tested) == switch_control) switch_default(n);
        return n;
    }

    // A call whose arguments are not all ordinary ones (a word taken as written, say): left to
    // the interpreter, but read as far as its leading arguments reach, so that the statements
    // after it are read too. Null where that cannot be told.
    Node* reach(int32_t pos, const Cell cache) {
        Node* n = leaf_node(pos, Kind::interpreted);
        const Cell* cells = block::head(&cache);
        const int32_t count = block::buffer_length(&cache) - series::head(&cache);
        int32_t at = pos + 1;
        for (int32_t i = 0; i < count && cells[i].is(Type::typeset); ++i) {
            const uint32_t kind = kind_of(cells + i);
            if (kind == return_spec) continue;
            if (at >= tail_) return nullptr;
            if (kind == normal) {
                const Node* arg = expression(at, false);
                if (!arg) return nullptr;
                at = arg->end;
            } else {
                ++at;  // one cell, as written or evaluated alone
            }
        }
        n->end = at;
        return n;
    }

    // A native whose leading arguments are taken as written (or quoted, of a cell that is then
    // taken as written) or plain: each one taken as written read as the constant it is, the
    // others as expressions, all of them plain. Null (nothing added) for any other.
    // A loop's (loop, one of Loop; none 0xFF) may take a value that is not plain just before its
    // body (foreach's series made by reduce, say): its node then works it out in the native's
    // frame, as the call would. Where its blocks are not read after all, it is no such node.
    Node* literal_call(int32_t pos, const Cell& fn, const Cell& cache, uint8_t loop = 0xFF) {
        const Cell* cells = block::head(&cache);
        const int32_t count = block::buffer_length(&cache) - series::head(&cache);
        const size_t first_node = b_.nodes.size();
        Node* n = leaf_node(pos, Kind::control);
        std::vector<const Node*> args;
        std::vector<Cell> types;
        bool literal = false;
        int32_t framed = -1;  // the argument that is not plain
        int32_t at = pos + 1;
        for (int32_t i = 0; i < count && cells[i].is(Type::typeset); ++i) {
            uint32_t kind = kind_of(cells + i);
            if (kind == return_spec) continue;
            Node* arg = nullptr;
            // One taken as written but a paren, a get-word or a get-path is the cell itself.
            const Type t = at < tail_ ? cells_[at].type() : Type::unset;
            if (kind == quoted && t != Type::paren && t != Type::get_word && t != Type::get_path) kind = literal;
            if (kind == normal && at < tail_) arg = expression(at, false);
            else if (kind == literal && at < tail_) arg = leaf_node(at, Kind::constant);
            if (arg && kind == normal && !(arg->flags & flag::plain) && loop != 0xFF && framed < 0)
                framed = static_cast<int32_t>(args.size());
            else if (!arg || (kind == normal && !(arg->flags & flag::plain)) || args.size() >= plan::lead_mask) {
                b_.nodes.resize(first_node);  // nothing points at what was added
                return nullptr;
            }
            if (kind == literal) {
                literal = true;
                arg->flags |= flag::leaf | flag::plain;
                arg->shape = constant_leaf;
            }
            if (arg->kind == Kind::constant && typeset_has(cells + i, arg->code.type())) arg->flags |= flag::checked;
            args.push_back(arg);
            types.push_back(cells[i]);
            at = arg->end;
        }
        if (!literal) {
            b_.nodes.resize(first_node);
            return nullptr;
        }
        n->value = fn;
        n->control = literal_control;
        n->count = static_cast<uint8_t>(args.size());
        auto made = std::make_unique<Cell[]>(types.size());
        std::copy(types.begin(), types.end(), made.get());
        n->types = made.get();
        b_.types.push_back(std::move(made));
        attach(n, args.data(), args.data() + args.size(), at);
        if (loop != 0xFF) loop_blocks(n, loop);
        if (framed >= 0 && (n->control != loop_control || framed != n->arg_nodes - 2)) {
            b_.nodes.resize(first_node);
            return nullptr;
        }
        return n;
    }

    // A call's argument nodes kept with the tree's, and where its expression ends.
    void attach(Node* n, const Node* const* first, const Node* const* last, int32_t at) {
        const size_t from = b_.args.size();
        b_.args.insert(b_.args.end(), first, last);
        n->args = b_.args.data() + from;
        n->arg_nodes = static_cast<int32_t>(last - first);
        n->end = at;
    }

    Node* call(int32_t pos, const Cell& fn) {
        Cell cache;
        const uint32_t p = plan_of_cache(&fn, &cache);
        if (!(p & plan::plain)) {
            const PlanSeen* seen = plan_entry(series_of(&fn));  // none for a cache not made yet
            if (!seen) {
                want_cache(cells_[pos]);
                note_uncached(fn);
                return nullptr;
            }
            uint8_t which = 0;
            const uint8_t loop = control_of(fn, &which) == loop_control ? which : 0xFF;  // repeat, foreach
            if (Node* n = is_native(fn.type()) ? literal_call(pos, fn, seen->cache, loop) : nullptr) return n;
            return reach(pos, seen->cache);
        }
        const int32_t lead = plan::lead(p);
        Node* n = leaf_node(pos, fn.is(Type::function) ? Kind::function : Kind::call);
        n->value = fn;
        // A function!'s call is named by its word, or by none where the function itself is in
        // the code.
        if (n->kind == Kind::function) n->fn = cells_[pos].is(Type::word) ? cells_[pos] : anon_word;
        n->plan = p;
        n->count = static_cast<uint8_t>(lead);
        if (!fn.is(Type::function) && shortcut_of(&fn) != Shortcut::either && lead == frameless_count(shortcut_of(&fn)))
            n->op = static_cast<uint8_t>(shortcut_of(&fn));
        n->types = add_types(cache, lead);
        const Node* args[plan::lead_mask + 1];
        int32_t at = pos + 1;
        for (int32_t k = 0; k < lead; ++k) {
            if (at >= tail_) return nullptr;  // the interpreter refuses the call
            Node* arg = expression(at, false);
            if (!arg) return nullptr;
            if (arg->kind == Kind::constant && typeset_has(&n->types[k], arg->code.type())) arg->flags |= flag::checked;
            args[k] = arg;
            at = arg->end;
        }
        attach(n, args, args + lead, at);
        // A lookup of plain arguments is a plain value itself, with no frame: where it cannot
        // be made so (another type, say) the call is made.
        if (only_reads(static_cast<Shortcut>(n->op)) && (args[0]->flags & args[1]->flags & flag::plain)) n->flags |= flag::plain;
        // So is an operator's native or action called by its name (`remainder a b`, `lesser? i n`).
        if (is_native(fn.type()) && lead == 2 && ((p >> plan::integer_op_shift) & 0xF) != no_op &&
            (args[0]->flags & args[1]->flags & flag::plain))
            n->flags |= flag::plain;
        if (n->kind == Kind::function && plan::lead(p) + plan::places(p) + plan::extra(p) < 256)
            lay_out(n, lead, nullptr, 0);
        // A conditional whose blocks are written out runs them from their own trees.
        const Shortcut branch = shortcut_of(&fn);
        if (is_conditional(branch) && lead == 1 + conditional_blocks(branch)) {
            const Node* first_block = args[1];
            const Node* second_block = conditional_blocks(branch) == 2 ? args[2] : nullptr;
            if (first_block->kind == Kind::constant && first_block->code.is(Type::block) &&
                (!second_block || (second_block->kind == Kind::constant && second_block->code.is(Type::block)))) {
                std::unique_ptr<Block> one = read(&first_block->code, depth_ + 1);
                std::unique_ptr<Block> two = second_block ? read(&second_block->code, depth_ + 1) : nullptr;
                if (one && (!second_block || two)) {
                    n->kind = Kind::branch;
                    if (takes_any_value(n->types[0])) n->flags |= flag::any_value;
                    n->branch = branch;
                    n->sub = one.get();
                    n->sub2 = two.get();
                    // A plain condition choosing between single plain expressions is a plain
                    // value itself (`base: either c < #"a" [65] [97]`), none where no block is
                    // chosen: nothing it runs can fail, run code or be heard.
                    if ((args[0]->flags & flag::plain) && one->pure && (!two || two->pure)) n->flags |= flag::plain;
                    b_.subs.push_back(std::move(one));
                    if (two) b_.subs.push_back(std::move(two));
                }
            }
        }
        control(n, fn);
        return n;
    }

    // any, all, case and reduce of a block written out run its expressions from a tree of
    // their own (any and all plain where they are all plain); not, a type predicate and a
    // measuring native of a plain argument (to of two) are plain.
    void control(Node* n, const Cell& fn) {
        uint8_t tested = 0;
        const Control c = control_of(fn, &tested);
        if (c == return_control) {  // a call still, its step chosen by it
            if (n->kind == Kind::call && n->arg_nodes == 1) n->control = c;
            return;
        }
        if (c == switch_control) {
            switch_cases(n);
            return;
        }
        if (c == loop_control) {
            loop_blocks(n, tested);
            return;
        }
        const bool two = c == measure_control && tested >= measure_to;  // to, min, max and shift take two values
        if (c == no_control || n->arg_nodes != (two ? 2 : 1)) return;
        if (two && tested == measure_to && makes_series(*n->args[0])) return;
        const Node* arg = n->args[0];
        if (c == any_control || c == all_control || c == case_control || c == reduce_control) {
            if (arg->kind != Kind::constant || !arg->code.is(Type::block) || !(arg->flags & flag::checked)) return;
            std::unique_ptr<Block> sub = read(&arg->code, depth_ + 1);
            if (!sub || (c == case_control && !case_pairs(*sub))) return;
            if (c == case_control) case_blocks(*sub);
            n->kind = Kind::control;
            n->sub = sub.get();
            if ((c == any_control || c == all_control) && plain_expressions(*sub)) n->flags |= flag::plain;
            if (c == case_control && plain_pairs(*sub)) n->flags |= flag::plain;
            b_.subs.push_back(std::move(sub));
        } else if (arg->flags & (two ? n->args[1]->flags : flag::plain) & flag::plain) {
            n->flags |= flag::plain;
        }  // (else a call still, which a pure body may work out from its arguments' values)
        n->control = c;
        n->tested = tested;
    }

    // Whether a `to`'s datatype argument names, as the call is read, a type whose values are
    // made anew (a text, a block): such a conversion is never answered as a plain value (only
    // numbers and chars are), so the call is read as a plain call, with no plain try before
    // each run. A word set to another datatype later only makes its calls the longer way.
    bool makes_series(const Node& type) const {
        const Cell* v = type.kind == Kind::constant ? &type.code
                        : type.shape == word_leaf      ? context::bound_value(&type.code)
                                                       : nullptr;
        return v && v->is(Type::datatype) &&
               in_family(family::series, static_cast<Type>(datatype::id_of(v)));
    }

    // Whether the reader laid out a node and every operand and argument of it: no call it knew
    // nothing of (a function not called yet), which the interpreter takes.
    static bool laid_out(const Node& n) {
        if (n.kind == Kind::interpreted) return false;
        if ((n.a && !laid_out(*n.a)) || (n.b && !laid_out(*n.b))) return false;
        for (int32_t k = 0; k < n.arg_nodes; ++k)
            if (!laid_out(*n.args[k])) return false;
        return true;
    }

    // A loop whose blocks are written out (the last argument, and while's first too), each read
    // into a tree the node keeps, which the loop runs from with no look in the table: left a
    // call where a block cannot be read, holds a call the reader could not lay out or a path
    // whose first word has no value yet (the block then waits for the table's reading, once
    // its calls have been made and its words set), or the count of a loop is no plain value.
    void loop_blocks(Node* n, uint8_t which) {
        const uint32_t unset_before = unset_heads;
        const int32_t body = which == loop_repeat || which == loop_foreach ? 2 : which == loop_count || which == loop_while ? 1 : 0;
        if (n->arg_nodes != body + 1 || (which == loop_count && !(n->args[0]->flags & flag::plain))) return;
        std::unique_ptr<Block> blocks[2];
        const int32_t first = which == loop_while ? 0 : body;
        for (int32_t k = first; k <= body; ++k) {
            const Node* arg = n->args[k];
            if (arg->kind != Kind::constant || !arg->code.is(Type::block) || !(arg->flags & flag::checked)) return;
            std::unique_ptr<Block> s = read(&arg->code, depth_ + 1);
            if (!s) return;
            if (s->statements.back()->end != s->tail) return;
            for (const Node* e : s->statements)
                if (!laid_out(*e)) return;
            blocks[k - first] = std::move(s);
        }
        if (unset_heads != unset_before) return;
        n->kind = Kind::control;
        n->control = loop_control;
        n->tested = which;
        n->sub = blocks[0].get();
        n->sub2 = blocks[1].get();
        for (auto& s : blocks)
            if (s) b_.subs.push_back(std::move(s));
    }

    // What a block chosen by a case or a switch holds on the stacks, in the native's frame:
    // the frames it runs in and its own run.
    static Need chosen_need(const Block& body) { return Need{4, 2, 0} + body.need; }

    // A case's blocks (every other statement of its pairs) each read into a tree of its own,
    // the sub of its constant's node, which the pair chosen runs from; one that cannot be read
    // (an empty block) is left to the native's run of it. The case's tree covers their needs.
    // A case's pairs of a plain condition and a block of one plain expression: the case is a
    // plain value itself, none where no condition holds.
    static bool plain_pairs(const Block& pairs) {
        for (size_t k = 0; k + 1 < pairs.statements.size(); k += 2) {
            const Node& c = *pairs.statements[k];
            const Block* then = pairs.statements[k + 1]->sub;
            if (!(c.flags & flag::plain) || c.kind == Kind::set_word || c.kind == Kind::set_field || !then || !then->pure)
                return false;
        }
        return true;
    }

    void case_blocks(Block& pairs) {
        pairs.plain_conditions = true;
        for (size_t k = 0; k < pairs.statements.size(); k += 2) {
            const Node& c = *pairs.statements[k];
            if (!(c.flags & flag::plain) || c.kind == Kind::set_word || c.kind == Kind::set_field) pairs.plain_conditions = false;
        }
        for (size_t k = 1; k < pairs.statements.size(); k += 2) {
            Node& then = pairs.nodes[pairs.statements[k] - pairs.nodes.data()];
            std::unique_ptr<Block> body = read(&then.code, depth_ + 2);
            if (!body) continue;
            then.sub = body.get();
            pairs.need.cover(chosen_need(*body));
            pairs.subs.push_back(std::move(body));
        }
    }

    // A switch's integers, where they lie close together, each with the block it chooses as the
    // native finds it (the first block after the first cell equal to it), so that an integer
    // finds its block at once (Block::chosen).
    static void integer_cases(Block& cases) {
        constexpr int64_t most = 256;
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (const Node& c : cases.nodes)
            if (c.code.is(Type::integer)) {
                lo = std::min<int64_t>(lo, integer::get(&c.code));
                hi = std::max<int64_t>(hi, integer::get(&c.code));
            }
        if (lo > hi || hi - lo >= most || cases.nodes.size() > 30000) return;
        cases.chosen.assign(static_cast<size_t>(hi - lo + 1), -1);
        cases.chosen_from = static_cast<int32_t>(lo);
        int32_t next_block = -1;  // the first block after the cell looked at
        for (size_t k = cases.nodes.size(); k-- > 0;) {
            const Cell& c = cases.nodes[k].code;
            if (c.is(Type::integer)) cases.chosen[static_cast<size_t>(integer::get(&c) - lo)] = static_cast<int16_t>(next_block);
            if (c.is(Type::block)) next_block = static_cast<int32_t>(k);
        }
    }

    // switch of a value and a block written out: the block's cells kept in a tree of
    // constants, one statement each (so that a change to any of them is seen as to code read),
    // each block among them read into a tree of its own, the sub of its constant's node, which
    // the block chosen runs from. The value stays an argument as read.
    void switch_cases(Node* n) {
        if (n->arg_nodes != 2) return;
        std::unique_ptr<Block> cases = read_cases(*n->args[1]);
        if (!cases) return;
        n->kind = Kind::control;
        n->control = switch_control;
        n->sub = cases.get();
        b_.subs.push_back(std::move(cases));
    }

    // switch/default of a value, a block of cases and a default block written out, called by a
    // path: a native's path still, whose cases are read as switch_cases reads them (its sub)
    // and whose default block is read into a tree of its own (its sub2), which its step runs
    // while all three are plain values.
    void switch_default(Node* n) {
        if (n->arg_nodes != 3 || n->named_count != 1 || b_.named[static_cast<size_t>(n->named_at)] != refine::switch_::default_ + 1)
            return;
        const Node* otherwise = n->args[2];
        if (otherwise->kind != Kind::constant || !otherwise->code.is(Type::block) || !(otherwise->flags & flag::checked) ||
            depth_ + 1 > max_depth)
            return;
        std::unique_ptr<Block> body = read(&otherwise->code, depth_ + 1);
        std::unique_ptr<Block> cases = body ? read_cases(*n->args[1]) : nullptr;
        if (!cases) return;
        cases->need.cover(chosen_need(*body));
        n->sub = cases.get();
        n->sub2 = body.get();
        b_.subs.push_back(std::move(cases));
        b_.subs.push_back(std::move(body));
    }

    std::unique_ptr<Block> read_cases(const Node& arg) {
        if (arg.kind != Kind::constant || !arg.code.is(Type::block) || !(arg.flags & flag::checked)) return nullptr;
        const Cell& block = arg.code;
        auto cases = std::make_unique<Block>();
        cases->head = series::head(&block);
        cases->tail = block::buffer_length(&block);
        if (cases->head < 0 || cases->head >= cases->tail || depth_ + 1 > max_depth) return nullptr;
        series::buffer(&block)->flags |= memory::flag::code;
        const Cell* cells = block::cell_at(&block, 0);
        cases->nodes.resize(static_cast<size_t>(cases->tail - cases->head));
        for (int32_t pos = cases->head; pos < cases->tail; ++pos) {
            Node& c = cases->nodes[static_cast<size_t>(pos - cases->head)];
            c.kind = Kind::constant;
            c.flags = flag::leaf | flag::plain;
            c.shape = constant_leaf;
            c.pos = pos;
            c.offset = int64_t(pos) * int64_t(sizeof(Cell));
            c.end = pos + 1;
            c.code = cells[pos];
            cases->first_node.push_back(static_cast<uint32_t>(pos - cases->head));
            cases->statements.push_back(&c);
            cases->keys.push_back(natives::switch_key(c.code));
            if (!c.code.is(Type::block)) continue;
            std::unique_ptr<Block> body = read(&c.code, depth_ + 2);
            if (!body) continue;
            c.sub = body.get();
            cases->need.cover(chosen_need(*body));
            cases->subs.push_back(std::move(body));
        }
        cases->first_node.push_back(static_cast<uint32_t>(cases->nodes.size()));
        for (Node& c : cases->nodes) {
            c.plain = plain_step_of(c);
            c.step = step_of(c);
        }
        integer_cases(*cases);
        return cases;
    }
};

}  // namespace

namespace detail {

// What the interpreter holds on the stacks while it runs node n's operands, the blocks it runs
// and, for a call, the callee's body, the steps around it holding at already (counted
// generously): a call's frame with its places and locals, an operator's left operand, a paren
// nested, each with a few cells to spare.
Need need_within(const Node& n, Need at) {
    switch (n.kind) {
        case Kind::infix: return at + Need{4, 1, 0};
        case Kind::set_word: case Kind::set_field: case Kind::set_walk: return at + Need{2, 0, 0};
        case Kind::paren: return at + Need{2, 0, 1};
        default:
            return at + Need{4 + plan::lead(n.plan) + plan::places(n.plan) + plan::extra(n.plan) + n.arg_nodes, 2, 0};
    }
}
// The most node n's own step holds, at.
Need need_at(Need at) { return at + Need{8, 3, 0}; }

}  // namespace detail

namespace {

// What the interpreter's run of node n holds on the stacks at most, into most (Block::need).
void need_of(const Node& n, Need at, Need& most) {
    most.cover(need_at(at));
    const Need in = need_within(n, at);
    auto nested = [&](const Block* s) {
        if (s) most.cover(in + s->need);
    };
    switch (n.kind) {
        case Kind::infix:
            need_of(*n.a, in, most);
            need_of(*n.b, in, most);
            break;
        case Kind::set_word: case Kind::set_field: case Kind::set_walk:
            need_of(*n.a, in, most);
            break;
        case Kind::paren:
            most.cover(in);
            nested(n.sub);
            break;
        case Kind::call: case Kind::branch: case Kind::function: case Kind::path_call: case Kind::method: case Kind::native_path:
        case Kind::control:
            for (int32_t k = 0; k < n.arg_nodes; ++k) need_of(*n.args[k], in, most);
            // each expression's own frame, within reduce's frame for its rounds
            if ((n.kind == Kind::control || n.kind == Kind::native_path) && n.sub) most.cover(in + Need{4, 2, 0} + n.sub->need);
            // a loop's rounds in its loop frame, above what foreach keeps below it
            if (n.kind == Kind::control && n.control == loop_control)
                for (const Block* s : {n.sub, n.sub2})
                    if (s) most.cover(in + Need{8, 2, 0} + s->need);
            nested(n.sub);
            nested(n.sub2);
            break;
        default:  // a leaf; or what the interpreter runs, which takes its room as it goes
            break;
    }
}

// A call that exec_native makes: of a native or action the calls know nothing special of (no
// shortcut, no integer operator, no conditional). (A node left by a call that could not be
// read has no arguments.)
bool lean_native(const Node& n) {
    return n.args && n.arg_nodes == n.count && is_native(n.value.type()) && n.op == static_cast<uint8_t>(Shortcut::none) &&
           shortcut_in(n.plan) == Shortcut::none && ((n.plan >> plan::integer_op_shift) & 0xF) == no_op;
}

}  // namespace

bool takes_any_value(const Cell& ts) {
    bool all = true;
#define TYPE(name, id, text, parent, registered) \
    if (Type::name != Type::unset && !typeset_has(&ts, Type::name)) all = false;
    ZUV_DATATYPES(TYPE)
#undef TYPE
    return all;
}

namespace detail {

// A block's statements from its head; null when not even the first can be read (or the
// block is empty).
std::unique_ptr<Block> read(const Cell* block, int depth) {
    if (depth > max_depth) return nullptr;
    auto b = std::make_unique<Block>();
    b->head = series::head(block);
    b->tail = block::buffer_length(block);
    if (b->head < 0 || b->head >= b->tail) return nullptr;
    // From now on a write into the block counts a step of code_epoch, which the tree's checks
    // rely on.
    series::buffer(block)->flags |= memory::flag::code;
    const size_t cells = static_cast<size_t>(b->tail - b->head);
    b->nodes.reserve(cells);
    b->args.reserve(cells);
    Reader reader(*b, block::cell_at(block, 0), depth);
    const uint32_t uncached_before = uncached_count;
    uint32_t read_to = 0;  // the nodes of the statements read (one not read leaves some after)
    for (int32_t pos = b->head; pos < b->tail;) {
        const Node* s = reader.expression(pos, false);
        if (!s) break;
        b->first_node.push_back(read_to);
        read_to = static_cast<uint32_t>(b->nodes.size());
        b->statements.push_back(s);
        pos = s->end;
        const Node* value = s->kind == Kind::set_word || s->kind == Kind::set_field ? s->a : s;
        if (!(value->flags & flag::plain) || s->kind == Kind::set_field) b->calls = true;
    }
    // A table's block that named a function with no cache yet is read again once its run has
    // given the function one: a tree dropped after its first run where part of it was read;
    // where not even its first statement could be read, a tree of that statement alone, left to
    // the interpreter (the statements after it run as any not read), whose step drops the tree.
    if (depth == 0 && uncached_count != uncached_before) {
        if (b->statements.empty()) {
            b->nodes.resize(0);
            b->first_node.push_back(0);
            read_to = 1;
            b->statements.push_back(reader.interpreted(b->head));
            b->calls = true;
        } else {
            b->misses = miss_limit + 1;
        }
    }
    if (b->statements.empty()) return nullptr;
    for (const Node* s : b->statements) need_of(*s, Need{}, b->need);
    b->first_node.push_back(read_to);
    b->plain = !b->calls && b->statements.back()->end == b->tail;
    b->single = b->statements.size() == 1 && b->statements.back()->end == b->tail;
    if (b->single) {
        const Node& s = *b->statements[0];
        b->pure = b->plain && s.kind != Kind::set_word;
        // (A case, a switch, or a conditional whose condition is no plain value, is tried as a
        // pure body alone: once it is found to be none, it is quick no more.)
        b->quick = b->pure || s.kind == Kind::branch ||
                   (s.kind == Kind::control && (s.control == case_control || s.control == switch_control));
    }
    if (b->need.exceeds(quick_need + Need{1, 1, 1})) b->quick = false;
    for (Node& n : b->nodes) {
        n.plain = plain_step_of(n);
        if (n.kind == Kind::call) n.early = lean_native(n);
        n.step = step_of(n);
        if (n.kind == Kind::function || n.kind == Kind::path_call || n.kind == Kind::method)
            n.early = n.layout && !n.uncached && function::series_cells(&n.value)[0].is(Type::block) &&
                      !(n.value.header & (function::flag::trace | function::flag::no_trace));
        if (n.kind == Kind::function || n.kind == Kind::path_call || n.kind == Kind::method)
            n.plain_args = n.early && std::all_of(n.args, n.args + n.arg_count, [](const Node* a) { return (a->flags & flag::plain) != 0; });
        note_accessor(n);
        if (n.kind == Kind::branch)
            n.early = (n.args[1]->flags & flag::checked) &&
                      (conditional_blocks(n.branch) == 1 || (n.args[2]->flags & flag::checked));
        if (n.kind == Kind::call) n.effect = effect_of(n);
        if (n.path_count) n.path_read = &b->path_cells[static_cast<size_t>(n.path_at)];
        if ((n.path_count > 2 && (n.kind == Kind::field || n.kind == Kind::set_field)) || n.kind == Kind::walk ||
            n.kind == Kind::set_walk)
            n.steps = &b->steps[static_cast<size_t>(n.steps_at)];
    }
    // (a field's assignment looks at the path its value reads, whose cells are found by now)
    for (Node& n : b->nodes)
        if (n.kind == Kind::set_field) n.effect = effect_of(n);
    b->effects = b->plain;
    if (!b->plain && b->statements.back()->end == b->tail)
        b->effects = std::all_of(b->statements.begin(), b->statements.end(), [](const Node* s) {
            if (s->kind == Kind::set_word) return (s->a->flags & flag::plain) != 0;
            return (s->flags & flag::plain) || s->effect;
        });
    if (!b->plain && b->statements.back()->end == b->tail) {
        const auto frameless = [](const Block* s) { return s && (s->plain || s->nested); };
        b->nested = std::all_of(b->statements.begin(), b->statements.end(), [&](const Node* s) {
            if (s->kind == Kind::branch)
                return s->early && (s->args[0]->flags & flag::plain) && frameless(s->sub) &&
                       (conditional_blocks(s->branch) == 1 || frameless(s->sub2));
            if (s->kind == Kind::control && s->control == switch_control)
                return (s->args[0]->flags & flag::plain) &&
                       std::all_of(s->sub->nodes.begin(), s->sub->nodes.end(),
                                   [&](const Node& c) { return !c.code.is(Type::block) || frameless(c.sub); });
            const Node* value = s->kind == Kind::set_word ? s->a : s;
            // A poke of plain arguments is done in line by a nested run (nested_poke).
            if (s->effect && s->kind == Kind::call)
                return (s->args[0]->flags & s->args[1]->flags & s->args[2]->flags & flag::plain) != 0;
            return s->kind != Kind::set_field && (value->flags & flag::plain);
        });
    }
    return b;
}

}  // namespace detail

}  // namespace zuv::interpreter::compiled
