#pragma once

// The devices as the log's reader names them: numbered as
// tavrel::contract::Drivers lists them (the order the library loads them
// in), each with its name ("ID card reader"), what names its driver's file in
// a logged path, and the functions the library binds from it in binding
// order; and which device each start-up error of a driver is of.

#include <string>
#include <vector>

#include "core/driver_contract.h"

namespace kiosk {

struct LogDevice {
    const char* name;
    std::string fileMark;  // what the driver's path holds
    std::vector<std::string> functions;
};

// By number.
const std::vector<LogDevice>& logDevices();
int logDeviceCount();
// The number of driver's device.
int logDeviceOf(const tavrel::contract::Driver& driver);

// The errors of no device, and those about hw.ini or hw_common.ini (read or
// written back at start-up).
inline constexpr const char* OtherDevice = "other";
inline constexpr const char* ConfigurationDevice = "configuration";

// The number of the device named name; -1 for none (several joined with
// " or ", OtherDevice).
int deviceNamed(const std::string& name);

// The device whose driver's file text names (the last of them in load
// order); -1 for none.
int deviceOfPath(const std::string& text);

bool hasFunction(int device, const std::string& function);

// The device a reading call (ReadIDCard, QrScan, ...) reads with, as the
// exports' table decides it; -1 for any other call.
int readerOfCall(const std::string& call);

// One start-up error of a driver: its load failed (device known from the
// path), or it lacks function (device -1, to be found).
struct StartupItem {
    int device;
    std::string function;
};

// The device each of one start-up's errors (in log order) is of: the
// device's name, several joined with " or " when the log leaves it open
// which one, or OtherDevice.
std::vector<std::string> devicesOfStartup(const std::vector<StartupItem>& items);

}  // namespace kiosk
