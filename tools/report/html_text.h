#pragma once

// The page's text: log texts escaped for HTML, numbers and counts in words.

#include <cstddef>
#include <string>

namespace kiosk::report {

// Log texts are bytes of the kiosk's code page: what is not UTF-8 becomes
// U+FFFD, so that the page is valid UTF-8 whatever the log holds.
void appendEscaped(std::string& out, const std::string& text);
std::string escaped(const std::string& text);

// With one decimal, without a ".0".
std::string number(double value);

// "1 call", "2 calls".
std::string plural(std::size_t count, const std::string& word);

}  // namespace kiosk::report
