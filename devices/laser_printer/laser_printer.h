#pragma once

#include <cstdint>

#include "devices/device_library.h"

// The laser printer driver. Its functions return nothing and write a failure
// message into the error buffer passed as their last argument.
class LaserPrinter : public DeviceLibrary {
  public:
    using DeviceOpenFn = void QB_CDECL(const char* printerName, char* error);
    using DeviceCloseFn = void QB_CDECL(char* error);
    using GetPrinterStatusFn = void QB_CDECL(std::int32_t traySize, char* brief, char* json,
                                             std::int32_t* code, std::int32_t* level, char* error);
    using GetRemainTonerFn = void QB_CDECL();  // bound, never called

    LaserPrinter()
        : DeviceLibrary({&deviceOpen, &deviceClose, &getPrinterStatus, &getRemainToner}) {}

    DeviceFunction<DeviceOpenFn> deviceOpen{"fnDeviceOpen"};
    DeviceFunction<DeviceCloseFn> deviceClose{"fnDeviceClose"};
    DeviceFunction<GetPrinterStatusFn> getPrinterStatus{"fnGetPrinterStatus"};
    DeviceFunction<GetRemainTonerFn> getRemainToner{"fnGetRemainToner"};

    bool opened = false;
};
