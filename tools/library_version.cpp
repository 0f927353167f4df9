#include "tools/library_version.h"

#include <cstdint>
#include <sstream>

#include "platform/platform.h"
#include "tools/header_fields.h"

namespace kiosk {

namespace {

constexpr std::uint64_t ResourceTypeVersion = 16;  // RT_VERSION
constexpr std::uint64_t FixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint64_t SectionTypeNote = 7;  // SHT_NOTE
constexpr std::uint64_t NoteTypeVersion = 1;

FileVersion none(const std::string& why) {
    FileVersion version;
    version.fault = why;
    return version;
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. Sizes too close to the maximum give the
// maximum instead of wrapping round to a small number.
std::uint64_t padded(std::uint64_t size) {
    return size > UINT64_MAX - 3 ? UINT64_MAX : (size + 3) / 4 * 4;
}

// The file offset of a PE relative virtual address, through the section
// table; 0 when no section holds it.
std::uint64_t peOffset(const Fields& field, std::uint64_t sections, std::uint64_t count,
                       std::uint64_t rva) {
    // Section headers are 40 bytes each. With a section at address 0x1000, 0x200 bytes in the file
    // from offset 0x400, rva 0x1010 gives 0x410. The size is that of the data in the file, so an
    // address beyond the stored part is not found.
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t section = sections + i * 40;
        const std::uint64_t address = field.at(section + 12, 4);
        const std::uint64_t size = field.at(section + 16, 4);
        if (rva >= address && rva - address < size) {
            return field.at(section + 20, 4) + (rva - address);
        }
    }
    return 0;
}

// The first entry of a resource directory whose id is id (any id when
// anyId), as the offset it gives, relative to the resource section; 0 when
// there is none.
std::uint64_t resourceEntry(const Fields& field, std::uint64_t resources, std::uint64_t directory,
                            std::uint64_t id, bool anyId) {
    const std::uint64_t at = resources + directory;
    // Named entries and id entries are counted separately but stored in one run of 8-byte entries
    // after the 16-byte directory header.
    const std::uint64_t entries = field.at(at + 12, 2) + field.at(at + 14, 2);
    for (std::uint64_t i = 0; i < entries && field.has(at + 16 + i * 8, 8); ++i) {
        const std::uint64_t name = field.at(at + 16 + i * 8, 4);
        if (anyId || name == id) {
            return field.at(at + 20 + i * 8, 4);
        }
    }
    return 0;
}

FileVersion peVersion(const std::string& bytes) {
    const Fields field(bytes, false);
    const std::uint64_t pe = field.at(0x3c, 4);
    // 24 bytes are the signature and the COFF header. The has() test must come first, as compare
    // throws when its position is past the end; the explicit length 4 takes in the two zero bytes.
    if (!field.has(pe, 24) || bytes.compare(static_cast<std::size_t>(pe), 4, "PE\0\0", 4) != 0) {
        return none("it is not a PE file");
    }
    const std::uint64_t sectionCount = field.at(pe + 6, 2);
    const std::uint64_t optional = pe + 24;
    // The optional header's size varies, so the section table is found through the size the COFF
    // header gives.
    const std::uint64_t sections = optional + field.at(pe + 20, 2);
    // The data directories follow the optional header's fixed part; the
    // resource table is the third.
    const bool wide = field.at(optional, 2) == 0x20b;
    const std::uint64_t directories = optional + (wide ? 112 : 96);
    // The directory count stands in the 4 bytes just before the directories. Each directory takes
    // 8 bytes, which puts the third at 16.
    if (field.at(optional + (wide ? 108 : 92), 4) < 3) {
        return none("it has no version resource");
    }
    const std::uint64_t resources =
        peOffset(field, sections, sectionCount, field.at(directories + 16, 4));
    if (resources == 0) {
        return none("it has no version resource");
    }
    // Type, then name, then language; the high bit marks a subdirectory.
    constexpr std::uint64_t Subdirectory = 0x80000000;
    // A level that is missing or is no subdirectory makes the next one 0, so a single test after
    // the last level covers the whole chain.
    const std::uint64_t names = resourceEntry(field, resources, 0, ResourceTypeVersion, false);
    const std::uint64_t languages =
        (names & Subdirectory) == 0
            ? 0
            : resourceEntry(field, resources, names & ~Subdirectory, 0, true);
    const std::uint64_t data =
        (languages & Subdirectory) == 0
            ? 0
            : resourceEntry(field, resources, languages & ~Subdirectory, 0, true);
    if (data == 0 || (data & Subdirectory) != 0) {
        return none("it has no version resource");
    }
    // The data entry's own offset is relative to the resource section, but the address it holds is
    // an RVA and needs the section table again.
    const std::uint64_t info =
        peOffset(field, sections, sectionCount, field.at(resources + data, 4));
    // VS_VERSIONINFO: three 16-bit fields and L"VS_VERSION_INFO", padded to
    // 4 bytes, then VS_FIXEDFILEINFO: signature, structure version, and the
    // file version's high and low halves.
    const std::uint64_t fixed = info + 40;
    // The 40 above is 6 bytes of fields plus 16 two-byte characters, 38, padded to 4. An info of 0
    // means that no section held the address.
    if (info == 0 || field.at(fixed, 4) != FixedFileInfoSignature) {
        return none("its version resource holds no file version");
    }
    const std::uint64_t high = field.at(fixed + 8, 4);
    const std::uint64_t low = field.at(fixed + 12, 4);
    std::ostringstream text;
    text << (high >> 16) << "." << (high & 0xffff) << "." << (low >> 16);
    if ((low & 0xffff) != 0) {
        text << "." << (low & 0xffff);
    }
    FileVersion version;
    version.version = text.str();
    version.source = "version resource";
    return version;
}

FileVersion elfVersion(const std::string& bytes) {
    // Byte 4 is the ELF class (2 is 64-bit) and byte 5 the byte order (2 is big-endian). The class
    // decides the offsets and widths below.
    const bool wide = bytes.size() > 4 && bytes[4] == 2;
    const Fields field(bytes, bytes.size() > 5 && bytes[5] == 2);
    const std::uint64_t table = field.at(wide ? 0x28 : 0x20, wide ? 8 : 4);
    const std::uint64_t entrySize = field.at(wide ? 0x3a : 0x2e, 2);
    const std::uint64_t count = field.at(wide ? 0x3c : 0x30, 2);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t section = table + i * entrySize;
        // The length tested reaches the end of the size field, the last one read from this header.
        if (!field.has(section, wide ? 0x28 : 0x18) ||
            field.at(section + 4, 4) != SectionTypeNote) {
            continue;
        }
        const std::uint64_t start = field.at(section + (wide ? 0x18 : 0x10), wide ? 8 : 4);
        const std::uint64_t size = field.at(section + (wide ? 0x20 : 0x14), wide ? 8 : 4);
        // Notes: name size, description size, type, then the name and the
        // description, each padded to 4 bytes.
        std::uint64_t note = start;
        // Each pass moves note on by at least its 12-byte header, so the loop ends even when both
        // sizes are 0.
        while (note - start < size && field.has(note, 12)) {
            const std::uint64_t nameSize = field.at(note, 4);
            const std::uint64_t descriptionSize = field.at(note + 4, 4);
            const std::uint64_t name = note + 12;
            const std::uint64_t description = name + padded(nameSize);
            // Checking description first keeps the subtraction from wrapping. The break gives up
            // this section only; the next one is still tried.
            if (description > bytes.size() || bytes.size() - description < descriptionSize) {
                break;
            }
            // The name size counts the closing zero, so it must be 8 here. The type alone does not
            // decide, since each note owner numbers its types independently.
            if (field.at(note + 8, 4) == NoteTypeVersion && nameSize == sizeof("Quorbel") &&
                bytes.compare(static_cast<std::size_t>(name), sizeof("Quorbel"), "Quorbel",
                              sizeof("Quorbel")) == 0) {
                std::string text = bytes.substr(static_cast<std::size_t>(description),
                                                static_cast<std::size_t>(descriptionSize));
                // Drops the closing zero and anything after it; without a zero the whole
                // description is kept.
                text = text.substr(0, text.find('\0'));
                if (text.empty()) {
                    break;
                }
                FileVersion version;
                version.version = text;
                version.source = "version note";
                return version;
            }
            note = description + padded(descriptionSize);
        }
    }
    return none("it has no version note");
}

}  // namespace

FileVersion fileVersionOf(const std::string& bytes) {
    // compare clamps the length to what is there, so a short or empty input is merely unequal.
    if (bytes.compare(0, 2, "MZ") == 0) {
        return peVersion(bytes);
    }
    // The literal is split because "\x7fE" would read the E as another hex digit.
    if (bytes.compare(0, 4,
                      "\x7f"
                      "ELF") == 0) {
        return elfVersion(bytes);
    }
    return none("it is neither a PE nor an ELF file");
}

FileVersion readFileVersion(const std::string& path) {
    std::string bytes;
    if (!tavrel::platform::readFileBytes(path, bytes)) {
        return none("it cannot be read");
    }
    return fileVersionOf(bytes);
}

}  // namespace kiosk
