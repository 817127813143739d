// zuv-boot-image: writes the boot image (src/library/boot-image.h) that the programs embed.
// It is linked as they are, boot data and all, so its memory before decoding is theirs; it
// starts the runtime as they do, recording what decoding the boot data changes.
// Usage: zuv-boot-image --routine-texts OUT.texts
//        zuv-boot-image OUT.image TEXTS
// The first writes the texts of the routines defined before the boot sections run and of those
// of the sections' private contexts, as the programs define them; the second lexes them ahead
// with the boot data and carries them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/boot-image.h"
#include "library/boot.h"
#include "library/routines.h"
#include "library/sections.h"
#include "program/rooms.h"
#include "program/start.h"
#include "runtime/system-record.h"

using namespace zuv;

namespace {

const char* texts_path = nullptr;
std::vector<std::string> logged;

// Each text as its length in bytes, a line, then its bytes.
bool write_texts(const char* path, const std::vector<std::string>& texts) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& t : texts) out << t.size() << '\n' << t;
    return static_cast<bool>(out);
}

bool read_texts(const char* path, std::vector<std::string>& texts) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::size_t n;
    while (in >> n) {
        in.get();
        std::string t(n, '\0');
        if (!in.read(t.data(), static_cast<std::streamsize>(n))) return false;
        texts.push_back(std::move(t));
    }
    return in.eof();
}

// Told before the first boot section runs: the texts logged so far, and those of the
// sections' private contexts, which start-up makes as each section starts, in the sections'
// order (their builders read nothing the sections make), are the ones to write.
void texts_done(int index) {
    if (index != -1) return;
    for (int i = 0; i < boot::source_count; ++i) library::section_context(boot::sources[i].name);
    if (!write_texts(texts_path, logged)) {
        std::fprintf(stderr, "zuv-boot-image: cannot write %s\n", texts_path);
        std::_Exit(1);
    }
    std::_Exit(0);
}

void start_runtime() {
    static runtime::SystemRecord record;
    runtime::system_record = &record;
    runtime::stack_top = 0;
    program::init_language();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zuv-boot-image --routine-texts OUT.texts | zuv-boot-image OUT.image TEXTS\n");
        return 2;
    }
    if (boot::source_count == 0) {
        std::fprintf(stderr, "zuv-boot-image: no boot data linked\n");
        return 1;
    }
    if (std::strcmp(argv[1], "--routine-texts") == 0) {
        // The rooms the programs offer, so that their routines are defined as in the programs.
        program::offer_rooms();
        texts_path = argv[2];
        library::routine_texts::log = &logged;
        boot::section_done = texts_done;
        start_runtime();
        boot::run_script();
        std::fprintf(stderr, "zuv-boot-image: the boot ran no section\n");
        return 1;
    }
    std::vector<std::string> texts;
    if (!read_texts(argv[2], texts)) {
        std::fprintf(stderr, "zuv-boot-image: cannot read %s\n", argv[2]);
        return 1;
    }
    library::routine_texts::ahead = &texts;
    std::vector<uint8_t> image;
    boot::image::recording = &image;
    start_runtime();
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
