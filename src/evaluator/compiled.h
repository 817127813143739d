// Compiled function bodies: a body run more than once is read into a tree of the steps the
// interpreter would take on it (with the blocks its conditionals and parens run), and later
// runs follow the tree for as long as each cell met and each word's value are still those the
// tree was made from; at the first that is not, that step and what is left of the expressions
// holding it are interpreted. A call of a function whose body only computes, calling only
// such functions, is worked out with no frames at all where nothing could see them.
#pragma once
#include <cstdint>

#include <memory>

#include "memory/cell.h"
#include "memory/upcalls.h"

namespace zuv::block {
class Gather;
}

namespace zuv::interpreter::compiled {

struct Block;

// Runs a block in the frame open for it (a function's body, its context's values in the
// frame; or a block that try, do, catch or case runs) as eval_block_pushed does, while no
// tracer watches: the last value is left pushed. True when it ran from the block's tree; false,
// with nothing done, when it is to be interpreted.
bool run_pushed(const Cell* block);

// The values of a block's expressions, from its head, gathered as reduce gathers them while
// no tracer watches: from the block's tree, once it has one, for as long as each expression
// is as read. Gives the position after the last one gathered (the head where none was, which
// the interpreter then takes), or -1 where an exit is pending.
int32_t reduce_from_tree(const Cell& block, block::Gather& gather);

// A function! called with count arguments by runtime code (a sort's comparator, a callback),
// while no tracer watches: a body of one plain expression, or a conditional choosing one,
// worked out with no frame into *out, as the compiled calls work it out. What the last such
// call found of the function (its body's tree, its frame's layout) is looked up again only
// once a tree is dropped, a buffer moves or a block is written. False, with nothing done that
// anything could see, where the call is to be made the usual way (no quick tree, an argument
// of another type, no room, a step that cannot be taken with no frame).
bool apply_quick(const Cell& f, const Cell* args, int32_t count, Cell* out);

// A sort's comparator worked out from keys, as upcall::Calls::comparator_keys gives it (that
// slot's entry).
std::unique_ptr<upcall::KeyedComparator> comparator_keys(const Cell* fn, const Cell* values, int32_t count);

// How a block's tree is looked for: only among those read already; or read on the block's
// second run; or read at once.
enum class Find : uint8_t { kept, second_run, now };

// A loop's body: after a few rounds interpreted, read into its tree once for the rest of the
// loop (held until the loop ends), and each round run from it as eval_block_in_frame runs it.
class LoopBody {
public:
    explicit LoopBody(const Cell& block) : block_(block) {}
    // A body whose tree the loop's node keeps, read with the block holding the loop: begin
    // takes it with no look in the table (each round checks the block's length, as ever).
    LoopBody(const Cell& block, Block* tree) : block_(block), given_(tree) {}
    // A tree of the table is held while the loop runs; one a node keeps is held by the tree
    // holding the node, which runs the loop.
    ~LoopBody() {
        if (tree_ && tree_ != given_) release();
    }
    LoopBody(const LoopBody&) = delete;
    LoopBody& operator=(const LoopBody&) = delete;
    const Cell& block() const { return block_; }
    bool has_tree() const { return tree_ != nullptr; }
    // Rounds *round to last of a counted loop in one call, once the body has its tree: each
    // sets the counter word (none for a loop without one) to the round's number, empties the
    // frame and runs the body from its tree, as run_in_frame would. *round is kept at the
    // round being run, so that an exit thrown from it tells which. Stops at a round that
    // leaves an exit pending (true), or at one that cannot run from the tree now (false, the
    // round to run the usual way, with nothing done in it but its counter); true with *round
    // past last when all ran.
    bool run_counted(Cell* word, int64_t* round, int64_t last);
    // One round into the current frame, empty at entry, as eval_block_in_frame does, while no
    // tracer watches: true when it ran from the tree; false, with nothing done, when the
    // round is to be interpreted.
    bool run_in_frame() {
        if (tree_) [[likely]]
            return run_tree();
        if (rounds_ >= rounds_before_reading) return false;  // read, and found not worth a tree
        return count_round();
    }
    // The rounds of a while loop whose condition this is and whose body is body, once both
    // have their trees, run in one call: each empties the frame and runs the condition, then,
    // while its value is true, the body, as run_in_frame runs each. Stops at a round that
    // leaves an exit pending (true, *in_body telling whose round it was: an exit thrown from
    // one is the caller's to catch, *in_body set as it began), at the condition found false
    // (true, nothing pending), or at a round that cannot run from its tree now (false, with
    // nothing done in it: *in_body tells which is to run the usual way next).
    bool run_while(LoopBody& body, bool* in_body);
    // The same for a loop of the body alone (forever), or one that ends when the body's value
    // is true (until, with until set): true at an exit pending or the loop ended, false at a
    // round to run the usual way.
    bool run_rounds(bool until);
    // Called once the loop's frame is open, before its first round: the body's tree taken at
    // once where the body was read already (an inner loop started again), so that its rounds
    // run from the tree from the first on, the loop's own rounds in one call.
    void begin();
    // A while loop's condition that its caller has just found true with nothing run (a plain
    // one, worked out before the loop's frames were opened): its first round is not run again.
    void known_true() { known_true_ = true; }
    // The rest of a round begun with no frame (run_unframed), from its statement first on, into
    // the loop's frame just opened and emptied, as run_in_frame runs a whole one: once the loop
    // has begun, its tree is the one the node keeps.
    void run_rest(size_t first);

    // Where a round with no frame stopped: at the body's statement done, and where that one is a
    // conditional whose chosen block of effects ran in part, that block (k, 1 or 2; 0 for
    // none), the count of its statements run (inner) and the condition's value. A stop lives in
    // the machine-stack frame of the loop's step until the conditional's frame takes the
    // condition: the collector scans that stack for nodes, so a series the condition holds is
    // kept, and nothing on the way from the stop to that frame allocates.
    struct Stop {
        size_t done = 0;
        int32_t k = 0;
        size_t inner = 0;
        Cell cond;
    };
    // Where the round begun with no frame stopped (none: nothing to take on). Where that is
    // inside a conditional's chosen block (stop->k), the rest of the round (run_rest) takes on
    // the block from there, in the conditional's frame. The stop is the caller's, read at the
    // round's rest only: the rounds' own state stays small.
    void resume(const Stop* stop) { stop_ = stop; }
    bool resumes() const { return stop_ && stop_->k != 0; }

    // Where a while loop's rounds run with no frame at all stopped (run_unframed).
    enum Unframed : uint8_t { ended, at_condition, at_body, broken, returned };
    // The rounds of a while loop whose condition is one plain expression just found true, and
    // whose body is of effects (Block::effects) or of effects and conditionals that may leave
    // the round (Block::loop_exits), from the body's round on, while no tracer watches: with no
    // frame, for none of them can call, fail or be heard. Ends with the condition found false
    // (ended); or, nothing of it done, at a condition that is not plain now, or a stop asked
    // from outside (at_condition); or at the body's statement done->done that is not taken so
    // now, the statements before it run (at_body; with done->k, inside a conditional there whose
    // chosen block of effects ran in part, see Stop). The loop's frame is then opened and the loop goes
    // on from there the usual way, which meets what stopped it. A conditional that chooses a
    // continue ends its round there; one that chooses a break ends the loop, its value unset
    // (broken); one that chooses a return of a value ends it with that value in *value
    // (returned), the return to be made from the loop's place.
    static Unframed run_unframed(Block& c, const Cell& cond, Block& b, const Cell& body, Stop* done, Cell* value);
    // The same for until's rounds of a body of effects, ended by its true value (into *value);
    // with forever, for a forever loop's, which only an exit ends.
    static Unframed run_until_unframed(Block& b, const Cell& body, Stop* done, Cell* value, bool forever = false);
    // The same for a counted loop's rounds *round to last, each setting counter (a function's
    // local in its frame; none for loop) first, the last one's value into *value. Stopped,
    // *round is the round stopped in: at_condition, not begun (its counter not set).
    static Unframed run_counted_unframed(Block& b, const Cell& body, Cell* counter, int64_t* round, int64_t last,
                                         Stop* done, Cell* value);
    // The same for foreach's rounds over a block! or a text (natives::items_in_line_q) from its
    // head, of one word or (over a block!) of several, the value slot of each given (kept as
    // counter's is): *at the position after the items of the round stopped in (at_body), or the
    // next round's first (at_condition); ended, the last round's value into *value, unset for
    // none.
    static Unframed run_foreach_unframed(Block& b, const Cell& body, Cell* const* slots, int32_t words,
                                         const Cell& series, int32_t* at, Stop* done, Cell* value);

private:
    static constexpr int32_t rounds_before_reading = 4;
    bool run_tree();
    bool count_round();
    void resume_rest(size_t first);
    void release();
    Block* take(Find find);
    Cell block_;
    Block* tree_ = nullptr;
    Block* given_ = nullptr;
    bool room_ = false;  // the stacks have the room the tree needs (the same at every round)
    bool known_true_ = false;
    int32_t rounds_ = 0;
    const Stop* stop_ = nullptr;
};

// Called at each collection, while it marks: the trees run since the last one stay and their
// cells are marked, the others are dropped.
void collected();
// A function called as an object's method by the interpreter: its argument cache, once made,
// lays out the calls by path of the other objects' copies of it (made from the same spec).
void note_method(const Cell* f);
// Forgets the blocks seen run once: the library's boot runs many helpers once (a path made
// clean, a folder changed to), and a script that runs one once more is no cause to read it.
void forget_runs();

}  // namespace zuv::interpreter::compiled
