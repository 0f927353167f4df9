#pragma once

// Bytes in JSON, as the recordings and the simulated drivers' scenarios both
// store them: a string when the bytes are UTF-8, else the array of their byte
// values (a driver's texts are in the system code page, which JSON cannot
// hold as a string). Header-only, for the library, kioskctl and the
// simulated drivers alike.

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace tavrel::record {

inline bool validUtf8(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x06 ? 2
                                   : (lead >> 4) == 0x0E ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 0x02) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// A text as stored: a string when it is UTF-8, else its byte values.
inline nlohmann::json textValue(const std::string& bytes) {
    if (validUtf8(bytes)) {
        return bytes;
    }
    nlohmann::json values = nlohmann::json::array();
    for (const char byte : bytes) {
        values.push_back(static_cast<unsigned char>(byte));
    }
    return values;
}

// Whether value is a stored text: a string, or an array of integers.
inline bool isText(const nlohmann::json& value) {
    if (value.is_string()) {
        return true;
    }
    if (!value.is_array()) {
        return false;
    }
    for (const nlohmann::json& item : value) {
        if (!item.is_number_integer()) {
            return false;
        }
    }
    return true;
}

// The bytes of a stored text (either form); empty for anything else.
inline std::string textBytes(const nlohmann::json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    std::string bytes;
    if (value.is_array()) {
        for (const nlohmann::json& byte : value) {
            if (byte.is_number_integer()) {
                bytes.push_back(static_cast<char>(byte.get<int>()));
            }
        }
    }
    return bytes;
}

}  // namespace tavrel::record
