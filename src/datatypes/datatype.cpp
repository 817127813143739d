// datatype!: a value naming a datatype (data word 1 its id); forms as its name without the
// "!", molds with it.
#include "memory/datatype.h"

#include "datatypes/string.h"

namespace zuv::datatype {

namespace {

// Only equality-style comparisons are answered: 0 when the other value is a datatype! with the
// same id, 1 otherwise. Ordering operators get -2, so datatypes cannot be sorted.
int32_t compare(Cell* a, Cell* b, Comparison op) {
    switch (op) {
        case Comparison::equal: case Comparison::not_equal: case Comparison::strict_equal: case Comparison::same: case Comparison::find:
            return (b->is(Type::datatype) && id_of(b) == id_of(a)) ? 0 : 1;
        default:
            return -2;
    }
}

// Appends only name_length characters of the record's name and charges exactly that many against
// the budget.
int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    const TypeRecord& r = records[id_of(value)];
    string::append_ascii(buffer, std::string_view(r.name, static_cast<size_t>(r.name_length)));
    return budget - r.name_length;
}

// Appends the whole name and charges name_length + 1 for it, so name_length is one short of the
// full name. With all, the name is wrapped in "#(" and ")", which costs three more.
int32_t mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t budget, int32_t indent) {
    const TypeRecord& r = records[id_of(value)];
    if (all) string::append_ascii(buffer, "#(");
    string::append_ascii(buffer, r.name);
    if (all) string::append_ascii(buffer, ")");
    return budget - (r.name_length + 1) - (all ? 3 : 0);
}

}  // namespace

void init() {
    register_type(Type::datatype, {
        .form = form,
        .mold = mold,
        .compare = compare,
    });
}

}  // namespace zuv::datatype
