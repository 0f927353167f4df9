#pragma once

// What the configuration fault tests share.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace qtest {

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The temporary files a write-back left behind in the data folder.
inline std::vector<std::string> strayFiles(const KioskFolder& kiosk) {
    std::vector<std::string> stray;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::u8path(kiosk.dataFolder()))) {
        const std::string name = entry.path().filename().u8string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
            stray.push_back(name);
        }
    }
    return stray;
}

// A user's hw.ini that start-up would rewrite (it is not in the written
// layout), so that any write-back shows.
inline const std::string kUserHwIni = "[scanner]\nport_name=COM9\n[laser_printer]\ntray_size=2\n";

// Settings of the fault library (tests/support/fault_shim.c), name and value.
using Faults = std::vector<std::pair<std::string, std::string>>;

// Runs the test host with the fault library preloaded and set up by faults.
// Linux only: the library is an LD_PRELOAD one.
inline KioskFolder::Run runWithFaults(const KioskFolder& kiosk,
                                      const std::vector<std::string>& arguments,
                                      const Faults& faults) {
    using tavrel::platform::setEnvironment;
    setEnvironment("LD_PRELOAD", testsFolder() + "libqb_fault_shim.so");
    // The sanitizers' runtimes want to come first; the shim only wraps calls.
    setEnvironment("ASAN_OPTIONS", "verify_asan_link_order=0");
    for (const auto& [name, value] : faults) {
        setEnvironment(name.c_str(), value);
    }
    KioskFolder::Run run = kiosk.host(arguments);
    // An empty setting is no setting, for the fault library as for the rest.
    setEnvironment("LD_PRELOAD", "");
    setEnvironment("ASAN_OPTIONS", "");
    for (const auto& fault : faults) {
        setEnvironment(fault.first.c_str(), "");
    }
    return run;
}

}  // namespace qtest
