#pragma once

#include <cstdint>

// Statuses of the exported calls. Negative values are the library's own;
// zero and positive values come from the drivers or the laser state table.
enum class RetCode : std::int32_t {
    Err_LoadLib = -1,       // the driver library the call needs is not loaded
    Err_NoFunction = -2,    // the driver lacks the function (or the call is not offered)
    Err_Device = -3,        // opening the device or reading its state failed
    Err_NoData = -5,        // one poll attempt found nothing yet; never returned
    Err_ReadMode = -9,      // the scanner's read mode or read failed
    Err_Timeout = -10,      // time limit passed, or a stop was requested
    Err_BadArgument = -11,  // printer type, operation name or argument not accepted
    Err_Internal = -12,     // the library itself failed (out of memory); never seen normally
};

constexpr std::int32_t toStatus(RetCode code) {
    return static_cast<std::int32_t>(code);
}
