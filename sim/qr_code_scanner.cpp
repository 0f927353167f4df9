// Simulated QR code scanner driver (caller-cleans exports, UTF-16 reports:
// empty for success, a message for failure).
//
// Scenario section "qr_scanner":
//   "open_error", "close_error", "read_error": the failure report of
//       fnDeviceOpen / fnDeviceClose / fnReadCode (a string, or an array of
//       UTF-16 units); none by default.
//   "read_mode_error": the failure report of fnReadMode; with
//       "read_mode_error_mode" (48 or 49) only for that mode byte.
//   "code": the code delivered (a string, or an array of byte values, zero
//       bytes included); null: never a code. Default a sample code.
//   "empty_reads": N empty deliveries after each open before the code.
//   "empty_read_ms": how long a read without a code waits before it returns
//       empty, as a real scanner waits for a code (default 100).
//   "length": the length reported instead of the code's own (to test how
//       the library copes with a driver that reports nonsense).
//   "<function>": {"delay_ms": N}: the call takes N ms; "null_report": true:
//       it returns a null pointer instead of its report text (and does
//       nothing else), as a broken driver might.
// Journal: "fnDeviceOpen port=...", "fnReadMode mode=0x31", "fnReadCode",
// "fnDeviceClose", one line per call.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/driver_contract.h"
#include "platform/abi.h"
#include "sim/script.h"
#include "sim/sim_support.h"

using tavrel::platform::DriverChar;

namespace {

sim::DriverHolder instance(tavrel::contract::QrCodeScanner.key);

sim::Driver& driver() {
    return *instance;
}

// Reads since the last open.
std::atomic<int> readsSinceOpen{0};

[[maybe_unused]] sim::Report openReport;
[[maybe_unused]] sim::Report closeReport;
[[maybe_unused]] sim::Report modeReport;
[[maybe_unused]] sim::Report readReport;

[[maybe_unused]] constexpr std::size_t ReadBufferSize = 2048;

}  // namespace

extern "C" {

SIM_EXPORT void SimReset() noexcept {
    try {
        driver().reset();
        readsSinceOpen = 0;
    } catch (...) {
    }
}

#ifndef SIM_WITHOUT_fnGetLibInfo
SIM_EXPORT void QB_CDECL fnGetLibInfo() {
    try {
        driver().enter("fnGetLibInfo", "fnGetLibInfo");
    } catch (...) {
    }
}
#endif

#ifndef SIM_WITHOUT_fnDeviceOpen
SIM_EXPORT const DriverChar* QB_CDECL fnDeviceOpen(const char* portName) {
    try {
        driver().enter("fnDeviceOpen", "fnDeviceOpen port=" + sim::hostText(portName));
        if (const nlohmann::json scripted = driver().answer("fnDeviceOpen"); scripted.is_object()) {
            return sim::scriptedReport(scripted, openReport);
        }
        if (driver().nullReport("fnDeviceOpen")) {
            return nullptr;
        }
        readsSinceOpen = 0;
        return openReport.scripted(driver(), "open_error");
    } catch (...) {
        return openReport.empty();
    }
}
#endif

#ifndef SIM_WITHOUT_fnDeviceClose
SIM_EXPORT const DriverChar* QB_CDECL fnDeviceClose() {
    return sim::closeReader(driver(), closeReport);
}
#endif

#ifndef SIM_WITHOUT_fnReadMode
SIM_EXPORT const DriverChar* QB_CDECL fnReadMode(char mode) {
    try {
        char line[32];
        std::snprintf(line, sizeof line, "fnReadMode mode=0x%02x",
                      static_cast<unsigned>(static_cast<unsigned char>(mode)));
        driver().enter("fnReadMode", line);
        if (const nlohmann::json scripted = driver().answer("fnReadMode"); scripted.is_object()) {
            return sim::scriptedReport(scripted, modeReport);
        }
        if (driver().nullReport("fnReadMode")) {
            return nullptr;
        }
        const nlohmann::json only = driver().setting("read_mode_error_mode");
        if (only.is_number_integer() && only.get<int>() != static_cast<unsigned char>(mode)) {
            return modeReport.empty();
        }
        return modeReport.scripted(driver(), "read_mode_error");
    } catch (...) {
        return modeReport.empty();
    }
}
#endif

#ifndef SIM_WITHOUT_fnReadCode
SIM_EXPORT const DriverChar* QB_CDECL fnReadCode(char* buffer, std::int32_t* length, std::int32_t) {
    try {
        driver().enter("fnReadCode", "fnReadCode");
        if (const nlohmann::json scripted = driver().answer("fnReadCode"); scripted.is_object()) {
            sim::writeScripted(scripted, 0, buffer, ReadBufferSize);
            sim::writeScripted(scripted, 1, length);
            return sim::scriptedReport(scripted, readReport);
        }
        if (driver().nullReport("fnReadCode")) {
            return nullptr;
        }
        const DriverChar* failure = readReport.scripted(driver(), "read_error");
        if (failure[0] != 0) {
            return failure;
        }
        const nlohmann::json empties = driver().setting("empty_reads");
        const int emptyReads = empties.is_number_integer() ? empties.get<int>() : 0;
        const nlohmann::json scripted = driver().setting("code");
        if (scripted.is_null() || readsSinceOpen++ < emptyReads) {
            const nlohmann::json wait = driver().setting("empty_read_ms");
            std::this_thread::sleep_for(
                std::chrono::milliseconds(wait.is_number_integer() ? wait.get<int>() : 100));
            return readReport.empty();  // nothing delivered yet
        }
        const std::string code =
            scripted.is_discarded() ? std::string("QB-DEMO-0001") : sim::scenarioBytes(scripted);
        const std::size_t size = std::min(code.size(), ReadBufferSize);
        std::memcpy(buffer, code.data(), size);
        const nlohmann::json reported = driver().setting("length");
        *length = reported.is_number_integer() ? reported.get<std::int32_t>()
                                               : static_cast<std::int32_t>(size);
        return readReport.empty();
    } catch (...) {
        return readReport.empty();
    }
}
#endif

}  // extern "C"
