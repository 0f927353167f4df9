/*
 * Finds the version that a Windows DLL or an ELF shared object states about itself by walking its
 * headers as plain bytes. Both entry points wrap their input as a byte source, a string in memory
 * or a file read by pages, and versionIn picks the PE or the ELF walk from the leading magic. The
 * walks are templates over that source, so both inputs share one parser. A read outside the source
 * gives 0 or an empty string instead of an error; the walks test for these and answer with a
 * reason in place of a version.
 */
#include "tools/doctor/library_version.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <utility>

#include "platform/platform.h"
#include "tools/doctor/header_fields.h"

namespace kiosk {

namespace {

constexpr std::uint64_t ResourceTypeVersion = 16;  // RT_VERSION
constexpr std::uint64_t FixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint64_t SectionTypeNote = 7;  // SHT_NOTE
constexpr std::uint64_t NoteTypeVersion = 1;

// Leaves version empty, which is how readFileVersion recognises that nothing was found.
FileVersion none(const std::string& why) {
    FileVersion version;
    version.fault = why;
    return version;
}

// Rounds up to a multiple of 4: 5 gives 8, 8 stays 8. The largest sizes become UINT64_MAX, because
// adding 3 to them would wrap around to a small number.
std::uint64_t padded(std::uint64_t size) {
    return size > UINT64_MAX - 3 ? UINT64_MAX : (size + 3) / 4 * 4;
}

// The file offset of a PE relative virtual address, through the section
// table; 0 when no section holds it.
template <class Source>
std::uint64_t peOffset(const Source& field, std::uint64_t sections, std::uint64_t count,
                       std::uint64_t rva) {
    for (std::uint64_t i = 0; i < count; ++i) {
        // A section header is 40 bytes, with the virtual address at 12, the raw data's size at 16
        // and its file offset at 20.
        const std::uint64_t section = sections + i * 40;
        const std::uint64_t address = field.at(section + 12, 4);
        const std::uint64_t size = field.at(section + 16, 4);
        // The first test keeps the subtraction from wrapping. With address 0x3000, size 0x800 and
        // file offset 0x1200, rva 0x3010 gives 0x1210.
        if (rva >= address && rva - address < size) {
            return field.at(section + 20, 4) + (rva - address);
        }
    }
    return 0;
}

// The first entry of a resource directory whose id is id (any id when
// anyId), as the offset it gives, relative to the resource section; 0 when
// there is none.
template <class Source>
std::uint64_t resourceEntry(const Source& field, std::uint64_t resources, std::uint64_t directory,
                            std::uint64_t id, bool anyId) {
    const std::uint64_t at = resources + directory;
    // The 16-byte directory header ends in two counts, entries with a name and entries with an id;
    // the two groups follow each other in one list of 8-byte entries.
    const std::uint64_t entries = field.at(at + 12, 2) + field.at(at + 14, 2);
    for (std::uint64_t i = 0; i < entries && field.has(at + 16 + i * 8, 8); ++i) {
        const std::uint64_t name = field.at(at + 16 + i * 8, 4);
        // A named entry has the high bit set in this field, so it cannot match a small id such as
        // 16.
        if (anyId || name == id) {
            return field.at(at + 20 + i * 8, 4);
        }
    }
    return 0;
}

template <class Source>
FileVersion peVersion(const Source& field) {
    // The DOS header keeps the offset of the PE signature at 0x3c. The 24 bytes tested next are
    // the signature (4) and the COFF header (20).
    const std::uint64_t pe = field.at(0x3c, 4);
    if (!field.has(pe, 24) || !field.equals(pe, "PE\0\0", 4)) {
        return none("it is not a PE file");
    }
    const std::uint64_t sectionCount = field.at(pe + 6, 2);
    const std::uint64_t optional = pe + 24;
    const std::uint64_t sections = optional + field.at(pe + 20, 2);
    // The data directories follow the optional header's fixed part; the
    // resource table is the third.
    const bool wide = field.at(optional, 2) == 0x20b;
    // The 64-bit optional header has wider fields, so its directories start 16 bytes later. Their
    // count lies in the 4 bytes just before them.
    const std::uint64_t directories = optional + (wide ? 112 : 96);
    if (field.at(optional + (wide ? 108 : 92), 4) < 3) {
        return none("it has no version resource");
    }
    // A directory entry is 8 bytes, so the third one is at 16; it starts with the rva of the
    // resources.
    const std::uint64_t resources =
        peOffset(field, sections, sectionCount, field.at(directories + 16, 4));
    if (resources == 0) {
        return none("it has no version resource");
    }
    // Type, then name, then language; the high bit marks a subdirectory.
    constexpr std::uint64_t Subdirectory = 0x80000000;
    const std::uint64_t names = resourceEntry(field, resources, 0, ResourceTypeVersion, false);
    // The first name and the first language are taken, whatever their ids. A level that is not
    // found gives 0, which has no subdirectory bit, so the miss passes down to the one test of
    // data below.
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
    // Offsets inside the resource tree count from its start, but the data entry holds an rva,
    // which has to go through the section table again.
    const std::uint64_t info =
        peOffset(field, sections, sectionCount, field.at(resources + data, 4));
    // VS_VERSIONINFO: three 16-bit fields and L"VS_VERSION_INFO", padded to
    // 4 bytes, then VS_FIXEDFILEINFO: signature, structure version, and the
    // file version's high and low halves.
    const std::uint64_t fixed = info + 40;
    // info needs its own test: with 0, fixed would be 40, a readable place in the file's own
    // headers.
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

// Returns the first matching note with a text, going through the sections in table order.
template <class Source>
FileVersion elfVersion(const Source& field) {
    // Byte 4 is the ELF class; 2 means 64-bit, where addresses and offsets take 8 bytes and the
    // later fields move accordingly.
    const bool wide = field.at(4, 1) == 2;
    const std::uint64_t table = field.at(wide ? 0x28 : 0x20, wide ? 8 : 4);
    const std::uint64_t entrySize = field.at(wide ? 0x3a : 0x2e, 2);
    const std::uint64_t count = field.at(wide ? 0x3c : 0x30, 2);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t section = table + i * entrySize;
        // The header must lie in the file up to the end of its size field: 0x20 + 8 bytes, or 0x14
        // + 4 in a 32-bit file.
        if (!field.has(section, wide ? 0x28 : 0x18) ||
            field.at(section + 4, 4) != SectionTypeNote) {
            continue;
        }
        const std::uint64_t start = field.at(section + (wide ? 0x18 : 0x10), wide ? 8 : 4);
        const std::uint64_t size = field.at(section + (wide ? 0x20 : 0x14), wide ? 8 : 4);
        // Notes: name size, description size, type, then the name and the
        // description, each padded to 4 bytes.
        std::uint64_t note = start;
        // Comparing the distance from start avoids computing start + size, which could wrap. note
        // grows by at least 12 a round, so the loop ends.
        while (note - start < size && field.has(note, 12)) {
            const std::uint64_t nameSize = field.at(note, 4);
            const std::uint64_t descriptionSize = field.at(note + 4, 4);
            const std::uint64_t name = note + 12;
            // With a name of 8 bytes and a description of 6, the description is at note + 20 and
            // the next note at note + 28.
            const std::uint64_t description = name + padded(nameSize);
            // The order of the two tests keeps the subtraction from wrapping. Sizes that run past
            // the end of the file leave no next note to find, so the walk goes on with the next
            // section.
            if (description > field.size() || field.size() - description < descriptionSize) {
                break;
            }
            // sizeof counts the terminating NUL, as the name size in a note does, so both are 8.
            if (field.at(note + 8, 4) == NoteTypeVersion && nameSize == sizeof("Quorbel") &&
                field.equals(name, "Quorbel", sizeof("Quorbel"))) {
                // A version is a few characters; more is no version of ours.
                std::string text =
                    field.text(description, std::min<std::uint64_t>(descriptionSize, 256));
                // Without a NUL, find gives npos and the whole text is kept.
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

template <class Source>
FileVersion versionIn(const Source& field) {
    if (field.equals(0, "MZ", 2)) {
        return peVersion(field);
    }
    // The literal is in two pieces because the E would otherwise be read as a further digit of the
    // hex escape.
    if (field.equals(0,
                     "\x7f"
                     "ELF",
                     4)) {
        return elfVersion(field);
    }
    return none("it is neither a PE nor an ELF file");
}

// A file's bytes in memory.
class WholeBytes {
  public:
    // Both members refer to the caller's string, which must outlive this object.
    explicit WholeBytes(const std::string& bytes)
        : bytes_(bytes), fields_(bytes, isBigEndian(bytes)) {}
    std::uint64_t size() const { return bytes_.size(); }
    bool has(std::uint64_t at, int width) const { return fields_.has(at, width); }
    std::uint64_t at(std::uint64_t offset, int width) const { return fields_.at(offset, width); }
    bool equals(std::uint64_t at, const char* data, std::size_t length) const {
        return has(at, static_cast<int>(length)) &&
               bytes_.compare(static_cast<std::size_t>(at), length, data, length) == 0;
    }
    std::string text(std::uint64_t at, std::uint64_t length) const {
        return at <= bytes_.size() && bytes_.size() - at >= length
                   ? bytes_.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length))
                   : std::string();
    }

  private:
    // An ELF file says its byte order in its sixth byte; PE is little-endian.
    static bool isBigEndian(const std::string& bytes) {
        return bytes.compare(0, 4,
                             "\x7f"
                             "ELF") == 0 &&
               bytes.size() > 5 && bytes[5] == 2;
    }
    const std::string& bytes_;
    Fields fields_;
};

// A file on the disk, read a page at a time where the readers look: a
// version takes its headers, section table and one resource or note, a few
// pages of a library of many MB.
class PagedFile {
  public:
    static constexpr std::uint64_t PageSize = 4096;

    // size_ has to be set before equals and at are used, as they check against it. bigEndian_ is
    // still false then, which does not matter for single bytes. A negative size counts as an empty
    // file.
    explicit PagedFile(tavrel::platform::File& file) : file_(file) {
        const std::int64_t size = file.size();
        size_ = size > 0 ? static_cast<std::uint64_t>(size) : 0;
        bigEndian_ = equals(0,
                            "\x7f"
                            "ELF",
                            4) &&
                     at(5, 1) == 2;
    }
    std::uint64_t size() const { return size_; }
    bool failed() const { return failed_; }
    bool has(std::uint64_t at, int width) const {
        return at <= size_ && size_ - at >= static_cast<std::uint64_t>(width);
    }
    // Goes through text, so a field that straddles two pages is read whole.
    std::uint64_t at(std::uint64_t offset, int width) const {
        const std::string bytes = text(offset, static_cast<std::uint64_t>(width));
        return bytes.empty() ? 0 : Fields(bytes, bigEndian_).at(0, width);
    }
    bool equals(std::uint64_t at, const char* data, std::size_t length) const {
        return has(at, static_cast<int>(length)) && text(at, length) == std::string(data, length);
    }
    // Empty where the file does not hold all of them, or a read failed.
    std::string text(std::uint64_t at, std::uint64_t length) const {
        if (length == 0 || !has(at, 0) || size_ - at < length) {
            return std::string();
        }
        std::string out;
        // A range may cross pages: 8 bytes at offset 4092 are 4 from page 0 and 4 from page 1.
        for (std::uint64_t offset = at; offset < at + length;) {
            const std::string* page = pageAt(offset / PageSize);
            if (page == nullptr) {
                return std::string();
            }
            const std::uint64_t within = offset % PageSize;
            const std::uint64_t take =
                std::min<std::uint64_t>(page->size() - within, at + length - offset);
            out.append(*page, static_cast<std::size_t>(within), static_cast<std::size_t>(take));
            offset += take;
        }
        return out;
    }

  private:
    // The pointer stays good while other pages are read, because a map does not move its elements
    // and no page is dropped.
    const std::string* pageAt(std::uint64_t number) const {
        const auto found = pages_.find(number);
        if (found != pages_.end()) {
            return &found->second;
        }
        const std::uint64_t start = number * PageSize;
        // The last page is cut to the file's end, so a full read can be expected of it too.
        std::string page(static_cast<std::size_t>(std::min(PageSize, size_ - start)), '\0');
        // Shorter than it said, or unreadable: no page.
        if (!file_.seek(static_cast<std::int64_t>(start)) ||
            file_.readUpTo(&page[0], page.size()) != page.size()) {
            failed_ = true;
            return nullptr;
        }
        return &pages_.emplace(number, std::move(page)).first->second;
    }

    tavrel::platform::File& file_;
    std::uint64_t size_ = 0;
    bool bigEndian_ = false;
    // Stays set after the first failed read, so that readFileVersion can ask once at the end.
    mutable bool failed_ = false;
    mutable std::map<std::uint64_t, std::string> pages_;
};

}  // namespace

FileVersion fileVersionOf(const std::string& bytes) {
    return versionIn(WholeBytes(bytes));
}

FileVersion readFileVersion(const std::string& path) {
    tavrel::platform::File file;
    if (file.open(path, tavrel::platform::File::Mode::Read) !=
        tavrel::platform::File::Opened::Yes) {
        return none("it cannot be read");
    }
    const PagedFile paged(file);
    const FileVersion version = versionIn(paged);
    // After a failed read the walk sees zeros and empty strings, and its reason would speak of the
    // file's format; the read failure is named instead. A version found all the same is kept.
    return paged.failed() && version.version.empty() ? none("it cannot be read") : version;
}

}  // namespace kiosk
