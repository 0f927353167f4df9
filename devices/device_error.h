#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"

// The error of one device call.
struct DeviceError {
    std::int32_t code = 0;  // 1 not bound, 2 open, 3 close, 50/51 working functions
    std::string brief;      // the device operation that made the call, e.g. "openDevice"
    std::string detail;     // the message

    static constexpr std::int32_t NotBound = 1;
    static constexpr std::int32_t OpenFailed = 2;
    static constexpr std::int32_t CloseFailed = 3;
    static constexpr std::int32_t FirstWorkFailed = 50;
    static constexpr std::int32_t SecondWorkFailed = 51;
};

template <class T>
using DeviceResult = tavrel::Result<T, DeviceError>;
using TextResult = DeviceResult<std::string>;

// A device error tagged with its device group, as written to the log.
struct ErrorInfo {
    static constexpr std::int32_t IdCardGroup = 0;
    static constexpr std::int32_t QrScannerGroup = 1;
    static constexpr std::int32_t LaserPrinterGroup = 2;

    ErrorInfo(std::int32_t group, const DeviceError& error)
        : groupId(group), code(error.code), brief(error.brief), detail(error.detail) {}

    std::int32_t groupId;
    std::int32_t code;
    std::string brief;
    std::string detail;

    // { "groupId": 0, "code": 2, "brief": "openDevice", "detail": "..." }
    // brief and detail go in as they are, without escaping.
    std::string toText() const;

    static void logError(const ErrorInfo& info);
};
