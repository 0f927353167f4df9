#pragma once

#include <cstdint>

#include "core/driver_contract.h"

// Statuses of the exported calls. Negative values are the library's own;
// zero and positive values come from the drivers or the laser state table.
// The numbers hosts see are those of core/driver_contract.h.
enum class RetCode : std::int32_t {
    // the driver library the call needs is not loaded
    Err_LoadLib = tavrel::contract::NotLoaded,
    // the driver lacks the function (or the call is not offered)
    Err_NoFunction = tavrel::contract::NoFunction,
    // opening the device or reading its state failed
    Err_Device = tavrel::contract::DeviceFailed,
    // one poll attempt found nothing yet; never returned
    Err_NoData = -5,
    // the scanner's read mode or read failed
    Err_ReadMode = tavrel::contract::ScannerFailed,
    // time limit passed, or a stop was requested
    Err_Timeout = tavrel::contract::TimedOut,
    // printer type, operation name or argument not accepted
    Err_BadArgument = tavrel::contract::NotAccepted,
    // the library itself failed (out of memory); never seen normally
    Err_Internal = tavrel::contract::InternalFailure,
};

constexpr std::int32_t toStatus(RetCode code) {
    return static_cast<std::int32_t>(code);
}
