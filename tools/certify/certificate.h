#pragma once

// A driver's certificate: what kioskctl certify found, as the terminal, the
// JSON form and the HTML page show it.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/certify/device_script.h"

namespace kiosk::certify {

struct CheckReport {
    std::string id;  // "file", "convention", ...
    std::string title;
    Level level = Level::NotRun;
    std::vector<Finding> findings;
};

struct Timing {
    std::string function;
    long long calls = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

struct Certificate {
    std::string device;      // the contract's key: "bill_printer"
    std::string deviceName;  // "bill printer"
    std::string driverPath;
    std::uint64_t size = 0;
    std::string sha256;
    std::string version;  // the version resource's, or why there is none
    std::string kind;     // "32-bit Windows DLL (i386)"
    std::string machine;
    std::string kioskctl;  // kioskctl's version
    std::string when;      // local time of the run, "YYYY-MM-DD HH:MM:SS"
    int calls = 0;
    std::vector<CheckReport> checks;
    std::vector<Timing> timings;
    int exitStatus = 3;
    std::string verdict;
};

// Exit statuses of kioskctl certify.
constexpr int AllPassed = 0;
constexpr int WarningsOnly = 1;
constexpr int Failed = 2;
constexpr int NotRunnable = 3;

// Sets exitStatus and verdict from the checks; runnable is false when the
// driver could not be run at all.
void decide(Certificate& certificate, bool runnable, const std::string& why);

// The lines kioskctl certify prints as it goes: the driver, one line per
// check (the timing check's followed by one line per function), the verdict.
std::string headerText(const Certificate& certificate);
std::string checkText(const CheckReport& check, const std::vector<Timing>& timings);
std::string verdictText(const Certificate& certificate);
nlohmann::ordered_json certificateJson(const Certificate& certificate);
// One self-contained HTML page (inline CSS and SVG, no script, a CSP that
// lets it load nothing).
std::string certificatePage(const Certificate& certificate);

}  // namespace kiosk::certify
