#pragma once

// Bytes from the library (card texts, codes) made safe to print: printable
// ASCII stays as it is, every other byte, and each byte of alsoEscaped,
// becomes \xNN, so that a text can never move the cursor or switch the
// terminal's character set, and a quoted text keeps its quotes unambiguous.

#include <string>

namespace kiosk {

std::string escapedBytes(const std::string& bytes, const std::string& alsoEscaped = "");

}  // namespace kiosk
