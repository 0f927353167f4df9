#pragma once

// What kind of program file a driver is, read from its header alone, without
// loading it: a Windows PE file (DLL or program) or an ELF file (shared
// object, program), for which machine. The doctor compares a driver's kind
// with kioskctl's own, so the same rule serves the Windows and the Linux
// build: a driver can be loaded when it has the running program's format,
// class and machine and is a library.

#include <cstdint>
#include <string>

namespace kiosk {

struct BinaryKind {
    enum class Format { Unknown, Pe, Elf };
    Format format = Format::Unknown;
    int bits = 0;               // 32 or 64; 0 when unknown
    std::uint16_t machine = 0;  // PE Machine or ELF e_machine
    bool bigEndian = false;     // ELF only
    bool library = false;       // PE with the DLL flag, ELF shared object
    // The file's size, and the size its headers give it (where its sections
    // or segments end): a file smaller than that is cut short.
    std::uint64_t fileSize = 0;
    std::uint64_t describedSize = 0;
    std::string fault;  // why the header could not be read; empty when it could
};

// The kind of a file of fileSize bytes from its first bytes (the whole file,
// or at least its headers).
BinaryKind binaryKindOf(const std::string& bytes, std::uint64_t fileSize);
// The kind of the file at path; fault says so when it cannot be read.
BinaryKind readBinaryKind(const std::string& path);

// For people: "32-bit Windows DLL (i386)", "64-bit ELF shared object (x86-64)".
std::string describe(const BinaryKind& kind);

// Why the running program (of kind host) cannot load a library of kind
// driver, in one plain sentence that follows the file's name ("is a 64-bit
// DLL; ..."); empty when the header gives no reason.
std::string whyNotLoadable(const BinaryKind& driver, const BinaryKind& host);

}  // namespace kiosk
