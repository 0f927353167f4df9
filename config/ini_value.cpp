/*
 * Converts between the text of an INI value and a typed field reached through an untyped pointer.
 * decodeInto picks the decoder by the type tag and reports two things apart: its return value says
 * whether the type is known, stored whether the text decoded. decodeValue passes on the first and
 * writes to the caller's field; decodes passes on the second and writes to scratch fields.
 * encodeValue goes the other way. The pointer must address a field of exactly the tagged type, as
 * nothing here can check it.
 */
#include "config/ini_value.h"

#include <cstdio>

namespace tavrel::utility::ini {

namespace {

// Each decoder returns whether it stored a value.
template <class Number>
bool extractNumber(void* target, std::istringstream& stream, const std::string& text) {
    // The stream is reused from value to value, and an eofbit or failbit left by the last one
    // would make the next extraction fail at once.
    stream.clear();
    stream.str(text);
    // A local, because a failed extraction still stores something: 0 when there is no number, the
    // nearest limit when it is out of range.
    Number value{};
    // Skips leading blanks and stops at the first character that does not fit, so for an Int both
    // "3 trays" and "3" give 3, and "2.5" gives 2.
    stream >> value;
    // Reaching the end of the text sets eofbit only, which is fine; a failed
    // or out-of-range extraction sets failbit and must not touch the field.
    if (stream.fail()) {
        return false;
    }
    *static_cast<Number*>(target) = value;
    return true;
}

// Matches whole texts only: "True", "yes" or "true " with a blank leave the field as it was.
bool decodeBool(void* target, const std::string& text) {
    bool& field = *static_cast<bool*>(target);
    if (text == "TRUE" || text == "1" || text == "true") {
        field = true;
    } else if (text == "FALSE" || text == "0" || text == "false") {
        field = false;
    } else {
        return false;
    }
    return true;
}

// decodeValue's work; stored tells whether the text decoded.
bool decodeInto(IniValueType type, void* target, std::istringstream& stream,
                const std::string& text, bool& stored) {
    switch (type) {
        case IniValueType::String:
            *static_cast<std::string*>(target) = text;
            stored = true;
            return true;
        case IniValueType::Bool:
            stored = decodeBool(target, text);
            return true;
        case IniValueType::Int:
            stored = extractNumber<std::int32_t>(target, stream, text);
            return true;
        case IniValueType::LongLong:
            stored = extractNumber<std::int64_t>(target, stream, text);
            return true;
        case IniValueType::Float:
            stored = extractNumber<float>(target, stream, text);
            return true;
        case IniValueType::Double:
            stored = extractNumber<double>(target, stream, text);
            return true;
        case IniValueType::None:
            break;
    }
    // Reached for None and for numbers outside the enum.
    stored = false;
    return false;
}

// Each spelling is one that decodeBool accepts, so a written bool reads back whatever the format.
const char* boolText(bool value, std::int32_t boolFormat) {
    switch (boolFormat) {
        case -1:
            return value ? "TRUE" : "FALSE";
        case 1:
            return value ? "1" : "0";
        default:
            return value ? "true" : "false";
    }
}

std::string fixedSixDecimals(double value) {
    // This call only measures: 0.5 gives 8, the length of "0.500000".
    const int length = std::snprintf(nullptr, 0, "%f", value);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%f", value);
    return text;
}

}  // namespace

// True means that the type is known, not that the text fitted: "abc" for an Int returns true and
// leaves the field alone.
bool decodeValue(IniValueType type, void* target, std::istringstream& stream,
                 const std::string& text) {
    bool stored = false;
    return decodeInto(type, target, stream, text, stored);
}

bool decodes(IniValueType type, const std::string& text) {
    // A scratch field of each type.
    std::string textField;
    bool boolField = false;
    std::int32_t intField = 0;
    std::int64_t longLongField = 0;
    float floatField = 0;
    double doubleField = 0;
    // Indexed by the enum's numbers, so the order must follow IniValueType; None lands on the null
    // entry.
    void* const targets[] = {nullptr,        &textField,  &boolField,  &intField,
                             &longLongField, &floatField, &doubleField};
    const auto index = static_cast<std::size_t>(type);
    // A negative tag becomes a huge index in the cast, so one comparison covers both ends.
    if (index >= sizeof targets / sizeof targets[0] || targets[index] == nullptr) {
        return false;
    }
    std::istringstream stream;
    bool stored = false;
    static_cast<void>(decodeInto(type, targets[index], stream, text, stored));
    return stored;
}

std::string encodeValue(IniValueType type, const void* source, std::int32_t boolFormat, bool& ok) {
    ok = true;
    switch (type) {
        case IniValueType::String:
            return *static_cast<const std::string*>(source);
        case IniValueType::Bool:
            return boolText(*static_cast<const bool*>(source), boolFormat);
        case IniValueType::Int:
            return std::to_string(*static_cast<const std::int32_t*>(source));
        case IniValueType::LongLong:
            return std::to_string(*static_cast<const std::int64_t*>(source));
        case IniValueType::Float:
            // Six decimals are all that survive a write: 0.0000001 becomes "0.000000" and reads
            // back as 0.
            return fixedSixDecimals(static_cast<double>(*static_cast<const float*>(source)));
        case IniValueType::Double:
            return fixedSixDecimals(*static_cast<const double*>(source));
        case IniValueType::None:
            break;
    }
    // Callers have to look at ok, since a String field could hold this same text.
    ok = false;
    return "undefined_fromat_value_when_write";
}

}  // namespace tavrel::utility::ini
