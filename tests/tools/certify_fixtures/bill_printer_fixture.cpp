// A faulty bill printer driver for kioskctl certify's tests, one fault per
// build:
//   FIXTURE_WRONG_CONVENTION  every function built __cdecl, where the
//                             library calls them __stdcall: on 32-bit
//                             Windows each call leaves its arguments on the
//                             caller's stack.
//   FIXTURE_STICKS            every 20th call of IsPrintOK never returns.
// Otherwise each function answers 0 at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/abi.h"

#if defined(FIXTURE_WRONG_CONVENTION)
#define FIXTURE_CALL QB_CDECL
#else
#define FIXTURE_CALL QB_STDCALL
#endif

namespace {

[[maybe_unused]] std::atomic<int> isPrintOkCalls{0};

}  // namespace

extern "C" {

QB_EXPORT std::int32_t FIXTURE_CALL TicketNumScan(void*, const char*) {
    return 0;
}

QB_EXPORT std::int32_t FIXTURE_CALL IsPrintOK(const char*, std::int32_t) {
#if defined(FIXTURE_STICKS)
    if (++isPrintOkCalls % 20 == 0) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
#endif
    return 0;
}

QB_EXPORT std::int32_t FIXTURE_CALL GetPrinterStatus(const char*, std::int32_t) {
    return 0;
}

QB_EXPORT std::int32_t FIXTURE_CALL ClearPrinterJob(const char*, std::int32_t) {
    return 0;
}

QB_EXPORT std::int32_t FIXTURE_CALL PaperMove(std::int32_t, const char*, std::int32_t,
                                              std::int32_t) {
    return 0;
}

}  // extern "C"
