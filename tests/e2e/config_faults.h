#pragma once

// What the configuration fault tests share.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace qtest
