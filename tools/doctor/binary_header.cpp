#include "tools/doctor/binary_header.h"

#include "platform/platform.h"
#include "tools/doctor/header_fields.h"

#include <algorithm>
#include <cstdint>

namespace kiosk {

namespace {

// Enough for any header a driver has; e_lfanew points a few hundred bytes in.
constexpr std::size_t HeaderBytes = 64 * 1024;

constexpr std::uint16_t PeMachineI386 = 0x14c;
constexpr std::uint16_t PeMachineAmd64 = 0x8664;
constexpr std::uint16_t PeDllFlag = 0x2000;
constexpr std::uint16_t PeOptional32 = 0x10b;
constexpr std::uint16_t PeOptional64 = 0x20b;
constexpr std::uint16_t ElfSharedObject = 3;  // ET_DYN

// a + b, or the largest value when that does not fit: garbage in a header
// must not wrap around to a small size.
std::uint64_t sum(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::uint64_t product(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

BinaryKind fault(const std::string& why) {
    BinaryKind kind;
    kind.fault = why;
    return kind;
}

BinaryKind readPe(const std::string& bytes) {
    const Fields field(bytes, false);
    if (!field.has(0x3c, 4)) {
        return fault("its DOS header (MZ) is cut short");
    }
    const std::uint64_t pe = field.at(0x3c, 4);
    // Signature, then the COFF header: Machine at +4, NumberOfSections at
    // +6, SizeOfOptionalHeader at +20, Characteristics at +22; the optional
    // header (its magic first) at +24, then the section table.
    if (!field.has(pe, 24) || bytes.compare(static_cast<std::size_t>(pe), 4, "PE\0\0", 4) != 0) {
        return fault("it has a DOS header (MZ) but no PE header");
    }
    BinaryKind kind;
    kind.format = BinaryKind::Format::Pe;
    kind.machine = static_cast<std::uint16_t>(field.at(pe + 4, 2));
    kind.library = (field.at(pe + 22, 2) & PeDllFlag) != 0;
    const std::uint64_t optionalSize = field.at(pe + 20, 2);
    const std::uint64_t magic = optionalSize >= 2 ? field.at(pe + 24, 2) : 0;
    if (magic == PeOptional32) {
        kind.bits = 32;
    } else if (magic == PeOptional64) {
        kind.bits = 64;
    } else if (kind.machine == PeMachineI386) {
        kind.bits = 32;
    } else if (kind.machine == PeMachineAmd64) {
        kind.bits = 64;
    }
    // Each section's raw data: SizeOfRawData at +16, PointerToRawData at +20.
    const std::uint64_t sections = pe + 24 + optionalSize;
    for (std::uint64_t i = 0; i < field.at(pe + 6, 2); ++i) {
        const std::uint64_t entry = sections + 40 * i;
        const std::uint64_t size = field.at(entry + 16, 4);
        if (size != 0) {
            kind.describedSize = std::max(kind.describedSize, sum(field.at(entry + 20, 4), size));
        }
    }
    return kind;
}

BinaryKind readElf(const std::string& bytes) {
    // e_ident (16 bytes), e_type, e_machine: the same place in both classes.
    if (bytes.size() < 20) {
        return fault("its ELF header is cut short");
    }
    const char elfClass = bytes[4];
    const char data = bytes[5];
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2)) {
        return fault("its ELF header names no known class or byte order");
    }
    BinaryKind kind;
    kind.format = BinaryKind::Format::Elf;
    kind.bits = elfClass == 1 ? 32 : 64;
    kind.bigEndian = data == 2;
    const Fields field(bytes, kind.bigEndian);
    kind.library = field.at(16, 2) == ElfSharedObject;
    kind.machine = static_cast<std::uint16_t>(field.at(18, 2));

    // The loader maps the PT_LOAD segments straight from the file: one that
    // runs past the end of a file cut short faults inside dlopen instead of
    // failing, so the doctor must not hand such a file to the loader.
    const bool wide = kind.bits == 64;
    const int word = wide ? 8 : 4;
    const std::uint64_t programHeaders = field.at(wide ? 32 : 28, word);
    const std::uint64_t sectionHeaders = field.at(wide ? 40 : 32, word);
    const std::uint64_t programEntry = field.at(wide ? 54 : 42, 2);
    const std::uint64_t programCount = field.at(wide ? 56 : 44, 2);
    const std::uint64_t sectionEntry = field.at(wide ? 58 : 46, 2);
    const std::uint64_t sectionCount = field.at(wide ? 60 : 48, 2);
    kind.describedSize = sum(programHeaders, product(programEntry, programCount));
    if (sectionHeaders != 0) {
        kind.describedSize =
            std::max(kind.describedSize, sum(sectionHeaders, product(sectionEntry, sectionCount)));
    }
    constexpr std::uint64_t Load = 1;  // PT_LOAD
    for (std::uint64_t i = 0; i < programCount; ++i) {
        const std::uint64_t entry = sum(programHeaders, product(programEntry, i));
        if (field.at(entry, 4) == Load) {
            const std::uint64_t offset = field.at(entry + (wide ? 8 : 4), word);
            const std::uint64_t size = field.at(entry + (wide ? 32 : 16), word);
            kind.describedSize = std::max(kind.describedSize, sum(offset, size));
        }
    }
    return kind;
}

std::string machineName(const BinaryKind& kind) {
    if (kind.format == BinaryKind::Format::Pe) {
        switch (kind.machine) {
            case PeMachineI386:
                return "i386";
            case PeMachineAmd64:
                return "x86-64";
            case 0x1c0:
            case 0x1c4:
                return "ARM";
            case 0xaa64:
                return "ARM64";
            default:
                return "";
        }
    }
    switch (kind.machine) {
        case 3:
            return "i386";
        case 40:
            return "ARM";
        case 62:
            return "x86-64";
        case 183:
            return "ARM64";
        default:
            return "";
    }
}

std::string machineText(const BinaryKind& kind) {
    const std::string name = machineName(kind);
    if (!name.empty()) {
        return name;
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex = "machine 0x";
    for (int shift = 12; shift >= 0; shift -= 4) {
        hex += digits[(kind.machine >> shift) & 0xf];
    }
    return hex;
}

std::string bitsText(const BinaryKind& kind) {
    return kind.bits == 0 ? std::string() : std::to_string(kind.bits) + "-bit ";
}

}  // namespace

BinaryKind binaryKindOf(const std::string& bytes, std::uint64_t fileSize) {
    if (bytes.empty()) {
        return fault("it is empty");
    }
    if (bytes.compare(0, 2, "MZ") == 0) {
        BinaryKind kind = readPe(bytes);
        kind.fileSize = fileSize;
        return kind;
    }
    if (bytes.compare(0, 4,
                      "\x7f"
                      "ELF") == 0) {
        BinaryKind kind = readElf(bytes);
        kind.fileSize = fileSize;
        return kind;
    }
    return fault("its header is neither a Windows DLL's (PE) nor a shared object's (ELF)");
}

BinaryKind readBinaryKind(const std::string& path) {
    tavrel::platform::File file;
    if (file.open(path, tavrel::platform::File::Mode::Read) !=
        tavrel::platform::File::Opened::Yes) {
        return fault("it cannot be opened for reading");
    }
    const std::int64_t size = file.size();
    std::string bytes(HeaderBytes, '\0');
    bytes.resize(file.readUpTo(&bytes[0], bytes.size()));
    return binaryKindOf(bytes, size < 0 ? 0 : static_cast<std::uint64_t>(size));
}

std::string describe(const BinaryKind& kind) {
    switch (kind.format) {
        case BinaryKind::Format::Pe:
            return bitsText(kind) + (kind.library ? "Windows DLL" : "Windows program") + " (" +
                   machineText(kind) + ")";
        case BinaryKind::Format::Elf:
            return bitsText(kind) +
                   (kind.library ? "ELF shared object" : "ELF program or object file") + " (" +
                   machineText(kind) + (kind.bigEndian ? ", big-endian" : "") + ")";
        case BinaryKind::Format::Unknown:
            break;
    }
    return "file of unknown kind";
}

std::string whyNotLoadable(const BinaryKind& driver, const BinaryKind& host) {
    if (driver.format == BinaryKind::Format::Unknown) {
        return "is not a library: " + driver.fault;
    }
    if (host.format == BinaryKind::Format::Unknown) {
        return std::string();
    }
    const bool pe = driver.format == BinaryKind::Format::Pe;
    if (driver.format != host.format) {
        return "is a " + describe(driver) +
               ", not a loadable library for this platform: the kiosk here loads " +
               (host.format == BinaryKind::Format::Pe ? "Windows DLLs (PE)" : "ELF shared objects");
    }
    if (!driver.library) {
        return pe ? "is a Windows program, not a DLL" : "is an ELF program, not a shared object";
    }
    const std::string what = pe ? "DLL" : "shared object";
    if (driver.bits != 0 && host.bits != 0 && driver.bits != host.bits) {
        return "is a " + std::to_string(driver.bits) + "-bit " + what + "; the kiosk is " +
               std::to_string(host.bits) + "-bit and cannot load it";
    }
    if (driver.machine != host.machine || driver.bigEndian != host.bigEndian) {
        return "is a " + what + " for " + machineText(driver) + "; the kiosk runs on " +
               machineText(host) + " and cannot load it";
    }
    if (driver.fileSize < driver.describedSize) {
        return "is cut short: its headers describe " + std::to_string(driver.describedSize) +
               " bytes, the file has " + std::to_string(driver.fileSize);
    }
    return std::string();
}

}  // namespace kiosk
