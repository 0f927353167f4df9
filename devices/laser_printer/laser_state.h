#pragma once

#include <cstdint>
#include <string>

#include "core/driver_contract.h"

// The laser printer's state as its driver reports it, with the paper trays
// decoded from the driver's JSON alert list.
struct LaserState {
    // The driver's "ready" code; also what a driver that writes no code reports.
    static constexpr std::int32_t ReadyCode = tavrel::contract::LaserReadyCode;
    // The code for "out of paper": every fitted tray counts as empty.
    static constexpr std::int32_t NoPaperCode = tavrel::contract::LaserNoPaperCode;

    // Tray values.
    static constexpr std::int32_t TrayOk = 1;        // no empty alert for it
    static constexpr std::int32_t TrayEmpty = 0;     // reported empty
    static constexpr std::int32_t TrayMissing = -1;  // not fitted

    std::int32_t code = ReadyCode;  // written by the driver
    std::int32_t level = 0;         // written by the driver
    std::string brief;              // the driver's short state text
    std::string json;               // the driver's alert text, verbatim
    std::int32_t traySize = 0;      // 2 or 3 once the driver was asked
    std::int32_t tray1 = TrayOk;
    std::int32_t tray2 = TrayOk;
    std::int32_t tray3 = TrayOk;

    // Sets the trays from code, traySize and json: all fitted trays empty for
    // NoPaperCode, trays beyond traySize missing, then the "trayEmpty"
    // alerts. A json text that is not an array of the expected shape changes
    // nothing; this never throws on any input.
    void decodeTrays();

    // "Code: ..., Level: ..., Brief: ...\nTraySize: ..., Tray1 = ..., ...\nFrom: <json>"
    std::string describe() const;
};

// The status that IsPrintOK and GetPrinterStatus return for a decoded state,
// by the table of core/driver_contract.h.
std::int32_t laserStatus(const LaserState& state);
