// Compiled function bodies: the tree a body is read into, the table that finds a body's tree,
// and the runner that follows it. Each node of a tree stands for the interpreter's evaluation
// of one expression at its position: it checks the values it relies on, then does the work;
// where a check fails it hands that position to the interpreter, and the node holding it goes
// on from wherever the interpreter stopped. The code's cells are checked a statement at a
// time: before a statement runs its cells are found as read, or found so at the same count of
// code_epoch as before; within a statement, after each step that may have run code, the count
// tells whether they may have changed since, and if so the rest of the expression is the
// interpreter's. So a body changed after it was read, a word rebound or given another value,
// an operator redefined, all take effect as they would in the interpreter, and frames, errors
// and exits are those it makes. The cells a tree was read with are the collector's roots while
// the tree is kept: what they name stays alive, so a cell found equal to one read names the
// very same function or block.
//
// A call of a function whose body only computes, and whose calls are of such functions too
// (fib's kind), is worked out apart from the trees, with its frames as C++ values (pure
// calls): where no code runs, nothing can change between the call's start and its end, so the
// checks each node would make are made once, at its start, for every body it may reach. What
// it cannot do so (a value of another type, an overflow, a stack that would run out in the
// interpreter's evaluation, a stop asked) it forgets, and the call is made as before.
#include "evaluator/compiled.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "evaluator/call-plan.h"
#include "evaluator/interpreter.h"
#include "evaluator/plain-expression.h"
#include "evaluator/trace.h"
#include "memory/collector.h"
#include "memory/error.h"
#include "memory/stack.h"
#include "runtime/throw.h"

namespace zuv::interpreter::compiled {

enum class Kind : uint8_t {
    constant,     // a value that is its own result
    word,         // a word whose value is no function: the value
    get_word,     // :word
    lit_word,     // 'word
    field,        // object/field: the field's value; block/integer (pick): the cell there
    paren,        // (...): its statements, the last value kept
    call,         // a word naming a native or action of a plain argument cache: its leading arguments, the call
    branch,       // the same for a conditional whose blocks are written out: the chosen one runs from its tree
    function,     // the same for a function!
    path_call,    // a path of words naming a function! and refinements of it: its arguments, the call
    method,       // the same for a path of an object's field holding a function!, then refinements of it
    native_path,  // the same for a native or action
    infix,        // an operator after an operand, with its right operand
    set_word,     // word: expression
    set_field,    // object/field: expression
    interpreted,  // anything else, left to the interpreter
};

namespace flag {
constexpr uint8_t no_infix = 1;    // evaluated as an operand alone (an operator's left or right operand)
constexpr uint8_t look_after = 2;  // a whole expression followed by a word: that word may name an operator by now
constexpr uint8_t leaf = 4;        // a constant, a word or a field: one cell, no frame
constexpr uint8_t plain = 8;       // a leaf, or integer operators each with a leaf on its right: no frame
constexpr uint8_t checked = 16;    // an argument that is a constant its place takes: no type check
constexpr uint8_t local = 32;      // a word of a context whose values lie on the stack (a function's)
constexpr uint8_t any_value = 64;  // a conditional whose condition takes a value of any type but unset
constexpr uint8_t after_cell = 128;  // a whole expression followed by a cell that is no word (Node::after)
}  // namespace flag

// The kinds of leaf the plain steps are specialized for (Node::shape).
enum Leaf : uint8_t { not_leaf, constant_leaf, local_leaf, word_leaf, field_leaf };

// The natives whose block arguments are run in place of the call's native, from the blocks'
// trees: the conditionals.
enum class Branch : uint8_t { none, if_, unless, either };

struct Block;
struct Node;
struct PureBody;
// A plain node's step: its value with nothing pushed, or false where it is not plain now.
using Plain = bool (*)(const Block& b, const Node& n, const Cell* cells, Cell* out);
Plain plain_step_of(const Node& n);
// A node's step: the interpreter's evaluation of the expression at its position, its value
// pushed; gives the position after it.
using Step = int32_t (*)(Block& b, const Cell* blk, const Node& n);
Step step_of(const Node& n);

struct Node {
    Kind kind = Kind::interpreted;
    uint8_t flags = 0;
    uint8_t count = 0;     // call: its leading arguments
    uint8_t op = 0;        // infix: its IntegerOp; call: its Shortcut
    uint8_t shape = 0;     // a leaf: its kind (Leaf)
    Plain plain = nullptr; // its plain step, chosen for its shape once the block is read
    Step step = nullptr;   // its step, chosen for its kind then
    Branch branch = Branch::none;
    int32_t pos = 0;       // the first cell (infix: the left operand's)
    int64_t offset = 0;    // the same in bytes from the block's first cell
    int32_t end = 0;       // the position after the expression, as read
    const Node* a = nullptr;            // infix: left operand; set: the value
    const Node* b = nullptr;            // infix: right operand
    const Node* const* args = nullptr;  // call: its arguments
    const Cell* types = nullptr;        // call, infix: the arguments' typesets
    uint32_t plan = 0;                  // call, infix: the function's argument plan
    Cell code{};           // the cell at pos (infix: the operator's word, after the left operand)
    Cell value{};          // call: the function; infix: the op! value; lit-word: the word
    Cell fn{};             // infix: the operator's function
    Block* sub = nullptr;  // paren: its statements; branch: the first block's
    Block* sub2 = nullptr; // branch: the second block's (either)
    // path call: the path's cells from its head as read (in Block::path_cells), and the
    // refinements it names, by place after the leading arguments (in Block::named)
    int32_t path_at = 0;
    int32_t path_count = 0;
    const Cell* path_read = nullptr;  // the path's cells as read, once the block is read
    int32_t named_at = 0;
    int32_t named_count = 0;
    // field, set-field: the object's context the field was last found in, its place and its
    // slot there, while no buffer moves (a context's fields keep their places, and its node
    // names another context only after a collection frees it, which moves buffers)
    mutable Ref field_context = 0;
    mutable int32_t field_index = 0;     // the field's place in the context's word table
    mutable Cell* field_cell = nullptr;
    mutable Cell* field_word = nullptr;  // the field's word in the context's table
    mutable uint32_t field_seen = 0;
    // field, set-field, method: the path's first word is a function's local (whose context
    // cell the node keeps in slot, while no buffer moves)
    bool local_head = false;
    // method: the function read had no argument cache of its own (its call was laid out by
    // another's of its spec): it is called once it has one, as a function met anew
    mutable bool uncached = false;
    // field: a path of a word and an integer, picking from a block
    bool pick = false;
    // function, path call: the tree of the function's body last run, while the table has
    // dropped no tree since (drops)
    mutable Block* callee = nullptr;
    mutable uint32_t callee_drops = 0;
    mutable uint32_t callee_moves = 0;
    // function, path call: the function's body cell, which a function keeps from its making,
    // noted while no node moves (body_moves)
    mutable Cell body{};
    mutable uint32_t body_moves = 0;
    // function, path call: the frame's places and locals as the call fills them (the places
    // of the arguments it is given hold none), then each argument's place in the frame (in
    // the order of args) and its typeset
    const Cell* layout = nullptr;
    const uint8_t* arg_place = nullptr;
    const Cell* arg_types = nullptr;
    uint8_t layout_count = 0;
    uint8_t arg_count = 0;
    int32_t arg_nodes = 0;  // call: the entries of args
    // function, path call: laid out (layout), a body that is a block, no trace asked for: a
    // call all of whose arguments are plain is made in one step (call_early). branch: blocks
    // of the types the conditional takes, so that a plain condition's run takes no check of them.
    bool early = false;
    // the value slot of the word the node names (code; a path call's fn), kept while no
    // buffer moves (moves) for a word of the global context
    mutable const Cell* slot = nullptr;
    mutable uint32_t slot_moves = ~0u;  // never a count of moves before the slot is noted
    // field, set-field, path call: the buffer of the path's cells, kept while no buffer moves
    mutable const memory::SeriesBuffer* path_buffer = nullptr;
    mutable uint32_t path_moves = 0;
    // after_cell: the cell after the expression as read, which a change could make a word
    // naming an operator (the expression would then be its left operand)
    Cell after{};
};

// Room on the stacks: cells of the arguments stack, call frames, nested parens.
struct Need {
    int32_t cells = 0;
    int32_t frames = 0;
    int32_t parens = 0;
    Need operator+(const Need& o) const { return {cells + o.cells, frames + o.frames, parens + o.parens}; }
    Need& operator+=(const Need& o) { return *this = *this + o; }
    Need& operator-=(const Need& o) { return *this = {cells - o.cells, frames - o.frames, parens - o.parens}; }
    // Grown to hold o as well.
    void cover(const Need& o) {
        cells = std::max(cells, o.cells);
        frames = std::max(frames, o.frames);
        parens = std::max(parens, o.parens);
    }
    // Whether this much leaves nothing of room on some stack.
    bool exceeds(const Need& room) const { return cells >= room.cells || frames >= room.frames || parens >= room.parens; }
};

struct Block {
    uint64_t key = 0;  // the block's node and head, as the table finds it
    // The block itself, for a tree of the table: marked at each collection the tree outlives,
    // so that its node can be neither freed nor made another block's while the tree can be
    // found by it, and its key followed when a collection moves the node.
    Cell self{};
    // the block's cells, noted while no buffer moves: one load where finding them again is a
    // chain of three
    const Cell* code = nullptr;
    uint32_t code_moves = 0;
    int32_t head = 0;
    int32_t tail = 0;
    // Reserved before reading, one entry a cell at most: nodes point at each other.
    std::vector<Node> nodes;
    std::vector<const Node*> args;
    std::vector<std::unique_ptr<Cell[]>> types;  // each call's typesets and layout, where its node points
    std::vector<std::unique_ptr<uint8_t[]>> places;  // each call's argument places
    std::vector<const Node*> statements;
    std::vector<std::unique_ptr<Block>> subs;
    std::vector<Cell> path_cells;
    std::vector<int32_t> named;
    // Statement k's nodes are nodes[first_node[k]] to nodes[first_node[k + 1]] (a node reads no
    // cell of another statement but the one after its expression, Node::after).
    std::vector<uint32_t> first_node;
    // The statements lo to hi - 1 were found as read at the count epoch of code_epoch: while the
    // count stays, they need no look. all_epoch is that count once they are all of them.
    uint32_t epoch = 0;
    int32_t lo = 0;
    int32_t hi = 0;
    uint32_t all_epoch = 0;
    int32_t users = 0;     // runs in progress
    bool dropped = false;  // out of the table: the last run to end deletes it
    bool used = false;     // run since the last collection
    bool calls = false;    // a statement that is no plain value or plain assignment
    bool plain = false;    // nothing but plain values and plain assignments, to its tail
    bool single = false;   // one statement, to its tail
    // A function body that only reads and computes, which a call may then run with no frame:
    // one plain expression, or a conditional of a plain condition (whose chosen block is
    // looked at as it runs: a pure one is run so too).
    bool quick = false;
    bool pure = false;     // one plain expression, no assignment, to its tail
    uint32_t misses = 0;   // checks that failed, for reading the block again
    uint32_t len_epoch = 0;  // the block was found in the tree's length at this count of code_epoch
    // The most the interpreter's own run of the statements would hold on the stacks above the
    // top it starts from, counted generously: the tree runs only with that much room left, so
    // that what it takes no room for (plain values, frameless calls) cannot hide the step at
    // which the interpreter would have run out. Nearer the end the block is interpreted.
    Need need;
    // A function body whose value its calls work out with no frame at all (PureBody), once
    // tried: pure_state tells whether it was, and what came of it.
    std::unique_ptr<PureBody> pure_body;
    uint8_t pure_state = 0;
};

// A pure body: one expression of constants, local and global words' plain values, integer
// operators, conditionals of written-out blocks, parens and calls of functions with pure
// bodies themselves, each of whose steps could only compute. A call of one is worked out by
// pure_eval with its frames and arguments as C++ values: nothing it does can be seen, so
// where a step cannot be taken (a value of another type, an overflow, a stack that would run
// short, a stop asked) all of it is forgotten and the call is made the usual way, which meets
// the same step and does what it does. (int_local: an integer operator between a local word
// and an integer constant, k.)
enum class PureCode : uint8_t { constant, local, global, integer, int_local, branch, call };
struct PureOp {
    PureCode code = PureCode::constant;
    uint8_t op = 0;            // integer: its IntegerOp
    Branch branch = Branch::none;
    bool compare = false;      // branch: its condition an int_local comparison, which it takes
    int32_t index = 0;         // local, int_local: the word's place in the frame
    int32_t k = 0;             // int_local: the constant
    const Node* node = nullptr;  // the node it stands for: its cells, types and layout
    const PureOp* a = nullptr;   // integer: left operand; branch: the condition
    const PureOp* b = nullptr;   // integer: right operand; branch: the first block's expression
    const PureOp* c = nullptr;   // branch: the second block's
    std::vector<const PureOp*> args;  // call: its arguments, as node->args
    PureBody* callee = nullptr;  // call: linked, while no tree is dropped and no buffer moves
    // call: what the interpreter's evaluation of the body holds on its stacks by the time the
    // callee's body runs, counted from the body's own frame (an upper bound, need_within)
    Need at;
    // call, once linked: the same with the most its callee's body holds at any step
    Need need;
    uint32_t unchecked = 0;  // call: the arguments whose type is to be checked, a bit each
};
struct PureBody {
    Block* block = nullptr;  // the body's tree, which owns it
    Ref context = 0;         // the context its local words are bound to: its function's
    const PureOp* root = nullptr;
    std::deque<PureOp> ops;
    std::vector<const Node*> guards;  // nodes whose word must still name the value read
    // the blocks its conditionals and parens run, each with the cell of the code naming it
    std::vector<std::pair<Block*, const Cell*>> blocks;
    // Linked while no tree is dropped and no buffer moves: the bodies its calls reach (itself
    // first), and its body block as its function has it.
    std::vector<PureBody*> reach;
    Cell body{};
    uint32_t link_drops = 0;
    uint32_t link_moves = ~0u;
    uint32_t epoch = 0;     // every block it reaches was found as read at this count of code_epoch
    uint32_t misses = 0;    // calls that could not be worked out so
    uint32_t unlinked = 0;  // links that failed (a callee with no tree yet)
    int32_t max_index = -1; // the highest place in its frame a local word reads
    // the most the interpreter's run of the body itself holds on its stacks at any step
    Need need;
};

namespace {

// Trees dropped from the table so far: a tree a node noted for its callee is still the one
// the table holds while none was.
uint32_t drops = 0;

// Past this many failed checks a block is read again, from the values its words have then.
constexpr uint32_t miss_limit = 256;
// Nested parens and blocks read into one tree at most.
constexpr int max_depth = 48;
// The most a quick body's run may need of the stacks (Block::need): a call of one checks for
// this much room, whichever it is.
constexpr Need quick_need{96, 24, 8};

[[gnu::always_inline]] inline bool same(const Cell* a, const Cell* b) {
    uint64_t x[2], y[2];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// The argument caches of the methods met lately, by their spec's node. Each object made from
// a prototype holds its own copy of the prototype's functions, all made from one spec, and a
// copy not called yet has no cache of its own: a call of it by a path is laid out by another
// copy's. Emptied at each collection, which may free a cache or a spec.
struct MethodSeen {
    Ref spec;
    Cell cache;
};
constexpr int methods_seen_bits = 6;
MethodSeen methods_seen[1 << methods_seen_bits];
inline MethodSeen& method_entry(Ref spec) { return methods_seen[(spec * 0x9E3779B1u) >> (32 - methods_seen_bits)]; }
inline const MethodSeen* method_seen(const Cell& f) {
    const MethodSeen& seen = method_entry(function::spec_of(&f));
    return seen.spec == function::spec_of(&f) ? &seen : nullptr;
}
inline void note_method(const Cell& f, const Cell& cache) { method_entry(function::spec_of(&f)) = MethodSeen{function::spec_of(&f), cache}; }

// ---------------------------------------------------------------------------------------
// Reading a block. Nothing here allocates in the arena or runs code: the cells stay put.

std::unique_ptr<Block> read(const Cell* block, int depth);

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
            const uint32_t p = is_native(fn.type()) ? plan_of_cache(&fn, &cache) : 0;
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
            n->op = static_cast<uint8_t>((p >> plan::integer_op_shift) & 0xF);
            n->types = add_types(cache, 2);
            // A chain of them (a + b * c) is plain too, as the interpreter's short way takes it.
            if ((left->flags & flag::plain) && (right->flags & flag::leaf) && n->op != no_op) n->flags |= flag::plain;
            left = n;
        }
        return left;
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
        switch (c.type()) {
            case Type::paren: {
                std::unique_ptr<Block> sub = read(&c, depth_);
                if (!sub) break;  // interpreted
                Node* n = leaf_node(pos, Kind::paren);
                n->sub = sub.get();
                // One plain expression, not itself starting with a paren: plain, as the
                // interpreter's short way (simple_paren) takes it.
                if (sub->single && (sub->statements[0]->flags & flag::plain) && !block::cell_at(&c, series::head(&c))->is(Type::paren))
                    n->flags |= flag::plain;
                b_.subs.push_back(std::move(sub));
                return n;
            }
            case Type::set_word: case Type::set_path: {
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
                } else if (two_words(c)) {
                    n->kind = Kind::set_field;
                    keep_path(n, c);
                }
                return n;
            }
            case Type::get_word:
                kind = Kind::get_word;
                break;
            case Type::lit_word:
                kind = Kind::lit_word;
                lit = c;
                lit.set_type(Type::word);
                break;
            case Type::word: {
                const Cell* v = context::bound_value(&c);
                if (v) {
                    switch (v->type()) {
                        case Type::native: case Type::action: case Type::function:
                            return call(pos, *v);
                        case Type::op: case Type::routine:
                            return nullptr;
                        default:
                            break;
                    }
                }
                kind = Kind::word;  // with no values now, its context's words are taken for values
                break;
            }
            case Type::path: {
                if (picks(c)) {
                    kind = Kind::field;
                    break;
                }
                if (!words_only(c)) break;  // interpreted, one cell as a rule
                const Cell* v = context::bound_value(block::cell_at(&c, series::head(&c)));
                if (v && v->is(Type::function)) return path_call(pos, c, *v);
                if (v && (v->is(Type::native) || v->is(Type::action))) return native_path(pos, c, *v);
                if (v && in_family(family::applicable, v->type())) return nullptr;  // a native's refinements, say
                if (v && v->is(Type::object)) {
                    const Cell* f = object::field_cell(v, block::cell_at(&c, series::head(&c) + 1));
                    if (f && f->is(Type::function)) return path_call(pos, c, *f, Kind::method);
                }
                if (v && v->is(Type::object) && two_words(c)) {
                    if (!plain_path_value(&c)) return nullptr;  // a method of another type, say
                    kind = Kind::field;
                } else if (v && v->is(Type::object)) {
                    return nullptr;  // a longer walk, which may end in a call
                }
                break;
            }
            case Type::op: case Type::native: case Type::action: case Type::function: case Type::routine:
                return nullptr;
            case Type::get_path: case Type::lit_path: case Type::issue:
                break;  // interpreted
            default:
                // An unset cell is left to the interpreter: as a value it is an error to assign.
                if (!c.is(Type::unset)) kind = Kind::constant;
        }
        Node* n = leaf_node(pos, kind);
        n->value = lit;
        if (kind == Kind::field) {
            keep_path(n, c);
            n->pick = !two_words(c);
        }
        if (kind == Kind::constant || kind == Kind::word || kind == Kind::field) n->flags |= flag::leaf | flag::plain;
        if (kind == Kind::word && is_local(c)) n->flags |= flag::local;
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

    // A typeset that holds every datatype but unset!: no plain value is refused by it.
    static bool takes_any_value(const Cell& ts) {
        bool all = true;
#define TYPE(name, id, text, parent, registered) \
    if (Type::name != Type::unset && !typeset_has(&ts, Type::name)) all = false;
        ZUV_DATATYPES(TYPE)
#undef TYPE
        return all;
    }

    static Branch branch_of(const Cell& fn) {
        if (!fn.is(Type::native)) return Branch::none;
        const natives::Entry entry = natives::table[function::number_of(&fn) - 1];
        return entry == natives::if_ ? Branch::if_
               : entry == natives::unless ? Branch::unless
               : entry == natives::either ? Branch::either
                                          : Branch::none;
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
        const size_t first = b_.args.size();
        b_.args.insert(b_.args.end(), args.begin(), args.end());
        n->args = b_.args.data() + first;
        n->arg_nodes = static_cast<int32_t>(args.size());
        n->end = at;
        if (lead + places + plan::extra(p) < 256) lay_out(n, static_cast<int32_t>(args.size()), named, count);
        return n;
    }

    // A path of words naming a native or action of a plain argument cache and refinements of
    // it taking ordinary arguments, each once: the call with its leading arguments, then each
    // refinement's arguments in the path's order, as the native's frame holds them. Each
    // refinement is noted in Block::named as its ordinal, the place of its first argument
    // (as errors name it) and its count of arguments.
    Node* native_path(int32_t pos, const Cell& path, const Cell& fn) {
        Cell cache;
        const uint32_t p = plan_of_cache(&fn, &cache);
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
        const size_t first = b_.args.size();
        b_.args.insert(b_.args.end(), args.begin(), args.end());
        n->args = b_.args.data() + first;
        n->arg_nodes = static_cast<int32_t>(args.size());
        n->end = at;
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

    Node* call(int32_t pos, const Cell& fn) {
        Cell cache;
        const uint32_t p = plan_of_cache(&fn, &cache);
        if (!(p & plan::plain)) {
            const PlanSeen* seen = plan_entry(series_of(&fn));  // none for a cache not made yet
            return seen ? reach(pos, seen->cache) : nullptr;
        }
        const int32_t lead = plan::lead(p);
        Node* n = leaf_node(pos, fn.is(Type::function) ? Kind::function : Kind::call);
        n->value = fn;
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
        const size_t first = b_.args.size();
        b_.args.insert(b_.args.end(), args, args + lead);
        n->args = b_.args.data() + first;
        n->arg_nodes = lead;
        n->end = at;
        // A lookup of plain arguments is a plain value itself, with no frame: where it cannot
        // be made so (another type, say) the call is made.
        if (only_reads(static_cast<Shortcut>(n->op)) && (args[0]->flags & args[1]->flags & flag::plain)) n->flags |= flag::plain;
        if (n->kind == Kind::function && plan::lead(p) + plan::places(p) + plan::extra(p) < 256)
            lay_out(n, lead, nullptr, 0);
        // A conditional whose blocks are written out runs them from their own trees.
        const Branch branch = branch_of(fn);
        if (branch != Branch::none && lead == (branch == Branch::either ? 3 : 2)) {
            const Node* first_block = args[1];
            const Node* second_block = branch == Branch::either ? args[2] : nullptr;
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
                    b_.subs.push_back(std::move(one));
                    if (two) b_.subs.push_back(std::move(two));
                }
            }
        }
        return n;
    }
};

// What the interpreter holds on the stacks while it runs node n's operands, the blocks it runs
// and, for a call, the callee's body, the steps around it holding at already (counted
// generously): a call's frame with its places and locals, an operator's left operand, a paren
// nested, each with a few cells to spare.
Need need_within(const Node& n, Need at) {
    switch (n.kind) {
        case Kind::infix: return at + Need{4, 1, 0};
        case Kind::set_word: case Kind::set_field: return at + Need{2, 0, 0};
        case Kind::paren: return at + Need{2, 0, 1};
        default:
            return at + Need{4 + plan::lead(n.plan) + plan::places(n.plan) + plan::extra(n.plan) + n.arg_nodes, 2, 0};
    }
}
// The most node n's own step holds, at.
Need need_at(Need at) { return at + Need{8, 3, 0}; }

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
        case Kind::set_word: case Kind::set_field:
            need_of(*n.a, in, most);
            break;
        case Kind::paren:
            most.cover(in);
            nested(n.sub);
            break;
        case Kind::call: case Kind::branch: case Kind::function: case Kind::path_call: case Kind::method: case Kind::native_path:
            for (int32_t k = 0; k < n.arg_nodes; ++k) need_of(*n.args[k], in, most);
            nested(n.sub);
            nested(n.sub2);
            break;
        default:  // a leaf; or what the interpreter runs, which takes its room as it goes
            break;
    }
}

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
    if (b->statements.empty()) return nullptr;
    for (const Node* s : b->statements) need_of(*s, Need{}, b->need);
    b->first_node.push_back(read_to);
    b->plain = !b->calls && b->statements.back()->end == b->tail;
    b->single = b->statements.size() == 1 && b->statements.back()->end == b->tail;
    if (b->single) {
        const Node& s = *b->statements[0];
        b->pure = b->plain && s.kind != Kind::set_word;
        b->quick = b->pure || (s.kind == Kind::branch && (s.args[0]->flags & flag::plain));
    }
    if (b->need.exceeds(quick_need + Need{1, 1, 1})) b->quick = false;
    for (Node& n : b->nodes) {
        n.plain = plain_step_of(n);
        n.step = step_of(n);
        if (n.kind == Kind::function || n.kind == Kind::path_call || n.kind == Kind::method)
            n.early = n.layout && !n.uncached && function::series_cells(&n.value)[0].is(Type::block) &&
                      !(n.value.header & (function::flag::trace | function::flag::no_trace));
        if (n.kind == Kind::branch)
            n.early = (n.args[1]->flags & flag::checked) &&
                      (n.branch != Branch::either || (n.args[2]->flags & flag::checked));
        if (n.path_count) n.path_read = &b->path_cells[static_cast<size_t>(n.path_at)];
    }
    return b;
}

namespace {

// ---------------------------------------------------------------------------------------
// The table of compiled blocks, by the block's node and head.

struct Entry {
    uint64_t key;
    Block* block;
};
constexpr int table_bits = 10;
constexpr size_t most_blocks = 4096;
Entry front[1 << table_bits];
uint64_t seen_once[1 << table_bits];
std::unordered_map<uint64_t, std::unique_ptr<Block>> blocks;  // null: a block that cannot be compiled
std::vector<std::unique_ptr<Block>> retired;                   // dropped while running: freed by their last run

inline uint64_t key_of(const Cell* block) {
    return static_cast<uint64_t>(series::node(block)) << 32 | static_cast<uint32_t>(series::head(block));
}
inline uint32_t slot_of(uint64_t key) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - table_bits));
}

void drop(uint64_t key) {
    auto it = blocks.find(key);
    if (it == blocks.end()) return;
    ++drops;
    std::unique_ptr<Block> b = std::move(it->second);
    blocks.erase(it);
    Entry& e = front[slot_of(key)];
    if (e.key == key) e = Entry{0, nullptr};
    if (b && b->users > 0) {
        b->dropped = true;
        retired.push_back(std::move(b));
    }
}

// A block's tree from the table, or read: on its second run, or at once with read_now.
[[gnu::noinline]] Block* find_slow(uint64_t key, const Cell* block, bool read_now = false) {
    // ZUV_NO_TREES in the environment has every body interpreted: the yardstick the trees are
    // compared with.
    static const bool no_trees = std::getenv("ZUV_NO_TREES") != nullptr;
    if (no_trees) return nullptr;
    auto it = blocks.find(key);
    if (it != blocks.end()) {
        front[slot_of(key)] = Entry{key, it->second.get()};
        return it->second.get();
    }
    // Read on its second run: most blocks run once, at start-up or as data.
    uint64_t& seen = seen_once[slot_of(key)];
    if (seen != key && !read_now) {
        seen = key;
        return nullptr;
    }
    if (seen == key) seen = 0;
    std::unique_ptr<Block>& made = blocks[key];
    made = read(block, 0);
    if (made) {
        made->key = key;
        made->self = *block;
    }
    front[slot_of(key)] = Entry{key, made.get()};
    return made.get();
}

// The table keyed again after a collection moved the nodes of kept blocks: a node's old place
// may now hold another block, which must not find this tree.
[[gnu::noinline]] void rekey() {
    std::vector<std::unique_ptr<Block>> kept;
    kept.reserve(blocks.size());
    for (auto& [key, b] : blocks)
        if (b) kept.push_back(std::move(b));
    blocks.clear();
    std::memset(front, 0, sizeof front);
    ++drops;  // nodes noted their callees' trees by the old keys
    for (std::unique_ptr<Block>& b : kept) {
        b->key = key_of(&b->self);
        blocks.emplace(b->key, std::move(b));
    }
}

struct Use {
    Block* b;
    explicit Use(Block* block) : b(block) { ++b->users; }
    ~Use() {
        if (--b->users == 0 && b->dropped)
            std::erase_if(retired, [this](const std::unique_ptr<Block>& r) { return r.get() == b; });
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
};

// The cells a tree was read with are the collector's roots: what they name (the functions
// a call checks against, the blocks it runs) stays alive, so a cell found equal to one read
// still names the very same thing, and node references in them follow nodes that move.
void mark(Block& b) {
    for (Node& n : b.nodes) {
        collector::mark_cells(&n.code, &n.code + 1);
        collector::mark_cells(&n.value, &n.value + 1);
        collector::mark_cells(&n.fn, &n.fn + 1);
    }
    for (Cell& c : b.path_cells) collector::mark_cells(&c, &c + 1);
    for (std::unique_ptr<Block>& sub : b.subs) mark(*sub);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Running a tree.

inline int32_t exec(Block& b, const Cell* blk, const Node& n) { return n.step(b, blk, n); }

}  // namespace

bool run_pushed(const Cell* block);

namespace {

[[gnu::noinline]] int32_t interpret(const Block& b, const Cell* blk, const Node& n) {
    return eval_expression(blk, n.pos, b.tail, n.flags & flag::no_infix, true, false);
}
[[gnu::noinline]] int32_t missed(Block& b, const Cell* blk, const Node& n) {
    ++b.misses;
    return interpret(b, blk, n);
}

// The cells of the block a tree was read from, kept by the tree while no buffer moves.
[[gnu::noinline]] const Cell* find_code(Block& b, const Cell* blk) {
    b.code = cell_at(blk, 0);
    b.code_moves = memory::moves;
    return b.code;
}
[[gnu::always_inline]] inline const Cell* code_of(Block& b, const Cell* blk) {
    if (b.code_moves == memory::moves) [[likely]]
        return b.code;
    return find_code(b, blk);
}

// The cell of code a node was read at.
[[gnu::always_inline]] inline const Cell* at(const Cell* cells, const Node& n) {
    return reinterpret_cast<const Cell*>(reinterpret_cast<const char*>(cells) + n.offset);
}

// A word's value slot, the global one looked at first.
[[gnu::always_inline]] inline const Cell* bound_value_of(const Cell* word) {
    if (const Cell* slot = context::known_global_slot(word::binding_of(word), word::index_of(word))) [[likely]]
        return slot;
    return context::bound_value(word);
}

// The value slot of a node's word, kept by the node while no buffer moves when the word is
// the global context's or an object's (whose values move only then); looked up each time for
// any other.
[[gnu::noinline]] const Cell* find_slot(const Node& n, const Cell* word) {
    const Cell* slot = bound_value_of(word);
    const Ref ctx = word::binding_of(word);
    if (slot && ctx) {
        const Cell* c = context::cell_of(ctx);
        if (context::kind_of(c) != context::kind_function && !context::on_stack(c)) {
            n.slot = slot;
            n.slot_moves = memory::moves;
        }
    }
    return slot;
}
[[gnu::always_inline]] inline const Cell* slot_named(const Node& n, const Cell* word) {
    if (n.slot_moves == memory::moves) [[likely]]
        return n.slot;
    return find_slot(n, word);
}

// Whether a cell of code is a word naming an operator, as operator_named tells, the common
// answer (no word at all) found at once.
[[gnu::always_inline]] inline bool names_operator(const Cell* at) {
    if (!at->is(Type::word)) [[likely]]
        return false;
    const Cell* v = bound_value_of(at);
    return v && v->is(Type::op);
}

// A local word's context cell, kept by its node while no buffer moves (slot, slot_moves).
[[gnu::noinline]] const Cell* find_context_cell(const Node& n) {
    const Cell* c = context::cell_of(word::binding_of(&n.code));
    n.slot = c;
    n.slot_moves = memory::moves;
    return c;
}
[[gnu::always_inline]] inline const Cell* local_slot(const Node& n) {
    const Cell* c = n.slot_moves == memory::moves ? n.slot : find_context_cell(n);
    if (context::on_stack(c) && context::values_node_in(c)) [[likely]]
        return memory::ptr<Cell>(context::values_node_in(c)) + word::index_of(&n.code);
    return context::bound_value(&n.code);
}
// The slot a local set-word stores into, found as local_slot finds a word's: null where the
// store is set_in_place's (no values on the stack now). Its node keeps the context's cell in
// field_cell while no buffer moves (field_seen): its slot stays a global slot's alone, which
// the stores look at first.
[[gnu::noinline]] const Cell* find_target_context(const Node& n) {
    n.field_cell = context::cell_of(word::binding_of(&n.code));
    n.field_seen = memory::moves;
    return n.field_cell;
}
[[gnu::always_inline]] inline Cell* local_target(const Node& n) {
    const Cell* c = n.field_seen == memory::moves && n.field_cell ? n.field_cell : find_target_context(n);
    if (context::on_stack(c) && context::values_node_in(c) && context::kind_of(c) != context::kind_object) [[likely]]
        return memory::ptr<Cell>(context::values_node_in(c)) + word::index_of(&n.code);
    return nullptr;
}
[[gnu::always_inline]] inline const Cell* slot_of_word(const Node& n) {
    if (!(n.flags & flag::local)) return slot_named(n, &n.code);
    return local_slot(n);
}

// The buffer of a node's path, kept by the node while no buffer moves: the path stays alive
// while the tree holds its cell, and a buffer replaced by another counts as a move.
[[gnu::noinline]] const memory::SeriesBuffer* find_path_buffer(const Node& n) {
    n.path_buffer = series::buffer(&n.code);
    n.path_moves = memory::moves;
    return n.path_buffer;
}
// A node's path cells from its head, as read (the path cell itself is found as read already):
// null where the path's length is no longer the one read.
[[gnu::always_inline]] inline const Cell* path_elements(const Node& n, int32_t count) {
    const memory::SeriesBuffer* buffer = n.path_moves == memory::moves ? n.path_buffer : find_path_buffer(n);
    const int32_t head = series::head(&n.code);
    if (static_cast<int32_t>(buffer->used_bytes() / sizeof(Cell)) - head != count) return nullptr;
    return buffer->cells() + head;
}
inline bool path_as_read(const Node& n) {
    const Cell* elements = path_elements(n, n.path_count);
    if (!elements) return false;
    const Cell* read = n.path_read;
    for (int32_t i = 0; i < n.path_count; ++i)
        if (!same(elements + i, read + i)) return false;
    return true;
}
// The same for the two words of an object/field path.
[[gnu::always_inline]] inline bool field_path_as_read(const Node& n) {
    const Cell* elements = path_elements(n, 2);
    const Cell* read = n.path_read;
    return elements && same(elements, read) && same(elements + 1, read + 1);
}

// A node's cells as read: the one at its place (an operator's word, after its left operand),
// a path's elements, the cell after its expression.
bool node_as_read(const Node& n, const Cell* cells) {
    const Cell* c = n.kind == Kind::infix ? cells + n.a->end : at(cells, n);
    if (!same(c, &n.code)) return false;
    switch (n.kind) {
        case Kind::path_call: case Kind::method: case Kind::native_path:
            if (!path_as_read(n)) return false;
            break;
        case Kind::field: case Kind::set_field:
            if (!field_path_as_read(n)) return false;
            break;
        default:
            break;
    }
    return !(n.flags & flag::after_cell) || same(cells + n.end, &n.after);
}

// Statement k of a tree looked at: true, its place among those found as read noted, when its
// cells are as read.
bool cells_as_read(const Block& b, const Cell* cells, int32_t k) {
    for (uint32_t i = b.first_node[static_cast<size_t>(k)]; i < b.first_node[static_cast<size_t>(k) + 1]; ++i)
        if (!node_as_read(b.nodes[i], cells)) return false;
    return true;
}
[[gnu::noinline]] bool look_at_statement(Block& b, const Cell* cells, int32_t k) {
    if (!cells_as_read(b, cells, k)) {
        ++b.misses;
        return false;
    }
    if (b.epoch == code_epoch && k == b.hi) {
        ++b.hi;
    } else if (b.epoch == code_epoch && k + 1 == b.lo) {
        --b.lo;
    } else {
        b.epoch = code_epoch;
        b.lo = k;
        b.hi = k + 1;
    }
    if (b.lo == 0 && b.hi == static_cast<int32_t>(b.statements.size())) b.all_epoch = b.epoch;
    return true;
}
// Whether statement k of a tree is as read, which it is without a look while code_epoch
// stays at the count it was last found so.
[[gnu::always_inline]] inline bool statement_as_read(Block& b, const Cell* cells, int32_t k) {
    if (b.all_epoch == code_epoch) [[likely]] {
        assert(cells_as_read(b, cells, k));
        return true;
    }
    if (b.epoch == code_epoch && static_cast<uint32_t>(k - b.lo) < static_cast<uint32_t>(b.hi - b.lo)) return true;
    return look_at_statement(b, cells, k);
}
// A node reached while its statement's cells are as read (the builds with assertions check).
[[gnu::always_inline]] inline void trusted([[maybe_unused]] const Node& n, [[maybe_unused]] const Cell* cells) {
    assert(node_as_read(n, cells));
}


// The field slot an object/field path names, as plain_path_value finds it, with the object
// (null where the path no longer names an object's field): the place noted by the node while
// the object's context is the one it was found in. The path's two words are those read: a
// node is reached only while its statement's cells are as read, a path's elements with them
// (a write into a path read into a tree counts a step of code_epoch, as one into its block).
// The value slot of the word a field's path starts with: a function's local in its frame, as
// local_slot finds it; any other word's as slot_named keeps it.
[[gnu::noinline]] const Cell* find_head_context(const Node& n) {
    const Cell* c = context::cell_of(word::binding_of(n.path_read));
    n.slot = c;
    n.slot_moves = memory::moves;
    return c;
}
[[gnu::always_inline]] inline const Cell* head_slot(const Node& n) {
    const Cell* word = n.path_read;
    if (!n.local_head) return slot_named(n, word);
    const Cell* c = n.slot_moves == memory::moves ? n.slot : find_head_context(n);
    if (context::on_stack(c) && context::values_node_in(c)) [[likely]]
        return memory::ptr<Cell>(context::values_node_in(c)) + word::index_of(word);
    return context::bound_value(word);
}
// A field found in another object than the one noted: looked for first at the place it had
// there (objects of one layout have it at the same place), and noted.
[[gnu::noinline]] Cell* find_field_slot(const Node& n, Ref ctx) {
    if (n.pick) return nullptr;  // an integer names no field
    int32_t position = n.field_index;
    Cell* slot = object::field_cell_at(ctx, n.path_read + 1, &position);
    if (!slot) return nullptr;
    n.field_context = ctx;
    n.field_index = position;
    n.field_cell = slot;
    n.field_word = context::word_at(ctx, position);
    n.field_seen = memory::moves;
    return slot;
}
// The cell a pick path names in the block its word names now, as the block's path step picks
// it (none past either end): null where that is not a plain value, or the word names no block.
[[gnu::noinline]] const Cell* picked(const Node& n) {
    const Cell* v = head_slot(n);
    if (!v || !v->is(Type::block)) return nullptr;
    const int32_t k = integer::get(n.path_read + 1);
    const int64_t p = int64_t(series::head(v)) + (k > 0 ? k - 1 : k);
    if (k == 0 || p < 0 || p >= block::buffer_length(v)) return &none::shared;
    const Cell* e = block::cell_at(v, static_cast<int32_t>(p));
    return e->is(Type::unset) || in_family(family::applicable, e->type()) ? nullptr : e;
}

// The head's value where the slot the node keeps is not that of an object, for a head that is no
// local (whose node keeps its context cell there): one not noted yet.
[[gnu::noinline]] const Cell* other_head(const Node& n, const Cell* kept) {
    return kept ? kept : find_slot(n, n.path_read);
}
[[gnu::always_inline]] inline Cell* field_slot(const Node& n, const Cell** object_out) {
    const Cell* object = n.slot;
    if (n.slot_moves != memory::moves || !object->is(Type::object)) [[unlikely]] {
        object = n.local_head ? head_slot(n) : other_head(n, n.slot_moves == memory::moves ? object : nullptr);
        if (!object || !object->is(Type::object)) return n.pick ? const_cast<Cell*>(picked(n)) : nullptr;
    }
    *object_out = object;
    const Ref ctx = object::context_of(object);
    if (ctx == n.field_context && n.field_seen == memory::moves) [[likely]]
        return n.field_cell;
    return find_field_slot(n, ctx);
}

// A field's value as a plain read gives it: set, and not a function to call.
// (For a pick, the cell it picks.)
[[gnu::always_inline]] inline const Cell* field_value(const Node& n) {
    const Cell* object;
    const Cell* v = field_slot(n, &object);
    return v && !v->is(Type::unset) && !in_family(family::applicable, v->type()) ? v : nullptr;
}

// A leaf's value: false where its cell or its value is no longer what was read.
template <uint8_t L>
[[gnu::always_inline]] inline bool leaf_of(const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    if constexpr (L == constant_leaf) {
        *out = n.code;
        return true;
    } else if constexpr (L == local_leaf || L == word_leaf) {
        const Cell* v = slot_of_word(n);
        return v && plain_value(v, out);
    } else {
        const Cell* v = field_value(n);
        if (!v) return false;
        *out = *v;
        return true;
    }
}

// A paren of one plain expression: its value, its cells found as read and in the length read.
bool plain_paren(const Block&, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    Block& s = *n.sub;
    if (s.len_epoch != code_epoch) {
        if (block::buffer_length(&n.code) != s.tail) return false;
        s.len_epoch = code_epoch;
    }
    const Cell* code = code_of(s, &n.code);
    const Node& e = *s.statements[0];
    return statement_as_read(s, code, 0) && e.plain(s, e, code, out);
}

// The plain step of each kind of leaf.
template <uint8_t L>
bool plain_leaf(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    return leaf_of<L>(n, cells, out);
}
bool plain_none(const Block&, const Node&, const Cell*, Cell*) { return false; }

// An operator between two leaves, its operation chosen when the block is read: each operand
// is taken as a number (an integer! or a float!) at once, or the step is not plain now. The
// result is made from the left operand's cell, as the interpreter makes it.
template <uint8_t L>
[[gnu::always_inline]] inline const Cell* number_leaf(const Node& n, const Cell* cells) {
    trusted(n, cells);
    if constexpr (L == constant_leaf) {
        return &n.code;
    } else {
        const Cell* v;
        if constexpr (L == field_leaf) v = field_value(n);
        else if constexpr (L == local_leaf) v = local_slot(n);
        else v = slot_named(n, &n.code);
        return v;  // its type is number_result_from's to check
    }
}
template <uint8_t A, uint8_t B, IntegerOp Op>
bool plain_integer(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    const Cell* named = slot_named(n, &n.code);
    const Cell* left;
    const Cell* right;
    return named && same(named, &n.value) && (left = number_leaf<A>(*n.a, cells)) &&
           (right = number_leaf<B>(*n.b, cells)) && number_result_from(Op, left, right, out);
}

// The same after a plain chain of them, its value worked out into out first.
template <uint8_t A, uint8_t B, IntegerOp Op>
bool plain_chain(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    const Cell* named = slot_named(n, &n.code);
    const Cell* right;
    return named && same(named, &n.value) && n.a->plain(b, *n.a, cells, out) &&
           (right = number_leaf<B>(*n.b, cells)) && number_result_from(Op, out, right, out);
}

template <uint8_t A, uint8_t B>
Plain integer_step(uint8_t op) {
    switch (op) {
#define OP(o) \
    case o: return A == not_leaf ? plain_chain<A, B, o> : plain_integer<A, B, o>;
        OP(op_add) OP(op_subtract) OP(op_multiply) OP(op_less) OP(op_greater) OP(op_less_equal)
        OP(op_greater_equal) OP(op_equal) OP(op_not_equal) OP(op_divide) OP(op_remainder)
#undef OP
        default: return nullptr;
    }
}

constexpr Plain plain_steps[] = {
    plain_none, plain_leaf<constant_leaf>, plain_leaf<local_leaf>, plain_leaf<word_leaf>, plain_leaf<field_leaf>,
};

}  // namespace

bool plain_lookup(const Block& b, const Node& n, const Cell* cells, Cell* out);

// The plain step of a node: a leaf's by its kind; a lookup's (plain_lookup); an operator's
// between two leaves by its
// operation and their kinds, or none where a constant operand is no number (which would never
// give a number's result).
Plain plain_step_of(const Node& n) {
    if (n.kind == Kind::paren) return n.flags & flag::plain ? plain_paren : plain_none;
    if (n.kind == Kind::call) return n.flags & flag::plain ? plain_lookup : plain_none;
    if (n.kind == Kind::infix && (n.flags & flag::plain)) {
        const uint8_t a = n.a->shape, b = n.b->shape;
        const bool integers = (a != constant_leaf || is_number(&n.a->code)) && (b != constant_leaf || is_number(&n.b->code));
        Plain step = nullptr;
        if (integers) {
#define ROW(x) \
    step = b == constant_leaf ? integer_step<x, constant_leaf>(n.op) \
           : b == local_leaf  ? integer_step<x, local_leaf>(n.op)    \
           : b == word_leaf   ? integer_step<x, word_leaf>(n.op)     \
                              : integer_step<x, field_leaf>(n.op);
            if (a == not_leaf) { ROW(not_leaf) }
            else if (a == constant_leaf) { ROW(constant_leaf) }
            else if (a == local_leaf) { ROW(local_leaf) }
            else if (a == word_leaf) { ROW(word_leaf) }
            else { ROW(field_leaf) }
#undef ROW
        }
        return step ? step : plain_none;
    }
    return plain_steps[n.shape];
}

namespace {

// A plain expression's value with no frame and nothing pushed, or false, with nothing done,
// where it is not plain now (the full evaluation then gives the value or the error).
[[gnu::always_inline]] inline bool plain_value_of(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    return n.plain(b, n, cells, out) && (!(n.flags & flag::look_after) || !names_operator(cells + n.end));
}

// A leaf's value, as plain_value_of takes it.
[[gnu::always_inline]] inline bool leaf_value(const Node& n, const Cell* cells, Cell* out) {
    switch (n.shape) {
        case constant_leaf: return leaf_of<constant_leaf>(n, cells, out);
        case local_leaf: return leaf_of<local_leaf>(n, cells, out);
        case word_leaf: return leaf_of<word_leaf>(n, cells, out);
        case field_leaf: return leaf_of<field_leaf>(n, cells, out);
        default: return false;
    }
}

}  // namespace

// A call of select or pick whose arguments are plain: the value as the native gives it, with
// no frame, while the word still names the native read and the case is one it does in place.
bool plain_lookup(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    const Cell* named = slot_named(n, &n.code);
    Cell args[2];
    if (!named || !same(named, &n.value) || !plain_value_of(b, *n.args[0], cells, &args[0]) ||
        !plain_value_of(b, *n.args[1], cells, &args[1]) || !typeset_has(&n.types[0], args[0].type()) ||
        !typeset_has(&n.types[1], args[1].type()) || !element_in_place(static_cast<Shortcut>(n.op), args))
        return false;
    *out = args[0];
    return true;
}

namespace {

// A whole expression not taken plainly: the node, then an operator its next word names by now
// (or the next cell, once code run by the node may have changed it).
[[gnu::always_inline]] inline int32_t exec_full(Block& b, const Cell* blk, const Node& n) {
    Cell* top = stack::arguments_top;
    const uint32_t epoch = code_epoch;
    int32_t pos = exec(b, blk, n);
    if (pos == n.end && pos < b.tail && !pending && ((n.flags & flag::look_after) || code_epoch != epoch)) [[unlikely]] {
        if (operator_named(cell_at(blk, pos))) pos = infix_from(blk, pos, b.tail, top, true);
    }
    return pos;
}

// A whole expression: plainly where it is plain now, else in full.
[[gnu::always_inline]] inline int32_t exec_expression(Block& b, const Cell* blk, const Node& n) {
    if (n.flags & flag::plain) {
        Cell v;
        if (plain_value_of(b, n, code_of(b, blk), &v)) [[likely]] {
            stack::push(&v);
            return n.end;
        }
    }
    return exec_full(b, blk, n);
}

// A plain assignment's store as set_in_place makes it, its slot noted by the node when it is
// the global context's (while no buffer moves): false, with nothing done, where set takes the
// long way.
[[gnu::noinline]] bool assign_noting(const Node& n, const Cell* v) {
    Cell* slot = context::set_in_place(&n.code, v);
    if (!slot) return false;
    const Ref ctx = word::binding_of(&n.code);
    const Cell* c = context::cell_of(ctx);
    if (ctx && context::kind_of(c) == context::kind_global && !context::on_stack(c)) {
        n.slot = slot;
        n.slot_moves = memory::moves;
    }
    return true;
}

// A statement, its value pushed: a plain assignment stored in place at once, as exec_set would.
[[gnu::always_inline]] inline int32_t exec_statement(Block& b, const Cell* blk, const Node& n) {
    if (n.kind == Kind::set_word && (n.a->flags & flag::plain)) {
        Cell v;
        if (plain_value_of(b, *n.a, code_of(b, blk), &v)) [[likely]] {
            if (n.slot_moves == memory::moves) [[likely]] {
                *const_cast<Cell*>(n.slot) = v;
                stack::push(&v);
                return n.end;
            }
            Cell* slot;
            if ((n.flags & flag::local) && (slot = local_target(n))) [[likely]] {
                *slot = v;
                stack::push(&v);
                return n.end;
            }
            if (assign_noting(n, &v)) {
                stack::push(&v);
                return n.end;
            }
        }
    }
    return exec_expression(b, blk, n);
}

// The statements from pos on as the interpreter runs them, each from the stack's top at mark.
[[gnu::noinline]] void interpret_rest(const Cell* blk, int32_t pos, int32_t tail, Cell* mark) {
    for (;;) {
        series::set_head(&current_block, pos);
        pos = eval_expression(blk, pos, tail, false, true, false);
        if (pending) [[unlikely]]
            break;
        tail = tail_now(blk, tail);
        if (pos >= tail) break;
        stack::arguments_top = mark;
    }
}

// How far a quick body got with no frame: not at all (it runs in its frame as any body does),
// to its value, or to a conditional's chosen block, which is not pure and is to run in the
// frame from the condition worked out (Chosen).
enum class Quick : uint8_t { no, done, chosen };
struct Chosen {
    Cell cond;
    int32_t k;  // the block: 1 or 2
};

int32_t branch_in_frame(Block& b, const Cell* blk, const Node& n, const Cell& cond, int32_t k, uint32_t epoch);

// A block of one statement run from its tree, as run_statements runs it: its value pushed.
// With chosen, the statement is a conditional begun already (a quick body's, see quick_value),
// to be taken on from its chosen block.
[[gnu::always_inline]] inline void run_single(Block& b, const Cell* blk, const Chosen* chosen = nullptr) {
    const Node& n = *b.statements[0];
    Cell* mark = stack::arguments_top;
    uint64_t saved[2];
    std::memcpy(saved, &current_block, sizeof saved);
    std::memcpy(&current_block, blk, sizeof saved);
    series::set_head(&current_block, n.pos);
    if (tracing || !statement_as_read(b, code_of(b, blk), 0)) [[unlikely]] {
        interpret_rest(blk, n.pos, b.tail, mark);
    } else {
        const int32_t pos = chosen ? branch_in_frame(b, blk, n, chosen->cond, chosen->k, code_epoch)
                                   : exec_statement(b, blk, n);
        // The statement ended elsewhere than read, before the block's tail as it is now.
        if (pos < b.tail && !pending && pos < tail_now(blk, b.tail)) [[unlikely]] {
            stack::arguments_top = mark;
            interpret_rest(blk, pos, b.tail, mark);
        }
    }
    std::memcpy(&current_block, saved, sizeof saved);
}

// The statements of a block from the first-th on (at pos), each from the stack's top at entry;
// the last value stays pushed.
[[gnu::always_inline]] inline void run_statements(Block& b, const Cell* blk, size_t first, int32_t pos) {
    if (b.single && first == 0) {
        run_single(b, blk);
        return;
    }
    Cell* mark = stack::arguments_top;
    // Kept as two words: a cell copied field by field costs a dozen moves more.
    uint64_t saved[2];
    std::memcpy(saved, &current_block, sizeof saved);
    std::memcpy(&current_block, blk, sizeof saved);
    const Node* const* s = b.statements.data() + first;
    const Node* const* const last = b.statements.data() + b.statements.size();
    for (;;) {
        const Node& n = **s;
        if (pos != n.pos || tracing || !statement_as_read(b, code_of(b, blk), static_cast<int32_t>(s - b.statements.data())))
            [[unlikely]] {
            interpret_rest(blk, pos, b.tail, mark);
            break;
        }
        series::set_head(&current_block, pos);
        pos = exec_statement(b, blk, n);
        if (pending) [[unlikely]]
            break;
        if (pos >= b.tail) break;
        // Code the statement ran may have shortened the block (a write into it counts a step).
        if (b.all_epoch != code_epoch && pos >= tail_now(blk, b.tail)) [[unlikely]]
            break;
        stack::arguments_top = mark;
        if (++s == last) [[unlikely]] {
            interpret_rest(blk, pos, b.tail, mark);
            break;
        }
    }
    std::memcpy(&current_block, saved, sizeof saved);
}
// A block's tree to run it now, as long as it has the block's length; null when it is to be
// interpreted (and on its first run, when it is only noted).
[[gnu::always_inline]] inline Block* tree_of(const Cell* block, int32_t tail) {
    if (series::head(block) < 0 || series::head(block) >= tail) return nullptr;
    const uint64_t key = key_of(block);
    const Entry& e = front[slot_of(key)];
    Block* b = e.key == key ? e.block : find_slow(key, block);
    if (!b) return nullptr;
    if (b->tail != tail) [[unlikely]] {
        drop(key);  // changed in length: read again when it runs again
        return nullptr;
    }
    b->len_epoch = code_epoch;
    b->used = true;
    return b;
}

// Whether the stacks have the room a tree's run needs (Block::need) from the given tops on.
[[gnu::always_inline]] inline bool room_for(const Block& b, const Cell* top = stack::arguments_top,
                                            const stack::CallFrame* calls = stack::calls_top) {
    return top + b.need.cells < stack::arguments_end && calls + b.need.frames < stack::calls_end &&
           (b.need.parens == 0 || static_cast<int32_t>(paren_depth) + b.need.parens < stack::call_cells);
}

// Whether the stacks have room for a quick body's call with no frame, the frame it skips ending
// at frame_end: a quick body needs no more than quick_need beyond it.
[[gnu::always_inline]] inline bool room_for_quick(const Cell* frame_end) {
    return frame_end + quick_need.cells < stack::arguments_end && stack::calls_top + (quick_need.frames + 1) < stack::calls_end &&
           static_cast<int32_t>(paren_depth) + quick_need.parens < stack::call_cells;
}

// Runs a tree found for the block (its length checked), dropping it when it has missed too
// often to be worth keeping.
[[gnu::always_inline]] inline void run_tree(Block* b, const Cell* block, const Chosen* chosen = nullptr) {
    bool read_again;
    {
        Use use(b);
        if (chosen) run_single(*b, block, chosen);
        else run_statements(*b, block, 0, b->head);
        read_again = b->misses > miss_limit && !b->dropped;
    }
    if (read_again) [[unlikely]]
        drop(b->key);
}

// A called function's body run from its tree, as run_pushed runs it: the tree found last by
// the calling node while none has been dropped since and the body is still the one it was
// read from, in the same length.
// The tree, found anew, and noted by the node as its callee's.
[[gnu::noinline]] Block* find_callee(const Node& n, const Cell& body) {
    const int32_t tail = block::buffer_length(&body);
    Block* b = n.callee;
    if (b && n.callee_drops == drops && b->key == key_of(&body) && b->tail == tail) {
        b->len_epoch = code_epoch;
    } else {
        b = tree_of(&body, tail);
        if (!b) return nullptr;
        n.callee = b;
        n.callee_drops = drops;
    }
    n.callee_moves = memory::moves;
    return b;
}
[[gnu::always_inline]] inline void run_callee(const Node& n, const Cell& body) {
    // Noted while no tree is dropped (which could free it), no node or buffer moves (which
    // could make the body's key another) and code_epoch stays (the body in the tree's length).
    Block* b = n.callee;
    if (!b || n.callee_drops != drops || n.callee_moves != memory::moves || b->len_epoch != code_epoch) [[unlikely]] {
        b = find_callee(n, body);
        if (!b) {
            eval_block_pushed(&body);
            return;
        }
    }
    if (!room_for(*b)) [[unlikely]] {
        eval_block_pushed(&body);
        return;
    }
    run_tree(b, &body);
}

// A block of the code run from its tree, its last value pushed; by the interpreter when its
// length is no longer the tree's.
[[gnu::always_inline]] inline void run_block(Block& s, const Cell& block) {
    const Cell blk = block;
    if (block::buffer_length(&blk) != s.tail) [[unlikely]] {
        eval_block_pushed(&blk);
        return;
    }
    run_statements(s, &blk, 0, s.head);
}

[[noreturn, gnu::cold]] void refuse_argument(const Cell& f, const Cell* name, const Cell* got, int32_t i) {
    Cell w = function::argument_word(&f, i);
    raise_expect(name, got, &w);
}

// The word a call is named by in its frame and its errors: a path's first word for a path.
inline const Cell* name_of(const Node& n) {
    return n.kind == Kind::path_call || n.kind == Kind::method || n.kind == Kind::native_path ? &n.fn : &n.code;
}

// The arguments from the k-th on, fetched by the interpreter's way from pos.
[[gnu::noinline]] int32_t rest_of_arguments(const Cell& f, const Node& n, int32_t k, const Cell* blk, int32_t pos,
                                            int32_t tail) {
    Cell cache;
    const uint32_t p = plan_of_cache(&f, &cache);
    return fetch_lead_from(f, cache, p, k, blk, pos, tail, name_of(n));
}

// The leading arguments into the frame just opened, each checked: the position after them.
// Where one ends elsewhere than read, or code run by one may have changed the cells of the
// rest, the rest are fetched the interpreter's way.
[[gnu::always_inline]] inline int32_t arguments(Block& b, const Cell* blk, const Node& n, const Cell& f) {
    int32_t pos = n.pos + 1;
    const uint32_t epoch = code_epoch;
    for (int32_t k = 0; k < n.count; ++k) {
        const Node& arg = *n.args[k];
        if (pos != arg.pos || tracing || code_epoch != epoch) [[unlikely]]
            return rest_of_arguments(f, n, k, blk, pos, b.tail);
        if (arg.flags & flag::plain) {
            Cell v;
            if (plain_value_of(b, arg, code_of(b, blk), &v)) [[likely]] {
                stack::push(&v);
                pos = arg.end;
                // A constant found as it was read needs no check.
                if (!(arg.flags & flag::checked) && !typeset_has(&n.types[k], v.type())) [[unlikely]]
                    refuse_argument(f, name_of(n), stack::arguments_top - 1, k);
                continue;
            }
        }
        pos = exec_full(b, blk, arg);
        if (pending) [[unlikely]]
            return pos;
        const Cell* got = stack::arguments_top - 1;
        if (!typeset_has(&n.types[k], got->type())) [[unlikely]]
            refuse_argument(f, name_of(n), got, k);
    }
    return pos;
}

// A conditional's chosen block, run in the native's frame as the native would run it: its
// value is the frame's result. The block is the argument in the frame: the one read is run from
// its tree, another (an argument that was not the cell read) by the interpreter.
[[gnu::noinline]] void run_branch(const Node& n) {
    const Cell* args = stack::arguments_base;
    int32_t k;
    switch (n.branch) {
        case Branch::if_:
        case Branch::unless:
            if (logic::truth(args) != (n.branch == Branch::if_)) {
                stack::keep_last(&none::shared);
                return;
            }
            k = 1;
            break;
        default:
            k = logic::true_q(args, true, args) ? 1 : 2;
    }
    const Cell block = args[k];
    if (same(&block, &n.args[k]->code)) run_block(k == 1 ? *n.sub : *n.sub2, block);
    else eval_block_pushed(&block);
    if (!pending) stack::keep_last(stack::arguments_top - 1);
}

[[gnu::noinline]] int32_t exec_call(Block& b, const Cell* blk, const Node& n) {
    const Cell* v;
    const Cell* cells = code_of(b, blk);
    trusted(n, cells);
    if (!(v = slot_named(n, &n.code)) || !same(v, &n.value)) [[unlikely]]
        return missed(b, blk, n);
    const Cell f = n.value;
    if (n.op != static_cast<uint8_t>(Shortcut::none)) {
        // As the interpreter does: plain arguments and a common case, with no frame.
        Cell args[3];
        if ((n.args[0]->flags & n.args[1]->flags & flag::plain) && plain_value_of(b, *n.args[0], cells, &args[0]) &&
            plain_value_of(b, *n.args[1], cells, &args[1]) && typeset_has(&n.types[0], args[0].type()) &&
            typeset_has(&n.types[1], args[1].type())) {
            if (n.count == 2) {
                if (frameless(static_cast<Shortcut>(n.op), args, true)) return n.end;
                return native_with(&f, n.plan, args, 2, blk, n.end, true, &n.code);
            }
            if ((n.args[2]->flags & flag::plain) && plain_value_of(b, *n.args[2], cells, &args[2]) &&
                typeset_has(&n.types[2], args[2].type())) {
                if (frameless(static_cast<Shortcut>(n.op), args, true)) return n.end;
                return native_with(&f, n.plan, args, 3, blk, n.end, true, &n.code);
            }
        }
    }
    stack::push(&f);
    stack::mark_interp_native(&n.code);
    const int32_t pos = arguments(b, blk, n, f);
    if (pending) [[unlikely]]
        return pos;
    if (!integer_in_place(n.plan) && !element_in_frame(n.plan) && !run_conditional(shortcut_in(n.plan))) {
        run_native(f, unused_refinements.refs);
        if (pending) return pos;
    }
    if (pending) return pos;
    return end_native(f, blk, pos, true, &n.code);
}

// A conditional: its condition, then its blocks found as read, and the chosen one run from its
// tree in the native's frame; if and unless with a plain condition that runs no block take no
// frame, as the interpreter has it.
// A block of plain values and plain assignments run with no frame and nothing pushed, while
// each statement is plain now: the count of statements run, the last one's value in *out. No
// such statement can fail, call anything or be heard, so that nothing tells this run from one
// in the conditional's frame.
// An assignment stores into the slot its node noted, as exec_statement does.
[[gnu::always_inline]] inline size_t run_plain(Block& s, const Cell* cells, Cell* out) {
    const size_t count = s.statements.size();
    size_t done = 0;
    for (; done < count; ++done) {
        const Node& n = *s.statements[done];
        if (!statement_as_read(s, cells, static_cast<int32_t>(done))) break;
        if (n.kind == Kind::set_word) {
            if (!plain_value_of(s, *n.a, cells, out)) break;
            Cell* slot;
            if (n.slot_moves == memory::moves) [[likely]]
                *const_cast<Cell*>(n.slot) = *out;
            else if ((n.flags & flag::local) && (slot = local_target(n)))
                *slot = *out;
            else if (!assign_noting(n, out))
                break;
        } else if (!plain_value_of(s, n, cells, out)) {
            break;
        }
    }
    return done;
}

// A conditional whose chosen block stopped being plain at its done-th statement: the rest of
// the block runs in the frame the native runs it in, opened as for any run of it.
[[gnu::noinline]] int32_t branch_rest(const Cell* blk, const Node& n, const Cell& cond, int32_t k, size_t done) {
    const Cell f = n.value;
    stack::push(&f);
    stack::mark_interp_native(&n.code);
    stack::push(&cond);
    const int32_t blocks = n.branch == Branch::either ? 2 : 1;
    for (int32_t j = 1; j <= blocks; ++j) stack::push(&n.args[j]->code);
    Block& s = k == 1 ? *n.sub : *n.sub2;
    const Cell block = n.args[k]->code;
    run_statements(s, &block, done, s.statements[done]->pos);
    if (pending) return n.end;
    stack::keep_last(stack::arguments_top - 1);
    return end_native(f, blk, n.end, true, &n.code);
}

// Whether a block met as a conditional's argument still has the length its tree was read with:
// looked at only after code_epoch counts a step (a change of length is one).
[[gnu::always_inline]] inline bool in_length(Block& s, const Cell& block) {
    if (s.len_epoch == code_epoch) [[likely]]
        return true;
    if (block::buffer_length(&block) != s.tail) return false;
    s.len_epoch = code_epoch;
    return true;
}

int32_t branch_full(Block& b, const Cell* blk, const Node& n, bool plain, const Cell& cond, uint32_t epoch);

// The chosen block of a conditional run from its tree in the native's frame, laid out in one
// step as the general call leaves it: the native, then its condition and blocks. Apart from
// exec_branch, whose common cases (no block run, or a plain one) then keep to few registers.
[[gnu::noinline]] int32_t branch_in_frame(Block& b, const Cell* blk, const Node& n, const Cell& cond, int32_t k,
                                          uint32_t epoch) {
    const int32_t blocks = n.branch == Branch::either ? 2 : 1;
    Block& s = k == 1 ? *n.sub : *n.sub2;
    const Cell& block = n.args[k]->code;
    Cell* top = stack::arguments_top;
    stack::CallFrame* frame = stack::calls_top;
    if (top + 3 + blocks >= stack::arguments_end || frame >= stack::calls_end ||
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit) [[unlikely]]
        return branch_full(b, blk, n, true, cond, epoch);
    top[0] = n.value;
    top[1] = cond;
    top[2] = n.args[1]->code;
    if (blocks == 2) top[3] = n.args[2]->code;
    frame->header = (static_cast<uint32_t>(word::symbol_of(&n.code)) << 8) | stack::kind::interp_native;
    frame->saved_base = memory::ref(stack::arguments_base);
    frame->word_context = word::binding_of(&n.code);
    frame->function_context = 0;
    frame->saved_values = 0;
    stack::calls_top = frame + 1;
    stack::arguments_base = top + 1;
    stack::arguments_top = top + 2 + blocks;
    const Cell run = block;
    run_statements(s, &run, 0, s.head);
    if (pending) [[unlikely]]
        return n.end;
    // The frame closed, the block's value put where the native was.
    Cell* result = stack::arguments_top - 1;
    stack::calls_top = frame;
    stack::arguments_base = stack::frame_base(frame);
    *top = *result;
    stack::arguments_top = top + 1;
    if (tracing) [[unlikely]]  // the block may have started a tracer
        fire_event(event::return_, blk, n.end, event_ref(&n.code, &n.value), top);
    return n.end;
}

// A conditional: its condition, then its blocks found as read, and the chosen one run from its
// tree in the native's frame; if and unless with a plain condition that runs no block take no
// frame, as the interpreter has it. The common case (a plain condition, blocks of their types,
// no tracer) is taken here; branch_full takes any other from where this leaves it.
[[gnu::noinline]] int32_t exec_branch(Block& b, const Cell* blk, const Node& n) {
    const uint32_t epoch = code_epoch;
    const Cell* v = slot_named(n, &n.code);
    if (!v || !same(v, &n.value)) [[unlikely]]
        return missed(b, blk, n);
    // The block's cells stay put until something runs: found once for the plain steps.
    const Cell* code = code_of(b, blk);
    trusted(n, code);
    const int32_t blocks = n.branch == Branch::either ? 2 : 1;
    // An operator named after the last block by now takes the block as its left operand: the
    // interpreter's way.
    if ((n.args[blocks]->flags & flag::look_after) && names_operator(code + n.end)) [[unlikely]]
        return missed(b, blk, n);
    const Node& c = *n.args[0];
    Cell cond;
    const bool plain = (c.flags & flag::plain) && plain_value_of(b, c, code, &cond);
    if (!plain || !n.early || tracing || !((n.flags & flag::any_value) || typeset_has(&n.types[0], cond.type())))
        [[unlikely]]
        return branch_full(b, blk, n, plain, cond, epoch);
    const bool yes = logic::truth(&cond);
    if (n.branch != Branch::either && yes != (n.branch == Branch::if_)) {
        stack::push(&none::shared);
        return n.end;
    }
    const int32_t k = n.branch == Branch::either && !yes ? 2 : 1;
    Block& s = k == 1 ? *n.sub : *n.sub2;
    const Cell& block = n.args[k]->code;
    if (!in_length(s, block)) [[unlikely]]
        return branch_full(b, blk, n, plain, cond, epoch);
    // A block of plain statements runs with no frame, but only where the native's frame (its
    // cells: the native, its condition and at most two blocks) could be opened: where it could
    // not, the frame's way ends in the stack's end where the interpreter's does, and none of
    // the block has run by then.
    if (s.plain && stack::calls_top < stack::calls_end && stack::arguments_top + 5 < stack::arguments_end) {
        Cell value;
        const size_t done = run_plain(s, code_of(s, &block), &value);
        if (done == s.statements.size()) [[likely]] {
            stack::push(&value);
            return n.end;
        }
        return branch_rest(blk, n, cond, k, done);
    }
    return branch_in_frame(b, blk, n, cond, k, epoch);
}

// The rest of a conditional's evaluation where exec_branch does not take it: with plain, its
// condition already worked out into cond; epoch is the count at the conditional's start.
[[gnu::noinline]] int32_t branch_full(Block& b, const Cell* blk, const Node& n, bool plain, const Cell& cond,
                                      uint32_t epoch) {
    const Cell f = n.value;
    const Node& c = *n.args[0];
    const int32_t blocks = n.branch == Branch::either ? 2 : 1;
    stack::push(&f);
    stack::mark_interp_native(&n.code);
    int32_t pos;
    if (plain) {
        stack::push(&cond);
        pos = c.end;
    } else {
        pos = exec_full(b, blk, c);
        if (pending) [[unlikely]]
            return pos;
    }
    const Cell* got = stack::arguments_top - 1;
    if (!typeset_has(&n.types[0], got->type())) [[unlikely]]
        refuse_argument(f, &n.code, got, 0);
    if (pos == c.end && !tracing && code_epoch == epoch) [[likely]] {
        trusted(*n.args[1], code_of(b, blk));
        for (int32_t k = 1; k <= blocks; ++k) {
            stack::push(&n.args[k]->code);
            if (!(n.args[k]->flags & flag::checked)) [[unlikely]]
                if (!typeset_has(&n.types[k], n.args[k]->code.type())) refuse_argument(f, &n.code, stack::arguments_top - 1, k);
        }
        pos += blocks;
        run_branch(n);
    } else {
        pos = rest_of_arguments(f, n, 1, blk, pos, b.tail);
        if (pending) return pos;
        if (!run_conditional(shortcut_in(n.plan))) run_native(f, unused_refinements.refs);
    }
    if (pending) return pos;
    return end_native(f, blk, pos, true, &n.code);
}

// ---------------------------------------------------------------------------------------
// Pure calls: a call of a function whose body is pure (PureBody) worked out with no frame.

// A tree's pure body: not tried yet; made, and calling (a call of it is worked out so); made
// without calls (the quick runs serve it as well, but a pure body may call it); none; or no
// longer tried, its calls having failed too often.
enum : uint8_t { pure_untried, pure_calling, pure_made, pure_refused, pure_off };
constexpr int32_t pure_frame_cells = 16;  // the most cells a pure call's frame may have
constexpr uint32_t pure_miss_limit = 8;   // calls not worked out so, before the body is no longer tried
constexpr uint32_t pure_unlinked_limit = 64;
// What the interpreter's own evaluation of a call may take of the machine stack, at most: a
// call worked out here must not go deeper than the interpreter could have.
constexpr uintptr_t pure_level_bytes = 16384;

// A body read into its pure ops, with what the interpreter would hold on its stacks at each
// step, as a tree's need counts it (need_within, need_at): the most any step of the body holds
// (need), and for each call what the steps around its callee's body hold.
class PureBuilder {
public:
    explicit PureBuilder(PureBody& p) : p_(p) {}
    bool calls = false;
    int32_t max_index = -1;  // the highest place in the frame a local word reads
    Need need;

    const PureOp* build(const Node& n, Need at) {
        if (n.flags & flag::look_after) return nullptr;
        need.cover(need_at(at));
        const Need in = need_within(n, at);
        if (n.kind == Kind::paren) {  // its one expression, in place
            Block* s = n.sub;
            if (!s || !s->single || s->statements.size() != 1) return nullptr;
            p_.blocks.emplace_back(s, &n.code);
            need.cover(in);
            return build(*s->statements[0], in);
        }
        PureOp& o = p_.ops.emplace_back();
        o.node = &n;
        switch (n.kind) {
            case Kind::constant:
                o.code = PureCode::constant;
                return n.code.is(Type::unset) ? nullptr : &o;
            case Kind::word: {
                const Ref ctx = word::binding_of(&n.code);
                if (n.flags & flag::local) {
                    if (ctx != p_.context) return nullptr;  // another function's: not the frame worked out here
                    o.code = PureCode::local;
                    o.index = word::index_of(&n.code);
                    max_index = std::max(max_index, o.index);
                    return &o;
                }
                const Cell* c = ctx ? context::cell_of(ctx) : nullptr;
                if (!c || context::kind_of(c) != context::kind_global || context::on_stack(c)) return nullptr;
                o.code = PureCode::global;
                return &o;
            }
            case Kind::infix:
                if (n.op == no_op) return nullptr;
                o.code = PureCode::integer;
                o.op = n.op;
                p_.guards.push_back(&n);
                o.a = build(*n.a, in);
                o.b = o.a ? build(*n.b, in) : nullptr;
                if (!o.b) return nullptr;
                if (o.a->code == PureCode::local && o.b->code == PureCode::constant && n.b->code.is(Type::integer)) {
                    o.code = PureCode::int_local;
                    o.index = o.a->index;
                    o.k = integer::get(&n.b->code);
                }
                return &o;
            case Kind::branch: {
                const int32_t blocks = n.branch == Branch::either ? 2 : 1;
                if (!n.early || (n.args[blocks]->flags & flag::look_after)) return nullptr;
                o.code = PureCode::branch;
                o.branch = n.branch;
                p_.guards.push_back(&n);
                if (!(o.a = build(*n.args[0], in))) return nullptr;
                o.compare = o.a->code == PureCode::int_local && is_comparison(o.a->op) &&
                            ((n.flags & flag::any_value) || typeset_has(&n.types[0], Type::logic));
                for (int32_t k = 1; k <= blocks; ++k) {
                    Block* s = k == 1 ? n.sub : n.sub2;
                    if (!s || !s->single || s->statements.size() != 1) return nullptr;
                    p_.blocks.emplace_back(s, &n.args[k]->code);
                    const PureOp* e = build(*s->statements[0], in);
                    if (!e) return nullptr;
                    (k == 1 ? o.b : o.c) = e;
                }
                return &o;
            }
            case Kind::function: {
                if (!n.early || n.arg_count != n.count || n.count + n.layout_count > pure_frame_cells) return nullptr;
                o.code = PureCode::call;
                o.at = in;
                p_.guards.push_back(&n);
                for (int32_t k = 0; k < n.arg_count; ++k) {
                    const PureOp* a = build(*n.args[k], in);
                    if (!a) return nullptr;
                    o.args.push_back(a);
                    // An integer operator's value is an integer where it is one at all.
                    const bool integer = a->code == PureCode::int_local && !is_comparison(a->op);
                    if (!(n.args[k]->flags & flag::checked) && !(integer && typeset_has(&n.arg_types[k], Type::integer)))
                        o.unchecked |= 1u << k;
                }
                calls = true;
                return &o;
            }
            default:
                return nullptr;
        }
    }

private:
    PureBody& p_;
};

// The pure ops of the body of function f, read into tree b, when it is one pure expression.
void make_pure(Block& b, const Cell& f, const Cell& body) {
    b.pure_state = pure_refused;
    if (!b.single || b.statements.size() != 1) return;
    auto p = std::make_unique<PureBody>();
    p->block = &b;
    p->context = function::context_of(&f);
    p->body = body;
    PureBuilder builder(*p);
    const PureOp* root = builder.build(*b.statements[0], Need{});
    if (!root) return;
    p->root = root;
    p->max_index = builder.max_index;
    p->need = builder.need;
    b.pure_state = builder.calls ? pure_calling : pure_made;
    b.pure_body = std::move(p);
}

// Each call of a pure body, and those of the bodies they reach, pointed at its callee's pure
// body, found through the table from the function's body as its call would find it: false
// where one has no tree yet or is no pure body.
bool link(PureBody& p, const Cell& body) {
    const uint32_t drops_before = drops;
    std::vector<PureBody*> reach{&p};
    p.body = body;
    for (size_t i = 0; i < reach.size(); ++i) {
        for (PureOp& o : reach[i]->ops) {
            if (o.code != PureCode::call) continue;
            const Cell& f = o.node->value;
            const Cell callee_body = function::series_cells(&f)[0];
            if (!callee_body.is(Type::block)) return false;
            Block* b = tree_of(&callee_body, block::buffer_length(&callee_body));
            if (!b) return false;
            if (b->pure_state == pure_untried) make_pure(*b, f, callee_body);
            if (b->pure_state != pure_calling && b->pure_state != pure_made) return false;
            PureBody* c = b->pure_body.get();
            if (c->context != function::context_of(&f) || c->max_index >= o.node->count + o.node->layout_count)
                return false;
            o.callee = c;
            o.need = o.at + c->need;
            if (std::find(reach.begin(), reach.end(), c) == reach.end()) {
                c->body = callee_body;
                reach.push_back(c);
            }
        }
    }
    if (drops != drops_before) return false;  // a tree met had changed in length
    p.reach = std::move(reach);
    p.link_drops = drops;
    p.link_moves = memory::moves;
    p.epoch = 0;
    return true;
}

// Whether every block the bodies reached run is as read and in the length read, as their
// trees' runs would check them.
bool verify(PureBody& p) {
    for (PureBody* r : p.reach) {
        Block& b = *r->block;
        if (block::buffer_length(&r->body) != b.tail || !statement_as_read(b, code_of(b, &r->body), 0)) return false;
        for (const auto& [s, cell] : r->blocks)
            if (!in_length(*s, *cell) || !statement_as_read(*s, code_of(*s, cell), 0)) return false;
    }
    return true;
}

// What a pure evaluation may still take of the stacks, from the frame of the body it is in:
// room on the arguments stack, the calls stack and for nested parens, and the machine stack
// the interpreter's own evaluation of the same calls would have taken by then (vsp).
struct PureRun {
    Need room;
    uintptr_t vsp;
};

// The value of a pure op into out, the frame of the body it belongs to at frame: false where
// a step cannot be taken so. A constant or local operand is taken in place (pure_operand);
// a call is apart (pure_call_op), so that the steps between keep a small machine frame.
bool pure_eval(const PureOp& o, const Cell* frame, Cell* out, PureRun& r);
bool pure_call_op(const PureOp& o, const Cell* frame, Cell* out, PureRun& r);

[[gnu::always_inline]] inline bool pure_operand(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    if (o.code == PureCode::local) return plain_value(frame + o.index, out);
    if (o.code == PureCode::constant) {
        *out = o.node->code;
        return true;
    }
    if (o.code == PureCode::call) return pure_call_op(o, frame, out, r);
    return pure_eval(o, frame, out, r);
}

bool pure_eval(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    switch (o.code) {
        case PureCode::constant:
        case PureCode::local:
            return pure_operand(o, frame, out, r);
        case PureCode::global: {
            const Cell* v = slot_named(*o.node, &o.node->code);
            return v && plain_value(v, out);
        }
        case PureCode::integer: {
            Cell right;
            // The result made in the left operand's cell, as the operator's call makes it.
            const auto op = static_cast<IntegerOp>(o.op);
            return pure_operand(*o.a, frame, out, r) && pure_operand(*o.b, frame, &right, r) &&
                   ((out->is(Type::integer) && right.is(Type::integer) &&
                     integer_result(op, integer::get(out), integer::get(&right), out)) ||
                    number_result_rest(op, out, &right, out));
        }
        case PureCode::int_local: {
            const Cell* left = frame + o.index;
            if (!left->is(Type::integer)) return false;
            *out = *left;
            return integer_result(static_cast<IntegerOp>(o.op), integer::get(left), o.k, out);
        }
        case PureCode::branch: {
            bool yes;
            if (o.compare) {
                // A comparison of a local integer with a constant: its logic! is of the types the
                // conditional takes (found when read), and its truth is the comparison's.
                const PureOp& c = *o.a;
                const Cell* left = frame + c.index;
                if (!left->is(Type::integer)) return false;
                yes = compare_integers(static_cast<IntegerOp>(c.op), integer::get(left), c.k);
            } else {
                const Node& n = *o.node;
                Cell cond;
                if (!pure_operand(*o.a, frame, &cond, r)) return false;
                if (!(n.flags & flag::any_value) && !typeset_has(&n.types[0], cond.type())) return false;
                yes = logic::truth(&cond);
            }
            if (o.branch != Branch::either) {
                if (yes != (o.branch == Branch::if_)) {
                    *out = none::shared;
                    return true;
                }
                return pure_operand(*o.b, frame, out, r);
            }
            return pure_operand(yes ? *o.b : *o.c, frame, out, r);
        }
        case PureCode::call:
            return pure_call_op(o, frame, out, r);
    }
    return false;
}

[[gnu::noinline]] bool pure_call_op(const PureOp& o, const Cell* frame, Cell* out, PureRun& r) {
    const Node& n = *o.node;
    // The stop asked from outside raises stack_limit: the machine stack's own check serves it.
    if (o.need.exceeds(r.room) || r.vsp < runtime::stack_limit + 2 * pure_level_bytes) [[unlikely]]
        return false;
    Cell args[pure_frame_cells];
    const int32_t lead = n.count;
    for (int32_t i = 0; i < n.layout_count; ++i) args[lead + i] = n.layout[i];
    for (int32_t k = 0; k < n.arg_count; ++k) {
        Cell* at = args + n.arg_place[k];
        if (!pure_operand(*o.args[k], frame, at, r)) return false;
        if ((o.unchecked >> k & 1) && !typeset_has(&n.arg_types[k], at->type())) return false;
    }
    r.room -= o.at;
    r.vsp -= pure_level_bytes;
    const bool done = pure_eval(*o.callee->root, args, out, r);
    r.room += o.at;
    r.vsp += pure_level_bytes;
    return done;
}

[[gnu::noinline]] bool pure_missed(Block& q) {
    if (++q.pure_body->misses > pure_miss_limit) q.pure_state = pure_off;
    return false;
}

// A call of function f, whose body has tree q, worked out from its frame laid out at base
// (frame_cells of them, above the stack's top), its value into *out: false, with nothing done
// that anything could see, where it is to be made the usual way. Taken only for bodies that
// call: the others' quick runs are as short.
[[gnu::noinline]] bool pure_call(Block& q, const Cell& f, const Cell& body, int32_t frame_cells, const Cell* base,
                                 Cell* out) {
    if (q.pure_state == pure_untried) make_pure(q, f, body);
    if (q.pure_state != pure_calling) return false;
    PureBody& p = *q.pure_body;
    if (p.context != function::context_of(&f) || p.max_index >= frame_cells) return pure_missed(q);
    if (p.link_drops != drops || p.link_moves != memory::moves) [[unlikely]] {
        if (!link(p, body)) {
            if (++p.unlinked > pure_unlinked_limit) q.pure_state = pure_off;
            return false;
        }
    }
    if (p.epoch != code_epoch) [[unlikely]] {
        if (!verify(p)) return pure_missed(q);
        p.epoch = code_epoch;
    }
    for (PureBody* r : p.reach) {
        r->block->used = true;
        for (const Node* g : r->guards) {
            const Cell* v = slot_named(*g, &g->code);
            if (!v || !same(v, &g->value)) return pure_missed(q);
        }
    }
    // The call's own frame counted (its cells from out on, as the call's check has them).
    PureRun r{Need{static_cast<int32_t>(stack::arguments_end - out) - (2 + frame_cells),
                   static_cast<int32_t>(stack::calls_end - stack::calls_top) - 1,
                   static_cast<int32_t>(stack::call_cells) - static_cast<int32_t>(paren_depth)},
              reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - pure_level_bytes};
    if (p.need.exceeds(r.room) || r.vsp < runtime::stack_limit + pure_level_bytes)
        return pure_missed(q);
    Cell value;
    if (!pure_eval(*p.root, base, &value, r)) return pure_missed(q);
    *out = value;
    return true;
}

// A quick body's value worked out into out, the arguments and locals already in place (its
// context's values pointed at them) but no frame opened: nothing it does can fail, allocate,
// run code or be heard, so none could be looked at. Where the body is to run in its frame after
// all, nothing is done (Quick::no: a step not plain now), or nothing but the conditional's
// plain condition (Quick::chosen: its chosen block is no plain one).
[[gnu::always_inline]] inline Quick quick_value(Block& b, const Cell* body, Cell* out, Chosen* chosen) {
    const Cell* cells = code_of(b, body);
    if (!statement_as_read(b, cells, 0)) return Quick::no;
    const Node& n = *b.statements[0];
    if (b.pure) return plain_value_of(b, n, cells, out) ? Quick::done : Quick::no;
    // A conditional, checked as exec_branch checks it.
    const Cell* v = slot_named(n, &n.code);
    if (!v || !same(v, &n.value) || !n.early) return Quick::no;
    Cell cond;
    if (!plain_value_of(b, *n.args[0], cells, &cond)) return Quick::no;
    if (!(n.flags & flag::any_value) && !typeset_has(&n.types[0], cond.type())) return Quick::no;
    const bool yes = logic::truth(&cond);
    if (n.branch != Branch::either && yes != (n.branch == Branch::if_)) {
        *out = none::shared;
        return Quick::done;
    }
    const int32_t k = n.branch == Branch::either && !yes ? 2 : 1;
    Block& s = k == 1 ? *n.sub : *n.sub2;
    const Cell& block = n.args[k]->code;
    if (!in_length(s, block)) return Quick::no;
    if (!s.pure) {
        if (s.plain) return Quick::no;  // plain assignments: exec_branch runs them frameless
        *chosen = Chosen{cond, k};
        return Quick::chosen;
    }
    const Cell* sub_cells = code_of(s, &block);
    return statement_as_read(s, sub_cells, 0) && plain_value_of(s, *s.statements[0], sub_cells, out) ? Quick::done
                                                                                                     : Quick::no;
}

// The body of the function a node calls, run in the frame its arguments, places and locals
// fill.
[[gnu::always_inline]] inline void run_called(const Node& n, const Cell& f, Ref ctx) {
    const Cell body = function::series_cells(&f)[0];
    if (!body.is(Type::block)) [[unlikely]] {
        unset::box();
        return;
    }
    eval_function_body_with(&f, body, ctx, [&] { run_callee(n, body); });
}

// A call of a function! whose arguments are all plain now (by a path, the refinements it names
// and their arguments too): they are worked out before its frame opens (nothing they read can
// change, fail or be heard), then the frame is laid out, its places and locals filled and its
// context pointed at it in one step, as the general call leaves them; the body runs from the
// tree the node found for it. False, with nothing done, where the general call is to be taken
// (an argument not plain or not of its type, a tracer, a stack near its end), which then makes
// the same steps one by one.
// The body of the function a call node names, kept by the node while no buffer moves.
[[gnu::always_inline]] inline Cell body_of(const Node& n) {
    if (n.body_moves != memory::moves) [[unlikely]] {
        n.body = function::series_cells(&n.value)[0];
        n.body_moves = memory::moves;
    }
    return n.body;
}

// A call's frame filled from base on, above the stack's top, which nothing uses until it is
// taken: its arguments, places and locals. False where an argument is not plain now or not of
// its type.
[[gnu::always_inline]] inline bool lay_arguments(Block& b, const Node& n, const Cell* cells, Cell* base) {
    const int32_t lead = n.count, count = n.arg_count, extra = n.layout_count;
    for (int32_t i = 0; i < extra; ++i) base[lead + i] = n.layout[i];
    for (int32_t k = 0; k < count; ++k) {
        const Node& a = *n.args[k];
        Cell* at = base + n.arg_place[k];
        if (!(a.flags & flag::plain) || !plain_value_of(b, a, cells, at)) return false;
        if (!(a.flags & flag::checked) && !typeset_has(&n.arg_types[k], at->type())) return false;
    }
    return true;
}

// The tree of the body a call node ran last, where the body is quick: null where there is
// none, or the table dropped a tree since (which could have been this one), or a buffer moved.
[[gnu::always_inline]] inline Block* quick_callee(const Node& n) {
    Block* q = n.callee;
    return q && n.callee_drops == drops && n.callee_moves == memory::moves && q->quick && q->len_epoch == code_epoch
               ? q
               : nullptr;
}

// A quick body run with no frame, from the call's frame laid out at base (its context's
// values pointed there meanwhile), its value into out. The caller has found room on the stacks
// for the frame it skips and the body's run in it (room_for).
[[gnu::always_inline]] inline Quick run_quick(Block& q, const Cell& f, Cell* base, int32_t frame_cells, const Cell& body,
                                              Cell* out, Chosen* chosen) {
    if (q.pure_state <= pure_calling && pure_call(q, f, body, frame_cells, base, out)) return Quick::done;
    Cell* ctx_cell = context::cell_of(function::context_of(&f));
    const Ref saved = context::values_node_in(ctx_cell);
    context::set_values_node_in(ctx_cell, memory::ref(base));
    const Quick quick = quick_value(q, &body, out, chosen);
    context::set_values_node_in(ctx_cell, saved);
    return quick;
}

template <bool by_path>
[[gnu::always_inline]] inline bool call_early(Block& b, const Cell* blk, const Node& n, const Cell* cells) {
    const Cell& f = n.value;
    const int32_t lead = n.count, extra = n.layout_count;
    const Cell body = body_of(n);
    Cell* top = stack::arguments_top;
    stack::CallFrame* frame = stack::calls_top;
    if (!n.early || tracing || body_listener || top + 2 + lead + extra >= stack::arguments_end || frame >= stack::calls_end ||
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit) [[unlikely]]
        return false;
    Cell* base = top + 1;
    if (!lay_arguments(b, n, cells, base)) return false;
    const Ref ctx = function::context_of(&f);
    Cell* ctx_cell = context::cell_of(ctx);
    // A body that only reads and computes needs no frame: its value goes where the function
    // was, as the frame's closing puts it. (The tree is looked at only once it is known not to
    // have been dropped.)
    Block* q = quick_callee(n);
    Quick quick = Quick::no;
    Chosen chosen;
    if (q && room_for_quick(base + lead + extra)) {
        quick = run_quick(*q, f, base, lead + extra, body, top, &chosen);
        if (quick == Quick::done) {
            stack::arguments_top = top + 1;
            return true;
        }
    }
    top[0] = f;
    const Cell& name = by_path ? n.fn : n.code;
    frame->header = (static_cast<uint32_t>(word::symbol_of(&name)) << 8) | stack::kind::interp_func | stack::kind::func_flag;
    frame->saved_base = memory::ref(stack::arguments_base);
    frame->word_context = word::binding_of(&name);
    frame->function_context = ctx;
    frame->saved_values = context::values_node_in(ctx_cell);
    stack::calls_top = frame + 1;
    stack::arguments_base = base;
    stack::arguments_top = base + lead + extra;
    context::set_values_node_in(ctx_cell, memory::ref(base));
    // A quick body's conditional begun already is taken on from its chosen block, as run_callee
    // would run the body (its checks made, nothing run since).
    if (!run_body_in_frame<false>(&f, body, [&] {
            if (quick == Quick::chosen) run_tree(q, &body, &chosen);
            else run_callee(n, body);
        }))
        return true;
    // The frame closed, its result put where the function was.
    frame = --stack::calls_top;
    base = stack::arguments_base;
    base[-1] = base[0];
    stack::arguments_top = base;
    stack::arguments_base = stack::frame_base(frame);
    context::set_values_node(ctx, frame->saved_values);
    if (tracing) [[unlikely]]  // the body may have started a tracer
        fire_event(event::return_, blk, n.end, event_ref(&name, &f), stack::top());
    return true;
}

// A call of a quick body whose value comes out with no frame at all, worked out into *top
// (the stack's top, which is left as it was): false, with nothing done that anything could
// see, where the call is to be made the usual way.
template <bool by_path>
[[gnu::always_inline]] inline bool quick_call(Block& b, const Node& n, const Cell* cells, Cell* top) {
    const Cell* v = slot_named(n, by_path ? &n.fn : &n.code);
    if (!v || !same(v, &n.value)) return false;
    Block* q = quick_callee(n);
    if (!q || !n.early || tracing || body_listener || !room_for_quick(top + 1 + n.count + n.layout_count)) return false;
    const Cell body = body_of(n);
    Chosen chosen;
    return lay_arguments(b, n, cells, top + 1) && run_quick(*q, n.value, top + 1, n.count + n.layout_count, body, top, &chosen) == Quick::done;
}

[[gnu::noinline]] int32_t exec_function(Block& b, const Cell* blk, const Node& n) {
    const Cell* v;
    const Cell* cells = code_of(b, blk);
    trusted(n, cells);
    if (!(v = slot_named(n, &n.code)) || !same(v, &n.value)) [[unlikely]]
        return missed(b, blk, n);
    if (call_early<false>(b, blk, n, cells)) return n.end;
    const Cell f = n.value;
    const Ref ctx = open_function_frame(f, &n.code);
    const int32_t pos = arguments(b, blk, n, f);
    if (pending) [[unlikely]]
        return pos;
    push_places(n.plan);
    push_locals(plan::extra(n.plan));
    run_called(n, f, ctx);
    if (pending) return pos;
    stack::unwind_func();
    stack::collapse_top();
    if (tracing) [[unlikely]]  // the body may have started a tracer
        fire_event(event::return_, blk, pos, event_ref(&n.code, &f), stack::top());
    return pos;
}

// A method's node pointed at the function its field holds now, where that function was made
// from the same spec as the one read and takes its arguments alike (each object made from a
// prototype has its own copy of the prototype's functions, bound to it): the call is then laid
// out as read, and runs the body of the function it finds. False where it is no such function.
[[gnu::noinline]] bool retarget(const Node& n, const Cell& f) {
    constexpr uint32_t traced = function::flag::trace | function::flag::no_trace;
    if (!f.is(Type::function) || function::spec_of(&f) != function::spec_of(&n.value) ||
        ((f.header ^ n.value.header) & traced))
        return false;
    // The cache read in the function itself: the table of plans seen would only churn, each
    // object's copy being another function.
    const Cell* cache = function::series_cells(&f) + 1;
    if (!cache->is(Type::block) || function::cache_plan(cache) != n.plan) return false;
    const Cell* types = block::head(cache);
    for (int32_t i = 0, count = plan::lead(n.plan) + plan::places(n.plan); i < count; ++i)
        if (!same(types + i, n.types + i)) return false;
    Node& m = const_cast<Node&>(n);
    m.value = f;
    m.uncached = false;
    m.body = function::series_cells(&f)[0];
    m.body_moves = memory::moves;
    m.callee = nullptr;  // another body's tree
    m.early = n.layout && m.body.is(Type::block) && !(f.header & traced);
    return true;
}

// Whether a call by a path names the function read: by its first word, or for a method by the
// field its object holds (pointed at another object's copy of the method as it goes).
[[gnu::always_inline]] inline bool path_callee_as_read(const Node& n) {
    if (n.kind == Kind::method) {
        const Cell* object;
        const Cell* f = field_slot(n, &object);
        return f && ((same(f, &n.value) && !n.uncached) || retarget(n, *f));
    }
    const Cell* v = slot_named(n, &n.fn);
    return v && same(v, &n.value);
}

// A function called by a path naming its refinements: the path found as read, the function
// the one read; the leading arguments, the refinements switched on and their arguments put in
// their places (each read at the top of the stack, above the frame), as function_call has it.
[[gnu::noinline]] int32_t exec_path_call(Block& b, const Cell* blk, const Node& n) {
    const Cell* code = code_of(b, blk);
    const uint32_t epoch = code_epoch;
    trusted(n, code);
    if (!path_callee_as_read(n)) [[unlikely]]
        return missed(b, blk, n);
    if (call_early<true>(b, blk, n, code)) return n.end;
    const Cell f = n.value;
    const Cell* name = &n.fn;
    const Ref ctx = open_function_frame(f, name);
    int32_t pos = arguments(b, blk, n, f);
    if (pending) [[unlikely]]
        return pos;
    push_places(n.plan);
    const int32_t lead = n.count, places = plan::places(n.plan);
    const uint32_t refinements = plan::refinement_bits(n.plan);
    const Node* const* arg = n.args + lead;
    const Cell* cells = code_of(b, blk);
    const Cell* looked = nullptr;
    for (int32_t j = 0; j < n.named_count; ++j) {
        const int32_t named = b.named[static_cast<size_t>(n.named_at + j)];
        logic::make_at(stack::arguments_base + lead + named, true);
        for (int32_t k = named + 1; k < places && !(refinements >> k & 1); ++k, ++arg) {
            const int32_t place = lead + k;
            if (pos == (*arg)->pos && !tracing && code_epoch == epoch) [[likely]] {
                pos = exec_expression(b, blk, **arg);
            } else {
                cells = code_of(b, blk);
                pos = push_argument(f, place, name, blk, cells, pos, b.tail, looked);
            }
            if (pending) [[unlikely]]
                return pos;
            const Cell got = *--stack::arguments_top;
            if (!typeset_has(&n.types[place], got.type())) [[unlikely]]
                refuse_argument(f, name, &got, place);
            stack::arguments_base[place] = got;
        }
    }
    push_locals(plan::extra(n.plan));
    run_called(n, f, ctx);
    if (pending) return pos;
    stack::unwind_func();
    stack::collapse_top();
    if (tracing) [[unlikely]]  // the body may have started a tracer
        fire_event(event::return_, blk, pos, event_ref(name, &f), stack::top());
    return pos;
}

// A native or action called by a path naming its refinements: as exec_path_call finds it, its
// leading arguments in its frame, then each refinement's arguments after them, the refinement
// told where its first one lies, as the interpreter's call of the path has them.
[[gnu::noinline]] int32_t exec_native_path(Block& b, const Cell* blk, const Node& n) {
    const uint32_t epoch = code_epoch;
    trusted(n, code_of(b, blk));
    const Cell* v = slot_named(n, &n.fn);
    if (!v || !same(v, &n.value)) [[unlikely]]
        return missed(b, blk, n);
    const Cell f = n.value;
    const Cell* name = &n.fn;
    stack::push(&f);
    stack::mark_interp_native(name);
    int32_t pos = arguments(b, blk, n, f);
    if (pending) [[unlikely]]
        return pos;
    int32_t refs[max_refinements];
    std::copy_n(unused_refinements.refs, max_refinements, refs);
    int32_t k = n.count;
    const Cell* cells = code_of(b, blk);
    const Cell* looked = nullptr;
    for (int32_t j = 0; j < n.named_count; ++j) {
        const int32_t* named = &b.named[static_cast<size_t>(n.named_at + 3 * j)];
        refs[named[0] - 1] = static_cast<int32_t>(stack::arguments_top - stack::arguments_base);
        for (int32_t i = 0; i < named[2]; ++i, ++k) {
            const Node& arg = *n.args[k];
            if (pos == arg.pos && !tracing && code_epoch == epoch) [[likely]] {
                pos = exec_expression(b, blk, arg);
            } else {
                cells = code_of(b, blk);
                pos = push_argument(f, named[1] + i, name, blk, cells, pos, b.tail, looked);
            }
            if (pending) [[unlikely]]
                return pos;
            const Cell* got = stack::arguments_top - 1;
            if (!typeset_has(&n.types[k], got->type())) [[unlikely]]
                refuse_argument(f, name, got, named[1] + i);
        }
    }
    run_native(f, refs);
    if (pending) return pos;
    return end_native(f, blk, pos, true, name);
}

// A paren: its statements run from its tree, the last value kept.
[[gnu::always_inline]] inline int32_t run_paren(Block& b, const Cell* blk, const Node& n) {
    trusted(n, code_of(b, blk));
    ParenDepth depth;
    run_block(*n.sub, n.code);
    return n.end;
}
[[gnu::noinline]] int32_t exec_infix(Block& b, const Cell* blk, const Node& n) {
    Cell* top = stack::arguments_top;
    const Node& l = *n.a;
    const uint32_t epoch = code_epoch;
    int32_t pos = l.kind == Kind::paren ? run_paren(b, blk, l) : exec(b, blk, l);
    if (pending) [[unlikely]]
        return pos;
    // Code run by the left operand may have changed what follows it: the interpreter's way then.
    if (pos != l.end || tracing || code_epoch != epoch) [[unlikely]]
        return infix_from(blk, pos, b.tail, top, true);
    const Cell* cells = code_of(b, blk);
    trusted(n, cells);
    const Cell* named;
    if (!(named = slot_named(n, &n.code)) || !same(named, &n.value)) [[unlikely]] {
        ++b.misses;
        return infix_from(blk, pos, b.tail, top, true);
    }
    const Node& r = *n.b;
    if (n.op != no_op && is_number(top) && (r.flags & flag::leaf)) {
        Cell right;
        if (leaf_value(r, cells, &right) && number_result_from(static_cast<IntegerOp>(n.op), top, &right, top))
            return r.end;
    }
    // The operator's call, its left operand the first cell of its frame.
    stack::arguments_top = top;
    stack::mark_interp_native(&n.code);
    stack::take_back_slot();
    if (!typeset_has(&n.types[0], top->type())) [[unlikely]]
        refuse_argument(n.fn, &n.code, top, 0);
    pos = exec(b, blk, r);
    if (pending) [[unlikely]]
        return pos;
    const Cell* got = stack::arguments_top - 1;
    if (!typeset_has(&n.types[1], got->type())) [[unlikely]]
        refuse_argument(n.fn, &n.code, got, 1);
    if (!integer_in_place(n.plan)) {
        run_native(n.fn, unused_refinements.refs);
        if (pending) return pos;
    }
    stack::unwind();
    if (tracing) [[unlikely]]  // the operator itself may have started a tracer
        fire_event(event::return_, blk, pos, event_ref(&n.code, &n.fn), stack::top());
    if (pos != r.end) [[unlikely]]
        return infix_from(blk, pos, b.tail, top, true);
    return pos;
}

[[gnu::noinline]] int32_t exec_set(Block& b, const Cell* blk, const Node& n) {
    const Cell* code = code_of(b, blk);
    trusted(n, code);
    const Node& v = *n.a;
    Cell plain;
    bool have = false;
    if (v.flags & flag::plain) {
        have = plain_value_of(b, v, code, &plain);
    } else if (v.kind == Kind::function || v.kind == Kind::path_call) {
        // A call of a quick body runs nothing that could see the assignment's frame, or fail
        // in it: none is opened, as for a plain value.
        Cell* top = stack::arguments_top;
        have = (v.kind == Kind::function ? quick_call<false>(b, v, code, top) : quick_call<true>(b, v, code, top)) &&
               !top->is(Type::unset) && (!(v.flags & flag::look_after) || !names_operator(code + v.end));
        if (have) plain = *top;
    }
    if (have && context::set_in_place(&n.code, &plain)) {
        stack::push(&plain);
        return v.end;
    }
    // In a frame named by the set-word, as the interpreter's assignment has it.
    Cell word = n.code;
    stack::mark_interp_native(&word);
    stack::push(&word);
    int32_t pos;
    if (have) {
        stack::push(&plain);
        pos = v.end;
    } else {
        pos = exec_expression(b, blk, v);
        if (pending) [[unlikely]]
            return pos;
    }
    Cell* frame = stack::arguments_base;
    if (frame[1].is(Type::unset)) error::raise(error::id::script_need_value, &frame[0]);
    Cell value = frame[1];
    if (tracing) [[unlikely]] fire_event(event::set, blk, pos, &frame[0], &value);
    context::set(&frame[0], &value);
    stack::keep_last(&value);
    stack::unwind();
    return pos;
}

// The one-cell steps, and the plain assignment of an object's field.
[[gnu::noinline]] int32_t exec_cell(Block& b, const Cell* blk, const Node& n) {
    trusted(n, code_of(b, blk));
    switch (n.kind) {
        case Kind::constant:
            stack::push(&n.code);
            return n.end;
        case Kind::word: {
            const Cell* v = slot_of_word(n);
            Cell out;
            if (!v || !plain_value(v, &out)) [[unlikely]]
                return missed(b, blk, n);
            stack::push(&out);
            return n.end;
        }
        case Kind::get_word:
            stack::push(context::get(&n.code));
            return n.end;
        case Kind::lit_word:
            stack::push(&n.value);
            return n.end;
        default: {  // field
            const Cell* v = field_value(n);
            if (!v) [[unlikely]]
                return missed(b, blk, n);
            stack::push(v);
            return n.end;
        }
    }
}

// The field an assignment's path names, set to a value as set_plain_path sets it: quietly, in
// an object that tells no one of changes. False, with nothing done, where the path's walk is
// to set it (no such field, an object with a change handler, another type).
[[gnu::always_inline]] inline bool store_field(const Node& n, const Cell& value) {
    const Cell* object;
    Cell* slot = field_slot(n, &object);
    if (!slot || object::record_of(object)) return false;
    *slot = value;
    n.field_word->header |= context::bit::applied;
    return true;
}

// An assignment of a field whose value is not plain now: as the interpreter makes it, in a
// frame named set-path, the value worked out from its tree, then stored at once where the path
// still names a field it may set quietly, else by the path's walk.
[[gnu::noinline]] int32_t set_field_full(Block& b, const Cell* blk, const Node& n) {
    const Node& v = *n.a;
    const uint32_t epoch = code_epoch;
    stack::mark_interp_native(&set_path_word);
    const int32_t pos = exec_expression(b, blk, v);
    if (pending) [[unlikely]]
        return pos;
    const Cell value = *stack::arguments_base;
    if (tracing) [[unlikely]]
        fire_event(event::set, blk, pos, &n.code, &value);
    // Code the value ran may have changed the path's cells: then they are read as they are now.
    if (pos == v.end && code_epoch == epoch && !tracing && !value.is(Type::unset) && store_field(n, value)) [[likely]] {
        stack::unwind();
        return pos;
    }
    const Cell path = n.code;
    eval_path(&path, blk, pos, b.tail, true, false, false);
    if (pending) [[unlikely]]
        return pos;
    stack::unwind();
    return pos;
}

[[gnu::noinline]] int32_t exec_set_field(Block& b, const Cell* blk, const Node& n) {
    const Cell* code = code_of(b, blk);
    trusted(n, code);
    if (n.a->flags & flag::plain) {
        Cell plain;
        if (plain_value_of(b, *n.a, code, &plain) && store_field(n, plain)) [[likely]] {
            stack::push(&plain);
            return n.a->end;
        }
    }
    return set_field_full(b, blk, n);
}

[[gnu::noinline]] int32_t exec_paren(Block& b, const Cell* blk, const Node& n) { return run_paren(b, blk, n); }

}  // namespace

// A node's step, by its kind: each is a function of its own, so that a deep recursion, which
// fills the machine stack with them, keeps no more there than the step it takes.
Step step_of(const Node& n) {
    switch (n.kind) {
        case Kind::infix: return exec_infix;
        case Kind::call: return exec_call;
        case Kind::branch: return exec_branch;
        case Kind::function: return exec_function;
        case Kind::path_call: case Kind::method: return exec_path_call;
        case Kind::native_path: return exec_native_path;
        case Kind::set_word: return exec_set;
        case Kind::paren: return exec_paren;
        case Kind::set_field: return exec_set_field;
        case Kind::interpreted: return [](Block& b, const Cell* blk, const Node& n) { return interpret(b, blk, n); };
        default: return exec_cell;
    }
}

bool run_pushed(const Cell* block) {
    Block* b = tree_of(block, block::buffer_length(block));
    if (!b || !room_for(*b)) return false;
    run_tree(b, block);
    return true;
}

LoopBody::LoopBody(const Cell& block) : block_(block) {}

LoopBody::~LoopBody() {
    if (!tree_) return;
    if (--tree_->users == 0 && tree_->dropped)
        std::erase_if(retired, [this](const std::unique_ptr<Block>& r) { return r.get() == tree_; });
}

// The body's tree, held for the rest of the loop: found, or read at once with read_now, else
// on the body's second run (an earlier run of the same loop, say), as a function's body is.
// Null when it has none, or when its statements are plain values and plain assignments alone,
// which the interpreter's own short ways take as fast.
[[gnu::noinline]] Block* LoopBody::take(bool read_now) {
    const int32_t tail = block::buffer_length(&block_);
    if (series::head(&block_) < 0 || series::head(&block_) >= tail) return nullptr;
    const uint64_t key = key_of(&block_);
    const Entry& e = front[slot_of(key)];
    Block* b = e.key == key ? e.block : find_slow(key, &block_, read_now);
    if (!b || b->tail != tail) return nullptr;
    ++b->users;
    return b;
}

bool LoopBody::count_round() {
    if (tracing) return false;
    // A loop of a few rounds runs as fast interpreted, with no reading, unless its body was
    // read before: an inner loop run many times, with few rounds each.
    if (++rounds_ == 1) {
        if (!(tree_ = take(false))) return false;
    } else if (rounds_ < rounds_before_reading || !(tree_ = take(true))) {
        return false;
    }
    // Every round starts from the same stacks: the room for the tree is the same for all.
    room_ = room_for(*tree_);
    return run_tree();
}

namespace {

// A loop's round from the body's tree, into the frame the loop has just emptied, after it
// looked for a tracer (one started since is met by the statements' own check): false, with
// nothing done, where the body no longer has the tree's length. Its last value is left pushed.
// The tree is held for the loop (users), so it needs no mark of use at each round.
// A body of plain values and plain assignments alone runs with nothing pushed but its last
// value, as run_plain runs a conditional's block; from the first statement not plain now on,
// the usual way.
[[gnu::always_inline]] inline bool round_from_tree(Block& b, const Cell& block) {
    if (b.plain) {
        if (!in_length(b, block)) [[unlikely]]
            return false;
        Cell value;
        const size_t done = run_plain(b, code_of(b, &block), &value);
        if (done == b.statements.size()) [[likely]]
            stack::push(&value);
        else
            run_statements(b, &block, done, b.statements[done]->pos);
        return true;
    }
    if (block::buffer_length(&block) != b.tail) [[unlikely]]
        return false;
    run_statements(b, &block, 0, b.head);
    return true;
}

}  // namespace

bool LoopBody::run_tree() {
    if (!room_ || !round_from_tree(*tree_, block_)) return false;
    if (!pending) stack::keep_last(stack::arguments_top - 1);
    return true;
}

bool LoopBody::run_counted(Cell* word, int64_t* round, int64_t last) {
    Block& b = *tree_;
    auto count = [word](int64_t i) {
        if (!word) return;
        Cell counter;
        cell::make(&counter, Type::integer, 0, static_cast<uint32_t>(i));
        context::set(word, &counter);
    };
    // Every round starts from the same stacks: the room for the tree is the same for all.
    if (!room_for(b, stack::arguments_base)) [[unlikely]] {
        count(*round);
        return false;
    }
    for (int64_t i = *round; i <= last; ++i) {
        *round = i;
        count(i);
        stack::reset();
        stack::check_limit();
        if (tracing || !round_from_tree(b, block_)) [[unlikely]]
            return false;
        if (pending) [[unlikely]]
            return true;
        stack::keep_last(stack::arguments_top - 1);
    }
    *round = last + 1;
    return true;
}

void note_method(const Cell* f) {
    if (const PlanSeen* seen = f->is(Type::function) ? plan_entry(series_of(f)) : nullptr) note_method(*f, seen->cache);
}

void collected() {
    std::memset(methods_seen, 0, sizeof methods_seen);
    // What ran since the last collection stays, its cells and its block marked; the rest is
    // dropped (and read again should it run twice more), so that a collection's work here is
    // no more than the blocks in use.
    std::vector<uint64_t> idle;
    const bool too_many = blocks.size() > most_blocks;
    bool moved = false;
    for (const auto& [key, b] : blocks) {
        if (b && (b->users > 0 || (b->used && !too_many))) {
            b->used = false;
            mark(*b);
            collector::mark_cells(&b->self, &b->self + 1);
            moved |= key_of(&b->self) != key;
        } else {
            idle.push_back(key);
        }
    }
    for (uint64_t key : idle) drop(key);
    for (const std::unique_ptr<Block>& b : retired) mark(*b);
    if (moved) rekey();
}

}  // namespace zuv::interpreter::compiled
