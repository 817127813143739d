// The compiled trees' own types and the steps their stages share: the node and tree a body
// is read into (compiled-read.cpp), the table that finds a block's tree and keeps it across
// collections (compiled-table.cpp), the runner that follows a tree (compiled-run.cpp), the
// steps on object paths (compiled-paths.cpp) and the pure calls (compiled-pure.cpp). The
// checks every step makes before it trusts what was read (a block's cells, a word's slot, an
// object's field) are inline here, so that each stage's hot paths keep them in line. Included
// only by the compiled-*.cpp files: the rest of the evaluator sees compiled.h alone.
#pragma once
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
#include "evaluator/compiled.h"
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
    control,      // any, all, case or reduce of a block written out, or a native taking a cell as written
    walk,         // a path of a word and steps of integers, get-words and words (a/:i/:k): the value it names
    set_walk,     // the same path's last place given the value of an expression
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

// The natives a call node answers itself (Node::control, compiled-control.cpp): any, all, case
// and reduce of a block written out, and switch of a value and a block written out (its
// blocks run from trees of their own); not, and a type predicate, of a plain argument.
// A native whose arguments take a cell as written, the others plain (literal_control), is
// called with its arguments laid out before its frame opens. A native that measures, tests or
// works out a number from its one plain argument (measure_control, which one in Node::tested),
// or from two (to of a datatype and a value; min and max; shift), is a plain value itself for the
// types whose answer only reads them and cannot fail. return (return_control) stays a call
// node, whose step hands a plain value to its function's frame with no frame of its own. A loop
// whose blocks are written out (loop_control, which one in Node::tested) keeps their trees,
// read with its own block (the body's in sub; while's condition's in sub, its body's in sub2),
// so that starting it looks for none in the table.
enum Control : uint8_t { no_control, any_control, all_control, case_control, not_control, type_control, literal_control,
                         reduce_control, measure_control, return_control, switch_control, loop_control };
enum Loop : uint8_t { loop_while, loop_until, loop_forever, loop_count, loop_repeat, loop_foreach };
enum Measure : uint8_t { measure_length, measure_head, measure_tail, measure_index, measure_zero, measure_even,
                         measure_odd, measure_negative, measure_positive, measure_sign, measure_absolute, measure_negate,
                         measure_square_root, measure_to, measure_min, measure_max, measure_shift };

// The kinds of leaf the plain steps are specialized for (Node::shape).
enum Leaf : uint8_t { not_leaf, constant_leaf, local_leaf, word_leaf, field_leaf };

struct Block;
struct Node;
struct PureBody;
struct FlatBody;
// A plain node's step: its value with nothing pushed, or false where it is not plain now.
using Plain = bool (*)(const Block& b, const Node& n, const Cell* cells, Cell* out);
Plain plain_step_of(const Node& n);
// A call's effect step (Node::effect): 0 for none.
uint8_t effect_of(const Node& n);
// The control calls' steps (compiled-control.cpp): which a function is (a type predicate's
// datatype into *tested), whether a block's tree holds plain expressions alone, and a node's
// plain step and step.
Control control_of(const Cell& fn, uint8_t* tested);
// What a measuring native (Measure which, of one value) answers for a, into *out: false for a
// type whose answer is the call's to give.
bool measured(uint8_t which, Cell a, Cell* out);
// The same for to, min and max (which) of two values a and b.
bool measured_two(uint8_t which, const Cell& a, const Cell& b, Cell* out);
bool plain_expressions(const Block& b);
// Whether a typeset holds every datatype but unset!: no plain value is refused by it.
bool takes_any_value(const Cell& ts);
bool case_pairs(const Block& b);
// A block that a case or a switch chooses to run, read with the call into a tree of its own
// (its node's sub), run from it in the frame open for it (its length checked): its last value
// pushed (compiled-run.cpp).
void run_chosen_block(Block& s, const Cell& block);
// A chosen block of plain statements (Block::plain) run with no frame and nothing pushed, from
// its cells: the count of statements run, the last one's value in *out (compiled-run.cpp). The
// rest of such a block, from its done-th statement, is run_chosen_rest's, in the frame opened
// for it: its last value pushed.
size_t run_plain_block(Block& s, const Cell* cells, Cell* out);
// The case a switch node chooses for a plain key (an integer, a char or a word), as the native
// finds it, its cases as read (compiled-control.cpp): the block's node, null for none; false
// where the switch is to run in its frame from the start (it no longer names the native, its
// cases are not as read, a value of another type, no room for its frame).
bool switch_chosen(const Node& n, const Cell* cells, const Cell& value, const Node** chosen);
// A switch/default called by a path (a native_path node with its cases and default block read)
// of a plain value whose chosen block is plain, run with no frame (compiled-control.cpp): the
// position after it, or -1, with nothing done, where the call is to be made in full.
int32_t switch_default_plain(Block& b, const Cell* blk, const Node& n);
void run_chosen_rest(Block& s, const Cell& block, size_t done);
Plain control_plain_step(const Node& n);
// A node's step: the interpreter's evaluation of the expression at its position, its value
// pushed; gives the position after it.
using Step = int32_t (*)(Block& b, const Cell* blk, const Node& n);
Step step_of(const Node& n);
Step control_step(const Node& n);

// A step of a path of three words or more through an object's field that holds an object
// (`pos` in `a/pos/x`): the field's place in the object's context noted as a field node notes
// its own (while the context is the one it was found in and no buffer moves; by the context's
// layout else).
struct FieldStep {
    mutable Ref context = 0;
    mutable Cell* cell = nullptr;
    mutable uint32_t seen = 0;
    mutable uint32_t layout = 0;
    mutable int32_t index = 0;  // the field's place in the context's word table
    mutable int32_t value = 0;  // its value's index in every context of that layout
};

// A method node's call laid out for functions of another spec than the one read (objects
// made from different prototypes met at one call, `s/area` on circles and squares): the
// plan, typesets and frame layout the node takes while its field holds such a function.
// fn is one function of that spec, a root of the collector so that the spec's node stays
// that spec's while the tree holds it.
struct MethodVariant {
    Cell fn{};
    uint32_t plan = 0;
    const Cell* types = nullptr;
    const Cell* layout = nullptr;
    const uint8_t* arg_place = nullptr;
    const Cell* arg_types = nullptr;
    uint8_t layout_count = 0;
    uint8_t arg_count = 0;
    bool usable = true;  // false: a spec whose calls the node cannot lay out
    // The argument cache found to lay out the calls so, once a function of the spec was called
    // by it (none before): a copy holding the same cache is laid out alike, with no look at its
    // typesets; and whether that function's body was an accessor's (Node::accessor), which the
    // copies of a method share.
    Cell cache{};
    bool accessor = false;
    std::unique_ptr<Cell[]> owned_cells;
    std::unique_ptr<uint8_t[]> owned_places;
    MethodVariant* next = nullptr;
};

// What every step reads comes first, in the node's first two cache lines (a node starts one):
// its kind and shape, its steps, its operands, its word's slot, its places, its cells, and
// the slot a local assignment stores into; what fewer steps read follows.
struct alignas(64) Node {
    Kind kind = Kind::interpreted;
    uint8_t flags = 0;
    uint8_t count = 0;     // call: its leading arguments
    uint8_t op = 0;        // infix: its IntegerOp; call: its Shortcut
    uint8_t shape = 0;     // a leaf: its kind (Leaf)
    uint8_t control = no_control;  // a call answered by compiled-control.cpp (Control)
    uint8_t tested = 0;    // type_control: the datatype id the predicate answers for
    Plain plain = nullptr; // its plain step, chosen for its shape once the block is read
    Step step = nullptr;   // its step, chosen for its kind then
    const Node* a = nullptr;            // infix: left operand; set: the value
    const Node* b = nullptr;            // infix: right operand
    // the value slot of the word the node names (code; a path call's fn), kept while no
    // buffer moves (moves) for a word of the global context
    mutable const Cell* slot = nullptr;
    mutable uint32_t slot_moves = ~0u;  // never a count of moves before the slot is noted
    int32_t pos = 0;       // the first cell (infix: the left operand's)
    int32_t end = 0;       // the position after the expression, as read
    Shortcut branch = Shortcut::none;  // branch: the conditional, whose blocks run from their trees
    Cell code{};           // the cell at pos (infix: the operator's word, after the left operand)
    Cell value{};          // call: the function; infix: the op! value; lit-word: the word
    // field, set-field: the object's context the field was last found in, its place and its
    // slot there, while no buffer moves (a context's fields keep their places, and its node
    // names another context only after a collection frees it, which moves buffers)
    mutable Ref field_context = 0;
    mutable int32_t field_index = 0;     // the field's place in the context's word table
    mutable Cell* field_cell = nullptr;
    mutable uint32_t field_seen = 0;
    mutable Cell* field_word = nullptr;  // the field's word in the context's table, once a set needs it
    // and the layout of the context it was last looked for in, with its value's index there:
    // every context of that layout has it at that index, whatever buffers moved since
    mutable uint32_t field_layout = 0;
    mutable int32_t field_value = 0;
    // and the layout met before that one, with the same: objects of two prototypes met in
    // turn at one path (`s/area` on circles and squares) find their field each at once
    mutable uint32_t other_layout = 0;
    mutable int32_t other_value = 0;
    mutable int32_t other_index = 0;
    int64_t offset = 0;    // the first cell's place in bytes from the block's first cell
    const Node* const* args = nullptr;  // call: its arguments
    const Cell* types = nullptr;        // call, infix: the arguments' typesets
    uint32_t plan = 0;                  // call, infix: the function's argument plan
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
    // field, set-field, method: the path's first word is a function's local (whose context
    // cell the node keeps in slot, while no buffer moves)
    bool local_head = false;
    // method: the function read had no argument cache of its own (its call was laid out by
    // another's of its spec): it is called once it has one, as a function met anew
    // interpreted: a block's first statement, left to the interpreter as the block named a
    // function with no cache yet, whose step drops the tree to be read again
    mutable bool uncached = false;
    // method: the function it was read with, or last pointed at of another spec, has a body of
    // the shape of an accessor of one field (a word; a set-word and a word), as it was then, which
    // the copies of that method share: looked at again at each call
    mutable bool accessor = false;
    // field: a path of a word and an integer, picking from a block
    bool pick = false;
    // field, set-field of three words or more: the steps through the fields after the first
    // word, each an object's field holding an object but the last, the field itself (in
    // Block::steps); field_context and field_layout then stay unset. walk, set-walk: one for
    // each step, a get-word's noting the context cell of its word
    int32_t steps_at = 0;
    const FieldStep* steps = nullptr;
    // set-field: whether the value is of a shape frameless_value works out (operators
    // of numbers between plain values and parens), once looked at (0: not yet, 1: it is, 2: not);
    // set-word, infix: the same for its value, or its right operand, and value_without_frame
    mutable uint8_t frameless = 0;
    // call: a poke of plain arguments, done in place by a loop's round with nothing pushed: its
    // effect step's entry (effect_of), none 0 (kept in a byte, so that the node keeps its size);
    // set-field: the same for an assignment whose value is worked out with no frame
    uint8_t effect = 0;
    // set-word's value, infix's right operand tried by value_without_frame: its tries that
    // failed in a row (a call of a body that needs its frame fails at every call); past
    // frameless_miss_limit the value is worked out the usual way, tried again once in a while
    mutable uint8_t frameless_missed = 0;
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
    // call: a native or action with nothing special to its call (exec_native).
    bool early = false;
    // function: a pure body links the callee of its call (PureBuilder), which it links again
    // once the node is pointed at another function
    mutable bool linked = false;
    // function, path call: early, and every argument a plain expression as read, the only calls
    // that call_early can lay out (a call with an argument of any other kind is made the general
    // way)
    bool plain_args = false;
    // field, set-field, path call: the buffer of the path's cells, kept while no buffer moves
    mutable const memory::SeriesBuffer* path_buffer = nullptr;
    mutable uint32_t path_moves = 0;
    // after_cell: the cell after the expression as read, which a change could make a word
    // naming an operator (the expression would then be its left operand)
    Cell after{};
    // method: the layouts of the specs met at this call, the one read among them once a
    // function of another spec has been met (in Block::variants)
    mutable MethodVariant* variants = nullptr;
    // branch, case read as plain values: the runs whose chosen block was not plain after all
    // (a word of a method's that has no value of its own, most often), past which its plain
    // step is not tried again
    // method: the same for the calls of copies with no tree tried with no frame from their
    // body's cells (plain_method_call) that were made in full after all
    mutable uint8_t plain_misses = 0;
    // look_after: the value slot of what follows the expression (operator_follows), noted while
    // no buffer moves and no code is written (after_moves, after_epoch); a cell that is no word
    // of a context with a value for it notes a value that is no operator. A function's local
    // notes its context's cell (after_context, null for any other word) and its index there
    // (after_index), its slot found in whichever frame the context points at, so that a
    // recursive call's node, met in a new frame at each run, keeps its note; and the frame the
    // context pointed at then (after_frame), whose slot it keeps: met again, one look.
    mutable uint32_t after_moves = ~0u;
    mutable uint32_t after_epoch = 0;
    mutable const Cell* after_slot = nullptr;
    mutable const Cell* after_context = nullptr;
    mutable int32_t after_index = 0;
    mutable Ref after_frame = 0;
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

// A switch's cells of one datatype (words, chars) by their keys, in a table hashed by shift,
// each with the block it chooses (-1 for none; -2 marks a free place); state: 0 not made yet,
// 1 made, 2 none to make (no cell of that datatype), 3 made by the keys themselves: where they
// lie close together (a switch's chars most often), chosen holds a place for each key from
// `from` on and keys is empty.
struct KeyedCases {
    std::vector<int32_t> keys;
    std::vector<int16_t> chosen;
    int32_t shift = 0;
    uint8_t state = 0;
    int32_t from = 0;
};

// What each run reads comes first, in the tree's first two cache lines (a tree starts one).
struct alignas(64) Block {
    uint64_t key = 0;  // the block's node and head, as the table finds it
    // the block's cells, noted while no buffer moves: one load where finding them again is a
    // chain of three
    const Cell* code = nullptr;
    // and the buffer that holds them, noted with them: its tail says where the block ends now
    const memory::SeriesBuffer* code_buffer = nullptr;
    uint32_t code_moves = 0;
    int32_t head = 0;
    int32_t tail = 0;
    uint32_t len_epoch = 0;  // the block was found in the tree's length at this count of code_epoch
    // The statements lo to hi - 1 were found as read at the count epoch of code_epoch: while the
    // count stays, they need no look. all_epoch is that count once they are all of them.
    uint32_t epoch = 0;
    int32_t lo = 0;
    int32_t hi = 0;
    uint32_t all_epoch = 0;
    uint32_t misses = 0;   // checks that failed, for reading the block again
    int32_t users = 0;     // runs in progress
    bool dropped = false;  // out of the table: the last run to end deletes it
    bool used = false;     // run since the last collection
    bool copy = false;     // the block of an object's copy of a method (memory::flag::method_copy)
    bool calls = false;    // a statement that is no plain value or plain assignment
    bool plain = false;    // nothing but plain values and plain assignments, to its tail
    bool single = false;   // one statement, to its tail
    // Plain values, plain assignments, calls done in line (Node::effect), and conditionals of
    // plain conditions and switches of a plain value whose blocks are plain or nested
    // themselves, to its tail (and not plain): a conditional choosing it runs it with no frame
    // while each statement is plain now.
    bool nested = false;
    // Nothing but plain values, plain assignments and calls and field assignments with an
    // effect step of their own (Node::effect), to its tail (a plain block is one): a loop's
    // round runs them with no frame while each is taken so.
    bool effects = false;
    // A function body that only reads and computes, which a call may then run with no frame:
    // one plain expression, or a conditional of a plain condition (whose chosen block is
    // looked at as it runs: a pure one is run so too).
    bool quick = false;
    bool pure = false;     // one plain expression, no assignment, to its tail
    // A case's pairs whose conditions are each a plain expression, no assignment: its choice can
    // be worked out with no frame.
    bool plain_conditions = false;
    // A quick body's calls as a condition or an argument that it could not work out with no
    // frame: past quick_miss_limit, such calls no longer try.
    uint8_t quick_missed = 0;
    // A plain body's calls that met a statement not plain at the time and went on in a frame
    // after all: past quick_miss_limit, calls no longer try it with no frame (a body whose
    // operands are mostly of kinds the plain steps do not take would pay for the try each time).
    uint8_t plain_missed = 0;
    // A pure body that is a pick of the function's own local by an integer written out
    // (`pick series 1`, the body of first and its kin), looked at once: 0 not yet, 1 it is,
    // 2 not. Its calls then pick with no frame laid out at all.
    uint8_t picker = 0;
    // A block of one break or continue of no refinement, looked at once: 0 not yet, 1 it is, 2 not.
    uint8_t loop_exit = 0;
    // A block of one return of a value, looked at once: 0 not yet, 1 it is, 2 not.
    uint8_t lone_return = 0;
    // A loop's body of effects but for conditionals of a plain condition each of whose blocks
    // is one plain value, one break or continue, one return of a value, or a block of effects
    // (loop_exits), looked at once: 0 not yet, 1 it is, 2 not. Its rounds run with no frame as
    // an effects body's do.
    uint8_t loop_exits = 0;
    // A loop's body not of effects: how many of its first statements are taken as an effects
    // body's are (never its last), plus one, looked at once (0 not yet). Its framed rounds run
    // those with nothing pushed, the rest the usual way.
    uint8_t lead = 0;
    // A block of plain expressions (any's, all's) each of whose statements followed by a word
    // (flag::look_after) is followed by one led by that word's plain read (a word or a local,
    // alone or as the left-most operand of operators), looked at once: 0 not yet, 1 it is, 2
    // not. The next statement's plain value found tells that the word names no operator (whose
    // value no plain read takes): the look after the one before is then needed only where the
    // run stops at it.
    uint8_t looks_left = 0;
    std::vector<const Node*> statements;
    // The most the interpreter's own run of the statements would hold on the stacks above the
    // top it starts from, counted generously: the tree runs only with that much room left, so
    // that what it takes no room for (plain values, frameless calls) cannot hide the step at
    // which the interpreter would have run out. Nearer the end the block is interpreted.
    Need need;
    // A function body whose value its calls work out with no frame at all (PureBody), once
    // tried: pure_state tells whether it was, and what came of it.
    uint8_t pure_state = 0;
    std::unique_ptr<PureBody> pure_body;
    // The block itself, for a tree of the table: marked at each collection the tree outlives,
    // so that its node can be neither freed nor made another block's while the tree can be
    // found by it, and its key followed when a collection moves the node.
    Cell self{};
    // Reserved before reading, one entry a cell at most: nodes point at each other.
    std::vector<Node> nodes;
    std::vector<const Node*> args;
    std::vector<std::unique_ptr<Cell[]>> types;  // each call's typesets and layout, where its node points
    std::vector<std::unique_ptr<uint8_t[]>> places;  // each call's argument places
    std::vector<std::unique_ptr<Block>> subs;
    std::vector<Cell> path_cells;
    std::vector<FieldStep> steps;
    std::vector<int32_t> named;
    std::vector<std::unique_ptr<MethodVariant>> variants;
    // A switch's block of cases: each cell's integer, or its word's symbol as spellings that
    // differ in letter case resolve (which a symbol keeps once made); 0 for any other.
    std::vector<int32_t> keys;
    // And where its integers lie close together: for each integer from chosen_from on, the
    // block it chooses (its cell's place), -1 for none; empty for a switch of any other keys.
    std::vector<int16_t> chosen;
    int32_t chosen_from = 0;
    // And its words (word! cells) and its chars by their keys, each kind in a table of its own,
    // made at the first switch of a value of that kind on them (KeyedCases).
    KeyedCases word_cases;
    KeyedCases char_cases;
    // Statement k's nodes are nodes[first_node[k]] to nodes[first_node[k + 1]] (a node reads no
    // cell of another statement but the one after its expression, Node::after).
    std::vector<uint32_t> first_node;
    // A loop's body, or a while loop's condition, all of whose statements are flat steps
    // (FlatBody), once looked at: flat_state tells whether they are, and what came of it.
    uint8_t flat_state = 0;
    std::unique_ptr<FlatBody> flat;
};

// A pure body: one expression of constants, local and global words' plain values, integer
// operators, other plain values (a pick, a field, a type test: their own plain steps),
// conditionals and cases of written-out blocks, parens and calls of functions with pure
// bodies themselves, each of whose steps could only compute. A call of one is worked out by
// pure_eval with its frames laid out above the stack's top, its function's context pointed at
// each while it runs (as a call points it), and no frame opened: nothing it does can be seen,
// so where a step cannot be taken (a value of another type, an overflow, a stack that would
// run short, a stop asked) all of it is forgotten and the call is made the usual way, which
// meets the same step and does what it does. (int_local: an integer operator between a local
// word and an integer constant, k; pick_local: a pick of integer k from the block a local word
// holds by a path, pick_call: by pick, any other value its plain step's; test_local: not, or a
// type predicate, of a local;
// test, measure: the same, or a measuring native of one value, of any pure operand a; switch_:
// its value a, then an op for each cell of its block, the block's expression for a block.)
enum class PureCode : uint8_t { constant, local, global, integer, int_local, branch, call, plain, case_, pick_local,
                                test_local, test, measure, switch_, pick_call, measure_two };
struct PureOp;
struct PureRun;
// An op's step: its value into out, or false where it cannot be worked out so (compiled-pure.cpp).
using PureStep = bool (*)(const PureOp& o, const Cell* frame, Cell* out, PureRun& r);
struct PureOp {
    PureStep step = nullptr;   // chosen for its code and operator once the body is read
    PureCode code = PureCode::constant;
    uint8_t op = 0;            // integer: its IntegerOp
    bool compare = false;      // branch: its condition an int_local comparison, which it takes
    // a plain value followed by a word that may name an operator by now (none where that word
    // is the next argument's, whose read refuses an operator)
    bool look = false;
    Shortcut branch = Shortcut::none;
    int32_t index = 0;         // local, int_local: the word's place in the frame
    int32_t k = 0;             // int_local: the constant
    const Node* node = nullptr;  // the node it stands for: its cells, types and layout
    const PureOp* a = nullptr;   // integer, measure_two: left operand; branch: the condition
    const PureOp* b = nullptr;   // integer, measure_two: right operand; branch: the first block's expression
    const PureOp* c = nullptr;   // branch: the second block's
    // call: its arguments, as node->args; case: each pair's condition and its block's expression
    std::vector<const PureOp*> args;
    // plain: the tree the node is in, and the cell of the block it was read from
    Block* in = nullptr;
    const Cell* in_cell = nullptr;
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
    // the blocks its conditionals, cases and parens run, each with the cell of the code naming
    // it (every statement of each is one the body reaches)
    std::vector<std::pair<Block*, const Cell*>> blocks;
    // Linked while no tree is dropped and no buffer moves: the bodies its calls reach (itself
    // first), and its body block as its function has it.
    std::vector<PureBody*> reach;
    Cell body{};
    Cell* context_cell = nullptr;  // its context's cell, found when linked
    // whether a step of its own reads its locals through its context (a plain step's), which
    // is then pointed at its frame while it is worked out
    bool reads_context = false;
    uint32_t link_drops = 0;
    uint32_t link_moves = ~0u;
    uint32_t epoch = 0;     // every block it reaches was found as read at this count of code_epoch
    uint32_t misses = 0;    // calls that could not be worked out so
    uint32_t unlinked = 0;  // links that failed (a callee with no tree yet)
    int32_t max_index = -1; // the highest place in its frame a local word reads
    // the most the interpreter's run of the body itself holds on its stacks at any step
    Need need;
};

// A loop's body of flat steps: assignments of locals and globals, pokes, appends and plain
// values, each of local and global words' plain values, constants, integer operators, picks of
// a block by an integer, parens of one such expression and any other plain expression (a call
// of zero?, min, remainder, any; a path) by its own plain step. Its rounds (compiled-loops.cpp)
// run them as ops in a row, each working out one operator or pick into its own cell from the
// cells of its operands, the words' slots among them found when the loop's rounds began, every
// check that a step would make of what it reads (a word still naming the function read, no
// operator named after an expression, the cells as read) made once then: nothing a flat step
// does can allocate, call, rebind a word that is checked so, or write code unseen (a poke or
// an append into code counts a step of code_epoch, looked at after each), so none of it
// changes while the rounds run flat. The first op that cannot be taken so (a value of another
// type, an index past the tail, no room left for an append in place) does nothing that can be
// seen, and its statement goes on the usual way.
// A conditional of the body (if, either, unless) whose condition and blocks are all flat is
// one op that chooses, its blocks' ops after it (a block's conditionals among them): a block
// whose op cannot be taken so gives the stores the conditional made back (each noted first, in
// undo) and the whole conditional goes on the usual way, which does them again as it does. So
// does a block's last break or return, which the usual way takes out of the loop. (An append
// is the body's own: one of a block could not be given back.)
// (integer: the IntegerOp op of x and y; pick: series x by index y; poke: series x at index y
// given z; set: x stored at to; set_integer: integer's value made at to at once; value: x
// alone; branch: condition x chooses a block, y and z the values the first and second give,
// the ops from skip on where it chooses no first; jump: the ops from skip on; save: to noted
// before a block's assignment stores into it; exit: a block's break; poke_noted: a block's
// poke, the element's cell noted before it stores into it; choose: a conditional's value,
// each block one expression, chosen as branch chooses, none where no block runs. check: x,
// or a poke's z, is a word's value, to be a plain one. inside: an op of a conditional's block.
// plain: any other plain expression's node, by its own plain step, from its block's cells x;
// append: a value y appended to series x in place, as the action's common case appends it.)
// A conditional's block may hold conditionals of its own: their stores are noted in the same
// undo, from the outer conditional on.
enum class FlatCode : uint8_t { integer, pick, set, poke, value, set_integer, branch, jump, save, exit, poke_noted, choose,
                                plain, append };
struct FlatOp {
    FlatCode code = FlatCode::value;
    uint8_t op = 0;
    bool check = false;
    bool inside = false;
    bool last = false;     // branch: the body's last statement, whose value the round gives
    uint16_t statement = 0;
    uint32_t skip = 0;     // branch, choose, jump
    int32_t first = -1;    // branch: the ops whose cells hold its blocks' values (-1: none)
    int32_t second = -1;
    const Cell* x = nullptr;
    const Cell* y = nullptr;
    const Cell* z = nullptr;
    Cell* to = nullptr;
    const Node* node = nullptr;
    const Block* block = nullptr;  // plain: the block the node is in
    Cell out{};
};
// Where an operand's cell is found as the rounds begin: place (0 x, 1 y, 2 z, 3 to) of op; a
// local's place in the frame, a place in slots, or a constant's node.
struct FlatFixup {
    uint32_t op = 0;
    uint8_t place = 0;
    uint8_t kind = 0;
    int32_t index = 0;
    const Node* node = nullptr;
};
struct FlatBody {
    std::vector<FlatOp> ops;
    std::vector<FlatFixup> fixups;
    size_t count = 0;  // statements
    std::vector<const Node*> guards;  // nodes whose word must still name the value read
    // nodes followed by a word that must name no operator, each with its block's place in
    // blocks (-1: the body itself)
    std::vector<std::pair<const Node*, int32_t>> looks;
    std::vector<std::pair<Block*, const Cell*>> blocks;  // its parens' trees, with their cells
    std::vector<const Node*> slot_nodes;  // the nodes of slots: a global's read, or its assignment
    // Found as the rounds begin: the slots, the locals' frame (from local, a node of a local
    // word, whose context's frame holds them all), the last statement's value's cell (result)
    // and the count of code_epoch then. left: a poke wrote code, and the rounds go on the usual way.
    // The operands' cells stay found (fixed) while the frame and the slots are the ones they
    // were found in.
    std::vector<Cell*> slots;
    const Node* local = nullptr;
    Cell* frame = nullptr;
    bool fixed = false;
    const Cell* result = nullptr;
    uint32_t epoch = 0;
    uint32_t misses = 0;
    bool left = false;
    // A conditional among the statements, or a conditional's value; the stores its block made
    // this round (undo, from logged down, given back where the block stops part way); a round
    // left at a break.
    bool conditional = false;
    bool broke = false;
    std::vector<std::pair<Cell*, Cell>> undo;
    size_t logged = 0;
    // The cells of the body and of each of blocks, as found when the rounds began last: a plain
    // op reads them.
    std::vector<const Cell*> codes;
};

// What the stages share, apart from the compiled trees' public entry points.
namespace detail {

// The entry of a native in the natives' table, or null for any other value.
inline natives::Entry native_entry(const Cell& f) {
    if (!f.is(Type::native)) return nullptr;
    const int32_t index = function::number_of(&f);
    return index >= 1 && index <= natives::capacity ? natives::table[index - 1] : nullptr;
}

// Whether a loop's body runs its rounds from flat ops while each is taken so (FlatBody), read
// so now where it was not looked at yet: its rounds then start with no frame, as a body of
// effects's do, the first one not taken so going on in the loop's frame.
bool flat_rounds(Block& b);

// Trees dropped from the table so far: a tree a node noted for its callee is still the one
// the table holds while none was.
extern uint32_t drops;
// The trees of objects' copies of methods the table holds: while it holds none, a copy's body
// is known to have none without a look at the table.
extern size_t copy_trees;

// Past this many failed checks a block is read again, from the values its words have then.
constexpr uint32_t miss_limit = 256;
// A conditional or a case read as a plain value whose chosen block was not plain this often
// is no longer tried so (Node::plain_misses).
constexpr uint8_t plain_miss_limit = 16;
// A quick body that is no plain expression is tried as a condition with no frame until its
// calls so have failed this often (Block::quick_missed).
constexpr uint8_t quick_miss_limit = 16;
constexpr uint8_t frameless_miss_limit = 16;
// Nested parens and blocks read into one tree at most.
constexpr int max_depth = 48;
// The most a quick body's run may need of the stacks (Block::need): a call of one checks for
// this much room, whichever it is.
constexpr Need quick_need{96, 24, 8};
// The most cells of a frame that apply_quick, or a keyed comparator reading its keys, lays out.
constexpr int32_t applied_frame_cells = 16;

[[gnu::always_inline]] inline bool same(const Cell* a, const Cell* b) {
    uint64_t x[2], y[2];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// Whether the stacks have room for a quick body's call with no frame, the frame it skips ending
// at frame_end: a quick body needs no more than quick_need beyond it.
[[gnu::always_inline]] inline bool room_for_quick(const Cell* frame_end) {
    return frame_end + quick_need.cells < stack::arguments_end && stack::calls_top + (quick_need.frames + 1) < stack::calls_end &&
           static_cast<int32_t>(paren_depth) + quick_need.parens < stack::call_cells;
}

// ---------------------------------------------------------------------------------------
// Reading (compiled-read.cpp).

// A block's statements from its head; null when not even the first can be read (or the
// block is empty).
std::unique_ptr<Block> read(const Cell* block, int depth);
// What the interpreter holds on the stacks while it runs node n's operands and what it calls,
// the steps around it holding at already; and the most node n's own step holds.
Need need_within(const Node& n, Need at);
Need need_at(Need at);

// ---------------------------------------------------------------------------------------
// The table of compiled blocks, by the block's node and head (compiled-table.cpp).

struct Entry {
    uint64_t key;
    Block* block;
};
constexpr int table_bits = 13;
// The last tree found at each slot of a block's key: one look finds a tree run lately. Each
// object's copy of a method has a tree of its own, so that a few hundred objects whose methods
// are called in turn run thousands of trees: a slot each keeps them out of the table's map.
extern Entry front[1 << table_bits];

inline uint64_t key_of(const Cell* block) {
    return static_cast<uint64_t>(series::node(block)) << 32 | static_cast<uint32_t>(series::head(block));
}
inline uint32_t slot_of(uint64_t key) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - table_bits));
}

// A block's tree out of the table (freed by its last run where one is in progress).
void drop(uint64_t key);
// A call the reader met of a global word's function with no argument cache yet (never called):
// noted, once a word, for give_wanted_caches, and the tree being read marked to be read again.
void want_cache(const Cell& word);
// Gives the noted functions their caches: where the tree's run has ended, which may collect.
void give_wanted_caches();
// Drops a tree that missed too often, or met functions not called yet, to be read again.
inline void drop_to_read_again(uint64_t key) {
    give_wanted_caches();
    drop(key);
}
// A block's tree from the table, or read as find says (Find::second_run: once it has run
// runs_before times).
Block* find_slow(uint64_t key, const Cell* block, Find find = Find::second_run, uint8_t runs_before = 1);
// A tree dropped while running, freed now that its last run ended.
void retire(Block* b);

struct Use {
    Block* b;
    explicit Use(Block* block) : b(block) { ++b->users; }
    ~Use() {
        if (--b->users == 0 && b->dropped) retire(b);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
};

// A block's tree to run it now, as long as it has the block's length; null when it is to be
// interpreted (and on its first run, when it is only noted).
// runs_before: a callable giving the runs before the block is read, asked only where the
// table has no tree for it.
template <class Runs>
[[gnu::always_inline]] inline Block* tree_of(const Cell* block, int32_t tail, Runs runs_before) {
    if (series::head(block) < 0 || series::head(block) >= tail) return nullptr;
    const uint64_t key = key_of(block);
    const Entry& e = front[slot_of(key)];
    Block* b = e.key == key ? e.block : find_slow(key, block, Find::second_run, runs_before());
    if (!b) return nullptr;
    if (b->tail != tail) [[unlikely]] {
        drop(key);  // changed in length: read again when it runs again
        return nullptr;
    }
    b->len_epoch = code_epoch;
    b->used = true;
    return b;
}
[[gnu::always_inline]] inline Block* tree_of(const Cell* block, int32_t tail) {
    return tree_of(block, tail, [] { return uint8_t{1}; });
}

// ---------------------------------------------------------------------------------------
// The checks of what was read (compiled-run.cpp).

// The slow paths of the checks below (here and for object paths) are each file's own, with
// internal linkage: the compiler then shapes their calls for the callers it sees, which keeps
// the hot loops' registers free.
namespace {

// The cells of the block a tree was read from, kept by the tree while no buffer moves.
[[gnu::noinline]] inline const Cell* find_code(Block& b, const Cell* blk) {
    b.code = cell_at(blk, 0);
    b.code_buffer = series::buffer(blk);
    b.code_moves = memory::moves;
    return b.code;
}

}  // namespace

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
namespace {

[[gnu::noinline]] inline const Cell* find_slot(const Node& n, const Cell* word) {
    // A function put in the code as a value (by compose) is its own slot: the node's copy of
    // the cell, which stays as long as the code is as read.
    if (word->is(Type::function)) [[unlikely]] {
        n.slot = word;
        n.slot_moves = memory::moves;
        return word;
    }
    const Cell* slot = bound_value_of(word);
    // self, bound to a context that keeps no value for it: the context's owner, as get finds it
    if (!slot && word::index_of(word) < 0 && word::binding_of(word) && collector::self_symbol &&
        static_cast<uint32_t>(word::symbol_of(word)) == collector::self_symbol)
        slot = context::owner_of(word::binding_of(word));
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

}  // namespace

[[gnu::always_inline]] inline const Cell* slot_named(const Node& n, const Cell* word) {
    if (n.slot_moves == memory::moves) [[likely]]
        return n.slot;
    return find_slot(n, word);
}

// Whether the stacks have the room a tree's run needs (Block::need) from the given tops on.
[[gnu::always_inline]] inline bool room_for(const Block& b, const Cell* top = stack::arguments_top,
                                            const stack::CallFrame* calls = stack::calls_top) {
    return top + b.need.cells < stack::arguments_end && calls + b.need.frames < stack::calls_end &&
           (b.need.parens == 0 || static_cast<int32_t>(paren_depth) + b.need.parens < stack::call_cells);
}

// A node's cells as read: the one at its place (an operator's word, after its left operand),
// a path's elements, the cell after its expression.
bool node_as_read(const Node& n, const Cell* cells);
// Statement k of a tree looked at: true, its place among those found as read noted, when its
// cells are as read.
bool cells_as_read(const Block& b, const Cell* cells, int32_t k);
namespace {

// Whether statement k reads no cell past the block's tail as it is now: a block cut short
// keeps its old cells in the buffer past its tail, where they would still look as read.
inline bool within_tail(const Block& b, const Cell* cells, int32_t k) {
    if (b.code_moves != memory::moves || cells != b.code || !b.code_buffer) return true;
    const int64_t length = b.code_buffer->cells_end() - cells;
    for (uint32_t i = b.first_node[static_cast<size_t>(k)]; i < b.first_node[static_cast<size_t>(k) + 1]; ++i) {
        const Node& n = b.nodes[i];
        if (n.end + ((n.flags & flag::after_cell) ? 1 : 0) > length) return false;
    }
    return true;
}

[[gnu::noinline]] inline bool look_at_statement(Block& b, const Cell* cells, int32_t k) {
    if (!within_tail(b, cells, k) || !cells_as_read(b, cells, k)) {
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

}  // namespace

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

// Whether a block met as a conditional's argument still has the length its tree was read with:
// looked at only after code_epoch counts a step (a change of length is one).
[[gnu::always_inline]] inline bool in_length(Block& s, const Cell& block) {
    if (s.len_epoch == code_epoch) [[likely]]
        return true;
    if (block::buffer_length(&block) != s.tail) return false;
    s.len_epoch = code_epoch;
    return true;
}

// ---------------------------------------------------------------------------------------
// Expressions, plainly or by their steps (compiled-run.cpp): what every step that runs an
// operand or a value takes.

inline int32_t exec(Block& b, const Cell* blk, const Node& n) { return n.step(b, blk, n); }

// Whether a cell of code is a word naming an operator, as operator_named tells, the common
// answer (no word at all) found at once.
// A function's local, the next most common word, is found in its frame in line as well.
[[gnu::always_inline]] inline bool names_operator(const Cell* at) {
    if (!at->is(Type::word)) [[likely]]
        return false;
    const Ref ctx = word::binding_of(at);
    const int32_t index = word::index_of(at);
    const Cell* v = context::known_global_slot(ctx, index);
    if (!v) {
        const Cell* c;
        if (ctx && index >= 0 && context::on_stack(c = context::cell_of(ctx)) && context::values_node_in(c)) {
            v = memory::ptr<Cell>(context::values_node_in(c)) + index;
        } else if (const context::Place& p = context::place_of(ctx);
                   p.node == ctx && ctx && index >= 0 && p.collections == collector::stats.collections) {
            // An object's field (a method's body reads its object's words), its values found
            // where the object contexts met lately keep them.
            v = memory::ptr<Cell>(p.values) + index;
        } else {
            v = context::bound_value(at);
        }
    }
    return v && v->is(Type::op);
}

// Whether the cell after a node's expression is a word naming an operator now, as
// names_operator tells of cells + n.end, the word's value slot noted by the node: the cell can
// change only by a write into code, which counts a step of code_epoch, and the slot of a word
// of the global context or an object's stays while no buffer moves (as slot_named keeps a
// node's own). A function's local is found in the frame its context points at now, as
// local_slot finds a local node's; any other word is looked up each time.
namespace {

[[gnu::noinline]] inline bool note_after(const Node& n, const Cell* at) {
    const Cell* slot = &none::shared;  // no word, or one bound nowhere: never an operator
    const Cell* frame_context = nullptr;
    int32_t frame_index = 0;
    Ref frame = 0;
    if (at->is(Type::word) && word::binding_of(at)) {
        const Ref ctx = word::binding_of(at);
        const int32_t index = word::index_of(at);
        slot = context::known_global_slot(ctx, index);
        if (!slot) {
            const Cell* c = context::cell_of(ctx);
            if (context::on_stack(c) && context::kind_of(c) != context::kind_object && index >= 0 &&
                (frame = context::values_node_in(c))) {
                slot = memory::ptr<Cell>(frame) + index;
                frame_context = c;
                frame_index = index;
            } else if (context::kind_of(c) == context::kind_function || context::on_stack(c)) {
                return names_operator(at);
            } else if (!(slot = context::bound_value(at))) {
                return false;
            }
        }
    }
    n.after_slot = slot;
    n.after_context = frame_context;
    n.after_index = frame_index;
    n.after_frame = frame;
    n.after_moves = memory::moves;
    n.after_epoch = code_epoch;
    assert(slot->is(Type::op) == names_operator(at));
    return slot->is(Type::op);
}

}  // namespace
// Whether the slot noted after a node holds now (into *slot): no buffer moved and no code was
// written since, and a local's context points at a frame.
[[gnu::always_inline]] inline bool after_noted(const Node& n, const Cell** slot) {
    if (n.after_moves != memory::moves || n.after_epoch != code_epoch) return false;
    *slot = n.after_slot;
    if (!n.after_context) [[likely]]
        return true;
    const Ref values = context::values_node_in(n.after_context);
    if (values == n.after_frame) [[likely]]
        return true;
    if (!values) return false;
    *slot = memory::ptr<Cell>(values) + n.after_index;
    return true;
}
// Whether the slot noted after a node tells at once that no operator follows, the common
// answer; false where operator_follows is to tell.
[[gnu::always_inline]] inline bool no_operator_noted(const Node& n) {
    const Cell* slot;
    return after_noted(n, &slot) && !slot->is(Type::op);
}
[[gnu::always_inline]] inline bool operator_follows(const Node& n, const Cell* cells) {
    if (const Cell* slot; after_noted(n, &slot)) [[likely]] {
        assert(slot->is(Type::op) == names_operator(cells + n.end));
        return slot->is(Type::op);
    }
    return note_after(n, cells + n.end);
}

// The same where the cell after the node is most often no word at all (a set-word, a block's
// end): that answer found before the note is looked at.
[[gnu::always_inline]] inline bool word_after_names_operator(const Node& n, const Cell* cells) {
    return cells[n.end].is(Type::word) && operator_follows(n, cells);
}

// A local word's context cell, kept by its node while no buffer moves (slot, slot_moves).
namespace {

// Only a context whose values lie on the stack is noted (a context keeps that from its making):
// null for any other, whose value is then looked up each time.
[[gnu::noinline]] inline const Cell* find_context_cell(const Node& n) {
    const Cell* c = context::cell_of(word::binding_of(&n.code));
    if (!context::on_stack(c)) return nullptr;
    n.slot = c;
    n.slot_moves = memory::moves;
    return c;
}

}  // namespace
// A local word's value slot, in its function's frame: the noted context (never null, for only
// one on the stack is noted) read at once, the rest out of line. The slot found at once is
// told to be no null pointer, so that the callers' looks for one are made on the other paths
// alone.
namespace {

[[gnu::noinline]] inline const Cell* find_local_slot(const Node& n) {
    const Cell* c = find_context_cell(n);
    if (c && context::values_node_in(c)) return memory::ptr<Cell>(context::values_node_in(c)) + word::index_of(&n.code);
    return context::bound_value(&n.code);
}

}  // namespace
[[gnu::always_inline]] inline const Cell* local_slot(const Node& n) {
    if (n.slot_moves == memory::moves) [[likely]] {
        assert(n.slot && context::on_stack(n.slot));
        if (const Ref values = context::values_node_in(n.slot)) [[likely]] {
            const Cell* v = memory::ptr<Cell>(values) + word::index_of(&n.code);
            if (!v) __builtin_unreachable();
            return v;
        }
    }
    return find_local_slot(n);
}

// A plain expression's value with no frame and nothing pushed, or false, with nothing done,
// where it is not plain now (the full evaluation then gives the value or the error).
[[gnu::always_inline]] inline bool plain_value_of(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    return n.plain(b, n, cells, out) && (!(n.flags & flag::look_after) || !operator_follows(n, cells));
}
// The same for a call's argument, where a local word and a constant, the commonest, are taken
// in line rather than by their steps (a statement, most often an assignment or an operator,
// keeps to the one call).
[[gnu::always_inline]] inline bool argument_value_of(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    bool got;
    if (n.shape == local_leaf) {
        trusted(n, cells);
        const Cell* v = local_slot(n);
        got = v && plain_value(v, out);
    } else if (n.shape == constant_leaf) {
        trusted(n, cells);
        *out = n.code;
        got = true;
    } else {
        got = n.plain(b, n, cells, out);
    }
    return got && (!(n.flags & flag::look_after) || !operator_follows(n, cells));
}

// The same for an argument followed at once by the next one, when that one is a word: the look
// for an operator its word names is left to the next argument's own read, which takes no
// operator as a plain value (a step all of whose arguments are plain, or none, takes this).
[[gnu::always_inline]] inline bool argument_value_before(const Block& b, const Node& n, const Node& next, const Cell* cells,
                                                         Cell* out) {
    if (!(n.flags & flag::look_after) || next.pos != n.end || (next.shape != local_leaf && next.shape != word_leaf))
        return argument_value_of(b, n, cells, out);
    if (n.shape == local_leaf) {
        trusted(n, cells);
        const Cell* v = local_slot(n);
        return v && plain_value(v, out);
    }
    if (n.shape == constant_leaf) {
        trusted(n, cells);
        *out = n.code;
        return true;
    }
    return n.plain(b, n, cells, out);
}

// A whole expression not taken plainly: the node, then an operator its next word names by now
// (or the next cell, once code run by the node may have changed it).
[[gnu::always_inline]] inline int32_t exec_full(Block& b, const Cell* blk, const Node& n) {
    Cell* top = stack::arguments_top;
    const uint32_t epoch = code_epoch;
    int32_t pos = exec(b, blk, n);
    if (pos == n.end && pos < b.tail && !pending && ((n.flags & flag::look_after) || code_epoch != epoch)) [[unlikely]] {
        // (the block's cells as kept, found again only where a buffer moved; a word there has
        // its slot noted by the node, so that a local or a native named after a call is looked
        // up once, not at every run)
        const Cell* cells = code_of(b, blk);
        if (cells[pos].is(Type::word) && operator_follows(n, cells)) pos = infix_from(blk, pos, b.tail, top, true);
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

// A set-path whose value is not plain now, as the interpreter makes it: in a frame named
// set-path, the value worked out from its tree, then stored at once by `store` where it can
// (false: nothing done), else by the path's walk. Code the value ran may have changed the
// path's cells: then they are read as they are now.
template <class Store>
[[gnu::always_inline]] inline int32_t set_path_full(Block& b, const Cell* blk, const Node& n, Store store) {
    const Node& v = *n.a;
    const uint32_t epoch = code_epoch;
    stack::mark_interp_native(&set_path_word);
    const int32_t pos = exec_expression(b, blk, v);
    if (pending) [[unlikely]]
        return pos;
    const Cell value = *stack::arguments_base;
    if (tracing) [[unlikely]]
        fire_event(event::set, blk, pos, &n.code, &value);
    if (pos == v.end && code_epoch == epoch && !tracing && !value.is(Type::unset) && store(n, value)) [[likely]] {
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

// ---------------------------------------------------------------------------------------
// Object paths (compiled-paths.cpp).

// The value slot of the word a field's path starts with: a function's local in its frame, as
// local_slot finds it; any other word's as slot_named keeps it.
namespace {

[[gnu::noinline]] inline const Cell* find_head_context(const Node& n) {
    const Cell* c = context::cell_of(word::binding_of(n.path_read));
    n.slot = c;
    n.slot_moves = memory::moves;
    return c;
}

}  // namespace
[[gnu::always_inline]] inline const Cell* head_slot(const Node& n) {
    const Cell* word = n.path_read;
    if (!n.local_head) return slot_named(n, word);
    const Cell* c = n.slot_moves == memory::moves ? n.slot : find_head_context(n);
    if (context::on_stack(c) && context::values_node_in(c)) [[likely]]
        return memory::ptr<Cell>(context::values_node_in(c)) + word::index_of(word);
    return context::bound_value(word);
}
namespace {

// A step's field looked for in an object's context other than the one noted: as
// find_field_slot looks for a node's.
[[gnu::noinline]] inline Cell* find_step_slot(const FieldStep& s, Ref ctx, const Cell* name) {
    uint32_t layout;
    Cell* values = context::object_values(ctx, &layout);
    if (!values) [[unlikely]]
        return nullptr;
    Cell* slot;
    if (layout && layout == s.layout) [[likely]] {
        slot = values + s.value;
    } else {
        int32_t position = s.index;
        slot = object::field_cell_at(ctx, name, &position);
        if (!slot) return nullptr;
        s.index = position;
        s.layout = layout;
        s.value = static_cast<int32_t>(slot - values);
    }
    s.context = ctx;
    s.cell = slot;
    s.seen = memory::moves;
    return slot;
}

// A field's slot found, with the object that has it.
struct FoundField {
    Cell* slot;
    const Cell* object;
};

// The field slot a longer path names, from the object its first word holds, with the object
// that has it: each step's field in turn, as the interpreter's short way walks them, the last
// one the field itself (null where a field on the way is missing or holds no object; the
// walk then takes the path).
[[gnu::noinline]] inline FoundField chain_slot(const Node& n, const Cell* object) {
    const Cell* name = n.path_read + 1;
    for (const FieldStep *s = n.steps, *last = n.steps + (n.path_count - 1);; ++name) {
        const Ref ctx = object::context_of(object);
        Cell* v;
        // The last step is found by the table of places alone, so that a set marks the field's
        // word by the place's table as it does a two-word path's (field_index, the same in
        // every context of the layout).
        const bool at_last = s + 1 == last;
        if (!at_last && ctx == s->context && s->seen == memory::moves) [[likely]] {
            v = s->cell;
        } else {
            const context::Place& p = context::place_of(ctx);
            if (p.node == ctx && p.collections == collector::stats.collections && p.layout == s->layout && p.layout) [[likely]]
                v = memory::ptr<Cell>(p.values) + s->value;
            else
                v = find_step_slot(*s, ctx, name);
        }
        if (at_last) {
            n.field_index = s->index;
            return {v, object};
        }
        ++s;
        if (!v || !v->is(Type::object)) [[unlikely]]
            return {nullptr, object};
        object = v;
    }
}

// A field found in another object than the one noted: at once where the object has the
// layout it was last looked for in (objects made from one prototype have their fields alike),
// else looked for first at the place it had there; and noted. (The object: the one the path's
// first word holds; a longer path's last, found on the way.)
[[gnu::noinline]] inline FoundField find_field_slot(const Node& n, const Cell* object, Ref ctx) {
    if (n.pick) return {nullptr, object};  // an integer names no field
    uint32_t layout;
    Cell* values = context::object_values(ctx, &layout);
    if (!values) [[unlikely]]
        return {nullptr, object};
    Cell* slot;
    if (layout && layout == n.field_layout) [[likely]] {
        assert([&] {
            int32_t position = -1;
            return object::field_cell_at(ctx, n.path_read + n.path_count - 1, &position) == values + n.field_value;
        }());
        slot = values + n.field_value;
    } else if (layout && layout == n.other_layout) {
        std::swap(n.field_layout, n.other_layout);
        std::swap(n.field_value, n.other_value);
        std::swap(n.field_index, n.other_index);
        assert([&] {
            int32_t position = -1;
            return object::field_cell_at(ctx, n.path_read + n.path_count - 1, &position) == values + n.field_value;
        }());
        slot = values + n.field_value;
    } else {
        int32_t position = n.field_index;
        slot = object::field_cell_at(ctx, n.path_read + n.path_count - 1, &position);
        if (!slot) return {nullptr, object};
        n.other_layout = n.field_layout;
        n.other_value = n.field_value;
        n.other_index = n.field_index;
        n.field_index = position;
        n.field_layout = layout;
        n.field_value = static_cast<int32_t>(slot - values);
    }
    n.field_context = ctx;
    n.field_cell = slot;
    n.field_word = nullptr;  // looked up by the first set, which alone needs it
    n.field_seen = memory::moves;
    return {slot, object};
}

}  // namespace
// The cell a pick path names in the block its word names now, as the block's path step picks
// it (none past either end): null where that is not a plain value, or the word names no block.
namespace {

[[gnu::noinline]] inline const Cell* picked(const Node& n) {
    const Cell* v = head_slot(n);
    if (!v || !v->is(Type::block)) return nullptr;
    const int32_t k = integer::get(n.path_read + 1);
    const int64_t p = int64_t(series::head(v)) + (k > 0 ? k - 1 : k);
    if (k == 0 || p < 0 || p >= block::buffer_length(v)) return &none::shared;
    const Cell* e = block::cell_at(v, static_cast<int32_t>(p));
    return field_as_is(e) ? e : nullptr;
}

}  // namespace
// The head's value where the slot the node keeps is not that of an object, for a head that is no
// local (whose node keeps its context cell there): one not noted yet.
namespace {

[[gnu::noinline]] inline const Cell* other_head(const Node& n, const Cell* kept) {
    return kept ? kept : find_slot(n, n.path_read);
}

}  // namespace
// The field slot an object/field path names, as plain_path_value finds it, with the object
// (null where the path no longer names an object's field): the place noted by the node while
// the object's context is the one it was found in. The path's two words are those read: a
// node is reached only while its statement's cells are as read, a path's elements with them
// (a write into a path read into a tree counts a step of code_epoch, as one into its block).
[[gnu::always_inline]] inline Cell* field_slot(const Node& n, const Cell** object_out) {
    // A local's object is in its function's frame, whose context cell the node keeps in slot:
    // its usual way, as a word's kept slot is the other's.
    const Cell* object;
    if (n.local_head) {
        object = head_slot(n);
        if (!object || !object->is(Type::object)) [[unlikely]]
            return n.pick ? const_cast<Cell*>(picked(n)) : nullptr;
    } else {
        object = n.slot;
        if (n.slot_moves != memory::moves || !object->is(Type::object)) [[unlikely]] {
            object = other_head(n, n.slot_moves == memory::moves ? object : nullptr);
            if (!object || !object->is(Type::object)) return n.pick ? const_cast<Cell*>(picked(n)) : nullptr;
        }
    }
    *object_out = object;
    const Ref ctx = object::context_of(object);
    if (ctx == n.field_context && n.field_seen == memory::moves) [[likely]]
        return n.field_cell;
    // Another object of the layout the field was found in, its values known: one look.
    const context::Place& p = context::place_of(ctx);
    if (p.node == ctx && p.collections == collector::stats.collections && p.layout == n.field_layout && p.layout) [[likely]] {
        assert(!n.pick && !n.steps && find_field_slot(n, object, ctx).slot == memory::ptr<Cell>(p.values) + n.field_value);
        return memory::ptr<Cell>(p.values) + n.field_value;
    }
    // A longer path: its node notes no context nor layout of its own, so that the checks
    // above never find its field in the object its first word holds.
    const FoundField found = n.steps ? chain_slot(n, object) : find_field_slot(n, object, ctx);
    *object_out = found.object;
    return found.slot;
}

// A field's value as a plain read gives it: set, and not a function to call.
// (For a pick, the cell it picks.)
[[gnu::always_inline]] inline const Cell* field_value(const Node& n) {
    const Cell* object;
    const Cell* v = field_slot(n, &object);
    return v && field_as_is(v) ? v : nullptr;
}

// Whether a method's body has the shape of an accessor of one field for a call of count
// arguments (none or one): a word alone, or a set-word and a word.
[[gnu::always_inline]] inline bool accessor_shape(const Cell& body, int32_t count) {
    if (!body.is(Type::block) || block::buffer_length(&body) - series::head(&body) != count + 1) return false;
    const Cell* first = block::cell_at(&body, series::head(&body));
    return count == 0 ? first->is(Type::word) : first->is(Type::set_word) && first[1].is(Type::word);
}

// Whether a method node's function is called as an accessor of one field (Node::accessor),
// noted from its body.
inline void note_accessor(const Node& n) {
    n.accessor = n.kind == Kind::method && n.early && n.named_count == 0 && n.count <= 1 &&
                 accessor_shape(function::series_cells(&n.value)[0], n.count);
}

// A method's node pointed at the function its field holds now, where that function was made
// from another copy of the same spec: false where it is no such function.
bool retarget(Block& b, const Node& n, const Cell& f);
// A field node that found a function in its field: its body read again now, where the path
// starts with a local that holds an object by now, so as to call it as a method from then on.
void read_at_method(Block& b, const Node& n);
// An object's field set by a path, from its tree.
int32_t exec_set_field(Block& b, const Cell* blk, const Node& n);
// The same as a loop's round takes it, with no frame and nothing pushed (Node::effect): its
// value worked out as frameless_value works it out; or, where it is an operator of the field
// itself (field_update_op), the field's slot found once for both.
bool set_field_effect(const Block& b, const Node& n, const Cell* cells, Cell* out);
template <IntegerOp Op>
bool set_field_update(const Block& b, const Node& n, const Cell* cells, Cell* out);
IntegerOp field_update_op(const Node& n);
// Those steps, the effect steps from set_field_entry on (after the pokes').
constexpr uint8_t set_field_entry = 41;
constexpr Plain set_field_steps[] = {set_field_effect, set_field_update<op_add>, set_field_update<op_subtract>,
                                     set_field_update<op_multiply>, set_field_update<op_divide>};
constexpr uint8_t set_field_step_of(IntegerOp op) {
    return op == op_add ? 1 : op == op_subtract ? 2 : op == op_multiply ? 3 : op == op_divide ? 4 : 0;
}
// A value of numbers' operators between plain values and parens worked out with no frame into
// *out, or false with nothing done (compiled-paths.cpp).
bool frameless_value(Block& b, const Node& n, const Cell* cells, Cell* out, int depth);
// Whether an assignment's value is of that shape, looked at once for its node.
bool frameless_shape(const Node& set);
// The argument caches of the methods met lately, by their spec's node, which lay out calls of
// the other objects' copies: the one met for a function's spec, noted, or all forgotten.
struct MethodSeen {
    Ref spec;
    Cell cache;
};
const MethodSeen* method_seen(const Cell& f);
void note_method(const Cell& f, const Cell& cache);
void forget_methods();

// ---------------------------------------------------------------------------------------
// Paths through blocks (compiled-walk.cpp): a walk's plain step and its step, and a set-walk's.
bool plain_walk(const Block& b, const Node& n, const Cell* cells, Cell* out);
int32_t exec_walk(Block& b, const Cell* blk, const Node& n);
int32_t exec_set_walk(Block& b, const Cell* blk, const Node& n);

// ---------------------------------------------------------------------------------------
// Pure calls (compiled-pure.cpp).

// A tree's pure body: not tried yet; made, and calling (a call of it is worked out so); made
// without calls (the quick runs serve it as well, but a pure body may call it); none; or no
// longer tried, its calls having failed too often.
enum : uint8_t { pure_untried, pure_calling, pure_made, pure_refused, pure_off };

// A call of function f, whose body has tree q, worked out from its frame at base, its value
// into *out: false, with nothing done that anything could see, where it is to be made the
// usual way.
[[gnu::noinline]] bool pure_call(Block& q, const Cell& f, const Cell& body, int32_t frame_cells, const Cell* base, Cell* out);

}  // namespace detail

}  // namespace zuv::interpreter::compiled
