#include "config/ini_value.h"

#include <cstdio>

namespace tavrel::utility::ini {

namespace {

template <class Number>
void extractNumber(void* target, std::istringstream& stream, const std::string& text) {
    stream.clear();
    stream.str(text);
    Number value{};
    stream >> value;
    // Reaching the end of the text sets eofbit only, which is fine; a failed
    // or out-of-range extraction sets failbit and must not touch the field.
    if (!stream.fail()) {
        *static_cast<Number*>(target) = value;
    }
}

void decodeBool(void* target, const std::string& text) {
    bool& field = *static_cast<bool*>(target);
    if (text == "TRUE" || text == "1" || text == "true") {
        field = true;
    } else if (text == "FALSE" || text == "0" || text == "false") {
        field = false;
    }
}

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
    const int length = std::snprintf(nullptr, 0, "%f", value);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%f", value);
    return text;
}

}  // namespace

bool decodeValue(IniValueType type, void* target, std::istringstream& stream,
                 const std::string& text) {
    switch (type) {
        case IniValueType::String:
            *static_cast<std::string*>(target) = text;
            return true;
        case IniValueType::Bool:
            decodeBool(target, text);
            return true;
        case IniValueType::Int:
            extractNumber<std::int32_t>(target, stream, text);
            return true;
        case IniValueType::LongLong:
            extractNumber<std::int64_t>(target, stream, text);
            return true;
        case IniValueType::Float:
            extractNumber<float>(target, stream, text);
            return true;
        case IniValueType::Double:
            extractNumber<double>(target, stream, text);
            return true;
        case IniValueType::None:
            break;
    }
    return false;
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
            return fixedSixDecimals(static_cast<double>(*static_cast<const float*>(source)));
        case IniValueType::Double:
            return fixedSixDecimals(*static_cast<const double*>(source));
        case IniValueType::None:
            break;
    }
    ok = false;
    return "undefined_fromat_value_when_write";
}

}  // namespace tavrel::utility::ini
