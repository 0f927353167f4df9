// The shared object's version, from project(VERSION) (QUORBEL_VERSION, set by
// CMake), in an ELF note that `kioskctl doctor` reads from the file without
// loading it. A note is its name size, description size and
// type, then the name and the description, each padded to 4 bytes.

namespace {

constexpr unsigned int padded(unsigned int size) {
    return (size + 3) / 4 * 4;
}

struct VersionNote {
    unsigned int nameSize;
    unsigned int descriptionSize;
    unsigned int type;
    char name[padded(sizeof("Quorbel"))];
    char description[padded(sizeof(QUORBEL_VERSION))];
};

// Type 1 under the name "Quorbel": the version text, zero-terminated.
__attribute__((section(".note.quorbel.version"), used, aligned(4)))
const VersionNote kVersionNote = {sizeof("Quorbel"), sizeof(QUORBEL_VERSION), 1, "Quorbel",
                                  QUORBEL_VERSION};

}  // namespace
