// The language's start-up over every floor, one call per step, in the order the steps
// depend on each other.
#include "program/start.h"

#include <cstdlib>
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/registry.h"
#include "datatypes/word.h"
#include "evaluator/compiled-tree.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "evaluator/parse.h"
#include "evaluator/words-intern.h"
#include "io/file-io.h"
#include "io/natives-list.h"
#include "io/process.h"
#include "io/url-io.h"
#include "library/boot.h"
#include "memory/collector.h"
#include "memory/datatype.h"
#include "memory/memory.h"
#include "memory/ownership.h"
#include "memory/slots.h"
#include "memory/stack.h"
#include "memory/symbol.h"
#include "reader/lexer-load.h"
#include "reader/natives-list.h"
#include "runtime/entry.h"
#include "runtime/external.h"
#include "runtime/platform.h"
#include "runtime/print.h"
#include "runtime/random.h"
#include "runtime/system-record.h"

namespace zuv::program {

namespace {

// The static tables that start-up writes or reads all over, mapped in one call each: the places
// of object contexts, looked up at every context made, the action table, cleared and filled
// by type, and the front of the table of compiled blocks, whose slots the boot's trees fall in
// at random (all but two of its pages). Page by page they came by a fault each, a third of the
// faults of a start, and on a virtual machine a fault costs several times a page mapped in one
// call.
void map_start_tables() {
    platform::populate(context::places, sizeof context::places);
    platform::populate(datatype::action_table, sizeof datatype::action_table);
    platform::populate(interpreter::compiled::detail::front, sizeof interpreter::compiled::detail::front);
}

}  // namespace

void init_language() {
    runtime::startup_mode = 1;
    map_start_tables();
    runtime::init_output_hooks();          // both hook lists, 5 entries each
    platform::init();                      // output writer
    random::init();                        // generator state and seed
    memory::init();                        // memory root and collector
    external::init();                      // 20 kinds; the records come at the first add
    datatype::init_registry();             // type records and action table
    datatype::register_all();              // every datatype but event!, in registration order
    file::init_io();                       // the I/O actions of file! and url!
    url::init_io();
    actions::init();                       // the 62 actions
    memory::init_first_frames();           // node frame of 10,000 nodes, first series frame
    block::make_root();                    // 9695 cells
    stack::make_series();                  // 20,000 argument cells, 15,000 call cells
    symbol::make_table();                  // 4,000 cells
    context::make_global();                // 4,000 words
    symbol::init_table_index();            // hash index of the symbol table
    words::init_type_words();
    words::init_builtins();                // built-in words, refinements, issues
    natives::init();                       // 120 entries
    io::register_natives();
    reader::register_natives();
    parse::init();
    ownership::init();                     // 1000 entries
    process::init();
    stack::init();                         // stack globals over the two stack series
    lexer::init();
    boot::load_sections();                 // boot data into the root block; sets the literal base
    interpreter::init();
    slots::init();                         // 100 slots
    collector::init_state();
    context::forget_places();              // keyed by the count of collections, which starts again
}

void start_here(uintptr_t top) {
    runtime::record_machine_stack();
    static runtime::SystemRecord record;
    runtime::system_record = &record;
    runtime::stack_top = top;
    init_language();
    runtime::startup_mode = 0;
    runtime::collector_enabled = 1;
}

namespace {

void start() {
    init_language();
    boot::link();
    runtime::collector_enabled = 1;
    runtime::startup_mode = 0;
    // ZUV_GC_TORTURE=1 collects at every allocation of the script, not of the boot, which is
    // the same for every run and only slows the script's own checks down; =all tortures both.
    const bool torture = collector::torture;
    const char* mode = std::getenv("ZUV_GC_TORTURE");
    if (!(mode && std::strcmp(mode, "all") == 0)) collector::torture = false;
    boot::run_script();
    collector::torture = torture;
    boot::launch_console();
}

}  // namespace

void run(int argc, char** argv) { runtime::entry(argc, argv, start); }

}  // namespace zuv::program
