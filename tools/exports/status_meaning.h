#pragma once

#include <cstdint>
#include <string>

namespace kiosk {

// What a status of one of the library's calls means, in words, for people
// reading kioskctl's output. printerType matters for the printer calls only.
std::string statusMeaning(const std::string& call, std::int32_t status,
                          std::int32_t printerType = 0);

// The status label kioskctl metrics gives a call's status, so that the
// series stay few whatever a driver returns: a status the library documents
// for that call by its number ("0", "-10", the laser printer's "25"), the
// length of a read's data as "data", and anything else (a bill printer
// driver's own answer, a number out of range) as "other". device is the
// device the call went to, as metrics names it ("laser_printer").
std::string statusLabel(const std::string& call, const std::string& device, std::int64_t status);

// The labels statusLabel gives besides numbers.
extern const char* const DataStatusLabel;
extern const char* const OtherStatusLabel;

}  // namespace kiosk
