#pragma once

// What the calling commands (call, read-id, scan, status) print: one line
// each, flushed at once so that they keep their order with the messages on
// stderr when both go to one file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiosk {

// The library writes card texts and codes without a size argument; a card
// text is at most about 1.3 KiB plus the photo path and a code 2 KiB, so
// 8 KiB leaves room to spare.
constexpr std::size_t ReadBufferSize = 8192;

// "NAME returned STATUS: MEANING".
void printStatus(const std::string& call, std::int32_t status, std::int32_t printerType = 0);

// The bytes a reading call reported as written.
std::string written(const std::vector<char>& buffer, std::int32_t status);

// What the card text of a read of this type shows with the person's data
// hidden: one "*" per byte of the nine card texts, the "|" between positions
// kept, and the fixed positions (the "N", the empty ones, the photo path) as
// they are.
std::string maskedCardText(const std::string& text, std::int32_t type);

// "card: TEXT", masked unless show, and "code: CODE", both escaped.
std::string cardLine(const std::string& text, std::int32_t type, bool show);
std::string codeLine(const std::string& code);

}  // namespace kiosk
