#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

// The text a driver left in a buffer of ours: up to its first zero byte, and
// never past the buffer's end, even when the driver wrote no zero byte.
inline std::string bufferText(const char* buffer, std::size_t size) {
    return std::string(buffer, std::find(buffer, buffer + size, '\0'));
}

template <std::size_t N>
std::string bufferText(const char (&buffer)[N]) {
    return bufferText(buffer, N);
}
