#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "config/ini_types.h"

// Conversion between bound fields and their INI value text.
namespace tavrel::utility::ini {

// Stores the value of text in the field at target when it decodes; otherwise
// the field keeps its value, which is how a bad line falls back to the
// default. Numbers go through stream (cleared and refilled here, so that one
// stream serves a whole read) with ordinary stream extraction: leading white
// space is skipped and trailing bytes are ignored, but text without a leading
// number or out of the field's range stores nothing. Returns false only for a
// type tag without a field.
bool decodeValue(IniValueType type, void* target, std::istringstream& stream,
                 const std::string& text);

// Whether decodeValue would store the value of text in a field of type rather
// than keep the field's value.
bool decodes(IniValueType type, const std::string& text);

// The text written for the field at source. Floating point uses "%f", so the
// file always shows six decimals. ok is false for a type tag without a field,
// which yields a placeholder text.
std::string encodeValue(IniValueType type, const void* source, std::int32_t boolFormat, bool& ok);

}  // namespace tavrel::utility::ini
