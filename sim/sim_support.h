#pragma once

// Shared machinery of the simulated drivers: the scenario that scripts them
// and the journal of the calls they receive.
//
// The scenario is one JSON file for all four drivers, found at the path in
// QUORBEL_SIM_SCENARIO or as sim_scenario.json in the kiosk folder: the base
// folder the library chooses (devices/base_folder.h), which is the host
// executable's folder in a kiosk laid out as usual. Each driver reads its own
// section ("bill_printer", ...) on its first call and again after
// SimReset(). Without a scenario the drivers behave as a healthy kiosk.
//
// The journal is one text file per driver, <device>.log in the folder named
// by QUORBEL_SIM_JOURNAL_DIR, or sim_journal in the kiosk folder: one line
// per call, in order, "Function arg=value ...".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/abi.h"

#define SIM_EXPORT QB_EXPORT

namespace sim {

class Driver {
  public:
    explicit Driver(const char* device);

    // Whether a call is waiting in enter (its delay or its block).
    bool waiting() const { return waiting_.load() > 0; }

    // Records one call in the journal, then waits the function's "delay_ms"
    // and, with "block_until_file", until that file exists.
    void enter(const char* function, const std::string& journalLine);

    // The function's scripted setting (this driver's section, then the
    // function's object, then key), or fallback when it is not scripted.
    std::int32_t intSetting(const char* function, const char* key, std::int32_t fallback);
    // The same for a true/false setting; false when it is not scripted.
    bool flagSetting(const char* function, const char* key);
    // Whether the scenario has the function return a null pointer instead of
    // its report text ("null_report": true), as a broken driver might.
    bool nullReport(const char* function) { return flagSetting(function, "null_report"); }

    // A copy of a device-wide setting of this driver's section; a discarded
    // value when the scenario does not give it (null is a setting of its own).
    nlohmann::json setting(const char* key);

    // The answer that the function's last call took from the scenario's
    // script (sim/script.h); a discarded value when it took none.
    nlohmann::json answer(const char* function);

    // Forgets the scenario and empties the journal; the next call reads the
    // scenario again.
    void reset();

    void record(const std::string& line);

  private:
    std::atomic<int> waiting_{0};
    void blockUntilFile(const char* function);
    // A file name of the scenario as a path: a relative one is in the kiosk
    // folder.
    static std::string inKioskFolder(const std::string& file);
    // Returns once path exists, or after most; looks again every between.
    static void waitForFile(const std::string& path, std::chrono::steady_clock::duration most,
                            std::chrono::milliseconds between);
    // Takes the function's next scripted answer, if any (sim/script.cpp).
    nlohmann::json takeAnswer(const char* function);

    // Both expect mutex_ held.
    const nlohmann::json& section();
    void appendJournal(const std::string& line);
    std::string journalPath() const;

    const std::string device_;
    std::mutex mutex_;
    bool loaded_ = false;
    nlohmann::json section_;
    // Per function: the next scripted answer's index, and the last one taken.
    std::map<std::string, std::size_t> nextAnswer_;
    std::map<std::string, nlohmann::json> answers_;
    // The journal stays open between calls (opening it for every line would
    // cost more than the library's own work); it follows the journal folder
    // when the environment moves it.
    std::ofstream journal_;
    std::string journalOpenAt_;
};

// A driver's state, made when the driver is loaded (not at its first call)
// and destroyed when it is unloaded, unless a call still waits inside it
// then: a process that exits while a call sticks in the driver (a host
// thread, or the thread a read left behind there) runs the exit's
// destructors while that call goes on, and the call must find its state.
class DriverHolder {
  public:
    explicit DriverHolder(const char* device) : driver_(new Driver(device)) {}
    ~DriverHolder() {
        if (!driver_->waiting()) {
            delete driver_;
        }
    }
    DriverHolder(const DriverHolder&) = delete;
    DriverHolder& operator=(const DriverHolder&) = delete;
    Driver& operator*() const { return *driver_; }

  private:
    Driver* driver_;
};

// A UTF-16 report text as the card and code drivers return it: the buffer
// stays valid until the next set(), as a real driver's static text does.
// The scenario gives it as a string (UTF-8, converted) or as an array of
// 16-bit units, which can also hold units no code page can convert.
class Report {
  public:
    const tavrel::platform::DriverChar* set(const nlohmann::json& text);
    const tavrel::platform::DriverChar* empty();
    // The driver's scripted failure report under key, or success (empty).
    const tavrel::platform::DriverChar* scripted(Driver& driver, const char* key);

  private:
    // Plain storage: a driver's statics must not need destructors.
    tavrel::platform::DriverChar units_[1024] = {};
};

// The bytes of a scenario text: a string as its UTF-8 bytes, or an array of
// byte values (zero bytes included).
std::string scenarioBytes(const nlohmann::json& value);

// "0x" and the hexadecimal value of a pointer, as journals show it.
std::string pointerText(const void* pointer);
// A host text for the journal; a null pointer shows as "(null)".
std::string hostText(const char* text);

}  // namespace sim
