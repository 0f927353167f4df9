#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace tavrel::utility {

// The options of one INI file, handed to DataIni::init as a whole.
struct DataIniOption {
    std::string url = "./app.ini";
    // 0: bytes pass unchanged; the only codec the built-in hooks accept. It
    // also picks the byte-order mark looked for on read.
    std::int32_t codec = 0;
    // How write() spells a bool: -1 "TRUE"/"FALSE", 1 "1"/"0", anything
    // else "true"/"false".
    std::int32_t boolFormat = 0;
    bool writeComment = true;
    // Written in front of each comment; read() drops lines that begin with it.
    std::string commentPrefix = "; ";
    // Whether write() puts back the byte-order mark the last read() removed.
    bool writeBom = false;
};

// The type of a bound field; the numbers are part of the binding interface.
enum class IniValueType : std::int32_t {
    None = 0,
    String = 1,    // std::string
    Bool = 2,      // bool
    Int = 3,       // std::int32_t
    LongLong = 4,  // std::int64_t
    Float = 5,     // float
    Double = 6,    // double
};

// One bound key. target points at the field inside the bound record.
struct IniEntry {
    std::string key = "invalid_key";
    IniValueType type = IniValueType::None;
    void* target = nullptr;
    std::string comment;
    bool hasComment = true;
};

// A bound section with its entries in binding order.
struct IniSection {
    std::string name;
    std::vector<IniEntry> entries;
};

// A section as found in the file: key/value pairs in file order, repeated
// keys included.
struct ParsedSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> items;
};

// A bound key as the check of a file's lines sees it: what the reader takes
// from the file, and the comment the writer puts above it.
struct BoundKey {
    std::string section;
    std::string key;
    IniValueType type = IniValueType::None;
    std::string comment;
};

// A line of a file and its number, from 1, as an editor counts lines.
struct NumberedLine {
    int number = 0;
    std::string text;
};

// Byte-order marks known for each codec, tried in order.
using BomTable = std::vector<std::pair<std::int32_t, std::string>>;

// The whole content of a file, or why it could not be read.
using FileContentResult = Result<std::string, std::string>;

}  // namespace tavrel::utility
