// A faulty ID card reader driver for kioskctl certify's tests, one fault
// per build:
//   FIXTURE_OVERRUN_PAGE   fnIDCardRead writes its first text a page and
//                          more past the end of the 256-byte text 1 buffer.
//   FIXTURE_THREAD_AFFINE  fnIDCardRead works only on the thread that
//                          opened the reader, and reports "not open" on any
//                          other.
// Otherwise it reads a card at once.

#include <cstring>
#include <mutex>
#include <thread>

#include "fixture_report.h"

namespace {

fixture::Report<64> report;
std::mutex mutex;
std::thread::id opener;

}  // namespace

extern "C" {

QB_EXPORT void QB_CDECL fnGetLibInfo() {}

QB_EXPORT const fixture::DriverChar* QB_CDECL fnDeviceOpen() {
    std::lock_guard<std::mutex> lock(mutex);
    opener = std::this_thread::get_id();
    return report.set("");
}

QB_EXPORT const fixture::DriverChar* QB_CDECL fnDeviceClose() {
    std::lock_guard<std::mutex> lock(mutex);
    return report.set("");
}

QB_EXPORT const fixture::DriverChar* QB_CDECL fnIDCardRead(char* text1, char* text2, char*, char*,
                                                           char*, char*, char*, char*, char*, char*,
                                                           char*, int*, char*) {
    std::lock_guard<std::mutex> lock(mutex);
#if defined(FIXTURE_THREAD_AFFINE)
    if (std::this_thread::get_id() != opener) {
        return report.set("reader not open");
    }
#endif
#if defined(FIXTURE_OVERRUN_PAGE)
    std::memset(text1, 'Z', 256 + 4096 + 16);
#else
    std::strcpy(text1, "ZHANG SAN");
#endif
    std::strcpy(text2, "M");
    return report.set("");
}

}  // extern "C"
