// Function makers and evaluation natives: func, function, does, has, do, reduce, compose.
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/logic.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "datatypes/context.h"
#include "memory/error.h"
#include "datatypes/function.h"
#include "evaluator/compiled.h"
#include "evaluator/interpreter.h"
#include "evaluator/trace.h"
#include "evaluator/natives-list.h"
#include "evaluator/plain-expression.h"
#include "evaluator/primitives.h"
#include "evaluator/refinements.h"
#include "datatypes/object.h"
#include "memory/symbol.h"
#include "memory/hashtable.h"
#include "memory/stack.h"
#include "memory/upcalls.h"
#include "runtime/throw.h"

namespace zuv::natives {

using interpreter::pending;

namespace {

void clamp(Cell* s) { series::length(s); }

// The body is copied, so making a function writes no block that was there before, but for the
// boot sections' own bodies, taken and bound as they stand.
void make_function(Cell* spec, Cell* body) {
    clamp(spec);
    clamp(body);
    if (function::take_boot_bodies) interpreter::blocks_written();
    uint32_t flags = function::check_spec(spec);
    Cell* f = function::push(spec, body, 0, flags, 0);
    stack::keep_last(f);
}

// A shallow copy of a block (the caller holds the source).
Cell copy_block(const Cell* source) {
    Cell src = *source;
    int32_t n = series::length(&src);
    Cell copy;
    block::make_at(&copy, n + 1);
    Cell* held = stack::push(&copy);
    for (int32_t i = 0; i < n; ++i) {
        Cell c = *(block::head(&src) + i);
        block::append(held, &c);
    }
    copy = *held;
    stack::pop(1);
    return copy;
}

}  // namespace

void func(bool, const int32_t*) { make_function(args::func::spec(), args::func::body()); }

void function(bool, const int32_t*) {
    Cell* body = args::function::body();
    clamp(args::function::spec());
    clamp(body);
    Cell spec = copy_block(args::function::spec());
    Cell* held = stack::push(&spec);
    function::collect_locals(held, body);
    make_function(held, body);
}

void does(bool, const int32_t*) {
    Cell spec;
    block::make_at(&spec, 1);
    Cell* held = stack::push(&spec);
    make_function(held, args::does::body());
}

void has(bool, const int32_t*) {
    Cell* vars = args::has::vars();
    clamp(vars);
    Cell spec;
    block::make_at(&spec, series::length(vars) + 1);
    Cell* held = stack::push(&spec);
    Cell local;
    word::make_at(&local, Type::refinement, 0, symbol::make("local"), -1);
    block::append(held, &local);
    int32_t n = series::length(vars);
    for (int32_t i = 0; i < n; ++i) {
        Cell c = *(block::head(vars) + i);
        block::append(held, &c);
    }
    make_function(held, args::has::body());
}

namespace {
void do_value(const int32_t* refs);
}

// Scripts are the library's: do-file finds the header, runs the code in the script's folder
// and restores the folder afterwards.
void do_file(const Cell* script, const Cell* args, Cell* result) {
    Cell* fn = context::get_value_slot(symbol::make("do-file"), context::global);
    if (!fn || !fn->is(Type::function)) error::raise(error::id::internal_not_done);
    Cell runner = *fn;
    Cell name = scalar::word_of("do-file");
    Cell call[3] = {*script, none::shared, *args};
    interpreter::apply_function(&runner, &name, call, 3, result);
}

void do_(bool, const int32_t* refs) {
    // With /trace the callback follows this evaluation, unless a tracer already runs.
    Cell* callback = args::do_::callback(refs);
    bool traced = callback && interpreter::install_tracer(callback);
    if (!traced) {
        do_value(refs);
        return;
    }
    try {
        do_value(refs);
    } catch (...) {
        interpreter::remove_tracer(false);
        throw;
    }
    if (interpreter::error_pending()) {  // as when it is thrown
        interpreter::remove_tracer(false);
        return;
    }
    uint32_t code = pending;  // a pending exit passes the tracer's end
    pending = 0;
    interpreter::remove_tracer(true);
    pending = code;
}

namespace {

// do/expand: the library's preprocessor rewrites the block in place before it runs.
void preprocess(const Cell* code) {
    Cell* preprocessor = context::get_value_slot(symbol::make("preprocessor"), context::global);
    if ((!preprocessor || !preprocessor->is(Type::object)) && interpreter::late_word) {
        // The start-up may have left the preprocessor's section for later: it runs now.
        Cell w;
        word::make_at(&w, Type::word, 0, symbol::make("preprocessor"), -1);
        if (interpreter::late_word(&w))
            preprocessor = context::get_value_slot(symbol::make("preprocessor"), context::global);
    }
    Cell expand = preprocessor && preprocessor->is(Type::object)
                      ? *object::find_value(preprocessor, symbol::make("expand"))
                      : none::shared;
    if (!expand.is(Type::function)) {
        Cell w;
        word::make_at(&w, Type::word, 0, symbol::make("preprocessor"), -1);
        error::raise(error::id::script_no_value, &w);
    }
    Cell* mark = stack::arguments_top;
    Cell args[2] = {*code, none::shared};
    Cell result;
    interpreter::apply_function(&expand, &interpreter::anon_word, args, 2, &result);
    stack::arguments_top = mark;
}

void do_value(const int32_t* refs) {
    Cell value = *args::do_::value();
    bool next = refs[refine::do_::next] >= 0;
    switch (value.type()) {
        case Type::block: case Type::paren: case Type::hash: {
            clamp(&value);
            if (refs[refine::do_::expand] >= 0) preprocess(&value);
            if (!next) {
                interpreter::eval_block(&value, true);
                return;
            }
            Cell position_word = *args::do_::position(refs);
            int32_t after = interpreter::do_next(&value);
            if (pending) return;
            Cell rest = value;
            series::set_head(&rest, after);
            Cell result = *stack::arguments_base;
            context::set(&position_word, &rest);
            stack::keep_last(&result);
            return;
        }
        case Type::path: {
            Cell holder;
            block::make_at(&holder, 1);
            Cell* h = stack::push(&holder);
            block::append(h, &value);
            interpreter::eval_expression(h, 0, 1, false, false, false);
            return;
        }
        case Type::string: {
            Cell code;
            block::make_at(&code, 8);
            Cell* h = stack::push(&code);
            upcall::calls.scan_string(h, &value, false, nullptr);
            Cell loaded = *h;
            interpreter::eval_block(&loaded, true);
            return;
        }
        case Type::error:
            // Raised with no C++ throw: a native runs only where the core called it, which
            // takes a thrown error into pending form at once; left pending here, it goes on
            // to its try the same way, without the unwinder's walk of the frames between.
            stack::unroll_error(&value);
            interpreter::take_thrown(runtime::throw_error);
            return;
        case Type::file: case Type::url: {
            Cell result;
            Cell* script_args = args::do_::arg(refs);
            do_file(&value, script_args ? script_args : &none::shared, &result);
            stack::keep_last(&result);
            return;
        }
        default: {
            Cell holder;
            block::make_at(&holder, 1);
            Cell* h = stack::push(&holder);
            block::append(h, &value);
            interpreter::eval_expression(h, 0, 1, false, false, true);
            return;
        }
    }
}

}  // namespace

namespace {

// Adds a value to the target of /into (or to a new block): at the tail in append mode, else
// inserted at the target's position, which moves past it. A hash! target indexes the value.
void put_into(Cell* out, const Cell* value, bool append_mode) {
    interpreter::block_written(out);  // an /into target may hold code
    Cell v = *value;
    v.header &= ~header::new_line;
    if (!append_mode) {
        block::insert_value(out, &v, true, false);
        return;
    }
    int32_t at = series::buffer_length(out);
    block::append(out, &v);
    if (out->is(Type::hash) && block::hash_table_of(out)) hashtable::put(block::hash_table_of(out), block::cell_at(out, at));
}

// The value of the expression at pos in a block being reduced, into v: the position after it
// (with pending set, the exit's). A plain expression is read at once; any other is evaluated
// in a frame of its own, as a statement is.
inline int32_t reduce_next(const Cell* block, int32_t pos, int32_t tail, Cell* v) {
    if (!interpreter::tracing) [[likely]] {
        const int32_t after = interpreter::simple_expression(block, pos, tail, false, v);
        if (after >= 0) return after;
    }
    Cell* mark = stack::arguments_top;
    pos = interpreter::eval_next(block, pos, tail, true);
    if (pending) return pos;
    *v = *stack::top();
    stack::arguments_top = mark;
    return pos;
}

}  // namespace

bool reduce_values(const Cell& block, int32_t pos, int32_t tail, block::Gather& gather) {
    while (pos < tail) {
        Cell v;
        pos = reduce_next(&block, pos, tail, &v);
        if (pending) return false;
        v.header &= ~header::new_line;
        gather.add(&v);
    }
    return true;
}

void reduce(bool, const int32_t* refs) {
    Cell value = *args::reduce::value();
    Cell* into = args::reduce::out(refs);
    if (!value.is(Type::block)) {
        switch (value.type()) {
            case Type::function: case Type::native: case Type::action: case Type::op: case Type::routine:
                stack::keep_last(&value);
                return;
            default: {
                Cell holder;
                block::make_at(&holder, 1);
                Cell* h = stack::push(&holder);
                block::append(h, &value);
                interpreter::eval_expression(h, 0, 1, false, false, false);
                if (pending) return;
                if (into) {
                    Cell v = *stack::arguments_base;
                    bool append_mode = series::at_tail_q(into);
                    put_into(into, &v, append_mode);
                    stack::keep_last(into);
                }
                return;
            }
        }
    }
    // Reduced into itself: the values are read from a copy, as they were before any was put.
    if (into && series::node(into) == series::node(&value)) value = *block::clone(&value, false, false);
    stack::mark_native(&interpreter::body_word);
    // The block's values in turn, each its next expression's, given to take: false where one
    // threw (the frame is then the throw's).
    auto each_value = [&value](auto take) {
        int32_t pos = series::head(&value);
        const int32_t tail = series::buffer_length(&value);
        while (pos < tail) {
            Cell v;
            pos = reduce_next(&value, pos, tail, &v);
            if (pending) return false;
            take(v);
        }
        return true;
    };
    if (!into) {
        // The result is made once its values are known, at their count.
        stack::push(&value);  // the frame's first cell, which the result takes
        block::Gather gather;
        // A block reduced again and again (one a function is given, say) runs from its tree.
        // What the tree leaves is reduced up to the tail the block had at the start, as the
        // interpreter reads it: values its expressions appended are not reduced.
        const int32_t tail = series::buffer_length(&value);
        const int32_t pos = interpreter::compiled::reduce_from_tree(value, gather);
        if (pos < 0 || !reduce_values(value, pos, tail, gather)) return;
        Cell result;
        gather.make(&result);
        stack::keep_last(&result);
        stack::unwind_last();
        return;
    }
    Cell target = *into;
    Cell* out = stack::push(&target);
    bool append_mode = series::at_tail_q(into);
    if (!each_value([out, append_mode](Cell& v) { put_into(out, &v, append_mode); })) return;
    Cell result = append_mode ? *into : *out;
    stack::keep_last(&result);
    stack::unwind_last();
}

namespace {

void compose_into(const Cell& source, Cell* out, bool deep, bool only, bool append_mode) {
    int32_t n = series::length(const_cast<Cell*>(&source));
    for (int32_t i = 0; i < n; ++i) {
        Cell c = *(block::head(&source) + i);
        if (c.is(Type::block) && deep) {
            Cell inner;
            block::make_at(&inner, series::length(&c));
            Cell* h = stack::push(&inner);
            compose_into(c, h, deep, only, true);
            if (pending) return;
            Cell done = *h;
            done.header = (c.header & ~header::type_mask) | static_cast<uint32_t>(Type::block);
            stack::pop(1);
            put_into(out, &done, append_mode);
        } else if (c.is(Type::paren) && series::length(&c) > 0) {
            stack::mark_native(&interpreter::body_word);
            interpreter::eval_block(&c, true);
            if (pending) return;
            Cell r = *stack::arguments_base;
            stack::unwind();
            stack::pop(1);
            if (r.is(Type::unset)) continue;
            if (r.is(Type::block) && !only) {
                int32_t m = series::length(&r);
                for (int32_t k = 0; k < m; ++k) {
                    Cell e = *(block::head(&r) + k);
                    put_into(out, &e, append_mode);
                }
            } else {
                put_into(out, &r, append_mode);
            }
        } else if (c.is(Type::paren)) {
            continue;
        } else {
            put_into(out, &c, append_mode);
        }
    }
}

}  // namespace

void compose(bool, const int32_t* refs) {
    Cell value = *args::compose::value();
    bool deep = refs[refine::compose::deep] >= 0, only = refs[refine::compose::only] >= 0;
    Cell* into = args::compose::out(refs);
    // Composed into itself: the values are read from a copy, as they were before any was put.
    if (into && series::node(into) == series::node(&value)) value = *block::clone(&value, false, false);
    Cell target;
    if (into) target = *into;
    else block::make_at(&target, series::length(&value));
    Cell* out = stack::push(&target);
    bool append_mode = !into || series::at_tail_q(into);
    compose_into(value, out, deep, only, append_mode);
    if (pending) return;
    // Appended: the target at its own position; inserted: just after the inserted values.
    Cell result = into && append_mode ? *into : *out;
    stack::keep_last(&result);
}

}  // namespace zuv::natives

namespace zuv::natives {

void apply(bool, const int32_t* refs) {
    Cell f = *args::apply::func();
    Cell values = *args::apply::args();
    bool all = refs[refine::apply::all] >= 0, safer = refs[refine::apply::safer] >= 0;
    Cell name;
    Cell path = none::shared;
    Cell fn;
    auto is_function = [](Type t) { return in_family(family::any_function, t); };
    if (f.is(Type::word) || f.is(Type::set_word) || f.is(Type::get_word) || f.is(Type::lit_word)) {
        name = f;
        name.set_type(Type::word);
        fn = *context::get(&name);
    } else if (f.is(Type::path)) {
        // A path with nothing from its position on names no function.
        if (series::length(&f) == 0) error::raise(error::id::script_invalid_arg, &f);
        path = f;
        name = *block::head(&f);
        if (!name.is(Type::word)) error::raise(error::id::script_invalid_arg, &f);
        fn = *context::get(&name);
    } else {
        fn = f;
        word::make_at(&name, Type::word, context::global, symbol::make("<applied>"), -1);
    }
    if (!is_function(fn.type())) error::raise(error::id::script_invalid_arg, &f);
    if (fn.is(Type::op)) fn = op::function_of(&fn);
    uint32_t mode = (all ? interpreter::mode::apply_all : interpreter::mode::apply) | (safer ? interpreter::mode::safer : 0);
    Cell* ah = stack::push(&values);
    int32_t end = series::buffer_length(ah);
    Cell* ph = path.is(Type::path) ? stack::push(&path) : nullptr;
    interpreter::call_any_function(&fn, ah, series::head(ah), end, false, ph, ph ? series::head(ph) + 1 : 0, &name, nullptr, mode,
                                   false);
}

}  // namespace zuv::natives
