#include "support/driver_headers.h"

#include <cstddef>
#include <cstdint>

#include "support/test_support.h"

namespace qtest {

namespace {

void putLittle(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

}  // namespace

// DOS header pointing at the PE signature, COFF header with Machine x86-64
// and the DLL flag, PE32+ magic.
std::string sixtyFourBitDll() {
    std::string bytes(512, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    putLittle(bytes, 0x3c, 0x80, 4);
    bytes.replace(0x80, 4, std::string("PE\0\0", 4));
    putLittle(bytes, 0x84, 0x8664, 2);       // Machine
    putLittle(bytes, 0x84 + 16, 0xf0, 2);    // SizeOfOptionalHeader
    putLittle(bytes, 0x84 + 18, 0x2022, 2);  // Characteristics: image, large address, DLL
    putLittle(bytes, 0x84 + 20, 0x20b, 2);   // optional header magic: PE32+
    return bytes;
}

std::string thirtyTwoBitSharedObject() {
    std::string bytes(52, '\0');
    bytes.replace(0, 4,
                  "\x7f"
                  "ELF");
    bytes[4] = 1;                // ELFCLASS32
    bytes[5] = 1;                // little-endian
    bytes[6] = 1;                // version
    putLittle(bytes, 16, 3, 2);  // ET_DYN
    putLittle(bytes, 18, 3, 2);  // EM_386
    return bytes;
}

std::string headerWithoutBody() {
    if (onWindows()) {
        std::string bytes(512, '\0');
        bytes[0] = 'M';
        bytes[1] = 'Z';
        putLittle(bytes, 0x3c, 0x80, 4);
        bytes.replace(0x80, 4, std::string("PE\0\0", 4));
        putLittle(bytes, 0x84, 0x14c, 2);
        putLittle(bytes, 0x84 + 16, 0xe0, 2);
        putLittle(bytes, 0x84 + 18, 0x2102, 2);  // image, 32-bit machine, DLL
        putLittle(bytes, 0x84 + 20, 0x10b, 2);   // PE32
        return bytes;
    }
    std::string bytes(64, '\0');
    bytes.replace(0, 4,
                  "\x7f"
                  "ELF");
    bytes[4] = 2;  // ELFCLASS64
    bytes[5] = 1;
    bytes[6] = 1;
    putLittle(bytes, 16, 3, 2);   // ET_DYN
    putLittle(bytes, 18, 62, 2);  // EM_X86_64
    putLittle(bytes, 32, 64, 4);  // program headers right after, none of them
    putLittle(bytes, 54, 56, 2);
    return bytes;
}

}  // namespace qtest
