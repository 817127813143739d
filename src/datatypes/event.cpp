// event!: made events and their fields, the shared table of event type words, and the
// datatype's actions. A made event's 4-cell series is kept alive by the datatype's marker.
#include "datatypes/path.h"
#include "datatypes/event.h"

#include <array>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/pair.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "datatypes/context.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "memory/collector.h"
#include "memory/datatype.h"
#include "memory/stack.h"
#include "memory/upcalls.h"

namespace zuv::event {

namespace {

// The flag words of a spec's flags block and of the flags field, with their bits.
struct FlagWord {
    const char* name;
    uint32_t bit;
};
// The words a spec's flags block accepts. Their order is also the order of the words in the block
// that the flags field makes.
constexpr FlagWord flag_words[] = {
    {"control", flag::control}, {"shift", flag::shift}, {"alt", flag::alt}, {"command", flag::command},
    {"away", flag::away}, {"down", flag::down}, {"mid-down", flag::mid_down}, {"alt-down", flag::alt_down},
    {"aux-down", flag::aux_down},
};

// The logic fields 8-14 and their masks.
constexpr uint32_t test_masks[] = {flag::away, flag::down, flag::mid_down, flag::alt_down,
                                   flag::aux_down, flag::control, flag::shift};

// Symbol ids of the type words as spelled, and resolved, made once: every event's type is
// read several times while it is dispatched.
struct TypeSymbols {
    // Index 0 is unused, so the codes 1 to type::count index these arrays directly.
    std::array<int32_t, type::count + 1> spelled{}, resolved{};
};
// Fills the table on first use, where a zero first entry means it is not filled yet; init calls
// this so the table is ready at start-up.
TypeSymbols& type_symbols() {
    static TypeSymbols ids;
    if (!ids.spelled[1])
        for (int32_t i = 1; i <= type::count; ++i) {
            ids.spelled[i] = symbol::make(type::names[i]);
            ids.resolved[i] = symbol::resolve(ids.spelled[i]);
        }
    return ids;
}


// Wraps the node held in data word 2 as a block cell. Callers check message_of first, because a
// made event without fields holds 0 there.
Cell made_series(const Cell* e) {
    Cell s;
    series::make_at(&s, Type::block, message_of(e));
    return s;
}

// A backend event, or a made event with no series, gives no slot or a zero slot, so nothing is
// kept for it.
void mark(Cell* c) {
    if (Ref* s = refs::made_event_block_slot(c); s && *s) collector::keep_series(s);
}

// Gives 0 for a word that names no field; eval_path and pick raise on that 0.
int32_t field_code(const Cell* word) { return scalar::word_index(word, field::names); }

// ---- make --------------------------------------------------------------------------------------

Cell* make(Cell* proto, Cell* spec, int32_t) {
    Cell* e = stack::push_slot();
    event::make_made_at(e);
    // A spec that is not a block gives a made event with no type and no series.
    if (!spec->is(Type::block)) return e;
    Cell kept[made_count] = {none::shared, none::shared, none::shared, none::shared};
    bool any = false;
    Cell blk = *spec;
    int32_t n = series::length(&blk);
    for (int32_t i = 0; i < n; ++i) {
        Cell key = block::head(&blk)[i];
        if (!key.is(Type::set_word) || i + 1 >= n) continue;
        Cell value = block::head(&blk)[++i];
        // A bound word or get-word stands for its value unless that value is unset.
        if ((value.is(Type::word) || value.is(Type::get_word)) && word::binding_of(&value)) {
            // A word that names a value stands for it; an unset one stays a word (type: click).
            Cell* v = context::get_value_slot(word::symbol_of(&value), word::binding_of(&value));
            if (v && !v->is(Type::unset)) value = *v;
        }
        if (scalar::word_is(&key, "type")) {
            // code_of raises for a word that names no event type; other value types are ignored.
            if (value.is(Type::word) || value.is(Type::lit_word)) set_type_code(e, code_of(&value));
        } else if (scalar::word_is(&key, "key")) {
            // The char's code point is masked to the low 16 bits and ORed into the flags; for
            // example, #"a" puts 97 there.
            if (value.is(Type::char_)) set_flags(e, flags_of(e) | (char_::code_of(&value) & flag::key_mask));
        } else if (scalar::word_is(&key, "flags")) {
            if (!value.is(Type::block)) continue;
            int32_t m = series::length(&value);
            for (int32_t k = 0; k < m; ++k) {
                Cell w = block::head(&value)[k];
                if (!w.is(Type::word)) continue;
                // Each known word ORs in its bit and unknown words are ignored, so the key bits
                // and the flag bits share one word.
                for (const FlagWord& f : flag_words)
                    if (scalar::word_is(&w, f.name)) set_flags(e, flags_of(e) | f.bit);
            }
        } else if (scalar::word_is(&key, "face") || scalar::word_is(&key, "window")) {
            if (!value.is(Type::object)) continue;
            kept[scalar::word_is(&key, "face") ? made_face : made_window] = value;
            any = true;
        } else if (scalar::word_is(&key, "offset")) {
            if (!value.is(Type::pair) && !value.is(Type::point2D)) continue;
            kept[made_offset] = value;
            any = true;
        } else if (scalar::word_is(&key, "picked")) {
            if (!value.is(Type::integer)) continue;
            kept[made_picked] = value;
            any = true;
        }
    }
    // A series is built only when face, window, offset or picked was given; otherwise data word 2
    // stays 0 and made_field gives the defaults.
    if (any) {
        if (kept[made_offset].is(Type::none)) pair::make_at(&kept[made_offset], 0, 0);
        if (kept[made_picked].is(Type::none)) integer::make_at(&kept[made_picked], 0);
        Cell* s = block::push_new(made_count);  // held on the stack while the cells go in
        for (const Cell& c : kept) block::append(s, &c);
        // The event's slot is the cell just below the block that push_new put on the stack.
        e = s - 1;  // the event lies just below
        set_message(e, series::node(s));
        // Popping the block is done only after its node is stored in the event, so mark keeps the
        // series alive from then on.
        stack::pop(1);
    }
    (void)proto;
    return e;
}

// ---- fields ------------------------------------------------------------------------------------

void made_field(const Cell* e, int32_t code, Cell* out) {
    // Without a series, offset reads as 0x0, picked as 0, and face and window as none. The key
    // comes from the low 16 flag bits and reads as none when they are 0.
    switch (code) {
        case field::face: case field::window: case field::offset: case field::picked: {
            int32_t at = code == field::face ? made_face : code == field::window ? made_window
                       : code == field::offset ? made_offset : made_picked;
            if (message_of(e)) {
                Cell s = made_series(e);
                *out = *block::cell_at(&s, at);
            } else if (code == field::offset) {
                pair::make_at(out, 0, 0);
            } else if (code == field::picked) {
                integer::make_at(out, 0);
            } else {
                *out = none::shared;
            }
            return;
        }
        case field::key: {
            uint32_t k = flags_of(e) & flag::key_mask;
            if (k) char_::make_at(out, k);
            else *out = none::shared;
            return;
        }
        default: *out = none::shared;
    }
}

// Every event forms as the single word "event", within the budget.
int32_t form(Cell*, Cell* buffer, Cell*, int32_t budget) { return scalar::append(buffer, "event", budget); }

int32_t mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* part, int32_t budget, int32_t) {
    return form(value, buffer, part, budget);
}

// A get needs a word that names a field, or it raises invalid-path and reports the walked path
// when there is one. A set may change only the type, and only to a word that names an event type.
Cell* eval_path(Cell* value, Cell* element, Cell* set_value, bool, Cell* parent, Cell* previous, int32_t, bool,
                bool) {
    int32_t code = element->is(Type::word) ? field_code(element) : 0;
    if (!set_value) {
        if (!code) error::raise(error::id::script_invalid_path,
                                path::walked ? path::walked : value, element);
        // Written before the field is read: the flags field makes a block.
        Cell* out = none::push();
        get_field(value, code, out);
        return out;
    }
    const Cell* path = path::walked ? path::walked : value;
    if (code != field::type) error::raise(error::id::script_bad_path_set, path, element);
    if (!set_value->is(Type::word)) error::raise(error::id::script_bad_path_set, path, set_value);
    set_type_code(value, code_of(set_value));
    (void)parent;
    return set_value;
}

// Any two events are equal; they have no order.
int32_t compare(Cell*, Cell* b, Comparison op) {
    // Gives -2 when b is not an event or when op asks for an order; otherwise it gives 0.
    if (!b->is(Type::event)) return -2;
    if (ordering_q(op)) return -2;
    return 0;
}

// An integer index is used directly as a field code and must lie from 1 to field::count. A word
// index is looked up by name, so both `pick ev 1` and `pick ev 'type` come to code 1.
Cell* pick(Cell* value, int32_t index, Cell* index_cell) {
    int32_t code = index;
    if (index_cell && scalar::any_word_q(index_cell->type())) {
        code = field_code(index_cell);
        if (!code) error::raise(error::id::script_cannot_use, index_cell, value);
    } else if (code < 1 || code > field::count) {
        error::raise(error::id::script_out_of_range, index_cell);
    }
    Cell* out = none::push();  // written first: the flags field makes a block
    get_field(value, code, out);
    return out;
}

}  // namespace

int32_t code_of_symbol(int32_t symbol) {
    // Matches on resolved ids rather than on spelling, searching the type codes in turn; it gives
    // 0 when none matches.
    int32_t s = symbol::resolve(symbol);
    auto& ids = type_symbols().resolved;
    for (int32_t i = 1; i <= type::count; ++i)
        if (ids[i] == s) return i;
    return 0;
}

int32_t code_of(const Cell* word) {
    int32_t code = code_of_symbol(word::symbol_of(word));
    if (!code) error::raise(error::id::script_not_event_type, word);
    return code;
}

int32_t word_of(int32_t code) {
    if (code < 1 || code > type::count) return 0;
    return type_symbols().spelled[code];
}

// The type, flags and logic fields come from the cell itself for any event. The remaining fields
// come from the series of a made event, or from the GUI's up-call for a backend event, and are
// none when no up-call is set.
void get_field(const Cell* e, int32_t code, Cell* out) {
    uint32_t flags = flags_of(e);
    if (code == field::type) {
        int32_t sym = word_of(event::type_of(e));
        if (sym) word::make_at(out, Type::word, 0, sym, -1);
        else *out = none::shared;  // a made event whose spec gave no type
        return;
    }
    if (code == field::flags) {
        // The block is held on the stack while words are appended, then copied into out and
        // popped.
        Cell* blk = block::push_new(4);
        for (const FlagWord& f : flag_words)
            if (flags & f.bit) {
                Cell w = scalar::word_of(f.name);
                block::append(blk, &w);
            }
        *out = *blk;
        stack::pop(1);
        return;
    }
    if (code >= field::away_q && code <= field::shift_q) {
        // The logic fields map in order onto test_masks, so away_q reads the away bit and shift_q
        // reads the seventh mask, shift.
        logic::make_at(out, (flags & test_masks[code - field::away_q]) != 0);
        return;
    }
    if (flags & flag::made) return made_field(e, code, out);
    if (upcall::calls.event_field) return upcall::calls.event_field(e, code, out);
    *out = none::shared;
}

void init() {
    // The marker is set before the datatype is registered, so made events' series are kept alive
    // from the first collection.
    collector::set_type_marker(Type::event, mark);
    datatype::register_type(Type::event, {
        .make = make,
        .form = form,
        .mold = mold,
        .eval_path = eval_path,
        .compare = compare,
        .pick = pick,
    });
    type_symbols();
}

}  // namespace zuv::event
