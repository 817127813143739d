// Private contexts of boot sections: an object context per section that needs values from
// the start-up code, bound over the section's code before it runs.
#include "library/sections.h"

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/object.h"
#include "memory/symbol.h"
#include "library/boot-sections.h"
#include "library/codecs.h"
#include "library/upcalls.h"

namespace zuv::library {

namespace {

constexpr upcall::SectionContext sections[] = {
    {section::helpers, helpers_context},
    {section::system, system_context},
    {section::codecs, codecs_context},
    {section::tools, tools_context},
};

}  // namespace

Ref section_context(std::string_view name) {
    name = name.substr(0, name.find('.'));  // the section, whether its source or its encoded form
    for (const upcall::SectionContext& s : sections)
        if (s.section == name) return s.make();
    for (const upcall::Room& room : upcall::library.rooms)
        for (const upcall::SectionContext& s : room.contexts)
            if (s.section == name) return s.make();
    return 0;
}

PrivateContext::PrivateContext(int32_t size) {
    Cell o;
    object::make_at(&o, size);
    block::append(&block::root, &o);
    context_ = object::context_of(&o);
}

void PrivateContext::add(const char* word, const Cell* value) {
    context::add_with_value(context_, symbol::make(word), value);
}

}  // namespace zuv::library
