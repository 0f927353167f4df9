#include "tools/exports/escaped_bytes.h"

#include <cstdio>

namespace kiosk {

std::string escapedBytes(const std::string& bytes, const std::string& alsoEscaped) {
    std::string text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7f && alsoEscaped.find(byte) == std::string::npos) {
            text += byte;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", value);
            text += code;
        }
    }
    return text;
}

}  // namespace kiosk
