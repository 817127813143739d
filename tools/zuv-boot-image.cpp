// zuv-boot-image: writes the boot image (src/library/boot-image.h) that the programs embed.
// It is linked as they are, boot data and all, so its memory before decoding is theirs; it
// starts the runtime as they do, recording what decoding the boot data changes.
// Usage: zuv-boot-image OUT.image
#include <cstdio>
#include <fstream>

#include "library/boot-image.h"
#include "library/boot.h"
#include "program/start.h"
#include "runtime/system-record.h"

using namespace zuv;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zuv-boot-image OUT.image\n");
        return 2;
    }
    if (boot::source_count == 0) {
        std::fprintf(stderr, "zuv-boot-image: no boot data linked\n");
        return 1;
    }
    std::vector<uint8_t> image;
    boot::image::recording = &image;
    static runtime::SystemRecord record;
    runtime::system_record = &record;
    runtime::stack_top = 0;
    program::init_language();
    boot::image::recording = nullptr;
    if (image.empty()) {
        std::fprintf(stderr, "zuv-boot-image: decoding left pages the image cannot read\n");
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
        std::fprintf(stderr, "zuv-boot-image: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
