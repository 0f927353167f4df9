#pragma once

#include <cstdint>
#include <string>

namespace kiosk {

// What a status of one of the library's calls means, in words, for people
// reading kioskctl's output. printerType matters for the printer calls only.
std::string statusMeaning(const std::string& call, std::int32_t status,
                          std::int32_t printerType = 0);

}  // namespace kiosk
