#include "tools/logs/log_devices.h"

#include <algorithm>
#include <cstddef>

#include "core/driver_contract.h"
#include "tools/exports/export_table.h"

namespace kiosk {

namespace {

namespace contract = tavrel::contract;

// What names a driver's file in a logged path: its file name, but for the
// bill printer, whose file is named like the library's own (Quorbel.dll),
// the folder that holds it.
std::string fileMark(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string file = path.substr(slash + 1);
    if (file != "Quorbel.dll" || slash == std::string::npos || slash == 0) {
        return file;
    }
    const std::size_t folder = path.rfind('/', slash - 1);
    const std::size_t start = folder == std::string::npos ? 0 : folder + 1;
    return path.substr(start, slash - start);
}

// Not constexpr: with the sanitizers, g++ does not take the addresses of two
// inline variables for constants it may compare.
int indexOf(const contract::Driver& driver) {
    for (std::size_t i = 0; i < contract::DriverCount; ++i) {
        if (contract::Drivers[i] == &driver) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const LogDevice& deviceAt(int device) {
    return logDevices()[static_cast<std::size_t>(device)];
}

}  // namespace

const std::vector<LogDevice>& logDevices() {
    static const std::vector<LogDevice> table = [] {
        std::vector<LogDevice> made;
        for (const contract::Driver* driver : contract::Drivers) {
            LogDevice device{driver->device, fileMark(driver->path), {}};
            for (const contract::Function& function : driver->functions) {
                device.functions.emplace_back(function.name);
            }
            made.push_back(std::move(device));
        }
        return made;
    }();
    return table;
}

int logDeviceCount() {
    return static_cast<int>(contract::DriverCount);
}

int logDeviceOf(const contract::Driver& driver) {
    return indexOf(driver);
}

int deviceNamed(const std::string& name) {
    for (int d = 0; d < logDeviceCount(); ++d) {
        if (name == deviceAt(d).name) {
            return d;
        }
    }
    return -1;
}

int deviceOfPath(const std::string& text) {
    int device = -1;
    for (int d = 0; d < logDeviceCount(); ++d) {
        if (text.find(deviceAt(d).fileMark) != std::string::npos) {
            device = d;
        }
    }
    return device;
}

bool hasFunction(int device, const std::string& function) {
    const std::vector<std::string>& functions = deviceAt(device).functions;
    return std::find(functions.begin(), functions.end(), function) != functions.end();
}

int readerOfCall(const std::string& call) {
    if (!isReadCall(call)) {
        return -1;
    }
    const char* const key = deviceOfCall(call, false, 0);
    for (int d = 0; key != nullptr && d < logDeviceCount(); ++d) {
        if (std::string(key) == contract::Drivers[static_cast<std::size_t>(d)]->key) {
            return d;
        }
    }
    return -1;
}

// Which driver lacks a function: several bind the same names
// ("fnDeviceOpen"), so the device follows from the order of the errors. The
// library loads the devices one after another and binds each one's
// functions in a fixed order; a failed load pins its device. Each error is
// placed as early as that order allows, and again as late as it allows; the
// devices between the two that bind the name are the ones it can be. When
// the two agree, it is that device.
std::vector<std::string> devicesOfStartup(const std::vector<StartupItem>& items) {
    struct Slot {
        int device;
        const std::string* function;
    };
    const int count = logDeviceCount();
    std::vector<int> earliest(items.size(), -1);
    std::vector<int> latest(items.size(), -1);
    std::size_t first = 0;
    int below = -1;  // the pinned device before this run of missing functions
    for (std::size_t i = 0; i <= items.size(); ++i) {
        if (i < items.size() && items[i].device < 0) {
            continue;
        }
        const int above = i < items.size() ? items[i].device : count;
        std::vector<Slot> slots;
        for (int d = below + 1; d < above; ++d) {
            for (const std::string& function : deviceAt(d).functions) {
                slots.push_back({d, &function});
            }
        }
        std::size_t next = 0;
        for (std::size_t k = first; k < i; ++k) {
            for (std::size_t s = next; s < slots.size(); ++s) {
                if (*slots[s].function == items[k].function) {
                    earliest[k] = slots[s].device;
                    next = s + 1;
                    break;
                }
            }
        }
        std::size_t end = slots.size();
        for (std::size_t k = i; k > first; --k) {
            for (std::size_t s = end; s > 0; --s) {
                if (*slots[s - 1].function == items[k - 1].function) {
                    latest[k - 1] = slots[s - 1].device;
                    end = s - 1;
                    break;
                }
            }
        }
        below = above;
        first = i + 1;
    }

    std::vector<std::string> devices;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const StartupItem& item = items[k];
        if (item.device >= 0) {
            devices.emplace_back(deviceAt(item.device).name);
            continue;
        }
        // Out of order (an unusual log): any device that binds the name.
        const bool placed = earliest[k] >= 0 && latest[k] >= 0;
        std::string names;
        for (int d = placed ? earliest[k] : 0; d <= (placed ? latest[k] : count - 1); ++d) {
            if (hasFunction(d, item.function)) {
                names += (names.empty() ? "" : " or ") + std::string(deviceAt(d).name);
            }
        }
        devices.push_back(names.empty() ? OtherDevice : names);
    }
    return devices;
}

}  // namespace kiosk
