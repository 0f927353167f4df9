#pragma once

// SHA-256 of a file's bytes, in lower-case hexadecimal, for the certificate:
// the hash a hospital compares with the one its vendor states.

#include <string>

namespace kiosk::certify {

std::string sha256Hex(const std::string& bytes);

}  // namespace kiosk::certify
