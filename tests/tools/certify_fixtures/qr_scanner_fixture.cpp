// A faulty QR code scanner driver for kioskctl certify's tests, one fault
// per build:
//   FIXTURE_UNTERMINATED  fnDeviceOpen returns a report text without its
//                         terminating zero (8,192 units of 'x').
//   FIXTURE_LEAKS         every fnDeviceOpen opens a file it never closes.
// Otherwise it reads a code at once.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fixture_report.h"

namespace {

fixture::Report<64> report;
[[maybe_unused]] fixture::DriverChar endless[8192];

}  // namespace

extern "C" {

QB_EXPORT void QB_CDECL fnGetLibInfo() {}

QB_EXPORT const fixture::DriverChar* QB_CDECL fnDeviceOpen(const char*) {
#if defined(FIXTURE_UNTERMINATED)
    for (fixture::DriverChar& unit : endless) {
        unit = 'x';
    }
    return endless;
#else
#if defined(FIXTURE_LEAKS)
    (void)std::fopen(tavrel::platform::IsWindows ? "NUL" : "/dev/null", "rb");
#endif
    return report.set("");
#endif
}

QB_EXPORT const fixture::DriverChar* QB_CDECL fnDeviceClose() {
    return report.set("");
}

QB_EXPORT const fixture::DriverChar* QB_CDECL fnReadMode(char) {
    return report.set("");
}

QB_EXPORT const fixture::DriverChar* QB_CDECL fnReadCode(char* buffer, std::int32_t* length,
                                                         std::int32_t) {
    std::memcpy(buffer, "QR-123", 6);
    *length = 6;
    return report.set("");
}

}  // extern "C"
