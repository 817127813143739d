// The runner: a tree followed as the interpreter would evaluate the block it was read from.
// A statement's cells are checked before it runs (or found so at the same count of
// code_epoch); each node's step then checks the values it relies on and does the work, and
// where a check fails it hands its position to the interpreter. Here are the statements' run,
// the conditionals, the calls of natives and functions (those of quick bodies with no frame,
// of pure ones by compiled-pure.cpp), calls by paths, operators and assignments. The plain
// steps are compiled-plain.cpp's, the loops' rounds compiled-loops.cpp's, the steps on
// objects' fields compiled-paths.cpp's.
#include "evaluator/compiled-run.h"
#include "datatypes/map.h"
#include "evaluator/refinements.h"

namespace zuv::interpreter::compiled {

using namespace detail;

namespace detail {

// A node's cells as read: the one at its place (an operator's word, after its left operand),
// a path's elements, the cell after its expression.
bool node_as_read(const Node& n, const Cell* cells) {
    const Cell* c = n.kind == Kind::infix ? cells + n.a->end : at(cells, n);
    if (!same(c, &n.code)) return false;
    switch (n.kind) {
        case Kind::path_call: case Kind::method: case Kind::native_path: case Kind::walk: case Kind::set_walk:
            if (!path_as_read(n)) return false;
            break;
        case Kind::field: case Kind::set_field:
            if (!(n.steps ? path_as_read(n) : field_path_as_read(n))) return false;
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

}  // namespace detail


namespace {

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
        drop_to_read_again(b->key);
}

// A called function's body run from its tree, as run_pushed runs it: the tree found last by
// the calling node while none has been dropped since and the body is still the one it was
// read from, in the same length.
// The tree, found anew, and noted by the node as its callee's.
constexpr uint8_t method_runs_before = 4;
[[gnu::noinline]] Block* find_callee(const Node& n, const Cell& body) {
    const int32_t tail = block::buffer_length(&body);
    Block* b = n.callee;
    if (b && n.callee_drops == drops && b->key == key_of(&body) && b->tail == tail) {
        b->len_epoch = code_epoch;
    } else {
        // An object's copy of a method is read only once it has run a few times: objects made
        // as a loop runs often see a method or two called once or twice, far less than the
        // reading costs.
        const uint8_t runs = n.kind == Kind::method ? method_runs_before : uint8_t{1};
        // A copy's body while the table holds no copy's tree is only counted (find_slow): the
        // table's front, whose slot for it is seldom in the processor's caches, holds none.
        if (copy_trees == 0 && (series::buffer(&body)->flags & memory::flag::method_copy)) {
            const int32_t head = series::head(&body);
            b = head >= 0 && head < tail ? find_slow(key_of(&body), &body, Find::second_run, runs) : nullptr;
            if (!b) return nullptr;
            if (b->tail != tail) {
                drop(b->key);
                return nullptr;
            }
            b->len_epoch = code_epoch;
            b->used = true;
        } else {
            b = tree_of(&body, tail, [runs] { return runs; });
        }
        if (!b) return nullptr;
        n.callee = b;
        n.callee_drops = drops;
    }
    n.callee_moves = memory::moves;
    return b;
}
// With known, the tree its caller found holding so, nothing run since.
[[gnu::always_inline]] inline void run_callee(const Node& n, const Cell& body, Block* known = nullptr) {
    // Noted while no tree is dropped (which could free it), no node or buffer moves (which
    // could make the body's key another) and code_epoch stays (the body in the tree's length).
    Block* b = known ? known : n.callee;
    if (!known && (!b || n.callee_drops != drops || n.callee_moves != memory::moves || b->len_epoch != code_epoch))
        [[unlikely]] {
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

// The word a call is named by in its frame and its errors: a path's first word for a path,
// and for a function! the one its node keeps (none, anon_word, for one put in the code as a
// value).
inline const Cell* name_of(const Node& n) {
    return n.kind == Kind::path_call || n.kind == Kind::method || n.kind == Kind::native_path || n.kind == Kind::function
               ? &n.fn
               : &n.code;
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
// (Reading a plain argument runs nothing: the checks are needed only once one has run code.)
// With quick, an argument that calls a function by a word whose body is quick is worked out
// with no frame where it can be (quick_argument), which runs nothing either.
bool quick_argument(Block& b, const Node& a, Block* q, const Cell* cells, Cell* top);
[[gnu::always_inline]] inline Block* quick_callee(const Node& n);
template <bool quick = false>
[[gnu::always_inline]] inline int32_t arguments(Block& b, const Cell* blk, const Node& n, const Cell& f) {
    int32_t pos = n.pos + 1;
    const uint32_t epoch = code_epoch;
    bool ran = tracing;
    for (int32_t k = 0; k < n.count; ++k) {
        const Node& arg = *n.args[k];
        if (ran && (pos != arg.pos || tracing || code_epoch != epoch)) [[unlikely]]
            return rest_of_arguments(f, n, k, blk, pos, b.tail);
        if (arg.flags & flag::plain) {
            Cell v;
            if (argument_value_of(b, arg, code_of(b, blk), &v)) [[likely]] {
                stack::push(&v);
                pos = arg.end;
                // A constant found as it was read needs no check.
                if (!(arg.flags & flag::checked) && !typeset_has(&n.types[k], v.type())) [[unlikely]]
                    refuse_argument(f, name_of(n), stack::arguments_top - 1, k);
                continue;
            }
        } else if (Block* q; quick && arg.kind == Kind::function && !ran && (q = quick_callee(arg))) {
            Cell* top = stack::arguments_top;
            if (quick_argument(b, arg, q, code_of(b, blk), top)) {
                stack::arguments_top = top + 1;
                pos = arg.end;
                if (!typeset_has(&n.types[k], top->type())) [[unlikely]]
                    refuse_argument(f, name_of(n), top, k);
                continue;
            }
        }
        pos = exec_full(b, blk, arg);
        if (pending) [[unlikely]]
            return pos;
        ran = true;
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
    const int32_t k = block_chosen(n.branch, condition_truth(n.branch, args));
    if (k == 0) {
        stack::keep_last(&none::shared);
        return;
    }
    const Cell block = args[k];
    if (same(&block, &n.args[k]->code)) run_block(k == 1 ? *n.sub : *n.sub2, block);
    else eval_block_pushed(&block);
    if (!pending) stack::keep_last(stack::arguments_top - 1);
}

// A shortcut native's common case with no frame (its arguments plain, read into args): done in
// place, its value pushed as the call's. append and the element lookups are taken in line, the
// commonest calls of all in loops that gather or look up values; the others as the interpreter
// takes them (frameless). False, with nothing done, where the call is to be made.
[[gnu::always_inline]] inline bool shortcut_at_once(Shortcut k, Cell* args) {
    if (k == Shortcut::append ? append_at_once(args)
                              : k >= Shortcut::select && k <= Shortcut::poke ? element_at_once(k, args) : false) {
        stack::push(&args[0]);
        return true;
    }
    return k != Shortcut::append && !(k >= Shortcut::select && k <= Shortcut::poke) && frameless(k, args, true);
}

}  // namespace

[[gnu::noinline]] int32_t detail::exec_call(Block& b, const Cell* blk, const Node& n) {
    const Cell* v;
    const Cell* cells = code_of(b, blk);
    trusted(n, cells);
    if (!(v = slot_named(n, &n.code)) || !same(v, &n.value)) [[unlikely]]
        return missed(b, blk, n);
    if (n.op != static_cast<uint8_t>(Shortcut::none)) {
        // As the interpreter does: plain arguments and a common case, with no frame.
        Cell args[3];
        // An argument's look for an operator after it is left to the next one's read: a third
        // one not read plainly sends the call the frame's way, which looks again.
        if ((n.args[0]->flags & n.args[1]->flags & flag::plain) &&
            argument_value_before(b, *n.args[0], *n.args[1], cells, &args[0]) &&
            (n.count == 3 ? argument_value_before(b, *n.args[1], *n.args[2], cells, &args[1])
                          : argument_value_of(b, *n.args[1], cells, &args[1])) &&
            typeset_has(&n.types[0], args[0].type()) &&
            typeset_has(&n.types[1], args[1].type())) {
            const Shortcut k = static_cast<Shortcut>(n.op);
            if (n.count == 2) {
                if (shortcut_at_once(k, args)) return n.end;
                return native_with(&n.value, n.plan, args, 2, blk, n.end, true, &n.code);
            }
            if ((n.args[2]->flags & flag::plain) && argument_value_of(b, *n.args[2], cells, &args[2]) &&
                typeset_has(&n.types[2], args[2].type())) {
                if (shortcut_at_once(k, args)) return n.end;
                return native_with(&n.value, n.plan, args, 3, blk, n.end, true, &n.code);
            }
        }
    }
    const Cell f = n.value;
    stack::push(&f);
    stack::mark_interp_native(&n.code);
    const int32_t pos = arguments(b, blk, n, f);
    if (pending) [[unlikely]]
        return pos;
    if (!integer_in_place(n.plan) && !element_in_frame(n.plan) && !append_in_frame(n.plan) &&
        !run_conditional(shortcut_in(n.plan))) {
        run_native(f, unused_refinements.refs);
        if (pending) return pos;
    }
    if (pending) return pos;
    return end_native(f, blk, pos, true, &n.code);
}

namespace {


// Room at the stacks' tops for a native's frame of `cells` cells, a call frame, and the
// machine stack the native may take: where there is none, the general call reports it.
[[gnu::always_inline]] inline bool native_room(const Cell* top, int32_t cells, const stack::CallFrame* frame) {
    return top + cells < stack::arguments_end && frame < stack::calls_end &&
           reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >= runtime::stack_limit;
}

// A native's frame opened in one step at the stacks' tops, as mark_interp_native opens it
// after the native is pushed: the native at top[0], its arguments to come from the base given.
// The frame is named by the call's word (a path's first word).
[[gnu::always_inline]] inline Cell* open_native_frame(const Node& n, const Cell& name, Cell* top, stack::CallFrame* frame) {
    top[0] = n.value;
    frame->header = (static_cast<uint32_t>(word::symbol_of(&name)) << 8) | stack::kind::interp_native;
    frame->saved_base = memory::ref(stack::arguments_base);
    frame->word_context = word::binding_of(&name);
    frame->function_context = 0;
    frame->saved_values = 0;
    stack::calls_top = frame + 1;
    Cell* base = top + 1;
    stack::arguments_base = base;
    stack::arguments_top = base;
    return base;
}
[[gnu::always_inline]] inline Cell* open_native_frame(const Node& n, Cell* top, stack::CallFrame* frame) {
    return open_native_frame(n, n.code, top, frame);
}

// The place, as errors name it, of a native path's k-th argument: a leading one's own, a
// refinement's that of its argument in the native's spec.
[[gnu::cold]] int32_t path_argument_place(const Block& b, const Node& n, int32_t k) {
    int32_t i = k - n.count;
    if (i < 0) return k;
    for (int32_t j = 0; j < n.named_count; ++j) {
        const int32_t* named = &b.named[static_cast<size_t>(n.named_at + 3 * j)];
        if (i < named[2]) return named[1] + i;
        i -= named[2];
    }
    return k;
}
[[noreturn, gnu::cold]] void refuse_path_argument(const Block& b, const Node& n, const Cell* got, int32_t k) {
    refuse_argument(n.value, &n.fn, got, path_argument_place(b, n, k));
}

// A native path's arguments from the k-th on, fetched by the interpreter's way from pos, each
// checked: the leading ones, then each refinement's.
[[gnu::noinline]] int32_t rest_of_path_arguments(Block& b, const Cell* blk, const Node& n, int32_t k, int32_t pos) {
    const Cell& f = n.value;
    if (k < n.count) {
        pos = rest_of_arguments(f, n, k, blk, pos, b.tail);
        if (pending) [[unlikely]]
            return pos;
        k = n.count;
    }
    const Cell* cells = code_of(b, blk);
    const Cell* looked = nullptr;
    for (int32_t j = 0, at = n.count; j < n.named_count; ++j) {
        const int32_t* named = &b.named[static_cast<size_t>(n.named_at + 3 * j)];
        for (int32_t i = 0; i < named[2]; ++i, ++at) {
            if (at < k) continue;
            pos = push_argument(f, named[1] + i, &n.fn, blk, cells, pos, b.tail, looked);
            if (pending) [[unlikely]]
                return pos;
            const Cell* got = stack::arguments_top - 1;
            if (!typeset_has(&n.types[at], got->type())) [[unlikely]]
                refuse_argument(f, &n.fn, got, named[1] + i);
        }
    }
    return pos;
}

// The arguments of a native's or a routine's call read into its frame at base: a plain one put
// in place at once (nothing ran since the last check, so no cell can have changed), any other
// worked out in full, and where that moved the code on, the rest as the interpreter fetches
// them. With LookAhead, the look for an operator after a plain argument is left to the next
// one's read where that one follows at once. Gives the position after them; pending set where
// one left early. ByPath: a native path's, its refinements' arguments after the leading ones.
// Count, where not 0, is the count of arguments, known to the caller.
// An argument that calls a library function whose machine entry allocates nothing (`not empty?
// queue`) is worked out with no frame where it can be (pure_entry_value), which runs nothing
// either.
bool pure_entry_value(Block& b, const Node& c, const Cell* code, Cell* out);
template <bool LookAhead, bool ByPath = false, int32_t Count = 0>
[[gnu::always_inline]] inline int32_t read_call_arguments(Block& b, const Cell* blk, const Node& n, const Cell& f,
                                                          Cell* base, const Cell* cells) {
    const int32_t count = Count ? Count : ByPath ? n.arg_nodes : n.count;
    int32_t pos = n.pos + 1;
    const uint32_t epoch = code_epoch;
    for (int32_t k = 0; k < count; ++k) {
        const Node& arg = *n.args[k];
        Cell* at = base + k;
        const bool got = (arg.flags & flag::plain)
                             ? (LookAhead && k + 1 < count ? argument_value_before(b, arg, *n.args[k + 1], cells, at)
                                                           : argument_value_of(b, arg, cells, at))
                             : (arg.kind == Kind::function || arg.kind == Kind::path_call) &&
                                   (arg.value.header & function::flag::pure_entry) && pure_entry_value(b, arg, cells, at);
        if (got) [[likely]] {
            stack::arguments_top = at + 1;
            pos = arg.end;
        } else {
            pos = exec_full(b, blk, arg);
            if (pending) [[unlikely]]
                return pos;
            if (k + 1 < count && (pos != n.args[k + 1]->pos || tracing || code_epoch != epoch)) [[unlikely]] {
                if (!typeset_has(&n.types[k], at->type())) {
                    if (ByPath) refuse_path_argument(b, n, at, k);
                    refuse_argument(f, &n.code, at, k);
                }
                if (ByPath) return rest_of_path_arguments(b, blk, n, k + 1, pos);
                return rest_of_arguments(f, n, k + 1, blk, pos, b.tail);
            }
            cells = code_of(b, blk);
        }
        if (!(arg.flags & flag::checked) && !typeset_has(&n.types[k], at->type())) [[unlikely]] {
            if (ByPath) refuse_path_argument(b, n, at, k);
            refuse_argument(f, &n.code, at, k);
        }
    }
    return pos;
}

// A native's frame opened by open_native_frame closed in one step, its result put where the
// native was.
[[gnu::always_inline]] inline int32_t close_native_frame(const Cell* blk, const Node& n, const Cell& name, Cell* top,
                                                         stack::CallFrame* frame, int32_t pos) {
    *top = *stack::arguments_base;
    stack::calls_top = frame;
    stack::arguments_base = stack::frame_base(frame);
    stack::arguments_top = top + 1;
    if (tracing) [[unlikely]]  // the native itself may have started a tracer
        fire_event(event::return_, blk, pos, event_ref(&name, &n.value), top);
    return pos;
}

// A native or action that the calls know nothing special of (Node::early): its frame laid out
// in one step as the general call opens it, then its arguments as arguments() fetches them
// (a plain one put in place at once: nothing ran since the last check, so no cell can have
// changed), the run, and the frame closed in one step. Where the stacks are near their ends
// or a tracer listens, exec_call makes the call.
// ByPath: the same for a native path (Kind::native_path), its frame named by the path's first
// word, its refinements' arguments read after the leading ones, the array of refinements the
// native is given the one read with the path (the places of their arguments are the same at
// every call); where the stacks are near their ends or a tracer listens, native_path_call
// makes the call.
// Count, where not 0, is the node's count of arguments, for which the step is chosen
// (exec_native_of).
int32_t native_path_call(Block& b, const Cell* blk, const Node& n);

// select/case of a map by a key it finds with no compare action (map_key), its two
// arguments plain: the lookup done with no frame, as exec_call does a select with no
// refinement, the value pushed. -1, with nothing done, for any other call, or where a tracer
// listens or the stacks have no room for the frame the native would have opened.
[[gnu::noinline]] int32_t select_case_at_once(Block& b, const Node& n, const Cell* cells) {
    const Node& target = *n.args[0];
    const Node& key = *n.args[1];
    const int32_t* refs = &b.named[static_cast<size_t>(n.named_at + 3 * n.named_count)];
    Cell args[2];
    if (n.named_count != 1 || refs[refine::select::case_] < 0 || tracing || !(target.flags & key.flags & flag::plain) ||
        !native_room(stack::arguments_top, 4, stack::calls_top) ||
        !argument_value_before(b, target, key, cells, &args[0]) || !argument_value_of(b, key, cells, &args[1]) ||
        !args[0].is(Type::map) || !map_key(args[1].type()) || !typeset_has(&n.types[0], Type::map) ||
        !typeset_has(&n.types[1], args[1].type()))
        return -1;
    map::select(&args[0], &args[1], true, false);
    stack::push(&args[0]);
    return n.end;
}

// put of a key a map finds with no compare action (map_key) and a value, on a map, by put or
// by put/case, its three arguments plain: the store done with no frame, the value pushed as
// the action leaves it. -1, with nothing done, for any other call, or where a tracer listens
// or the stacks have no room for the frame the action would have opened. A map has no owner
// to tell of a store, and a store of such a key raises nothing; it may allocate, the three
// cells laid above the stack's top meanwhile, where the collector sees them.
template <bool ByPath>
[[gnu::noinline]] int32_t put_at_once(Block& b, const Node& n, const Cell* cells) {
    Cell* top = stack::arguments_top;
    if (tracing || !native_room(top, 5, stack::calls_top)) return -1;
    if (ByPath && (n.named_count != 1 || b.named[static_cast<size_t>(n.named_at + 3 + refine::put::case_)] < 0)) return -1;
    const Node& target = *n.args[0];
    const Node& key = *n.args[1];
    const Node& value = *n.args[2];
    Cell* args = top + 1;
    if (!(target.flags & key.flags & value.flags & flag::plain) || !argument_value_before(b, target, key, cells, &args[0]) ||
        !argument_value_before(b, key, value, cells, &args[1]) || !argument_value_of(b, value, cells, &args[2]) ||
        !args[0].is(Type::map) || !map_key(args[1].type()) || !typeset_has(&n.types[0], Type::map) ||
        !typeset_has(&n.types[1], args[1].type()) || !typeset_has(&n.types[2], args[2].type()))
        return -1;
    // (the cell at the old top, below the cells now, holds whatever was there last: an empty
    // value, so that a collection the store makes does not follow it)
    *top = cell::empty(Type::none);
    stack::arguments_top = args + 3;
    map::put(&args[0], &args[1], &args[2], ByPath, nullptr);
    *top = args[2];
    stack::arguments_top = top + 1;
    return n.end;
}

// copy of a block! or a string! with no refinement, its argument plain: the copy made with no
// frame, as the action makes it, and pushed. -1, with nothing done, for any other call, or
// where a tracer listens or the stacks have no room for the frame the action would have
// opened. The copy raises nothing; while it allocates, the series lies above the stack's top,
// where the collector sees it.
[[gnu::noinline]] int32_t copy_at_once(Block& b, const Node& n, const Cell* cells) {
    Cell* top = stack::arguments_top;
    Cell* arg = top + 1;
    const Node& source = *n.args[0];
    if (tracing || !(source.flags & flag::plain) || !native_room(top, 3, stack::calls_top) ||
        !argument_value_of(b, source, cells, arg) || !(arg->is(Type::string) || arg->is(Type::block)) ||
        !typeset_has(&n.types[0], arg->type()))
        return -1;
    *top = cell::empty(Type::none);  // (as put_at_once's: the copy allocates)
    stack::arguments_top = arg + 1;
    series::copy(arg, arg, nullptr);
    *top = *arg;
    stack::arguments_top = top + 1;
    return n.end;
}

// make or to (Slot) of two plain arguments that made_at_once takes: a string! or a block! of a
// capacity, a string! of a char, made with no frame by the datatype's action as the action's
// entry calls it, and pushed. -1, with nothing done, for any other call, or where a tracer
// listens or the stacks have no room for the frame the action would have opened. The action
// raises nothing and runs no code for these; while it allocates, the two arguments lie above
// the stack's top, where the collector sees them, and the value is pushed above them.
template <int Slot>
[[gnu::noinline]] int32_t make_at_once(Block& b, const Node& n, const Cell* cells) {
    Cell* top = stack::arguments_top;
    if (tracing || !native_room(top, 5, stack::calls_top)) return -1;
    const Node& type = *n.args[0];
    const Node& spec = *n.args[1];
    Cell* args = top + 1;
    // The datatype first: most calls of another (to integer! of a text) end there.
    constexpr bool to = Slot == datatype::slot::to;
    if (!(type.flags & spec.flags & flag::plain) || !argument_value_before(b, type, spec, cells, &args[0]) ||
        !args[0].is(Type::datatype) || !made_type_at_once(to, datatype::id_of(&args[0])) ||
        !argument_value_of(b, spec, cells, &args[1]) || !made_at_once(to, datatype::id_of(&args[0]), &args[1]) ||
        !typeset_has(&n.types[0], Type::datatype) || !typeset_has(&n.types[1], args[1].type()))
        return -1;
    *top = cell::empty(Type::none);  // (as put_at_once's: the value allocates)
    stack::arguments_top = args + 2;
    const auto made = static_cast<Type>(datatype::id_of(&args[0]));
    auto f = reinterpret_cast<slotfn::Make>(datatype::action_of(made, Slot));
    *top = *f(&args[0], &args[1], static_cast<int32_t>(made));
    stack::arguments_top = top + 1;
    return n.end;
}

// The actions a native's step does with no frame where it can (select_case_at_once,
// put_at_once, copy_at_once, make_at_once), each chosen for a node by the function it was read
// with (at_once_of); the step of any other does none. Each looks again at the function it is
// given.
enum class AtOnce : uint8_t { none, select_case, put, copy, make, to };
[[gnu::always_inline]] inline AtOnce at_once_of(const Node& n) {
    if (!n.value.is(Type::action)) return AtOnce::none;
    const int32_t k = function::number_of(&n.value);
    if (n.kind == Kind::native_path)
        return k == datatype::slot::select && n.arg_nodes == 2 ? AtOnce::select_case
               : k == datatype::slot::put && n.arg_nodes == 3  ? AtOnce::put
                                                                : AtOnce::none;
    return k == datatype::slot::copy && n.count == 1   ? AtOnce::copy
           : k == datatype::slot::put && n.count == 3  ? AtOnce::put
           : k == datatype::slot::make && n.count == 2 ? AtOnce::make
           : k == datatype::slot::to && n.count == 2   ? AtOnce::to
                                                        : AtOnce::none;
}
template <AtOnce Q, bool ByPath>
[[gnu::always_inline]] inline int32_t at_once(Block& b, const Node& n, const Cell* cells) {
    if (at_once_of(n) != Q) [[unlikely]]
        return -1;
    if constexpr (Q == AtOnce::select_case) return select_case_at_once(b, n, cells);
    if constexpr (Q == AtOnce::put) return put_at_once<ByPath>(b, n, cells);
    if constexpr (Q == AtOnce::make) return make_at_once<datatype::slot::make>(b, n, cells);
    if constexpr (Q == AtOnce::to) return make_at_once<datatype::slot::to>(b, n, cells);
    return copy_at_once(b, n, cells);
}

template <int32_t Count, bool ByPath = false, AtOnce Q = AtOnce::none>
[[gnu::noinline]] int32_t exec_native(Block& b, const Cell* blk, const Node& n) {
    const Cell* cells = code_of(b, blk);
    trusted(n, cells);
    const Cell& name = ByPath ? n.fn : n.code;
    const Cell* v = slot_named(n, &name);
    if (!v || !same(v, &n.value)) [[unlikely]]
        return missed(b, blk, n);
    if (ByPath && n.sub)  // switch/default
        if (const int32_t end = switch_default_plain(b, blk, n); end >= 0) return end;
    if constexpr (Q != AtOnce::none)
        if (const int32_t end = at_once<Q, ByPath>(b, n, cells); end >= 0) return end;
    Cell* top = stack::arguments_top;
    stack::CallFrame* frame = stack::calls_top;
    const int32_t count = Count ? Count : ByPath ? n.arg_nodes : n.count;
    if (tracing || !native_room(top, 2 + count, frame)) [[unlikely]]
        return ByPath ? native_path_call(b, blk, n) : exec_call(b, blk, n);
    const Cell f = n.value;
    Cell* base = open_native_frame(n, name, top, frame);
    const int32_t pos = read_call_arguments<false, ByPath, Count>(b, blk, n, f, base, cells);
    if (pending) [[unlikely]]
        return pos;
    run_native(f, ByPath ? &b.named[static_cast<size_t>(n.named_at + 3 * n.named_count)] : unused_refinements.refs);
    if (pending) [[unlikely]]
        return pos;
    return close_native_frame(blk, n, name, top, frame, pos);
}
Step exec_native_of(const Node& n) {
    switch (at_once_of(n)) {
        case AtOnce::select_case: return exec_native<2, true, AtOnce::select_case>;
        case AtOnce::put: return n.kind == Kind::native_path ? exec_native<3, true, AtOnce::put> : exec_native<0, false, AtOnce::put>;
        case AtOnce::copy: return exec_native<1, false, AtOnce::copy>;
        case AtOnce::make: return exec_native<2, false, AtOnce::make>;
        case AtOnce::to: return exec_native<2, false, AtOnce::to>;
        case AtOnce::none: break;
    }
    if (n.kind == Kind::native_path)
        return n.arg_nodes == 2 ? exec_native<2, true> : n.arg_nodes == 3 ? exec_native<3, true> : exec_native<0, true>;
    return n.count == 1 ? exec_native<1> : n.count == 2 ? exec_native<2> : exec_native<0>;
}

// Whether a return from here reaches a function's frame, no try/all barrier on the way.
[[gnu::always_inline]] inline bool returns_to_function() {
    for (const stack::CallFrame* f = stack::calls_top; f > stack::calls_bottom;) {
        --f;
        if (f->header & stack::kind::func_flag) return true;
        if (stack::frame_kind(f) == stack::kind::try_all) return false;
    }
    return false;
}

// return of a plain value: the value put in the first cell of its function's frame and the
// frames above it closed, as the native leaves the stacks from the frame it runs in, but with
// no frame opened for it first (reading a plain value can neither fail nor be heard, and the
// frames closed are the same). Where the value is not plain now or not of its type, a tracer
// listens, no function takes the return, or the stacks have no room left for the native's
// frame (whose overflow the interpreter would meet here), exec_native makes the call.
[[gnu::noinline]] int32_t exec_return(Block& b, const Cell* blk, const Node& n) {
    const Cell* cells = code_of(b, blk);
    trusted(n, cells);
    const Node& a = *n.args[0];
    const Cell* v = slot_named(n, &n.code);
    Cell value;
    if (!v || !same(v, &n.value) || tracing || !(a.flags & flag::plain) || !argument_value_of(b, a, cells, &value) ||
        (!(a.flags & flag::checked) && !typeset_has(&n.types[0], value.type())) ||
        !native_room(stack::arguments_top, 3, stack::calls_top) || !returns_to_function()) [[unlikely]]
        return exec_native<0>(b, blk, n);
    return_now(value);
    return n.end;
}

// Whether a block of one statement is one return of a value read as a plain one
// (Block::lone_return), looked at once.
[[gnu::always_inline]] inline bool lone_return(Block& s) {
    if (!s.lone_return) {
        const Node& e = *s.statements[0];
        const bool lone = e.kind == Kind::call && e.early && e.control == return_control && !e.value.is(Type::routine) &&
                          (e.args[0]->flags & flag::plain);
        s.lone_return = lone ? 1 : 2;
    }
    return s.lone_return == 1;
}
// The value such a block returns, its cells found as read, into *out: false where its word no
// longer names the native read, or its value is not plain now or not of its type.
[[gnu::always_inline]] inline bool value_returned(Block& s, const Cell* code, Cell* out) {
    const Node& e = *s.statements[0];
    const Node& a = *e.args[0];
    const Cell* v = slot_named(e, &e.code);
    return v && same(v, &e.value) && (a.flags & flag::plain) && argument_value_of(s, a, code, out) &&
           ((a.flags & flag::checked) || typeset_has(&e.types[0], out->type()));
}

// A conditional's chosen block of one return of a plain value (`if r: select memo key [return r]`):
// the value returned as exec_return returns it, from where the conditional stands, the frame the
// conditional would have opened for the block, and the unroll would have closed at once, left
// unopened (nothing in between reads or can see it). False, with nothing done, for any other
// block, or where exec_return would not take the return by itself, or where the stacks have no
// room left for the conditional's frame and the return's (whose overflow the general way meets).
[[gnu::noinline]] bool return_at_once(Block& s, const Cell& block, int32_t blocks) {
    if (!lone_return(s) || tracing) return false;
    const Cell* code = code_of(s, &block);
    Cell value;
    if (!statement_as_read(s, code, 0) || !value_returned(s, code, &value) ||
        !native_room(stack::arguments_top, 2 + blocks + 3, stack::calls_top + 1) || !returns_to_function())
        return false;
    return_now(value);
    return true;
}

// A routine's call (a node of Kind::call for a routine!): its frame opened as a function's,
// its arguments, places and locals in it, its entry run, as the interpreter's lean call does.
// The frame is laid out in one step, as exec_native lays out a native's, and each plain
// argument read straight into its place; where a tracer listens or the stacks are near their
// ends, the frame is opened and closed the general way.
[[gnu::noinline]] int32_t exec_routine_call(Block& b, const Cell* blk, const Node& n) {
    const Cell* cells = code_of(b, blk);
    trusted(n, cells);
    const Cell* v = slot_named(n, &n.code);
    if (!v || !same(v, &n.value)) [[unlikely]]
        return missed(b, blk, n);
    const Cell f = n.value;
    const int32_t count = n.count;
    Cell* top = stack::arguments_top;
    stack::CallFrame* frame = stack::calls_top;
    if (tracing || !native_room(top, 3 + count + plan::places(n.plan) + plan::extra(n.plan), frame + 1)) [[unlikely]] {
        open_function_frame(f, &n.code);
        const int32_t pos = arguments(b, blk, n, f);
        if (pending) [[unlikely]]
            return pos;
        push_places(n.plan);
        push_locals(plan::extra(n.plan));
        run_routine(&f);
        stack::unwind_func();
        stack::collapse_top();
        if (tracing) [[unlikely]]  // a tracer started meanwhile hears the return, as from the interpreter's call
            fire_event(event::return_, blk, pos, event_ref(&n.code, &f), stack::top());
        return pos;
    }
    // The routine below its frame, the frame named by the call's word (open_function_frame's).
    top[0] = f;
    const Ref ctx = function::context_of(&f);
    frame->header = (static_cast<uint32_t>(word::symbol_of(&n.code)) << 8) | stack::kind::interp_func;
    frame->saved_base = memory::ref(stack::arguments_base);
    frame->word_context = word::binding_of(&n.code);
    frame->function_context = ctx;
    frame->saved_values = context::values_node(ctx);
    stack::calls_top = frame + 1;
    Cell* const base = top + 1;
    stack::arguments_base = base;
    stack::arguments_top = base;
    const int32_t pos = read_call_arguments<true>(b, blk, n, f, base, cells);
    if (pending) [[unlikely]]
        return pos;
    push_places(n.plan);
    push_locals(plan::extra(n.plan));
    run_routine(&f);
    // The frame closed in one step, its result put where the routine was (unwind_func and
    // collapse_top's work).
    *top = *base;
    stack::calls_top = frame;
    stack::arguments_base = stack::frame_base(frame);
    stack::arguments_top = top + 1;
    if (ctx) context::set_values_node(ctx, frame->saved_values);
    if (tracing) [[unlikely]]  // the routine itself may have started a tracer
        fire_event(event::return_, blk, pos, event_ref(&n.code, &f), top);
    return pos;
}

// A conditional: its condition, then its blocks found as read, and the chosen one run from its
// tree in the native's frame; if and unless with a plain condition that runs no block take no
// frame, as the interpreter has it.
// A block of plain values and plain assignments run with no frame and nothing pushed, while
// each statement is plain now: the count of statements run, the last one's value in *out. No
// such statement can fail, call anything or be heard, so that nothing tells this run from one
// in the conditional's frame.
// An assignment stores into the slot its node noted, as exec_statement does.
// One such statement, its cells found as read already: false, with nothing done, where it is
// not plain now.
[[gnu::always_inline]] inline bool plain_statement(Block& s, const Node& n, const Cell* cells, Cell* out) {
    if (n.kind != Kind::set_word) return plain_value_of(s, n, cells, out);
    Cell* slot;
    if (n.plain && (slot = update_target(n)) && n.plain(s, n, cells, slot)) [[likely]] {
        *out = *slot;
        return true;
    }
    if (!plain_value_of(s, *n.a, cells, out)) return false;
    if ((n.flags & flag::local) && (slot = local_target(n))) [[likely]]
        *slot = *out;
    else if (n.slot_moves == memory::moves)
        *const_cast<Cell*>(n.slot) = *out;
    else if (!assign_noting(n, out))
        return false;
    return true;
}
[[gnu::always_inline]] inline size_t run_plain(Block& s, const Cell* cells, Cell* out) {
    const size_t count = s.statements.size();
    size_t done = 0;
    for (; done < count; ++done)
        if (!statement_as_read(s, cells, static_cast<int32_t>(done)) || !plain_statement(s, *s.statements[done], cells, out))
            break;
    return done;
}

// A poke of plain arguments done in line, as exec_poke does it, for a statement of a nested
// block: false, with nothing done, where it is not that case now, or where the block poked is
// code (whose change the statement's run in full would look at after it).
[[gnu::always_inline]] inline bool nested_poke(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    if (!(n.args[0]->flags & n.args[1]->flags & n.args[2]->flags & flag::plain)) return false;
    const Cell* named = slot_named(n, &n.code);
    Cell args[3];
    if (!named || !same(named, &n.value) || !argument_value_before(b, *n.args[0], *n.args[1], cells, &args[0]) ||
        !argument_value_before(b, *n.args[1], *n.args[2], cells, &args[1]) || !argument_value_of(b, *n.args[2], cells, &args[2]) ||
        !args[0].is(Type::block) || !args[1].is(Type::integer) || !typeset_has(&n.types[2], args[2].type()) ||
        (series::buffer(&args[0])->flags & memory::flag::code) || !block_poke(&args[0], &args[1], &args[2]))
        return false;
    *out = args[2];
    return true;
}

// Conditionals nested in a chosen block (Block::nested), run with no frame: each level a
// conditional begun so, its chosen block k run to its done-th statement. Where a statement is
// not plain now, the frames of the levels above it are opened, outermost first, as the
// conditionals would have opened them, and the rest runs in them (resume_levels): what ran
// before could neither fail nor be heard, so that nothing tells this run from the usual one.
struct Level {
    const Node* n;
    Cell cond;      // a switch's: its value
    int32_t k;
    uint32_t done;
    const Node* chosen;  // a switch's: the case whose block it runs (null for a conditional's)
};
constexpr int max_levels = 8;

// Room for the frames of max_levels conditionals, each of five cells at most, and of a call
// done in line, and for the machine stack the rest may take: where there is none, the usual
// way meets the stacks' ends where the interpreter does.
[[gnu::always_inline]] inline bool nested_room() {
    return stack::calls_top + max_levels < stack::calls_end && stack::arguments_top + 6 * max_levels < stack::arguments_end &&
           reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >= runtime::stack_limit + 65536;
}

size_t run_nested(Block& s, const Cell* cells, Cell* out, Level* levels, int level, int* depth);

// Whether a word after a conditional's last block names an operator now, which would take the
// block as its left operand. (The block ends the conditional: the slot its node notes after it
// tells at once. Out of line, so that the conditionals followed by no word keep their
// registers.)
[[gnu::noinline]] bool operator_after_block(const Node& last, const Cell* cells) { return operator_follows(last, cells); }

// A conditional of a plain condition checked as exec_branch checks it: its condition into
// *cond and the block it chooses (0 for none) into *k; false, with nothing done, where it does
// not name the native read, an operator now follows it, or its condition is not plain now or
// not of its type.
[[gnu::always_inline]] inline bool plain_choice(const Block& b, const Node& n, const Cell* cells, Cell* cond, int32_t* k) {
    const Cell* v = slot_named(n, &n.code);
    if (!v || !same(v, &n.value)) return false;
    const Node& last = *n.args[conditional_blocks(n.branch)];
    if ((last.flags & flag::look_after) && operator_after_block(last, cells)) return false;
    if (!argument_value_of(b, *n.args[0], cells, cond) ||
        !((n.flags & flag::any_value) || typeset_has(&n.types[0], cond->type())))
        return false;
    *k = block_chosen(n.branch, logic::truth(cond));
    return true;
}

// A conditional statement of a nested block, checked as exec_branch checks it, its level the
// one given: true, its value in *out, where it ran to its end with no frame; false where it did
// not, with the level noted where its chosen block began (its done then where that block
// stopped; *depth the count of levels begun, noted by the innermost).
bool nested_branch(Block& s, const Node& n, const Cell* cells, Cell* out, Level* levels, int level, int* depth) {
    if (level >= max_levels || !n.early) return false;
    Cell cond;
    int32_t k;
    if (!plain_choice(s, n, cells, &cond, &k)) return false;
    if (k == 0) {
        *out = none::shared;
        return true;
    }
    Block& sub = k == 1 ? *n.sub : *n.sub2;
    const Cell& block = n.args[k]->code;
    if (!in_length(sub, block)) return false;
    const size_t done = run_nested(sub, code_of(sub, &block), out, levels, level, depth);
    if (done == sub.statements.size()) [[likely]]
        return true;
    levels[level] = Level{&n, cond, k, static_cast<uint32_t>(done), nullptr};
    if (*depth <= level) *depth = level + 1;
    return false;
}

// The same for a switch of a plain value, checked as exec_switch checks it.
bool nested_switch(Block& s, const Node& n, const Cell* cells, Cell* out, Level* levels, int level, int* depth) {
    Cell value;
    const Node* chosen;
    if (level >= max_levels || !argument_value_of(s, *n.args[0], cells, &value) || !switch_chosen(n, cells, value, &chosen))
        return false;
    if (!chosen) {
        *out = none::shared;
        return true;
    }
    Block* sub = chosen->sub;
    if (!sub || !in_length(*sub, chosen->code)) return false;
    const size_t done = run_nested(*sub, code_of(*sub, &chosen->code), out, levels, level, depth);
    if (done == sub->statements.size()) [[likely]]
        return true;
    levels[level] = Level{&n, value, 0, static_cast<uint32_t>(done), chosen};
    if (*depth <= level) *depth = level + 1;
    return false;
}

// A nested block's statements with no frame, the block of the conditional of the level given:
// the count run, the last one's value in *out.
size_t run_nested(Block& s, const Cell* cells, Cell* out, Level* levels, int level, int* depth) {
    const size_t count = s.statements.size();
    size_t done = 0;
    for (; done < count; ++done) {
        const Node& n = *s.statements[done];
        if (!statement_as_read(s, cells, static_cast<int32_t>(done))) break;
        if (n.kind == Kind::branch    ? !nested_branch(s, n, cells, out, levels, level + 1, depth)
            : n.kind == Kind::control ? !(n.control == switch_control ? nested_switch(s, n, cells, out, levels, level + 1, depth)
                                                                      : plain_statement(s, n, cells, out))
            : n.effect                ? !nested_poke(s, n, cells, out)
                                      : !plain_statement(s, n, cells, out))
            break;
    }
    return done;
}

// The level-th conditional's frame opened, as the native's call opens it, in the block blk
// that holds it, and its chosen block run on from where it stopped: the level below first
// (its own frame then opened and closed), the rest of the block after it. Its value is left
// where the native was.
[[gnu::noinline]] void resume_levels(const Cell* blk, const Level* levels, int depth, int level) {
    const Level& at = levels[level];
    const Node& n = *at.n;
    const Cell f = n.value;
    stack::push(&f);
    stack::mark_interp_native(&n.code);
    stack::push(&at.cond);
    // (a switch's frame: its value and its cases; a conditional's: its condition and blocks)
    const int32_t blocks = at.chosen ? 1 : conditional_blocks(n.branch);
    for (int32_t j = 1; j <= blocks; ++j) stack::push(&n.args[j]->code);
    Block& s = at.chosen ? *at.chosen->sub : at.k == 1 ? *n.sub : *n.sub2;
    const Cell block = at.chosen ? at.chosen->code : n.args[at.k]->code;
    if (level + 1 < depth) {
        // The statement it stopped at is the conditional of the level below.
        resume_statement(s, &block, at.done, [&] {
            resume_levels(&block, levels, depth, level + 1);
            return levels[level + 1].n->end;
        });
    } else {
        run_statements(s, &block, at.done, s.statements[at.done]->pos);
    }
    if (pending) return;
    stack::keep_last(stack::arguments_top - 1);
    end_native(f, blk, n.end, true, &n.code);
}

// A conditional's chosen block of nested conditionals, run with no frame as far as it can be.
[[gnu::noinline]] int32_t branch_nested(const Cell* blk, const Node& n, const Cell& cond, int32_t k) {
    Level levels[max_levels];
    int depth = 1;
    Block& s = k == 1 ? *n.sub : *n.sub2;
    const Cell& block = n.args[k]->code;
    Cell value;
    const size_t done = run_nested(s, code_of(s, &block), &value, levels, 0, &depth);
    if (done == s.statements.size()) [[likely]] {
        stack::push(&value);
        return n.end;
    }
    levels[0] = Level{&n, cond, k, static_cast<uint32_t>(done), nullptr};
    resume_levels(blk, levels, depth, 0);
    return n.end;
}

// A conditional of a plain condition between blocks each of one plain expression (its node
// plain): the chosen block's value, or none where none is chosen, with no frame, checked as
// exec_branch checks it; false, with nothing done, where it is not plain now. The native's
// frame is one it could open, so that the stacks' ends are met where the interpreter meets
// them.
bool plain_branch(const Block& b, const Node& n, const Cell* cells, Cell* out) {
    trusted(n, cells);
    if (!n.early || n.plain_misses >= plain_miss_limit) return false;
    Cell cond;
    int32_t k;
    if (!plain_choice(b, n, cells, &cond, &k)) return false;
    if (k == 0) {
        *out = none::shared;
        return true;
    }
    if (stack::calls_top >= stack::calls_end || stack::arguments_top + 5 >= stack::arguments_end) return false;
    Block& s = k == 1 ? *n.sub : *n.sub2;
    const Cell& block = n.args[k]->code;
    const Cell* code;
    if (in_length(s, block) && statement_as_read(s, code = code_of(s, &block), 0) &&
        plain_value_of(s, *s.statements[0], code, out)) [[likely]]
        return true;
    ++n.plain_misses;
    return false;
}

}  // namespace

// A conditional whose chosen block stopped being plain at its done-th statement: the rest of
// the block runs in the frame the native runs it in, opened as for any run of it.
[[gnu::noinline]] int32_t detail::branch_rest(const Cell* blk, const Node& n, const Cell& cond, int32_t k, size_t done) {
    const Cell f = n.value;
    stack::push(&f);
    stack::mark_interp_native(&n.code);
    stack::push(&cond);
    const int32_t blocks = conditional_blocks(n.branch);
    for (int32_t j = 1; j <= blocks; ++j) stack::push(&n.args[j]->code);
    Block& s = k == 1 ? *n.sub : *n.sub2;
    const Cell block = n.args[k]->code;
    run_statements(s, &block, done, s.statements[done]->pos);
    if (pending) return n.end;
    stack::keep_last(stack::arguments_top - 1);
    return end_native(f, blk, n.end, true, &n.code);
}

namespace {

int32_t branch_full(Block& b, const Cell* blk, const Node& n, bool plain, const Cell& cond, uint32_t epoch);
bool quick_condition(Block& b, const Node& c, const Cell* code, Cell* out, Block* q);
bool pure_entry_value(Block& b, const Node& c, const Cell* code, Cell* out);
bool tested_entry_value(Block& b, const Node& c, const Cell* code, Cell* out);

// A condition that calls a function, by a word, a path or an object's method: its value with
// no frame where quick_condition takes it, as it tells. Its first looks are made here, in line
// (a library function's machine entry, or a callee whose tree is quick: pure, for a method's;
// not yet found to miss too often, for another's), the callee found handed on: a call it never
// takes (a method whose body is a conditional, most often) then costs the conditional no call
// to find that out.
[[gnu::always_inline]] inline bool condition_quick(Block& b, const Node& c, const Cell* code, Cell* out) {
    if (c.value.header & function::flag::pure_entry) [[unlikely]]
        return pure_entry_value(b, c, code, out);
    Block* q = quick_callee(c);
    if (!q || !(q->pure || (c.kind != Kind::method && q->quick_missed < quick_miss_limit))) return false;
    return quick_condition(b, c, code, out, q);
}

}  // namespace

// The chosen block of a conditional run from its tree in the native's frame, laid out in one
// step as the general call leaves it: the native, then its condition and blocks. Apart from
// exec_branch, whose common cases (no block run, or a plain one) then keep to few registers.
[[gnu::noinline]] int32_t detail::branch_in_frame(Block& b, const Cell* blk, const Node& n, const Cell& cond, int32_t k,
                                          uint32_t epoch) {
    const int32_t blocks = conditional_blocks(n.branch);
    Block& s = k == 1 ? *n.sub : *n.sub2;
    if (s.nested && !tracing && nested_room()) return branch_nested(blk, n, cond, k);
    const Cell& block = n.args[k]->code;
    Cell* top = stack::arguments_top;
    stack::CallFrame* frame = stack::calls_top;
    if (!native_room(top, 3 + blocks, frame)) [[unlikely]]
        return branch_full(b, blk, n, true, cond, epoch);
    open_native_frame(n, top, frame);
    top[1] = cond;
    top[2] = n.args[1]->code;
    if (blocks == 2) top[3] = n.args[2]->code;
    stack::arguments_top = top + 2 + blocks;
    const Cell run = block;
    run_statements(s, &run, 0, s.head);
    if (pending) [[unlikely]]
        return n.end;
    return close_frames_at(blk, n, frame, top, stack::arguments_top[-1]);
}

namespace {

// A conditional whose condition is no plain value (a call, most often): the native's frame laid
// out in one step as the general call opens it, the condition evaluated into it, then the
// blocks, and the chosen one run from its tree there (a block of plain statements with no
// frame of its own, as exec_branch runs it); the frame then closed. Where the condition ends
// elsewhere than read, or changed code, or a tracer started, the rest is the general call's.
[[gnu::noinline]] int32_t branch_called(Block& b, const Cell* blk, const Node& n, uint32_t epoch) {
    const int32_t blocks = conditional_blocks(n.branch);
    Cell* top = stack::arguments_top;
    stack::CallFrame* frame = stack::calls_top;
    if (!native_room(top, 3 + blocks, frame)) [[unlikely]]
        return branch_full(b, blk, n, false, none::shared, epoch);
    const Cell f = n.value;
    Cell* base = open_native_frame(n, top, frame);
    const Node& c = *n.args[0];
    int32_t pos = exec_full(b, blk, c);
    if (pending) [[unlikely]]
        return pos;
    if (!typeset_has(&n.types[0], base[0].type())) [[unlikely]]
        refuse_argument(f, &n.code, base, 0);
    if (pos != c.end || tracing || code_epoch != epoch) [[unlikely]] {
        pos = rest_of_arguments(f, n, 1, blk, pos, b.tail);
        if (pending) return pos;
        if (!run_conditional(shortcut_in(n.plan))) run_native(f, unused_refinements.refs);
        if (pending) return pos;
        return end_native(f, blk, pos, true, &n.code);
    }
    trusted(*n.args[1], code_of(b, blk));
    base[1] = n.args[1]->code;
    if (blocks == 2) base[2] = n.args[2]->code;
    stack::arguments_top = base + 1 + blocks;
    const int32_t k = block_chosen(n.branch, condition_truth(n.branch, base));
    if (k == 0) {
        stack::keep_last(&none::shared);
    } else {
        Block& s = k == 1 ? *n.sub : *n.sub2;
        const Cell run = n.args[k]->code;
        if (!in_length(s, run)) [[unlikely]] {
            eval_block_pushed(&run);
        } else if (s.plain) {
            // Plain statements can neither fail nor be heard: none of them needs the frame a
            // run of the block would open.
            Cell value;
            const size_t done = run_plain(s, code_of(s, &run), &value);
            if (done == s.statements.size()) [[likely]]
                stack::push(&value);
            else
                run_statements(s, &run, done, s.statements[done]->pos);
        } else {
            run_statements(s, &run, 0, s.head);
        }
        if (pending) [[unlikely]]
            return n.end;
        stack::keep_last(stack::arguments_top - 1);
    }
    // The frame closed, its result put where the native was.
    stack::calls_top = frame;
    stack::arguments_base = stack::frame_base(frame);
    *top = *base;
    stack::arguments_top = top + 1;
    if (tracing) [[unlikely]]  // the block may have started a tracer
        fire_event(event::return_, blk, n.end, event_ref(&n.code, &f), top);
    return n.end;
}

// A conditional: its condition, then its blocks found as read, and the chosen one run from its
// tree in the native's frame; if and unless with a plain condition that runs no block take no
// frame, as the interpreter has it. The common case (a plain condition, blocks of their types,
// no tracer) is taken here; branch_full takes any other from where this leaves it.
// A conditional's chosen block of one break or continue, no refinement, made where the loop's
// own frame is the top one (the conditional a statement of the loop's body, run from its tree):
// the exit unrolled to the loop as the native unrolls it, the frames the conditional and the
// exit would have opened and the unroll closed at once left unopened. False, with nothing
// done, for any other block, with a tracer, or where the block or its word is not as read.
// Whether a native is break or continue.
natives::Entry exit_native(const Cell& f) {
    const natives::Entry entry = native_entry(f);
    return entry == natives::break_ || entry == natives::continue_ ? entry : nullptr;
}
// Whether a block of one statement is one break or continue of no refinement
// (Block::loop_exit), looked at once.
[[gnu::always_inline]] inline bool loop_exit(Block& s) {
    if (!s.loop_exit) {
        const Node& e = *s.statements[0];
        s.loop_exit = e.kind == Kind::call && e.count == 0 && exit_native(e.value) ? 1 : 2;
    }
    return s.loop_exit == 1;
}
[[gnu::noinline]] bool exit_at_once(Block& s, const Cell& block) {
    if (!loop_exit(s)) return false;
    const Node& e = *s.statements[0];
    const natives::Entry entry = exit_native(e.value);
    if (tracing || stack::calls_top <= stack::calls_bottom || stack::frame_kind(stack::calls_top - 1) != stack::kind::loop ||
        !statement_as_read(s, code_of(s, &block), 0))
        return false;
    const Cell* named = slot_named(e, &e.code);
    if (!named || !same(named, &e.value)) return false;
    pending = stack::unroll_break(false, entry == natives::continue_);
    return true;
}

// A block a conditional of a loop's body may choose and leave the round with no frame: one plain
// value, one break or continue, one return of a value; or a block of effects, which the round
// runs as it runs its own.
bool exit_or_value(Block* s) { return s && (s->effects || (s->single && (s->pure || loop_exit(*s) || lone_return(*s)))); }

}  // namespace

bool detail::loop_exits(Block& b) {
    const bool yes = !b.statements.empty() && b.statements.back()->end == b.tail &&
                     std::all_of(b.statements.begin(), b.statements.end(), [](const Node* s) {
                         if (s->kind == Kind::set_word) return (s->a->flags & flag::plain) != 0;
                         if ((s->flags & flag::plain) || s->effect) return true;
                         return s->kind == Kind::branch && s->early && (s->args[0]->flags & flag::plain) &&
                                exit_or_value(s->sub) && (conditional_blocks(s->branch) == 1 || exit_or_value(s->sub2));
                     });
    b.loop_exits = yes ? 1 : 2;
    return yes;
}

// Room on the stacks for the frames the loop (two, a foreach's with its cursor and word), the
// conditional and the exit would have opened, and for the machine stack their calls would
// take: where there is none, the loop's frame meets the stacks' ends where the interpreter does.
[[gnu::always_inline]] inline bool exit_room() {
    return stack::calls_top + 4 < stack::calls_end && stack::arguments_top + 16 < stack::arguments_end &&
           reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >= runtime::stack_limit + 65536;
}

Chose detail::loop_choice(Block& s, const Node& n, const Cell* cells, Cell* out, int32_t* chosen) {
    Cell cond;
    int32_t& k = *chosen;
    if (n.kind != Kind::branch || !n.early || !(n.args[0]->flags & flag::plain) || !plain_choice(s, n, cells, &cond, &k))
        return Chose::stop;
    if (k == 0) {
        *out = none::shared;
        return Chose::value;
    }
    Block* sub = k == 1 ? n.sub : n.sub2;
    const Cell& block = n.args[k]->code;
    if (!sub || !in_length(*sub, block) || !exit_room()) return Chose::stop;
    if (sub->effects && !sub->pure) {
        *out = cond;
        return Chose::effects;
    }
    if (!sub->single) return Chose::stop;
    const Cell* code = code_of(*sub, &block);
    if (!statement_as_read(*sub, code, 0)) return Chose::stop;
    const Node& e = *sub->statements[0];
    if (sub->pure) return plain_value_of(*sub, e, code, out) ? Chose::value : Chose::stop;
    if (loop_exit(*sub)) {
        const Cell* named = slot_named(e, &e.code);
        if (!named || !same(named, &e.value)) return Chose::stop;
        return exit_native(e.value) == natives::continue_ ? Chose::continue_ : Chose::break_;
    }
    if (lone_return(*sub) && value_returned(*sub, code, out) && returns_to_function()) return Chose::return_;
    return Chose::stop;
}

namespace {

[[gnu::noinline]] int32_t exec_branch(Block& b, const Cell* blk, const Node& n) {
    const uint32_t epoch = code_epoch;
    const Cell* v = slot_named(n, &n.code);
    if (!v || !same(v, &n.value)) [[unlikely]]
        return missed(b, blk, n);
    // The block's cells stay put until something runs: found once for the plain steps.
    const Cell* code = code_of(b, blk);
    trusted(n, code);
    const int32_t blocks = conditional_blocks(n.branch);
    // An operator named after the last block by now takes the block as its left operand: the
    // interpreter's way. (The last block ends the conditional: its node notes the slot after it.)
    assert(n.args[blocks]->end == n.end);
    if ((n.args[blocks]->flags & flag::look_after) && operator_follows(*n.args[blocks], code)) [[unlikely]]
        return missed(b, blk, n);
    const Node& c = *n.args[0];
    Cell cond;
    const bool plain = (c.flags & flag::plain) ? argument_value_of(b, c, code, &cond)
                       : c.kind >= Kind::function && c.kind <= Kind::method
                           ? condition_quick(b, c, code, &cond)
                           : c.kind == Kind::call && (c.control == not_control || c.control == type_control) &&
                                 tested_entry_value(b, c, code, &cond);
    if (!plain && !(c.flags & flag::plain) && n.early && !tracing) return branch_called(b, blk, n, epoch);
    if (!plain || !n.early || tracing || !((n.flags & flag::any_value) || typeset_has(&n.types[0], cond.type())))
        [[unlikely]]
        return branch_full(b, blk, n, plain, cond, epoch);
    // A plain condition is never unset: its truth is the same for every conditional.
    const int32_t k = block_chosen(n.branch, logic::truth(&cond));
    if (k == 0) {
        stack::push(&none::shared);
        return n.end;
    }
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
    if (s.nested && nested_room()) return branch_nested(blk, n, cond, k);
    if (s.single && s.loop_exit != 2 && exit_at_once(s, block)) return n.end;
    if (s.single && s.lone_return != 2 && return_at_once(s, block, blocks)) return n.end;
    return branch_in_frame(b, blk, n, cond, k, epoch);
}

// The rest of a conditional's evaluation where exec_branch does not take it: with plain, its
// condition already worked out into cond; epoch is the count at the conditional's start.
[[gnu::noinline]] int32_t branch_full(Block& b, const Cell* blk, const Node& n, bool plain, const Cell& cond,
                                      uint32_t epoch) {
    const Cell f = n.value;
    const Node& c = *n.args[0];
    const int32_t blocks = conditional_blocks(n.branch);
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

// A quick body's value worked out into out, the arguments and locals already in place (its
// context's values pointed at them) but no frame opened: nothing it does can fail, allocate,
// run code or be heard, so none could be looked at. Where the body is to run in its frame after
// all, nothing is done (Quick::no: a step not plain now), or nothing but the conditional's
// plain condition (Quick::chosen: its chosen block is no plain one).
[[gnu::always_inline]] inline Quick quick_value(Block& b, const Cell* body, Cell* out, Chosen* chosen) {
    const Cell* cells = code_of(b, body);
    if (!statement_as_read(b, cells, 0)) return Quick::no;
    const Node& n = *b.statements[0];
    // (A conditional choosing plain values is pure too, but taken in line here.)
    if (b.pure && n.kind != Kind::branch) return plain_value_of(b, n, cells, out) ? Quick::done : Quick::no;
    // A conditional, checked as exec_branch checks it.
    const Cell* v = slot_named(n, &n.code);
    if (!v || !same(v, &n.value) || !n.early) return Quick::no;
    Cell cond;
    // A condition that is no plain step (a set-word's assignment) has no value to read here.
    if (!(n.args[0]->flags & flag::plain) || !argument_value_of(b, *n.args[0], cells, &cond)) return Quick::no;
    if (!(n.flags & flag::any_value) && !typeset_has(&n.types[0], cond.type())) return Quick::no;
    const int32_t k = block_chosen(n.branch, logic::truth(&cond));
    if (k == 0) {
        *out = none::shared;
        return Quick::done;
    }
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
// A call made by the arguments may have pointed the node at another function (its word
// rebound, the node met again by a recursive call): the tree the node notes is then that one's,
// and the body is run from its own.
[[gnu::always_inline]] inline void run_called(const Node& n, const Cell& f, Ref ctx) {
    const Cell body = function::series_cells(&f)[0];
    if (!body.is(Type::block)) [[unlikely]] {
        unset::box();
        return;
    }
    if (series_of(&f) != series_of(&n.value)) [[unlikely]] {
        eval_function_body(&f, body, ctx);
        return;
    }
    eval_function_body_with(&f, body, ctx, [&] {
        try {
            run_callee(n, body);
        } catch (const runtime::Throw& t) {
            take_body_throw(t);
        }
    });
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
    // (The layout is read into a local first: a cell stored could be the node's field as far
    // as the compiler knows, which read it again at every cell.)
    const Cell* const layout = n.layout;
    for (int32_t i = 0; i < extra; ++i) base[lead + i] = layout[i];
    for (int32_t k = 0; k < count; ++k) {
        const Node& a = *n.args[k];
        Cell* at = base + n.arg_place[k];
        if (!(a.flags & flag::plain) || !argument_value_of(b, a, cells, at)) return false;
        if (!(a.flags & flag::checked) && !typeset_has(&n.arg_types[k], at->type())) return false;
    }
    return true;
}

// The tree of the body a call node ran last while the node's note of it holds (as run_callee
// finds it): null where there is none, or the table dropped a tree since (which could have been
// this one), or a buffer moved, or code was written that could change the body's length.
[[gnu::always_inline]] inline Block* noted_callee(const Node& n) {
    Block* b = n.callee;
    return b && n.callee_drops == drops && n.callee_moves == memory::moves && b->len_epoch == code_epoch ? b : nullptr;
}
// The same where the body is quick (its kind looked at before code_epoch, which the calls of
// other bodies are spared).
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

// A body of plain values and plain assignments (Block::plain) run with no frame, from the
// call's frame laid out at base (its context's values pointed there meanwhile), statement by
// statement while each is plain now: none can fail, allocate, call anything or be heard, so
// the frame the interpreter would open could not be seen. The count of statements run, the
// last one's value in *out; where it is not all of them, the body goes on in the frame opened
// after all from the next one, the locals set so far already in their places in it. The
// caller has found room on the stacks for that frame and the body's run in it.
[[gnu::always_inline]] inline size_t run_plain_body(Block& p, const Cell& f, Cell* base, const Cell& body, Cell* out) {
    Cell* ctx_cell = context::cell_of(function::context_of(&f));
    const Ref saved = context::values_node_in(ctx_cell);
    context::set_values_node_in(ctx_cell, memory::ref(base));
    const size_t done = run_plain(p, code_of(p, &body), out);
    context::set_values_node_in(ctx_cell, saved);
    return done;
}

// Whether a quick body is a picker (Block::picker): one pick of a local of the function by an
// integer written out, pick's typesets taking a block! and an integer!.
[[gnu::noinline]] bool is_picker(Block& q) {
    bool yes = false;
    if (q.pure && q.single) {
        const Node& p = *q.statements[0];
        yes = p.kind == Kind::call && static_cast<Shortcut>(p.op) == Shortcut::pick && p.count == 2 && p.arg_nodes == 2 &&
              (p.flags & flag::plain) && p.args[0]->shape == local_leaf && p.args[1]->shape == constant_leaf &&
              p.args[1]->code.is(Type::integer) && !((p.args[0]->flags | p.args[1]->flags) & flag::look_after) &&
              typeset_has(&p.types[0], Type::block) && typeset_has(&p.types[1], Type::integer);
    }
    q.picker = yes ? 1 : 2;
    return yes;
}

// A call of a picker of one argument whose local it picks from (first, second and their kin),
// its argument a block!: the element, or none past the end, worked out into *out with no frame,
// as the body's run in one would pick it. False, with nothing done, for any other call, or
// where the body or what its pick names is not as read now.
[[gnu::always_inline]] inline bool pick_call(Block& b, const Node& n, const Cell* cells, Block& q, const Cell& body, Cell* out) {
    // (A body found no picker is left at one look, before the rest of the call's shape.)
    if (n.arg_count != 1 || q.picker == 2 || (q.picker == 0 && !is_picker(q)) || n.count != 1) return false;
    const Node& p = *q.statements[0];
    const Cell* word = &p.args[0]->code;
    if (word::index_of(word) != n.arg_place[0] || word::binding_of(word) != function::context_of(&n.value)) return false;
    const Node& arg = *n.args[0];
    Cell series;
    if (!(arg.flags & flag::plain) || !argument_value_of(b, arg, cells, &series) || !series.is(Type::block) ||
        (!(arg.flags & flag::checked) && !typeset_has(&n.arg_types[0], Type::block)))
        return false;
    const Cell* pick = slot_named(p, &p.code);
    if (!pick || !same(pick, &p.value) || !statement_as_read(q, code_of(q, &body), 0)) return false;
    *out = *block_pick(&series, &p.args[1]->code);
    return true;
}

// A call of a library function whose machine entry needs no frame (EntryWay), its frame laid
// out at base above the stack's top: its value into *top. The laid cells are taken into the
// stack meanwhile, where an entry that allocates has a collection see them. False, with
// nothing done that anything could see, where the entry leaves the call to the body.
[[gnu::noinline]] bool entry_without_frame(const Cell& f, Cell* top, Cell* base, int32_t frame_cells, EntryWay way) {
    // Room for what the entry pushes of its own (copies of its arguments, a result).
    if (!run_machine_entry || base + frame_cells + 16 >= stack::arguments_end) return false;
    Cell* const saved_top = stack::arguments_top;
    *top = f;
    stack::arguments_top = base + frame_cells;
    const bool done = run_machine_entry(&f, base, top, way);
    stack::arguments_top = saved_top;
    return done;
}

// A frame laid out in place of the call closed once its body has run: its result put where
// the function was, the function's context given back the values it had, and a tracer the
// body may have started told of the return.
[[gnu::always_inline]] inline void close_laid_frame(Ref ctx, const Cell* blk, int32_t pos, const Cell* name, const Cell& f) {
    stack::CallFrame* frame = --stack::calls_top;
    Cell* base = stack::arguments_base;
    base[-1] = base[0];
    stack::arguments_top = base;
    stack::arguments_base = stack::frame_base(frame);
    context::set_values_node(ctx, frame->saved_values);
    if (tracing) [[unlikely]]
        fire_event(event::return_, blk, pos, event_ref(name, &f), stack::top());
}

// A call's frame laid out at base (to end) opened at the stacks' tops in one step,
// as the general call leaves it: the function at base[-1], its context's values pointed at the
// frame. Its name is the path's first word, or the word a function! node keeps.
[[gnu::always_inline]] inline void open_laid_frame(const Node& n, Ref ctx, Cell* ctx_cell, Cell* base,
                                                   stack::CallFrame* frame, Cell* end) {
    const Cell& name = n.fn;
    base[-1] = n.value;
    frame->header = (static_cast<uint32_t>(word::symbol_of(&name)) << 8) | stack::kind::interp_func | stack::kind::func_flag;
    frame->saved_base = memory::ref(stack::arguments_base);
    frame->word_context = word::binding_of(&name);
    frame->function_context = ctx;
    frame->saved_values = context::values_node_in(ctx_cell);
    stack::calls_top = frame + 1;
    stack::arguments_base = base;
    stack::arguments_top = end;
    context::set_values_node_in(ctx_cell, memory::ref(base));
}

// A call of a function whose body is of plain values and plain assignments (Block::plain, p the
// tree the node noted and found holding), its frame laid out at base above the stack's top (the
// stack's top, top, below it): the body run with no frame (run_plain_body), its value into
// *top. Where a statement is not plain now, the frame is opened after all and the body goes on
// in it from that statement, as call_early runs one. False, with nothing done that anything
// could see, where the call is to be made the usual way: the stacks have no room for the frame
// and the body's run in it, or a library function's machine entry is the frame's to run.
// (Its caller spares the try to a body whose calls went on in a frame often: plain_missed.)
[[gnu::noinline]] bool plain_call(const Cell* blk, const Node& n, Block& p, Cell* base, Cell* top) {
    const Cell& f = n.value;
    const int32_t frame_cells = n.count + n.layout_count;
    stack::CallFrame* frame = stack::calls_top;
    if ((f.header & function::flag::entry) || !room_for(p, base + frame_cells, frame + 1)) return false;
    const Cell body = body_of(n);
    const size_t ran = run_plain_body(p, f, base, body, top);
    if (ran == p.statements.size()) [[likely]] {
        stack::arguments_top = top + 1;
        return true;
    }
    ++p.plain_missed;
    const Ref ctx = function::context_of(&f);
    open_laid_frame(n, ctx, context::cell_of(ctx), base, frame, base + frame_cells);
    if (!run_body_in_frame<false>(&f, body, [&] {
            try {
                Use use(&p);
                run_chosen_rest(p, body, ran);
            } catch (const runtime::Throw& t) {
                take_body_throw(t);
            }
        }))
        return true;
    close_laid_frame(ctx, blk, n.end, &n.fn, f);
    return true;
}

// A call of a library function whose machine entry allocates nothing, worked out with no frame
// into *out: false, with nothing done that anything could see, where the call is to be made the
// usual way. Its frame is laid out above the stack's top, where the entry reads it: an entry
// that allocates nothing cannot have a collection look for its cells, so the stack's top is
// left as it is.
[[gnu::always_inline]] inline bool pure_entry_call(Block& b, const Node& n, const Cell* cells, Cell* out) {
    Cell* base = stack::arguments_top + 1;
    const int32_t frame_cells = n.count + n.layout_count;
    return n.early && !tracing && !body_listener && room_for_quick(base + frame_cells) &&
           base + frame_cells + 16 < stack::arguments_end && lay_arguments(b, n, cells, base) &&
           run_machine_entry(&n.value, base, out, EntryWay::pure);
}

// The body of a call whose frame is open run from its tree: known, the tree its caller found
// holding, nothing run since (null to look for it again); with chosen, a quick body's
// conditional begun already, taken on from its chosen block. Out of line, its few arguments in
// registers: the caller of a lambda that held the try would build a closure of them at every
// call.
[[gnu::noinline]] void run_laid_body(const Node& n, const Cell& body, Block* known, const Chosen* chosen) {
    try {
        if (chosen) run_tree(known, &body, chosen);
        else run_callee(n, body, known);
    } catch (const runtime::Throw& t) {
        take_body_throw(t);
    }
}

template <bool by_path>
[[gnu::always_inline]] inline bool call_early(Block& b, const Cell* blk, const Node& n, const Cell* cells) {
    const Cell& f = n.value;
    const int32_t lead = n.count, extra = n.layout_count;
    const Cell body = body_of(n);
    Cell* top = stack::arguments_top;
    stack::CallFrame* frame = stack::calls_top;
    // (exec_function takes a call of other arguments elsewhere: call_in_frame; its node's
    // plain_args holds only with early)
    if ((by_path && !n.early) || !n.plain_args || tracing || body_listener || top + 2 + lead + extra >= stack::arguments_end ||
        frame >= stack::calls_end || reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit) [[unlikely]]
        return false;
    Cell* base = top + 1;
    if (!lay_arguments(b, n, cells, base)) return false;
    if ((f.header & function::flag::frameless_entry) && entry_without_frame(f, top, base, lead + extra, EntryWay::frameless))
        [[unlikely]] {
        stack::arguments_top = top + 1;
        return true;
    }
    const Ref ctx = function::context_of(&f);
    Cell* ctx_cell = context::cell_of(ctx);
    // A body that only reads and computes needs no frame: its value goes where the function
    // was, as the frame's closing puts it. (The tree is looked at only once it is known not to
    // have been dropped.) Nor does one of plain statements while each is plain now, called by
    // a word or a path: any other body called so runs from the tree found here, nothing having
    // run since that could drop or move it (but a library function's machine entry, tried first
    // in the frame). (A method's node pointed at another object's copy notes the copy's tree as
    // it is pointed, where the table's front holds one.)
    Block* c = noted_callee(n);
    Quick quick = Quick::no;
    Chosen chosen;
    // (A method's body that is a conditional is left to its frame: the copies of one method,
    // each with a tree of its own, would each pay for the tries that miss before they stop.)
    if (c && c->quick && (!by_path || n.kind != Kind::method || c->pure)) {
        if (pick_call(b, n, cells, *c, body, top)) {
            stack::arguments_top = top + 1;
            return true;
        }
        if (room_for_quick(base + lead + extra)) {
            quick = run_quick(*c, f, base, lead + extra, body, top, &chosen);
            if (quick == Quick::done) {
                stack::arguments_top = top + 1;
                return true;
            }
        }
        if (quick != Quick::chosen) c = nullptr;  // (looked for again, after what ran)
    } else if (c && c->plain && c->plain_missed < quick_miss_limit && plain_call(blk, n, *c, base, top)) {
        return true;
    }
    open_laid_frame(n, ctx, ctx_cell, base, frame, base + lead + extra);
    // A quick body's conditional begun already is taken on from its chosen block, as run_callee
    // would run the body (its checks made, nothing run since).
    const bool chose = quick == Quick::chosen;
    if (!chose && (f.header & function::flag::entry)) c = nullptr;
    if (!run_body_in_frame<false>(&f, body, [&] { run_laid_body(n, body, c, chose ? &chosen : nullptr); })) return true;
    close_laid_frame(ctx, blk, n.end, &n.fn, f);
    return true;
}

// A call of a quick body whose value comes out with no frame at all, worked out into *top
// (the stack's top, which is left as it was): false, with nothing done that anything could
// see, where the call is to be made the usual way.
template <bool by_path, bool named = true>
[[gnu::always_inline]] inline bool quick_call(Block& b, const Node& n, const Cell* cells, Cell* top, Block* q = nullptr) {
    const Cell* v = named ? slot_named(n, by_path ? &n.fn : &n.code) : &n.value;  // (a method's found by its caller)
    if (!v || !same(v, &n.value)) return false;
    if (!q) q = quick_callee(n);  // (given by a caller that found it already, nothing run since)
    if (!q || !n.early || tracing || body_listener || !room_for_quick(top + 1 + n.count + n.layout_count)) return false;
    const Cell body = body_of(n);
    if (pick_call(b, n, cells, *q, body, top)) return true;
    Chosen chosen;
    return lay_arguments(b, n, cells, top + 1) && run_quick(*q, n.value, top + 1, n.count + n.layout_count, body, top, &chosen) == Quick::done;
}

// A call's argument that calls a function whose body is quick (its tree q, quick_callee's), worked
// out with no frame into *top (the stack's top, left as it was), as value_without_frame works
// one out: false, with nothing done that anything could see, where the argument is to be
// evaluated in full.
// A body of one plain expression; or a conditional's while it has seldom ended in a block it
// cannot take with no frame (as quick_condition tries it).
[[gnu::noinline]] bool quick_argument(Block& b, const Node& a, Block* q, const Cell* cells, Cell* top) {
    if (top >= stack::arguments_end || (!q->pure && q->quick_missed >= quick_miss_limit)) return false;
    const bool done = quick_call<false>(b, a, cells, top, q);
    if (!done && !q->pure) ++q->quick_missed;
    return done && !top->is(Type::unset) && !((a.flags & flag::look_after) && word_after_names_operator(a, cells));
}

// A value of operators of numbers between plain values, parens of one such statement and calls
// of quick bodies, worked out with no frame into *out: nothing any of them does can fail, run
// code or be heard, so that none of the frames the interpreter would open for them could be
// seen. An operator that would fail (a type it does not take, an overflow, a division by zero)
// or a call that cannot be worked out so leaves all of it to the full evaluation, from the
// start (false, with nothing done that anything could see). The tree's run has room for all
// the frames the interpreter would have opened (Block::need).
// (n is no plain node: its callers take a plain one's step in line, as operand_without_frame does.)
bool value_without_frame_at(Block& b, const Node& n, const Cell* cells, Cell* out, int depth);
[[gnu::always_inline]] inline bool operand_without_frame(Block& b, const Node& n, const Cell* cells, Cell* out, int depth) {
    if (n.flags & flag::plain) return n.plain(b, n, cells, out);
    return value_without_frame_at(b, n, cells, out, depth);
}
bool value_without_frame_at(Block& b, const Node& n, const Cell* cells, Cell* out, int depth) {
    if (depth > 16) return false;
    switch (n.kind) {
        case Kind::infix: {
            trusted(n, cells);
            const Cell* named = slot_named(n, &n.code);
            Cell right;
            return n.op != no_op && named && same(named, &n.value) && operand_without_frame(b, *n.a, cells, out, depth + 1) &&
                   is_operand(out) && operand_without_frame(b, *n.b, cells, &right, depth + 1) &&
                   number_result_from(static_cast<IntegerOp>(n.op), out, &right, out);
        }
        case Kind::paren: {
            trusted(n, cells);
            Block& s = *n.sub;
            if (!s.single || !in_length(s, n.code)) return false;
            const Cell* code = code_of(s, &n.code);
            return statement_as_read(s, code, 0) && operand_without_frame(s, *s.statements[0], code, out, depth + 1);
        }
        case Kind::function: case Kind::path_call: {
            // Worked out at the stack's top, which is left as it was.
            Cell* top = stack::arguments_top;
            if (top >= stack::arguments_end ||
                !(n.kind == Kind::function ? quick_call<false>(b, n, cells, top) : quick_call<true>(b, n, cells, top)) ||
                top->is(Type::unset) || ((n.flags & flag::look_after) && names_operator(cells + n.end)))
                return false;
            *out = *top;
            return true;
        }
        default:
            return false;
    }
}

// The same for a value tried as a whole (a set-word's, an operator's right operand), its
// failures in a row counted (Node::frameless_missed): a call of a body that needs its frame
// fails at every call, after all the calls and checks before it.
bool value_without_frame(Block& b, const Node& n, const Cell* cells, Cell* out, int depth) {
    const bool done = operand_without_frame(b, n, cells, out, depth);
    if (done) [[likely]]
        n.frameless_missed = 0;
    else if (n.frameless_missed < frameless_miss_limit)
        ++n.frameless_missed;
    return done;
}

// Whether a value's node is of that shape, and calls something or holds a paren (a plain one
// has its own step): looked at once for each node that tries it (Node::frameless).
bool shape_without_frame(const Node& n, int depth) {
    if (n.flags & flag::plain) return true;
    if (depth > 16) return false;
    switch (n.kind) {
        case Kind::infix: return n.op != no_op && shape_without_frame(*n.a, depth + 1) && shape_without_frame(*n.b, depth + 1);
        case Kind::paren: return n.sub->single && shape_without_frame(*n.sub->statements[0], depth + 1);
        case Kind::function: case Kind::path_call: return true;
        default: return false;
    }
}
// A value that failed frameless_miss_limit times in a row is tried again once in every
// 256 - frameless_miss_limit times (its callee may have become quick since: a word rebound).
[[gnu::always_inline]] inline bool worth_without_frame(const Node& at, const Node& value) {
    if (at.frameless == 0) [[unlikely]]
        at.frameless = !(value.flags & flag::plain) && shape_without_frame(value, 0) ? 1 : 2;
    if (value.frameless_missed >= frameless_miss_limit) [[unlikely]] {
        if (++value.frameless_missed != 0) return false;
        value.frameless_missed = frameless_miss_limit - 1;
    }
    return at.frameless == 1;
}

// A function! node whose word names another function now, one whose calls are laid out as
// the node's (the same plan, the same typesets: a function of a spec of the same shape, as
// those passed in turn as an argument most often are): the node pointed at it, as the block
// read now would have it. False, with nothing done, for any other value. Pure bodies that
// linked the node's callee link theirs again (drops, which no other node need hear of).
// Its callee is the new body's tree where the table's front holds it (a tree run lately, as
// the functions passed in turn are), so that the call can be made with no frame at once; the
// checks on a callee hold for it as for one find_callee notes.
[[gnu::noinline]] bool retarget_function(const Node& n, const Cell& f) {
    constexpr uint32_t traced = function::flag::trace | function::flag::no_trace;
    if (!f.is(Type::function) || (f.header & traced) || !n.layout) return false;
    const Cell* cache = function::series_cells(&f) + 1;
    if (!cache->is(Type::block) || function::cache_plan(cache) != n.plan) return false;
    const Cell* types = block::head(cache);
    for (int32_t i = 0; i < n.count; ++i)
        if (!same(types + i, n.types + i)) return false;
    Node& m = const_cast<Node&>(n);
    m.value = f;
    m.body = function::series_cells(&f)[0];
    m.body_moves = memory::moves;
    const uint64_t key = m.body.is(Type::block) ? key_of(&m.body) : 0;
    const Entry& e = front[slot_of(key)];
    m.callee = key && e.key == key ? e.block : nullptr;
    m.callee_drops = drops;
    m.callee_moves = memory::moves;
    m.early = m.body.is(Type::block);
    m.plain_args = m.early && std::all_of(m.args, m.args + m.arg_count, [](const Node* a) { return (a->flags & flag::plain) != 0; });
    if (m.linked) ++drops;
    return true;
}

// A function's run once its frame is open and its arguments and places are in it: its locals
// pushed, its body run by run_called, the frame closed and the tracer told.
[[gnu::always_inline]] inline int32_t run_from_places(const Cell* blk, const Node& n, const Cell& f, const Cell* name,
                                                      Ref ctx, int32_t pos) {
    push_locals(plan::extra(n.plan));
    run_called(n, f, ctx);
    if (pending) return pos;
    stack::unwind_func();
    stack::collapse_top();
    if (tracing) [[unlikely]]  // the body may have started a tracer
        fire_event(event::return_, blk, pos, event_ref(name, &f), stack::top());
    return pos;
}

// The same from the arguments alone, the places pushed first, as the general call has them.
[[gnu::always_inline]] inline int32_t run_general(const Cell* blk, const Node& n, const Cell& f, const Cell* name, Ref ctx,
                                                  int32_t pos) {
    push_places(n.plan);
    return run_from_places(blk, n, f, name, ctx, pos);
}

// A call of a function! by a word, some of whose arguments are no plain values (calls, most
// often): its frame opened and its arguments fetched into it one by one as the general call
// has them, then its places and locals laid out in one step from the node's layout, its context
// pointed at it and its body run from its tree, the frame closed as call_early closes it. The
// general call's steps where the arguments pointed the node at another function (run_called),
// the node has no layout, a tracer or a body listener listens, the function asks to be traced,
// or the stack has no room for the layout.
[[gnu::noinline]] int32_t call_in_frame(Block& b, const Cell* blk, const Node& n) {
    constexpr uint32_t traced = function::flag::trace | function::flag::no_trace;
    const Cell f = n.value;
    const Cell* name = &n.fn;
    const Ref ctx = open_function_frame(f, name);
    const int32_t pos = arguments<true>(b, blk, n, f);
    if (pending) [[unlikely]]
        return pos;
    Cell* top = stack::arguments_top;
    const int32_t extra = n.layout_count;
    const Cell body = body_of(n);
    if (!same(&f, &n.value) || !n.layout || tracing || body_listener || (f.header & traced) || !body.is(Type::block) ||
        top + extra + 1 >= stack::arguments_end) [[unlikely]] {
        return run_general(blk, n, f, name, ctx, pos);
    }
    const Cell* const layout = n.layout;  // (read once: a cell stored could be the node's field)
    for (int32_t i = 0; i < extra; ++i) top[i] = layout[i];
    Cell* base = stack::arguments_base;
    stack::arguments_top = top + extra;
    stack::CallFrame* frame = stack::top_frame();
    frame->header |= stack::kind::func_flag;
    context::set_values_node_in(context::cell_of(ctx), memory::ref(base));
    if (!run_body_in_frame<false>(&f, body, [&] { run_laid_body(n, body, nullptr, nullptr); })) return pos;
    close_laid_frame(ctx, blk, pos, name, f);
    return pos;
}

[[gnu::noinline]] int32_t exec_function(Block& b, const Cell* blk, const Node& n) {
    const Cell* v;
    const Cell* cells = code_of(b, blk);
    trusted(n, cells);
    if (!(v = slot_named(n, &n.code)) || !same(v, &n.value)) [[unlikely]]
        if (!v || !n.code.is(Type::word) || !retarget_function(n, *v)) return missed(b, blk, n);
    if (call_early<false>(b, blk, n, cells)) return n.end;
    if (!n.plain_args) return call_in_frame(b, blk, n);
    const Cell f = n.value;
    const Cell* name = &n.fn;
    const Ref ctx = open_function_frame(f, name);
    const int32_t pos = arguments(b, blk, n, f);
    if (pending) [[unlikely]]
        return pos;
    return run_general(blk, n, f, name, ctx, pos);
}

// Whether a call by a path names the function read: by its first word, or for a method by the
// field its object holds (pointed at another object's copy of the method as it goes).
[[gnu::always_inline]] inline bool path_callee_as_read(Block& b, const Node& n) {
    if (n.kind == Kind::method) {
        const Cell* object;
        const Cell* f = field_slot(n, &object);
        return f && ((same(f, &n.value) && !n.uncached) || retarget(b, n, *f));
    }
    const Cell* v = slot_named(n, &n.fn);
    return v && same(v, &n.value);
}

// A condition or an argument that calls a library function whose machine entry allocates
// nothing (empty?, to-integer), by a word or a path: its value with no frame, into *out (false,
// with nothing done that anything could see, where the call is to be made).
// (Its caller has found the function's flag: run_machine_entry is set.)
[[gnu::noinline]] bool pure_entry_value(Block& b, const Node& c, const Cell* code, Cell* out) {
    if (c.kind != Kind::function && c.kind != Kind::path_call) return false;
    const Cell* v = slot_named(c, c.kind == Kind::path_call ? &c.fn : &c.code);
    return v && same(v, &c.value) && pure_entry_call(b, c, code, out) &&
           !((c.flags & flag::look_after) && names_operator(code + c.end));
}

// not, or a type predicate, of a call of such a function as a condition (`if not empty? queue`):
// its answer with no frame, the argument worked out as pure_entry_value works it out and
// checked as a plain one's is (plain_test); false, with nothing done that anything could see,
// for any other argument, or where the call is to be made.
[[gnu::noinline]] bool tested_entry_value(Block& b, const Node& c, const Cell* code, Cell* out) {
    const Node& a = *c.args[0];
    if ((a.kind != Kind::function && a.kind != Kind::path_call) || !(a.value.header & function::flag::pure_entry) || !c.types)
        return false;
    const Cell* v = slot_named(c, &c.code);
    Cell arg;
    if (!v || !same(v, &c.value) || !pure_entry_value(b, a, code, &arg) || arg.is(Type::unset) ||
        !typeset_has(&c.types[0], arg.type()) || ((c.flags & flag::look_after) && names_operator(code + c.end)))
        return false;
    const bool yes = c.control == not_control ? !logic::truth(&arg) : arg.type() == static_cast<Type>(c.tested);
    *out = yes ? logic::shared_true : logic::shared_false;
    return true;
}

// A condition that calls a quick body, by a word, a path or an object's method: its value
// with no frame, as exec_set takes one (false, with nothing done, where the call is to be made).
// (q: the callee's quick tree, as condition_quick found it; for a method, the copy it called
// last.)
[[gnu::noinline]] bool quick_condition(Block& b, const Node& c, const Cell* code, Cell* out, Block* q) {
    Cell* top = stack::arguments_top;
    // A library function whose machine entry allocates nothing (its body, never run, has no tree).
    if (c.value.header & function::flag::pure_entry) [[unlikely]]
        return pure_entry_value(b, c, code, out);
    // A body of one plain expression; or a conditional's (a quick body too) while it has seldom
    // ended in a block it cannot take with no frame, the call then made after all. A method's
    // node is first pointed at the function its object holds, and its tree with it, where the
    // copy it called last (of another object, most often, made from the same body) had a body
    // of one plain expression: a conditional's, whose tries would miss copy after copy, each
    // copy counting its own misses, is left to the call.
    if (c.kind == Kind::method) {
        assert(q && q->pure);
        if (!path_callee_as_read(b, c) || c.uncached) return false;
        q = quick_callee(c);
    }
    if (top >= stack::arguments_end || !q || (!q->pure && q->quick_missed >= quick_miss_limit)) return false;
    bool done;
    if (c.kind == Kind::function) done = quick_call<false>(b, c, code, top, q);
    else if (c.kind == Kind::path_call) done = quick_call<true>(b, c, code, top, q);
    else if (c.kind == Kind::method) done = quick_call<true, false>(b, c, code, top, q);
    else return false;
    if (!done && !q->pure) ++q->quick_missed;
    if (!done || top->is(Type::unset) || ((c.flags & flag::look_after) && names_operator(code + c.end))) return false;
    *out = *top;
    return true;
}

// A method whose body reads one field of its object (or a global word), or sets one of its
// object's fields to its one argument (`get-x: does [x]`, `set-x: func [v] [x: v]`), called
// with no frame: its value pushed. Nothing such a body does can fail, run code or be seen
// while no tracer listens, so the frame the interpreter would open could not be seen either.
// The body is looked at as it is now, at each call: each object's copy of the method has a
// body of its own, whose tree would cost more than its calls, and a body changed takes effect
// at once. False, with nothing done, where the call is to be made the usual way (another body,
// a value that is no plain one, an object told of changes to its fields).
[[gnu::noinline]] bool accessor_call(Block& b, const Node& n, const Cell* cells) {
    if (!n.early || tracing || body_listener || n.named_count != 0) return false;
    const Cell body = body_of(n);
    if (!accessor_shape(body, n.count)) return false;
    const Cell* first = block::cell_at(&body, series::head(&body));
    Cell* top = stack::arguments_top;
    if (top + 2 + n.count + n.layout_count >= stack::arguments_end) return false;
    if (n.count == 0) {
        const Cell* v = getter_value(body);
        if (!v) return false;
        *top = *v;
    } else {
        // The argument's word, of the function's own context: its place in the frame.
        const Cell* arg = first + 1;
        if (word::binding_of(arg) != function::context_of(&n.value)) return false;
        const Ref ctx = word::binding_of(first);
        if (!ctx || context::kind_of(context::cell_of(ctx)) != context::kind_object) return false;
        Cell* base = top + 1;
        const int32_t at = word::index_of(arg);
        if (at < 0 || at >= n.count + n.layout_count || !lay_arguments(b, n, cells, base)) return false;
        // (a function as the argument would be called by its word)
        const Cell value = base[at];
        if (!field_as_is(&value) || !context::set_in_place(first, &value)) return false;
        *top = value;
    }
    stack::arguments_top = top + 1;
    return true;
}

// A method whose body is a few statements that the interpreter's own short way takes, each
// an assignment of a plain expression or a plain expression (`deposit: func [n] [balance:
// balance + n]`, `[x: x + d y: y + 1 x]`), or a conditional (if, unless, either) of a plain
// condition whose chosen block is such statements in turn (`either n <= balance [balance:
// balance - n true] [false]`), or a native that measures or works out a number from plain
// arguments (`square-root s * (s - a)`, `absolute x - y`), or a foreach of one word over a block
// whose rounds are such statements (`foreach c inputs [sum: sum + c/value]`), run from its cells
// with no frame and no tree: the words of each copy's body are bound to its own object, so that
// reading the cells at each call serves every copy alike, past the copies given trees too, and a body changed or a
// word rebound takes effect at once. Nothing such a body does can fail, allocate, call anything or be heard while
// no tracer listens (a conditional's block is run by its native with nothing between, and its
// condition and blocks are literal: no word naming a block); where a statement is not plain now
// (a value of another type, an overflow, an object told of changes, a conditional's word
// rebound), the fields it set so far get their old values back and the call is made the usual
// way, which does all of it again from the start (and so marks the same words set). A node
// whose calls miss so often no longer tries (plain_misses).
constexpr int32_t most_plain_method_cells = 48;
constexpr int most_plain_method_sets = 8;
constexpr int most_plain_method_depth = 4;  // conditionals' blocks within each other
namespace {

// The fields a call's statements set so far, with their old values.
struct PlainMethodSet {
    Cell* slot;
    Cell old;
};

inline bool plain_method_statements(const Cell& body, int32_t pos, int32_t tail, PlainMethodSet* undo, int& sets, Cell* value,
                                    int depth);
int32_t plain_method_foreach(const Cell& body, int32_t pos, int32_t tail, PlainMethodSet* undo, int* sets, Cell* value,
                             int depth);

// Whether a slot set by a call is one of its own frame's, laid out above the stack's top: a local,
// which needs no note (a call made in full after all lays out its frame anew).
[[gnu::always_inline]] inline bool in_laid_frame(const Cell* slot) {
    return slot > stack::arguments_top && slot < stack::arguments_end;
}

// Whether a slot set by a call may be set again with no note of its own: all notes taken, it is
// one of them already (a loop's statements set the same locals and fields at every round), whose
// first note keeps the value it had before the call.
[[gnu::noinline]] bool set_noted(const PlainMethodSet* undo, int sets, const Cell* slot) {
    for (int i = 0; i < sets; ++i)
        if (undo[i].slot == slot) return true;
    return false;
}

// A plain expression of a method's statement from pos, as simple_expression works it out (its
// value into *out, the position after it; -1 where the full evaluator is needed), but that an
// operator's right operand may also be a paren of one plain expression (`s * (s - a)`, `x + (dx *
// k)`), worked out first as the interpreter's call of the operator would. (A paren whose value
// is a word or a path, which the operator would take as a value, is left to the interpreter.)
inline int32_t method_expression(const Cell* block, int32_t pos, int32_t end, Cell* out) {
    if (!simple_operand(block::cell_at(block, pos), out)) return -1;
    const Cell* cells = block::cell_at(block, 0);
    for (pos += 1; pos < end && cells[pos].is(Type::word); pos += 2) {
        const Cell* named = context::bound_value(cells + pos);
        if (!named || !named->is(Type::op)) break;
        const Cell* right = pos + 1 < end ? cells + pos + 1 : nullptr;
        Cell room;
        if (right && right->is(Type::paren)) {
            if (!simple_paren(right, &room) || room.is(Type::word) || room.is(Type::path)) return -1;
            right = &room;
        }
        if (!infix_integer(op::function_type(named), function::series_of(named), out, right)) return -1;
    }
    return pos;
}

// A native or action that measures or works out a number from plain arguments (square-root,
// absolute, negate, length?, min, max and their kin: those a tree's node answers itself, Measure)
// called by the word at pos, fn: its answer into *value and the position after its arguments,
// each a plain expression; -1 where the call is to be made (another function, an argument not
// plain now, a type whose answer is the call's to give, an error among them).
[[gnu::noinline]] int32_t plain_method_measure(const Cell& body, int32_t pos, int32_t tail, const Cell& fn, Cell* value) {
    uint8_t which = 0;
    if (control_of(fn, &which) != measure_control) return -1;
    Cell a;
    int32_t at = pos + 1;
    if (at >= tail || (at = method_expression(&body, at, tail, &a)) < 0) return -1;
    if (which < measure_to) return measured(which, a, value) ? at : -1;
    Cell b;
    if (at >= tail || (at = method_expression(&body, at, tail, &b)) < 0) return -1;
    return measured_two(which, a, b, value) ? at : -1;
}

// A conditional called by the word at pos, of a plain condition and literal blocks: its value
// into *value and the position after it; -1 where it is no such call (a word naming anything but
// if, unless or either; a block not plain; an operator after the last block, which would take
// it as its left operand). A measuring call is taken as plain_method_measure takes it.
[[gnu::noinline]] int32_t plain_method_conditional(const Cell& body, int32_t pos, int32_t tail, PlainMethodSet* undo,
                                                   int* sets, Cell* value, int depth) {
    const Cell* at = block::cell_at(&body, pos);
    if (!at->is(Type::word) || depth >= most_plain_method_depth) return -1;
    const Cell* fn = context::bound_value(at);
    if (!fn || !(fn->is(Type::native) || fn->is(Type::action))) return -1;
    if (fn->is(Type::action)) return plain_method_measure(body, pos, tail, *fn, value);
    const Shortcut k = shortcut_of(fn);
    if (!is_conditional(k)) {
        if (native_entry(*fn) == natives::foreach) return plain_method_foreach(body, pos, tail, undo, sets, value, depth);
        return plain_method_measure(body, pos, tail, *fn, value);
    }
    if (pos + 1 >= tail) return -1;
    Cell condition;
    const int32_t at_blocks = method_expression(&body, pos + 1, tail, &condition);
    const int32_t blocks = conditional_blocks(k);
    if (at_blocks < 0 || at_blocks + blocks > tail) return -1;
    const Cell* first = block::cell_at(&body, at_blocks);
    for (int32_t i = 0; i < blocks; ++i)
        if (!first[i].is(Type::block)) return -1;
    const int32_t after = at_blocks + blocks;
    if (after < tail && first[blocks].is(Type::word)) {
        const Cell* named = context::bound_value(first + blocks);
        if (named && named->is(Type::op)) return -1;
    }
    const int32_t chosen = block_chosen(k, condition_truth(k, &condition));
    if (chosen == 0) {
        *value = none::shared;
        return after;
    }
    const Cell block = first[chosen - 1];
    const int32_t head = series::head(&block), end = block::buffer_length(&block);
    if (head < 0 || head >= end || end - head > most_plain_method_cells ||
        !plain_method_statements(block, head, end, undo, *sets, value, depth + 1))
        return -1;
    return after;
}

// A foreach called by the word at pos, of one word, a plain expression giving a block! and a
// literal block of such statements (`foreach c inputs [sum: sum + c/value]`): each round sets
// the word to the next item, as the native's step sets it, and runs the block's statements;
// its value into *value (the last round's, unset where none ran) and the position after it. -1
// where it is no such call or a round is not plain now: the rounds run so far are then undone
// with the rest of the call (the word's old value among the slots noted) and the call is made
// the usual way, which runs them again. The block's length is read at each round, as the
// native's step reads it.
[[gnu::noinline]] int32_t plain_method_foreach(const Cell& body, int32_t pos, int32_t tail, PlainMethodSet* undo, int* sets,
                                               Cell* value, int depth) {
    if (pos + 3 >= tail) return -1;
    const Cell* word = block::cell_at(&body, pos + 1);
    if (!word->is(Type::word)) return -1;
    Cell series;
    const int32_t at_block = method_expression(&body, pos + 2, tail, &series);
    if (at_block < 0 || at_block >= tail || !series.is(Type::block) || series::head(&series) < 0) return -1;
    const Cell block = *block::cell_at(&body, at_block);
    if (!block.is(Type::block)) return -1;
    const int32_t after = at_block + 1;
    if (after < tail) {
        const Cell* next = block::cell_at(&body, after);
        if (next->is(Type::word)) {
            const Cell* named = context::bound_value(next);
            if (named && named->is(Type::op)) return -1;
        }
    }
    const int32_t head = series::head(&block), end = block::buffer_length(&block);
    if (head < 0 || head >= end || end - head > most_plain_method_cells) return -1;
    Cell* slot = context::bound_value(word);
    if (!slot) return -1;
    *value = unset::shared;
    if (series::head(&series) >= block::buffer_length(&series)) return after;  // no round: the word keeps its value
    int now = *sets;
    const bool local = in_laid_frame(slot);
    if (!local) {
        if (now < most_plain_method_sets) undo[now++] = PlainMethodSet{slot, *slot};
        else if (!set_noted(undo, now, slot)) return -1;
    }
    bool done = true;
    for (int32_t i = series::head(&series); i < block::buffer_length(&series); ++i) {
        const Cell item = *block::cell_at(&series, i);
        if (local) *slot = item;
        else if (context::set_in_place(word, &item) != slot) done = false;
        if (!done || !plain_method_statements(block, head, end, undo, now, value, depth + 1)) {
            done = false;
            break;
        }
    }
    *sets = now;
    return done ? after : -1;
}

// A method's word set to a value as set_in_place sets it: an object's field (its own object's,
// most often) through the table of places that the call's path has just found the object by,
// one load each for its value and its word, where the context's own chain of them would have
// missed the processor's caches at each of the objects called in turn.
[[gnu::always_inline]] inline Cell* set_method_word(const Cell* word, const Cell* value) {
    const Ref ctx = word::binding_of(word);
    const int32_t index = word::index_of(word);
    const context::Place& p = context::place_of(ctx);
    if (p.node != ctx || !ctx || index < 0 || p.collections != collector::stats.collections)
        return context::set_in_place(word, value);
    assert(context::index_in_q(ctx, index) && context::kind_of(context::cell_of(ctx)) == context::kind_object);
    if (context::tells_changes(ctx)) return nullptr;
    memory::ptr<Cell>(p.words)[index].header |= context::bit::applied;
    Cell* slot = memory::ptr<Cell>(p.values) + index;
    assert(slot == context::bound_value(word));
    *slot = *value;
    return slot;
}

// The statements of a block from pos to tail, run so: the last one's value into *value; false
// where one is not plain now (the fields set so far noted in run, to be given their old values).
// (Inline in the call, whose body's statements it runs at every call; a conditional's blocks
// call it from their own out-of-line step.)
[[gnu::always_inline]] inline bool plain_method_statements(const Cell& body, int32_t pos, int32_t tail, PlainMethodSet* undo,
                                                           int& sets, Cell* value, int depth) {
    while (pos < tail) {
        const Cell* at = block::cell_at(&body, pos);
        Cell* slot = nullptr;
        if (at->is(Type::set_word)) {
            slot = context::bound_value(at);
            if (!slot || ++pos >= tail) return false;
        }
        const int32_t from = pos;
        pos = method_expression(&body, from, tail, value);
        if (pos < 0) {
            // (the count given by address to the conditional's step alone, so that it stays in
            // a register on the short way)
            int now = sets;
            pos = plain_method_conditional(body, from, tail, undo, &now, value, depth);
            sets = now;
            if (pos < 0) return false;
        }
        if (slot) {
            // A local is set in its place, as set_in_place sets one, with no note.
            if (in_laid_frame(slot)) {
                *slot = *value;
                continue;
            }
            const Cell old = *slot;
            if (sets == most_plain_method_sets) [[unlikely]] {
                if (!set_noted(undo, sets, slot) || set_method_word(at, value) != slot) return false;
                continue;
            }
            if (set_method_word(at, value) != slot) return false;
            undo[sets++] = PlainMethodSet{slot, old};
        }
    }
    return true;
}

}  // namespace

[[gnu::noinline]] bool plain_method_call(Block& b, const Node& n, const Cell* cells) {
    if (!n.early || tracing || body_listener || n.named_count != 0 || n.plain_misses >= plain_miss_limit) return false;
    const Cell body = body_of(n);
    const int32_t head = series::head(&body), tail = block::buffer_length(&body);
    if (head < 0 || head >= tail || tail - head > most_plain_method_cells) return false;
    // (the ends of the stacks met where the call's frame would meet them)
    Cell* top = stack::arguments_top;
    if (top + 2 + n.count + n.layout_count >= stack::arguments_end || stack::calls_top >= stack::calls_end ||
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit)
        return false;
    Cell* base = top + 1;
    if (!lay_arguments(b, n, cells, base)) return false;
    // The function's context pointed at the frame while the statements run, where it has any
    // word: a method of no arguments nor locals (`area: func [] [w * h]`) has none that its body
    // could read, and its context, another one in each object's copy, is not looked at.
    Cell* ctx_cell = nullptr;
    Ref saved = 0;
    if (n.count + n.layout_count > 0) {
        ctx_cell = context::cell_of(function::context_of(&n.value));
        saved = context::values_node_in(ctx_cell);
        context::set_values_node_in(ctx_cell, memory::ref(base));
    }
    PlainMethodSet undo[most_plain_method_sets];
    int sets = 0;
    Cell value;
    const bool done = plain_method_statements(body, head, tail, undo, sets, &value, 0);
    if (ctx_cell) context::set_values_node_in(ctx_cell, saved);
    if (!done) [[unlikely]] {
        while (sets > 0) {
            --sets;
            *undo[sets].slot = undo[sets].old;
        }
        ++n.plain_misses;
        return false;
    }
    *top = value;
    stack::arguments_top = top + 1;
    return true;
}

// A function called by a path naming its refinements: the path found as read, the function
// the one read; the leading arguments, the refinements switched on and their arguments put in
// their places (each read at the top of the stack, above the frame), as function_call has it.
[[gnu::noinline]] int32_t exec_path_call(Block& b, const Cell* blk, const Node& n) {
    const Cell* code = code_of(b, blk);
    const uint32_t epoch = code_epoch;
    trusted(n, code);
    if (!path_callee_as_read(b, n)) [[unlikely]]
        return missed(b, blk, n);
    // A method pointed at another object's copy of an accessor of one field needs no tree, nor
    // a frame.
    if (n.accessor && accessor_call(b, n, code)) return n.end;
    // A copy of a method that would run interpreted (no tree: past the copies given one, so
    // many objects' copies called in turn, or not run often enough yet) and whose body is plain
    // is run from its cells with no frame. (A node pointed at a copy notes its tree, or none, as
    // it is pointed: a tree noted is not looked at here, its call taken below.) The run done is
    // then counted by the look for the copy's tree, as an interpreted one is, so that a copy run
    // often is still read into a tree as before (a call made in full after all counts it there:
    // counted twice, a body would be read before its locals hold what its paths name).
    if (!n.callee && n.kind == Kind::method) [[unlikely]] {
        if (n.early && n.plain_misses < plain_miss_limit && plain_method_call(b, n, code)) {
            find_callee(n, body_of(n));
            return n.end;
        }
    }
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
    return run_from_places(blk, n, f, name, ctx, pos);
}

// A native or action called by a path naming its refinements: as exec_path_call finds it, its
// leading arguments in its frame, then each refinement's arguments after them, the refinement
// told where its first one lies, as the interpreter's call of the path has them.
// The frame pushed and marked as the general call opens it, each argument worked out in turn:
// the way of a call a tracer hears, or one near the stacks' ends.
[[gnu::noinline]] int32_t native_path_call(Block& b, const Cell* blk, const Node& n) {
    const uint32_t epoch = code_epoch;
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
// An operator's plain left operand, its value into *out: a local word and a constant in line,
// as a call's arguments are read (argument_value_of), but with no look for an operator after
// it, which is the operator's own. False, with nothing done, where it is not plain now.
[[gnu::always_inline]] inline bool left_value_of(const Block& b, const Node& l, const Cell* cells, Cell* out) {
    if (l.shape == local_leaf) {
        trusted(l, cells);
        const Cell* v = local_slot(l);
        return v && plain_value(v, out);
    }
    if (l.shape == constant_leaf) {
        trusted(l, cells);
        *out = l.code;
        return true;
    }
    return l.plain(b, l, cells, out);
}

[[gnu::noinline]] int32_t exec_infix(Block& b, const Cell* blk, const Node& n) {
    Cell* top = stack::arguments_top;
    const Node& l = *n.a;
    const uint32_t epoch = code_epoch;
    // A plain left operand (a local, most often: `s: s + f x`) is read into its place at once,
    // as its own step would push it: nothing it reads can run code or fail. (The operator after
    // it is this node's.)
    int32_t pos;
    if ((l.flags & flag::plain) && !tracing && top + 1 < stack::arguments_end && left_value_of(b, l, code_of(b, blk), top)) [[likely]] {
        stack::arguments_top = top + 1;
        pos = l.end;
    } else {
        pos = l.kind == Kind::paren ? run_paren(b, blk, l) : exec(b, blk, l);
        if (pending) [[unlikely]]
            return pos;
    }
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
    // A right operand that is plain (a leaf, or a lookup or operators of leaves) is worked out
    // with no frame too: nothing it does could fail or be seen.
    if (n.op != no_op && is_operand(top) && (r.flags & (flag::leaf | flag::plain))) {
        Cell right;
        if (((r.flags & flag::leaf) ? leaf_value(r, cells, &right) : plain_value_of(b, r, cells, &right)) &&
            number_result_from(static_cast<IntegerOp>(n.op), top, &right, top))
            return r.end;
    } else if (n.op != no_op && is_operand(top) && !tracing && worth_without_frame(n, r)) {
        // A right operand of calls of quick bodies and parens: no frame either. (The frame's way
        // looks for an operator after it: the one the operand's own read looks for.)
        Cell right;
        if (value_without_frame(b, r, cells, &right, 0) && (!(r.flags & flag::look_after) || !names_operator(cells + r.end)) &&
            number_result_from(static_cast<IntegerOp>(n.op), top, &right, top))
            return r.end;
    }
    // A function's call (the library's modulo) is the interpreter's.
    if (!is_native(n.fn.type())) [[unlikely]]
        return infix_from(blk, pos, b.tail, top, true);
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
               !top->is(Type::unset) && (!(v.flags & flag::look_after) || !operator_follows(v, code));
        if (have) plain = *top;
    } else if (!tracing && worth_without_frame(n, v)) {
        // Operators between such calls, parens and plain values: none of their frames opened.
        have = value_without_frame(b, v, code, &plain, 0) && (!(v.flags & flag::look_after) || !operator_follows(v, code));
    }
    // A local's store is looked for in its frame first, as exec_statement stores a plain value.
    Cell* slot;
    if (have && (((n.flags & flag::local) && (slot = local_target(n)) && (*slot = plain, true)) ||
                 context::set_in_place(&n.code, &plain))) {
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
    // A local's slot is looked for in its frame first, as for a value with no frame: the call
    // the value made has given the function's context its values back.
    if (Cell* local; (n.flags & flag::local) && (local = local_target(n))) *local = value;
    else context::set(&frame[0], &value);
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
            if (!v) [[unlikely]] {
                read_at_method(b, n);
                return missed(b, blk, n);
            }
            stack::push(v);
            return n.end;
        }
    }
}


[[gnu::noinline]] int32_t exec_paren(Block& b, const Cell* blk, const Node& n) { return run_paren(b, blk, n); }

}  // namespace

// The first statement of a table's block read while it named a function with no argument
// cache yet, left to the interpreter (Reader::interpreted): the tree is dropped first, to be
// read again at the block's next runs, by when this run will have given the function its cache.
// A run of the tree in progress (a loop's rounds) goes on with it, and its last run frees it.
[[gnu::noinline]] int32_t interpret_uncached(Block& b, const Cell* blk, const Node& n) {
    if (b.key && !b.dropped && b.users > 0) drop(b.key);
    return interpret(b, blk, n);
}

// A node's step, by its kind: each is a function of its own, so that a deep recursion, which
// fills the machine stack with them, keeps no more there than the step it takes.
Step step_of(const Node& n) {
    switch (n.kind) {
        case Kind::infix: return exec_infix;
        case Kind::call:
            if (n.value.is(Type::routine)) return exec_routine_call;
            if (n.early) return n.control == return_control ? exec_return : exec_native_of(n);
            if (Step poke = poke_step(n)) return poke;
            return exec_call;
        case Kind::branch: return exec_branch;
        case Kind::function: return exec_function;
        case Kind::path_call: case Kind::method: return exec_path_call;
        case Kind::native_path: return exec_native_of(n);
        case Kind::set_word: return exec_set;
        case Kind::paren: return exec_paren;
        case Kind::set_field: return exec_set_field;
        case Kind::walk: return exec_walk;
        case Kind::set_walk: return exec_set_walk;
        case Kind::control: return control_step(n);
        case Kind::interpreted:
            if (n.uncached) return interpret_uncached;
            return [](Block& b, const Cell* blk, const Node& n) { return interpret(b, blk, n); };
        default: return exec_cell;
    }
}

bool run_pushed(const Cell* block) {
    Block* b = tree_of(block, block::buffer_length(block));
    if (!b || !room_for(*b)) return false;
    run_tree(b, block);
    return true;
}

void run_chosen_block(Block& s, const Cell& block) { run_block(s, block); }
size_t run_plain_block(Block& s, const Cell* cells, Cell* out) { return run_plain(s, cells, out); }
void run_chosen_rest(Block& s, const Cell& block, size_t done) {
    const Cell blk = block;
    run_statements(s, &blk, done, s.statements[done]->pos);
}

namespace {

// A function applied from runtime code over and over (a sort's comparator, a callback), as
// apply_quick found it last: while no tree is dropped (which could free the body's), no buffer
// moves (which could give the body's key to another block, or move the argument cache) and no
// block is written (the body keeps its tree's length), its body, the tree, the typesets of its
// arguments and its frame's places and locals stand. A body found to be no quick one is kept
// too (tree null), so that each call of it goes the usual way at once.
struct QuickApplied {
    Ref series = 0;
    uint32_t drops = 0, moves = 0, epoch = 0;
    Block* tree = nullptr;
    Cell body;
    const Cell* types = nullptr;  // the argument cache's first cell
    int32_t count = 0, frame_cells = 0;
    Cell layout[applied_frame_cells];  // the frame after the arguments: places, then locals
};
QuickApplied quick_applied;

// The function's entry in quick_applied made anew. A function with no argument cache yet, or a
// body with no tree read yet, is left with no entry: the usual way makes them, and a later
// call finds them.
[[gnu::noinline]] void note_quick_applied(const Cell& f) {
    quick_applied.series = 0;
    quick_applied.tree = nullptr;
    const Cell* cells = function::series_cells(&f);
    const Cell* cache = cells + 1;
    const Cell body = cells[0];
    if (!cache->is(Type::block) || !body.is(Type::block)) return;
    const int32_t tail = block::buffer_length(&body);
    const uint64_t key = key_of(&body);
    const Entry& e = front[slot_of(key)];
    Block* q = e.key == key && series::head(&body) >= 0 && series::head(&body) < tail ? e.block : nullptr;
    if (!q || q->tail != tail) return;
    quick_applied.series = series_of(&f);
    quick_applied.drops = drops;
    quick_applied.moves = memory::moves;
    quick_applied.epoch = code_epoch;
    const uint32_t p = function::cache_plan(cache);
    const int32_t lead = plan::lead(p), places = plan::places(p), locals = plan::extra(p);
    if (!(p & plan::plain) || !q->quick || lead + places + locals > applied_frame_cells) return;
    const uint32_t refinements = plan::refinement_bits(p);
    for (int32_t i = 0; i < places; ++i) quick_applied.layout[i] = refinements >> i & 1 ? logic::shared_false : none::shared;
    for (int32_t i = 0; i < locals; ++i) quick_applied.layout[places + i] = i == 0 ? logic::shared_false : none::shared;
    quick_applied.types = block::head(cache);
    quick_applied.count = lead;
    quick_applied.frame_cells = lead + places + locals;
    quick_applied.body = body;
    q->len_epoch = code_epoch;
    quick_applied.tree = q;
}

}  // namespace

bool apply_quick(const Cell& f, const Cell* args, int32_t count, Cell* out) {
    if (quick_applied.series != series_of(&f) || quick_applied.moves != memory::moves || quick_applied.epoch != code_epoch ||
        quick_applied.drops != drops) [[unlikely]]
        note_quick_applied(f);
    Block* q = quick_applied.tree;
    if (!q || count != quick_applied.count || body_listener) return false;
    Cell* base = stack::arguments_top + 1;
    const int32_t frame_cells = quick_applied.frame_cells;
    if (!room_for_quick(base + frame_cells)) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!typeset_has(quick_applied.types + i, args[i].type())) return false;
        base[i] = args[i];
    }
    for (int32_t i = count; i < frame_cells; ++i) base[i] = quick_applied.layout[i - count];
    q->used = true;  // run since the last collection: kept by the next
    Chosen chosen;
    return run_quick(*q, f, base, frame_cells, quick_applied.body, out, &chosen) == Quick::done;
}

}  // namespace zuv::interpreter::compiled
