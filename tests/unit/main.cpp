// Test binary entry. "--zuv-fault=<kind>" turns the binary into a child that installs the
// runtime's fault handlers and then faults on purpose, so a test can check how the
// process ends; "--zuv-boot-state=<how>" into one that starts the runtime and prints what
// loading the boot data left (boot_image_test.cpp); "--zuv-boot-rebinds" into one that runs
// the boot sections and prints the words a later section set again (boot_sections_test.cpp);
// anything else runs the tests.
#include <gtest/gtest.h>

#include <cstring>

#include "program/rooms.h"

int run_fault_child(const char* kind);
int run_boot_state_child(const char* how);
int run_boot_rebinds_child();

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--zuv-fault=", 12) == 0) return run_fault_child(argv[i] + 12);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--zuv-boot-state=", 17) == 0) return run_boot_state_child(argv[i] + 17);
    zuv::program::offer_rooms();
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--zuv-boot-rebinds") == 0) return run_boot_rebinds_child();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
