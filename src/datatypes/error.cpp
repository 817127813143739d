// error! values: made from the catalogue's category and id words, formed as the message
// with its arguments; the up-calls that let error raising build them.
#include "datatypes/error.h"

#include <initializer_list>
#include <string_view>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/form.h"
#include "memory/actions.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/object.h"
#include "memory/symbol.h"
#include "datatypes/word.h"
#include "memory/action-types.h"
#include "memory/collector.h"
#include "memory/datatype.h"
#include "memory/stack.h"
#include "memory/upcalls.h"
#include "runtime/fatal.h"
#include "runtime/stdio.h"
#include "runtime/throw.h"

namespace zuv::error {

// error! values ------------------------------------------------------------------------------

namespace {

using datatype::fn;

// The fields of every error, in order.
const char* const field_names[] = {"code", "type", "id", "arg1", "arg2", "arg3", "near", "where", "stack", "files"};
constexpr int32_t field_count = 10;
enum Field { f_code, f_type, f_id, f_arg1, f_arg2, f_arg3, f_near, f_where, f_stack, f_files };

Cell prototype;           // the error prototype object (made on first use)
Cell catalogue_cell;      // the catalogue object once the boot code has made it

const Cell* catalogue() {
    if (catalogue_cell.is(Type::object)) return &catalogue_cell;
    if (!context::global) return nullptr;
    int32_t i = context::find_word(context::global, symbol::make("catalog-errors"), true);
    if (i < 0) return nullptr;
    Cell* v = context::value_at(context::global, word::index_of(context::word_at(context::global, i)));
    if (!v || !v->is(Type::object)) return nullptr;
    catalogue_cell = *v;
    return &catalogue_cell;
}

void make_prototype() {
    if (prototype.is(Type::object)) return;
    Cell p;
    object::make_at(&p, field_count);
    Cell* held = stack::push(&p);
    for (const char* name : field_names) {
        int32_t index = context::add_word(object::context_of(held), symbol::make(name));
        context::block_values(object::context_of(held))[index] = none::shared;
    }
    object::set_class(held, object::new_class_id());
    prototype = *held;
    object::refresh_owner(&prototype);
    stack::pop(1);
}

// A new error object from the prototype, typed error!, in out.
void new_error(Cell* out) {
    make_prototype();
    Cell proto_ctx = *context::cell_of(object::context_of(&prototype));
    Ref ctx = context::create(field_count, false, true, &proto_ctx, context::kind_object);
    object::make_at(out, Type::error, ctx, object::class_of(&prototype));
    for (int32_t i = 0; i < field_count; ++i) context::block_values(ctx)[i] = none::shared;
    *context::owner_of(ctx) = *out;
}

// The word at index i of an object's context, as a word! bound to it.
Cell word_of(const Cell* object, int32_t index) {
    Cell w = *context::word_at(object::context_of(object), index);
    w.set_type(Type::word);
    w.header &= ~(context::bit::applied | header::new_line);
    return w;
}

// The index of a word in an object, -1 when absent.
int32_t index_in(const Cell* object, int32_t symbol) {
    int32_t i = context::find_word(object::context_of(object), symbol, true);
    return i < 0 ? -1 : word::index_of(context::word_at(object::context_of(object), i));
}

Cell field_word(const char* name) {
    Cell w;
    word::make_at(&w, symbol::make(name));
    return w;
}

// The category object at an index of the catalogue, into out; false when there is none.
bool category_of(const Cell* cat, int32_t index, Cell* out) {
    int32_t n = context::size_of(object::context_of(cat));
    if (index < 0 || index >= n) return false;
    *out = context::block_values(object::context_of(cat))[word::index_of(context::word_at(object::context_of(cat), index))];
    return out->is(Type::object);
}

void set_code(Cell* error, int32_t category, int32_t id) {
    integer::make_at(&context::block_values(object::context_of(error))[f_code], category * 100 + id - 2);
}

// The error of a catalogue id with its arguments, its Near the block running, into out; false
// while there is no catalogue. The category and id words come from the catalogue by index, and
// the fields are set from them straight away: a [category id] block made only to be looked up
// again word by word would cost every error that block and two searches of the catalogue.
bool fill(Id id, const Cell* const args[3], Cell* out) {
    const Cell* cat = catalogue();
    if (!cat) return false;
    Cell category;
    if (!category_of(cat, id.category, &category) || id.index >= context::size_of(object::context_of(&category)))
        return false;
    Cell e;
    new_error(&e);
    Cell* held = stack::push(&e);
    Cell* fields = context::block_values(object::context_of(held));
    fields[f_type] = word_of(cat, id.category);
    fields[f_id] = word_of(&category, id.index);
    for (int i = 0; i < 3; ++i)
        if (args[i]) fields[f_arg1 + i] = *args[i];
    fields[f_near] = *upcall::calls.current_block;
    set_code(held, word::index_of(context::word_at(object::context_of(cat), id.category)),
             word::index_of(context::word_at(object::context_of(&category), id.index)));
    *out = *held;
    stack::pop(1);
    return true;
}

}  // namespace

Cell* create(const Cell* category, const Cell* id, const Cell* arg1, const Cell* arg2, const Cell* arg3) {
    Cell spec;
    block::make_at(&spec, 2);
    Cell* sh = stack::push(&spec);
    block::append(sh, category);
    block::append(sh, id);
    Cell e;
    make(sh, &e);
    Cell* held = stack::push(&e);
    const Cell* args[3] = {arg1, arg2, arg3};
    for (int i = 0; i < 3; ++i)
        if (args[i]) context::block_values(object::context_of(held))[f_arg1 + i] = *args[i];
    Cell result = *held;
    stack::pop(2);
    return stack::push(&result);
}

bool code_known_q(int32_t code) {
    const Cell* cat = catalogue();
    Cell category;
    return cat && code >= 0 && category_of(cat, code / 100, &category) &&
           code % 100 + 2 < context::size_of(object::context_of(&category));
}

void make(const Cell* spec_in, Cell* out) {
    // A text is the message of a user error: made from the catalogue's indexes, as a raised
    // error is (through create, before the catalogue exists).
    if (spec_in->is(Type::string)) {
        Cell text = *spec_in;
        const Cell* args[3] = {&text, nullptr, nullptr};
        if (fill(id::user_message, args, out)) return;
        static const int32_t user_symbol = symbol::make("user"), message_symbol = symbol::make("message");
        Cell* th = stack::push(&text);
        Cell user, message;
        word::make_at(&user, user_symbol);
        word::make_at(&message, message_symbol);
        *out = *create(&user, &message, th, nullptr, nullptr);
        stack::pop(2);
        return;
    }
    Cell spec = *spec_in;
    Cell* sh = stack::push(&spec);
    const Cell* cat = catalogue();
    Cell e;
    new_error(&e);
    Cell* eh = stack::push(&e);
    auto category_at = [&](int32_t index, Cell* category_out) { return category_of(cat, index, category_out); };
    auto spec_field = [&](const char* name) -> Cell {
        Cell w = field_word(name);
        return w;
    };
    if (sh->is(Type::integer)) {
        int32_t code = integer::get(sh);
        Cell category;
        if (!code_known_q(code) || !category_at(code / 100, &category)) error::raise(id::script_out_of_range, sh);
        context::block_values(object::context_of(eh))[f_code] = *sh;
        context::block_values(object::context_of(eh))[f_type] = word_of(cat, code / 100);
        context::block_values(object::context_of(eh))[f_id] = word_of(&category, code % 100 + 2);
    } else if (sh->is(Type::block) && series::length(sh) > 0 && block::head(sh)->is(Type::word)) {
        Cell type_word = *block::head(sh);
        int32_t ci = cat ? index_in(cat, word::symbol_of(&type_word)) : -1;
        Cell category;
        if (ci < 0 || !category_at(ci, &category)) {
            Cell f = spec_field("type");
            error::raise(id::script_invalid_spec_field, &f);
        }
        if (series::length(sh) < 2) {
            Cell f = spec_field("id");
            error::raise(id::script_invalid_spec_field, &f);
        }
        Cell id_word = *(block::head(sh) + 1);
        if (!id_word.is(Type::word)) error::raise(id::script_invalid_arg, &id_word);
        int32_t ii = index_in(&category, word::symbol_of(&id_word));
        if (ii < 2) {
            Cell f = spec_field("id");
            error::raise(id::script_invalid_spec_field, &f);
        }
        context::block_values(object::context_of(eh))[f_type] = word_of(cat, ci);
        context::block_values(object::context_of(eh))[f_id] = word_of(&category, ii);
        set_code(eh, ci, ii);
    } else if (sh->is(Type::block) && series::length(sh) > 0 && block::head(sh)->is(Type::set_word)) {
        context::bind(sh, object::context_of(eh), true);
        upcall::calls.run_body(sh);
        if (*upcall::calls.pending) return;
        stack::unwind();
        stack::pop(1);
        Cell t = context::block_values(object::context_of(eh))[f_type], i = context::block_values(object::context_of(eh))[f_id];
        int32_t ci = cat && t.is(Type::word) ? index_in(cat, word::symbol_of(&t)) : -1;
        Cell category;
        if (ci < 0 || !category_at(ci, &category)) {
            Cell f = spec_field("type");
            error::raise(id::script_invalid_spec_field, &f);
        }
        int32_t ii = i.is(Type::word) ? index_in(&category, word::symbol_of(&i)) : -1;
        if (ii < 2) {
            Cell f = spec_field("id");
            error::raise(id::script_invalid_spec_field, &f);
        }
        set_code(eh, ci, ii);
    } else if (sh->is(Type::block)) {
        error::raise(id::internal_invalid_error);
    } else {
        Cell t;
        datatype::make_at(&t, static_cast<int>(Type::error));
        error::raise(id::script_bad_make_arg, &t, sh);
    }
    context::block_values(object::context_of(eh))[f_near] = *upcall::calls.current_block;
    *out = *eh;
    stack::pop(2);
}

// The word of the argument at index in the spec of the innermost called function.
Cell get_call_argument(int32_t index) {
    Cell word;
    stack::get_call_word(&word);
    if (!word::binding_of(&word) || word::index_of(&word) < 0) {
        int32_t i = context::find_word(context::global, word::symbol_of(&word), true);
        if (i < 0) return none::shared;
        word::bind_to(&word, context::global, word::index_of(context::word_at(context::global, i)));
    }
    Cell* fn = context::value_at(word::binding_of(&word), word::index_of(&word));
    if (!fn) return none::shared;
    switch (fn->type()) {
        ZUV_CASES_ANY_FUNCTION:
            break;
        default:
            return none::shared;
    }
    return function::argument_word(fn, index);
}

void set_where(Cell* error, const Cell* word) {
    if (!error->is(Type::error) || !object::context_of(error)) return;
    Cell* w = &context::block_values(object::context_of(error))[f_where];
    if (w->is(Type::none)) *w = *word;
}

namespace {

// system/state (an object, or none while there is no system object), as a cell of its own:
// a pointer into the system object's values would not outlive an allocation.
Cell system_state() {
    const Cell* state = upcall::calls.system_field({"state"});
    return state && state->is(Type::object) ? *state : none::shared;
}

// A field of system/state by its name's symbol, or null where there is no such object.
Cell* state_field(const Cell& state, int32_t symbol) {
    return state.is(Type::object) ? object::find_value(&state, symbol) : nullptr;
}

// The symbols of the two fields read for each error caught, made once.
int32_t trace_symbol() {
    static const int32_t symbol = symbol::make("stack-trace");
    return symbol;
}
int32_t files_symbol() {
    static const int32_t symbol = symbol::make("source-files");
    return symbol;
}

// How many call words an error report shows: system/state/stack-trace when it is a positive
// integer, else none.
int32_t stack_trace_level(const Cell& state) {
    Cell* level = state_field(state, trace_symbol());
    return level && level->is(Type::integer) && integer::get(level) > 0 ? integer::get(level) : 0;
}

int32_t stack_trace_level() { return stack_trace_level(system_state()); }

}  // namespace

void capture_stack(Cell* error) {
    if (!error->is(Type::error) || !object::context_of(error)) return;
    Cell position = context::block_values(object::context_of(error))[f_stack];
    if (!position.is(Type::integer)) return;
    const Cell state = system_state();
    int32_t level = stack_trace_level(state);
    // The frames are read before anything is allocated: those the error unrolled are named
    // by contexts nothing else may keep.
    Cell* words = stack::push(&none::shared);
    upcall::calls.call_words(level > 0 ? level : 1, words, integer::get(&position));
    context::block_values(object::context_of(error))[f_stack] = *words;
    Cell* files = state_field(state, files_symbol());
    if (files && files->is(Type::block) && series::length(files) > 0) {
        Cell copy;
        Cell* held = stack::push(files);
        block::copy(held, &copy, nullptr, false, nullptr);
        context::block_values(object::context_of(error))[f_files] = copy;
        stack::pop(1);
    }
    stack::pop(1);
}

namespace {

void before_unroll(Cell* error) {
    if (!error->is(Type::error) || !object::context_of(error)) return;
    Cell word;
    stack::get_call_word(&word);
    set_where(error, &word);
    Cell* st = &context::block_values(object::context_of(error))[f_stack];
    if (!st->is(Type::block))
        integer::make_at(st, stack::calls_top - stack::calls_bottom);
}

// Appends a text just made, held where the collector sees it while the buffer grows.
void append_text(Cell* buffer, Cell text) {
    Cell* held = stack::push(&text);
    string::concatenate(buffer, held, -1, 0, false, 0);
    stack::pop(1);
}

// Appends a message argument: formed for syntax errors, molded otherwise, at most 80
// characters. Only those are made: an argument of many megabytes, or nested too deep to mold
// whole, still gives its first characters and the report.
void append_argument(Cell* buffer, Cell* value, bool syntax) {
    Cell text;
    if (syntax) actions::form_part_to(value, &text, 80);
    else actions::mold_part_to(value, &text, 80);
    append_text(buffer, text);
}

// Appends the first characters of a block's values, molded flat: the Near line.
void append_start(Cell* buffer, const Cell& block, int32_t limit) {
    Cell b = block, text;
    actions::mold_part_to(&b, &text, limit, true, true);
    append_text(buffer, text);
}

// The text of each value of a block: molded (flat) or formed, a word by its name.
std::vector<std::string> texts_of(const Cell& block, bool mold) {
    Cell b = block;
    Cell* held = stack::push(&b);
    std::vector<std::string> out;
    const int32_t n = series::length(held);
    for (int32_t i = 0; i < n; ++i) {
        Cell v = block::head(held)[i];
        if (v.is(Type::word)) {
            out.emplace_back(symbol::name(word::symbol_of(&v)));
            continue;
        }
        Cell text;
        // A file's whole name: no path is this long, and a value that is no name ends in time.
        if (mold) actions::mold_part_to(&v, &text, 10000, false, true);
        else actions::form_to(&v, &text);
        out.push_back(string::to_utf8(&text));
    }
    stack::pop(1);
    return out;
}

// The longest repetition that starts at i: period p (a name, or a few that alternate) and
// count k, or k 1 when nothing repeats often enough to be worth folding.
void repetition_at(const std::vector<std::string>& names, size_t i, size_t* period, size_t* count) {
    constexpr size_t most_period = 8, least_count = 3;
    *period = 1;
    *count = 1;
    const size_t n = names.size();
    for (size_t p = 1; p <= most_period && i + least_count * p <= n; ++p) {
        size_t k = 1;
        while (i + (k + 1) * p <= n && std::equal(names.begin() + static_cast<ptrdiff_t>(i),
                                                  names.begin() + static_cast<ptrdiff_t>(i + p),
                                                  names.begin() + static_cast<ptrdiff_t>(i + k * p)))
            ++k;
        if (k >= least_count && k * p > *count * *period) {
            *period = p;
            *count = k;
        }
    }
}

// Appends the names with a space between: a run of the same name, or of the same few names,
// is shown once with its count ("f (9998 times)", "[even? odd?] (500 times)"), so that the
// trace of a deep recursion stays one short line. Every name is shown whole.
void append_folded(Cell* buffer, const std::vector<std::string>& names) {
    std::string line;
    for (size_t i = 0; i < names.size();) {
        size_t period, count;
        repetition_at(names, i, &period, &count);
        if (!line.empty()) line += ' ';
        if (period > 1) line += '[';
        for (size_t j = 0; j < period; ++j) line += (j ? " " : "") + names[i + j];
        if (period > 1) line += ']';
        if (count > 1) line += " (" + std::to_string(count) + " times)";
        i += period * count;
    }
    string::append_utf8(buffer, line);
}

int32_t form_error(Cell* error, Cell* buffer, Cell* part, int32_t budget) {
    Cell e = *error;
    Cell* eh = stack::push(&e);
    string::append_ascii(buffer, "*** ");
    const Cell* cat = catalogue();
    Cell* fields = context::block_values(object::context_of(eh));
    Cell category = none::shared, message = none::shared;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (cat && fields[f_type].is(Type::word)) {
            Cell* c = object::find_value(cat, word::symbol_of(&fields[f_type]));
            if (c->is(Type::object)) category = *c;
        }
        if (category.is(Type::object) && fields[f_id].is(Type::word)) message = *object::find_value(&category, word::symbol_of(&fields[f_id]));
        if (category.is(Type::object) && !message.is(Type::none)) break;
        // Unknown category or id: shown as an invalid error naming it.
        fields[f_arg1] = category.is(Type::object) ? fields[f_id] : fields[f_type];
        Cell internal = field_word("internal"), invalid = field_word("invalid-error");
        fields = context::block_values(object::context_of(eh));
        fields[f_type] = internal;
        fields[f_id] = invalid;
        category = none::shared;
        message = none::shared;
    }
    if (message.is(Type::word)) message = *object::find_value(eh, word::symbol_of(&message));
    Cell title = category.is(Type::object) ? *object::find_value(&category, symbol::make("type")) : none::shared;
    if (title.is(Type::string)) string::concatenate(buffer, &title, -1, 0, false, 0);
    string::append_ascii(buffer, ": ");
    fields = context::block_values(object::context_of(eh));
    bool syntax = fields[f_type].is(Type::word) &&
                  symbol::resolve(word::symbol_of(&fields[f_type])) == symbol::resolve(symbol::make("syntax"));
    if (message.is(Type::string)) {
        string::concatenate(buffer, &message, -1, 0, false, 0);
    } else if (message.is(Type::block)) {
        Cell* mh = stack::push(&message);
        int32_t n = series::length(mh);
        for (int32_t i = 0; i < n; ++i) {
            Cell item = *(block::head(mh) + i);
            if (i > 0) string::append_ascii(buffer, " ");
            if (item.is(Type::string)) {
                string::concatenate(buffer, &item, -1, 0, false, 0);
            } else if (item.is(Type::word) || item.is(Type::get_word)) {
                Cell v = *object::find_value(eh, word::symbol_of(&item));
                Cell* vh = stack::push(&v);
                append_argument(buffer, vh, syntax);
                stack::pop(1);
            }
        }
        stack::pop(1);
    }
    string::append_ascii(buffer, "\n*** Where: ");
    // Appending to the buffer may move the error's values: each field is read afresh.
    fields = context::block_values(object::context_of(eh));
    Cell where = fields[f_where];
    if (where.is(Type::word)) {
        Cell* wh = stack::push(&where);
        actions::mold_dispatch(wh, buffer, false, false, false, nullptr, actions::no_limit, 0);
        stack::pop(1);
    } else if (where.is(Type::string)) {
        string::concatenate(buffer, &where, -1, 0, false, 0);
    } else {
        string::append_ascii(buffer, "???");
    }
    string::append_ascii(buffer, "\n*** Near : ");
    fields = context::block_values(object::context_of(eh));
    Cell near = fields[f_near];
    if (near.is(Type::block) || near.is(Type::paren)) {
        append_start(buffer, near, 40);
    } else {
        Cell* nh = stack::push(&near);
        actions::mold_dispatch(nh, buffer, true, false, true, nullptr, actions::no_limit, 0);
        stack::pop(1);
    }
    fields = context::block_values(object::context_of(eh));
    Cell trace = fields[f_stack];
    if (int32_t level = stack_trace_level(); level > 0) {
        Cell* words = stack::push(&trace);
        if (trace.is(Type::integer)) {
            // Never captured: only the frames still live are what they were when it was made.
            int32_t live = static_cast<int32_t>(stack::calls_top - stack::calls_bottom);
            upcall::calls.call_words(level, words, std::min(integer::get(&trace), live));
        }
        if (words->is(Type::block)) {
            std::vector<std::string> names = texts_of(*words, false);
            string::append_ascii(buffer, "\n*** Stack: ");
            append_folded(buffer, names);
        }
        stack::pop(1);
    }
    fields = context::block_values(object::context_of(eh));
    Cell files = fields[f_files];
    if (files.is(Type::block)) {
        string::append_ascii(buffer, "\n*** Files: ");
        append_folded(buffer, texts_of(files, true));
    }
    stack::pop(1);
    return budget - series::length(buffer);
}

int32_t mold_error(Cell* error, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t budget,
                   int32_t indent) {
    Cell o = *error;
    o.set_type(Type::object);
    Cell* oh = stack::push(&o);
    if (!only) string::append_ascii(buffer, "make error! [");
    auto mold = reinterpret_cast<slotfn::Mold>(datatype::action_of(Type::object, datatype::slot::mold));
    budget = mold(oh, buffer, true, all, flat, part, budget - (only ? 0 : 13), indent + 1);
    if (!only) {
        string::append_ascii(buffer, "\n]");
        budget -= 2;
    }
    stack::pop(1);
    return budget;
}

Cell* make_action(Cell* proto, Cell* spec, int32_t) {
    Cell e;
    make(spec, &e);
    *proto = e;
    return proto;
}

int32_t compare_error(Cell* a, Cell* b, Comparison op) {
    if (!b->is(Type::error)) return -2;
    Cell x = *a, y = *b;
    x.set_type(Type::object);
    y.set_type(Type::object);
    return actions::compare_dispatch(&x, &y, op);
}

// raise's hook: the error of a catalogue id made by fill, then heard by a tracer.
bool build(Id id, const Cell* const args[3], Cell* out) {
    if (!fill(id, args, out)) return false;
    if (upcall::calls.error_made) upcall::calls.error_made(out);
    return true;
}

}  // namespace

void uncaught_hook(Cell* error) {
    std::string text = "*** Error";
    try {
        capture_stack(error);
        Cell out;
        actions::form_to(error, &out);
        text = string::to_utf8(&out);
    } catch (...) {  // an error or a failed allocation while forming it: the plain line stays
    }
    stdio::flush_pending();
    std::fprintf(stderr, "%s\n", text.c_str());
    runtime::message_box(text.c_str(), " Zuv NoName App");
    std::fflush(stderr);
    std::_Exit(-2);  // an uncaught error ends without the exit clean-up
}

void init() {
    datatype::register_type(Type::error, {
        .others = datatype::inherit,
        .make = make_action,
        .form = form_error,
        .mold = mold_error,
        .compare = compare_error,
        .put = datatype::empty,
        .modify = datatype::empty,
    });
    collector::add_root(&prototype);
    collector::add_root(&catalogue_cell);
    cell::make(&prototype, Type::none);
    cell::make(&catalogue_cell, Type::none);
    upcall::calls.before_unroll = before_unroll;
    upcall::calls.build_error = build;
    upcall::calls.call_argument = get_call_argument;
}

}  // namespace zuv::error
