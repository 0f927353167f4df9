#pragma once

// The fixture drivers' report texts: UTF-16 as the card and code drivers
// return them, kept in static storage as a real driver's are.

#include <cstddef>

#include "platform/abi.h"

namespace fixture {

using tavrel::platform::DriverChar;

template <std::size_t Units>
struct Report {
    DriverChar units[Units] = {};
    // An ASCII text, zero-terminated.
    const DriverChar* set(const char* text) {
        std::size_t i = 0;
        for (; text[i] != 0 && i + 1 < Units; ++i) {
            units[i] = static_cast<DriverChar>(text[i]);
        }
        units[i] = 0;
        return units;
    }
};

}  // namespace fixture
