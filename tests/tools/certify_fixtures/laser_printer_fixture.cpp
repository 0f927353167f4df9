// A faulty laser printer driver for kioskctl certify's tests, one fault per
// build:
//   FIXTURE_OVERRUN_FEW  fnGetPrinterStatus writes its brief text 4 bytes
//                        past the end of the 256-byte brief buffer.
//   FIXTURE_CRASH        the 10th call of fnGetPrinterStatus writes through
//                        a null pointer.
// Otherwise it is a ready printer that reports no failure.

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/abi.h"

namespace {

std::atomic<int> statusCalls{0};
[[maybe_unused]] int* volatile nowhere = nullptr;

}  // namespace

extern "C" {

QB_EXPORT void QB_CDECL fnDeviceOpen(const char*, char*) {}

QB_EXPORT void QB_CDECL fnDeviceClose(char*) {}

QB_EXPORT void QB_CDECL fnGetPrinterStatus(std::int32_t, char* brief, char* json,
                                           std::int32_t* code, std::int32_t* level, char*) {
    ++statusCalls;
#if defined(FIXTURE_CRASH)
    if (statusCalls == 10) {
        *nowhere = 1;
    }
#endif
#if defined(FIXTURE_OVERRUN_FEW)
    std::memset(brief, 'R', 259);
    brief[259] = 0;
#else
    std::strcpy(brief, "Ready");
#endif
    std::strcpy(json, "[]");
    *code = 12083;
    *level = 0;
}

QB_EXPORT void QB_CDECL fnGetRemainToner() {}

}  // extern "C"
