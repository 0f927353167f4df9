#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "config/ini_text.h"
#include "config/ini_types.h"
#include "config/ini_value.h"

// The keys of the library's two INI files with their defaults: the one place
// that names them. The bound records (HwIni, CommonIni) take their field
// defaults and bindings from here, and kioskctl doctor its expectations.
namespace tavrel::utility::ini {

// The tag of the field type Field, for binding and decoding.
template <class Field>
constexpr IniValueType valueTypeOf();
template <>
constexpr IniValueType valueTypeOf<std::string>() {
    return IniValueType::String;
}
template <>
constexpr IniValueType valueTypeOf<bool>() {
    return IniValueType::Bool;
}
template <>
constexpr IniValueType valueTypeOf<std::int32_t>() {
    return IniValueType::Int;
}

// One key of a file: where it is, the type of its field, the value the field
// has when the file lacks the key or holds nothing that decodes, and the
// comment written above it. Default is Field itself, or const char* for a
// text field.
template <class Field, class Default = Field>
struct Key {
    static constexpr IniValueType type = valueTypeOf<Field>();

    const char* section;
    const char* name;
    Default defaultValue;
    // GBK (code page 936) bytes, whatever the source encoding.
    const char* comment;
};

// hw.ini.
namespace hw {
// "scanner port name".
inline constexpr Key<std::string, const char*> kPortName{
    "scanner", "port_name", "COM5", "\xC9\xA8\xC3\xE8\xD2\xC7\xB6\xCB\xBF\xDA\xC3\xFB"};
// "number of paper trays of the current laser printer (valid values are 2 or
// 3)", with full-width brackets around ASCII digits and blanks.
inline constexpr Key<std::int32_t> kTraySize{
    "laser_printer", "tray_size", 3,
    "\xB5\xB1\xC7\xB0\xBC\xA4\xB9\xE2\xB4\xF2\xD3\xA1\xBB\xFA\xB5\xC4\xD6\xBD\xB2\xD6\xBF\xE2"
    "\xB8\xF6\xCA\xFD\xA3\xA8\xD3\xD0\xD0\xA7\xD6\xB5\xCE\xAA"
    " 2 "
    "\xBB\xF2"
    " 3"
    "\xA3\xA9"};
}  // namespace hw

// hw_common.ini.
namespace common {
// "whether to enable the log".
inline constexpr Key<bool> kIsEnable{"log", "is_enable", true,
                                     "\xCA\xC7\xB7\xF1\xBF\xAA\xC6\xF4\xC8\xD5\xD6\xBE"};
}  // namespace common

// The bound keys of each file, as the line check (ini::linesNotUnderstood)
// takes them.
inline std::vector<BoundKey> hwIniKeys() {
    return {{hw::kPortName.section, hw::kPortName.name, hw::kPortName.type, hw::kPortName.comment},
            {hw::kTraySize.section, hw::kTraySize.name, hw::kTraySize.type, hw::kTraySize.comment}};
}
inline std::vector<BoundKey> commonIniKeys() {
    return {{common::kIsEnable.section, common::kIsEnable.name, common::kIsEnable.type,
             common::kIsEnable.comment}};
}

// What a read with the built-in hooks (DataIni::read) leaves in the field of
// key, given the file's sections: each of its values decoded in file order
// onto the default, so the last one that decodes wins.
template <class Field, class Default>
Field valueAfterRead(const std::vector<ParsedSection>& sections, const Key<Field, Default>& key) {
    Field field = key.defaultValue;
    std::istringstream stream;
    for (const std::string& text : valuesOf(sections, key.section, key.name)) {
        static_cast<void>(decodeValue(key.type, &field, stream, text));
    }
    return field;
}

}  // namespace tavrel::utility::ini
