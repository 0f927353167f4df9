#pragma once

// A part of the platform implementation, not of its interface: the one step
// of toMultibyte (platform_common.cpp) that each platform does its own way.

#include <cstddef>

#include "platform/abi.h"

namespace tavrel::platform::detail {

// Room for one character in any multibyte code page.
constexpr std::size_t MaxCharacterBytes = 16;

// One character, given as its UTF-16 units (one, or the two of a surrogate
// pair), in the user's default multibyte code page, without changing the
// process's locale: the number of bytes written, 0 when the code page has no
// such character.
std::size_t toUserCodePage(const DriverChar* units, std::size_t count,
                           char (&bytes)[MaxCharacterBytes]);

}  // namespace tavrel::platform::detail
