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

// One key of a file: where it is, the type of its field, and the value the
// field has when the file lacks the key or holds nothing that decodes.
// Default is Field itself, or const char* for a text field.
template <class Field, class Default = Field>
struct Key {
    static constexpr IniValueType type = valueTypeOf<Field>();

    const char* section;
    const char* name;
    Default defaultValue;
};

// hw.ini.
namespace hw {
inline constexpr Key<std::string, const char*> kPortName{"scanner", "port_name", "COM5"};
inline constexpr Key<std::int32_t> kTraySize{"laser_printer", "tray_size", 3};
}  // namespace hw

// hw_common.ini.
namespace common {
inline constexpr Key<bool> kIsEnable{"log", "is_enable", true};
}  // namespace common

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
