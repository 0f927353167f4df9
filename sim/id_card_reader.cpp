// Simulated ID card reader driver (caller-cleans exports, UTF-16 reports:
// empty for success, a message for failure).
//
// Scenario section "id_card":
//   "open_error", "close_error": the failure report of fnDeviceOpen /
//       fnDeviceClose (a string, or an array of UTF-16 units); none by default.
//   "read_error": what fnIDCardRead reports while no card is present
//       (default "no card").
//   "card": {"after_ms": N, "texts": [nine texts]}: a card is present N ms
//       after the open (default 0) with these texts (strings, or arrays of
//       byte values), each written into its buffer up to the buffer's size;
//       null: no card ever. Without "card", a sample card at once.
//   "spare_fill": a byte value (0 to 255) written over every byte the read
//       may write besides the nine texts when it reads a card: buffers 10
//       and 11, the number and the separate 256-byte buffer, as a driver
//       that scribbles on all of its arguments would.
//   "<function>": {"delay_ms": N}: the call takes N ms; "null_report": true:
//       it returns a null pointer instead of its report text (and does
//       nothing else), as a broken driver might.
// Journal: one line per call, the function's name.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "core/driver_contract.h"
#include "platform/abi.h"
#include "sim/script.h"
#include "sim/sim_support.h"

using tavrel::platform::DriverChar;

namespace {

using Clock = std::chrono::steady_clock;

sim::DriverHolder instance(tavrel::contract::IdCardReader.key);

sim::Driver& driver() {
    return *instance;
}

// The moment of the last open; a card is presented relative to it.
std::mutex stateMutex;
Clock::time_point openedAt;
bool everOpened = false;

[[maybe_unused]] sim::Report openReport;
[[maybe_unused]] sim::Report closeReport;
[[maybe_unused]] sim::Report readReport;

[[maybe_unused]] const char* const SampleTexts[9] = {"ZHANG SAN",
                                                     "M",
                                                     "Han",
                                                     "19800101",
                                                     "1 Kiosk Road, Demo City",
                                                     "110101198001010011",
                                                     "Demo City Police",
                                                     "20200101",
                                                     "20400101"};
[[maybe_unused]] constexpr std::size_t BufferSizes[9] = {256, 32, 64, 32, 512, 32, 256, 32, 32};
// Buffers 10 and 11 and the separate buffer of fnIDCardRead.
[[maybe_unused]] constexpr std::size_t Buffer10Size = 256;
[[maybe_unused]] constexpr std::size_t Buffer11Size = 77733;
[[maybe_unused]] constexpr std::size_t ExtraSize = 256;

[[maybe_unused]] long long millisecondsSinceOpen() {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (!everOpened) {
        everOpened = true;
        openedAt = Clock::now();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - openedAt).count();
}

[[maybe_unused]] void writeText(char* buffer, std::size_t size, const std::string& text) {
    std::memcpy(buffer, text.data(), std::min(size, text.size()));
}

}  // namespace

extern "C" {

SIM_EXPORT void SimReset() noexcept {
    try {
        driver().reset();
        std::lock_guard<std::mutex> lock(stateMutex);
        everOpened = false;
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
SIM_EXPORT const DriverChar* QB_CDECL fnDeviceOpen() {
    try {
        driver().enter("fnDeviceOpen", "fnDeviceOpen");
        if (const nlohmann::json scripted = driver().answer("fnDeviceOpen"); scripted.is_object()) {
            return sim::scriptedReport(scripted, openReport);
        }
        if (driver().nullReport("fnDeviceOpen")) {
            return nullptr;
        }
        const DriverChar* report = openReport.scripted(driver(), "open_error");
        if (report[0] == 0) {
            std::lock_guard<std::mutex> lock(stateMutex);
            everOpened = true;
            openedAt = Clock::now();
        }
        return report;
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

#ifndef SIM_WITHOUT_fnIDCardRead
SIM_EXPORT const DriverChar* QB_CDECL fnIDCardRead(char* text1, char* text2, char* text3,
                                                   char* text4, char* text5, char* text6,
                                                   char* text7, char* text8, char* text9,
                                                   char* buffer10, char* buffer11,
                                                   std::int32_t* number, char* extra) {
    try {
        driver().enter("fnIDCardRead", "fnIDCardRead");
        if (const nlohmann::json scripted = driver().answer("fnIDCardRead"); scripted.is_object()) {
            char* const texts[9] = {text1, text2, text3, text4, text5, text6, text7, text8, text9};
            for (std::size_t i = 0; i < 9; ++i) {
                sim::writeScripted(scripted, i, texts[i], BufferSizes[i]);
            }
            return sim::scriptedReport(scripted, readReport);
        }
        if (driver().nullReport("fnIDCardRead")) {
            return nullptr;
        }
        const nlohmann::json card = driver().setting("card");
        long long after = 0;
        nlohmann::json texts;
        if (card.is_object()) {
            const auto found = card.find("after_ms");
            after = found != card.end() && found->is_number_integer() ? found->get<long long>() : 0;
            const auto list = card.find("texts");
            if (list != card.end()) {
                texts = *list;
            }
        }
        // No "card" at all: the sample card; "card": null: never a card.
        const bool noCard = card.is_null() || millisecondsSinceOpen() < after;
        if (noCard) {
            const nlohmann::json error = driver().setting("read_error");
            return readReport.set(error.is_discarded() ? nlohmann::json("no card") : error);
        }
        char* const buffers[9] = {text1, text2, text3, text4, text5, text6, text7, text8, text9};
        for (std::size_t i = 0; i < 9; ++i) {
            const std::string text = texts.is_array()
                                         ? (i < texts.size() ? sim::scenarioBytes(texts[i]) : "")
                                         : SampleTexts[i];
            writeText(buffers[i], BufferSizes[i], text);
        }
        const nlohmann::json fill = driver().setting("spare_fill");
        if (fill.is_number_integer()) {
            const int byte = fill.get<int>();
            std::memset(buffer10, byte, Buffer10Size);
            std::memset(buffer11, byte, Buffer11Size);
            std::memset(number, byte, sizeof *number);
            std::memset(extra, byte, ExtraSize);
        }
        return readReport.empty();
    } catch (...) {
        return readReport.empty();
    }
}
#endif

}  // extern "C"
