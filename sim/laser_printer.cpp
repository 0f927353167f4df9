// Simulated laser printer driver (caller-cleans exports that return nothing;
// a failure is reported as a message in the error buffer the caller passes
// last, which it leaves untouched on success).
//
// Scenario section "laser_printer":
//   "code": the state code fnGetPrinterStatus writes (default 12083, ready).
//   "no_code": true: the code is left as the caller preset it.
//   "level": the level it writes (default 0).
//   "brief": the short state text (default "Ready"); a 256-byte buffer.
//   "alerts": the alert JSON text, written as it is, so it may be malformed
//       (default "[]"); a 512-byte buffer.
//   "empty_trays": [2, ...]: without "alerts", an alert text reporting
//       these trays empty.
//   "open_error", "state_error", "close_error": the failure message of
//       fnDeviceOpen / fnGetPrinterStatus / fnDeviceClose (none by default);
//       a 512-byte buffer. A failing fnGetPrinterStatus writes nothing else.
//   "<function>": {"delay_ms": N}: the call takes N ms.
// Texts are strings (their UTF-8 bytes) or arrays of byte values. Each goes
// into its buffer up to the buffer's size: a text that long fills the buffer
// without a terminating zero, as a careless driver would.
// Journal: "fnDeviceOpen name=<printer name>", "fnGetPrinterStatus
// traySize=<N>", "fnDeviceClose", "fnGetRemainToner".
// Built once per left-out function as well (SIM_WITHOUT_<name>), for kiosks
// whose driver lacks one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/driver_contract.h"
#include "platform/abi.h"
#include "sim/script.h"
#include "sim/sim_support.h"

namespace {

[[maybe_unused]] constexpr std::size_t ErrorSize = 512;
[[maybe_unused]] constexpr std::size_t BriefSize = 256;
[[maybe_unused]] constexpr std::size_t JsonSize = 512;

// Made when the driver is loaded, not at its first call: a process that
// exits while a call is inside the driver destroys the objects made after
// the library that loaded it before that library's shut-down, and this one
// must outlive the call (and a call stuck in the driver, see sim/kept.h).
sim::Kept<sim::Driver> instance(tavrel::contract::LaserPrinter.key);

sim::Driver& driver() {
    return instance.get();
}

// A scripted text, or fallback when the scenario does not give one.
[[maybe_unused]] std::string text(const char* key, const char* fallback) {
    const nlohmann::json value = driver().setting(key);
    return value.is_discarded() || value.is_null() ? std::string(fallback)
                                                   : sim::scenarioBytes(value);
}

[[maybe_unused]] std::int32_t number(const char* key, std::int32_t fallback) {
    const nlohmann::json value = driver().setting(key);
    return value.is_number_integer() ? value.get<std::int32_t>() : fallback;
}

[[maybe_unused]] void writeText(char* buffer, std::size_t size, const std::string& text) {
    std::memcpy(buffer, text.data(), std::min(size, text.size()));
}

// The alert text: scripted as it is, or made from "empty_trays".
[[maybe_unused]] std::string alertText() {
    const nlohmann::json trays = driver().setting("empty_trays");
    const nlohmann::json alerts = driver().setting("alerts");
    if (!alerts.is_discarded() || !trays.is_array()) {
        return text("alerts", "[]");
    }
    nlohmann::json list = nlohmann::json::array();
    for (const nlohmann::json& tray : trays) {
        if (tray.is_number_integer()) {
            list.push_back(
                {{"Tray", "Tray" + std::to_string(tray.get<int>())}, {"Status", "trayEmpty"}});
        }
    }
    return nlohmann::json::array({{{"Alerts", list}}}).dump();
}

// Writes the scripted failure message, if any; true when there was one.
[[maybe_unused]] bool fail(const char* key, char* error) {
    const std::string message = text(key, "");
    writeText(error, ErrorSize, message);
    return !message.empty();
}

}  // namespace

extern "C" {

SIM_EXPORT void SimReset() noexcept {
    try {
        driver().reset();
    } catch (...) {
    }
}

#ifndef SIM_WITHOUT_fnDeviceOpen
SIM_EXPORT void QB_CDECL fnDeviceOpen(const char* name, char* error) {
    try {
        driver().enter("fnDeviceOpen", "fnDeviceOpen name=" + sim::hostText(name));
        if (const nlohmann::json scripted = driver().answer("fnDeviceOpen"); scripted.is_object()) {
            sim::writeScripted(scripted, 1, error, ErrorSize);
            return;
        }
        fail("open_error", error);
    } catch (...) {
    }
}
#endif

#ifndef SIM_WITHOUT_fnDeviceClose
SIM_EXPORT void QB_CDECL fnDeviceClose(char* error) {
    try {
        driver().enter("fnDeviceClose", "fnDeviceClose");
        if (const nlohmann::json scripted = driver().answer("fnDeviceClose");
            scripted.is_object()) {
            sim::writeScripted(scripted, 0, error, ErrorSize);
            return;
        }
        fail("close_error", error);
    } catch (...) {
    }
}
#endif

#ifndef SIM_WITHOUT_fnGetPrinterStatus
SIM_EXPORT void QB_CDECL fnGetPrinterStatus(std::int32_t traySize, char* brief, char* json,
                                            std::int32_t* code, std::int32_t* level, char* error) {
    try {
        driver().enter("fnGetPrinterStatus",
                       "fnGetPrinterStatus traySize=" + std::to_string(traySize));
        if (const nlohmann::json scripted = driver().answer("fnGetPrinterStatus");
            scripted.is_object()) {
            sim::writeScripted(scripted, 1, brief, BriefSize);
            sim::writeScripted(scripted, 2, json, JsonSize);
            sim::writeScripted(scripted, 3, code);
            sim::writeScripted(scripted, 4, level);
            sim::writeScripted(scripted, 5, error, ErrorSize);
            return;
        }
        if (fail("state_error", error)) {
            return;
        }
        const nlohmann::json noCode = driver().setting("no_code");
        if (!(noCode.is_boolean() && noCode.get<bool>())) {
            *code = number("code", 12083);
        }
        *level = number("level", 0);
        writeText(brief, BriefSize, text("brief", "Ready"));
        writeText(json, JsonSize, alertText());
    } catch (...) {
    }
}
#endif

#ifndef SIM_WITHOUT_fnGetRemainToner
SIM_EXPORT void QB_CDECL fnGetRemainToner() {
    try {
        driver().enter("fnGetRemainToner", "fnGetRemainToner");
    } catch (...) {
    }
}
#endif

}  // extern "C"
