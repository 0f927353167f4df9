#include "tools/cli/call_output.h"

#include <algorithm>
#include <iostream>

#include "tools/exports/escaped_bytes.h"
#include "tools/exports/status_meaning.h"

namespace kiosk {

void printStatus(const std::string& call, std::int32_t status, std::int32_t printerType) {
    std::cout << call << " returned " << status << ": " << statusMeaning(call, status, printerType)
              << std::endl;
}

std::string written(const std::vector<char>& buffer, std::int32_t status) {
    const std::size_t length =
        status > 0 ? std::min(static_cast<std::size_t>(status), buffer.size()) : 0;
    return std::string(buffer.data(), length);
}

// Type 0 is the fifteen positions; a "|" inside a text cannot be told from a
// separator, so the fixed tail is found from the end.
std::string maskedCardText(const std::string& text, std::int32_t type) {
    if (type < 0 || type > 15) {
        type = 0;
    }
    if (type >= 10) {
        return text;  // "N", an empty position or the photo path
    }
    if (type >= 1) {
        return std::string(text.size(), '*');
    }
    const std::size_t tail = text.rfind("|N|||||");
    const std::size_t personal = tail == std::string::npos ? text.size() : tail;
    std::string masked = text;
    for (std::size_t i = 0; i < personal; ++i) {
        if (masked[i] != '|') {
            masked[i] = '*';
        }
    }
    return masked;
}

std::string cardLine(const std::string& text, std::int32_t type, bool show) {
    return "card: " + escapedBytes(show ? text : maskedCardText(text, type));
}

std::string codeLine(const std::string& code) {
    return "code: " + escapedBytes(code);
}

}  // namespace kiosk
