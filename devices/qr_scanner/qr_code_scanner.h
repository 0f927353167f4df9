#pragma once

#include <cstdint>

#include "devices/device_library.h"

// The QR code scanner driver, on a serial port. Its functions report failure
// with a UTF-16 message and success with the empty text.
class QRCodeScanner : public DeviceLibrary {
  public:
    using GetLibInfoFn = void QB_CDECL();  // bound, never called
    using DeviceOpenFn = const DriverChar* QB_CDECL(const char* portName);
    using DeviceCloseFn = const DriverChar* QB_CDECL();
    using ReadModeFn = const DriverChar* QB_CDECL(char mode);
    using ReadCodeFn = const DriverChar* QB_CDECL(char* buffer, std::int32_t* length,
                                                  std::int32_t wait);

    QRCodeScanner()
        : DeviceLibrary({&getLibInfo, &deviceOpen, &deviceClose, &readMode, &readCode}) {}

    DeviceFunction<GetLibInfoFn> getLibInfo{"fnGetLibInfo"};
    DeviceFunction<DeviceOpenFn> deviceOpen{"fnDeviceOpen"};
    DeviceFunction<DeviceCloseFn> deviceClose{"fnDeviceClose"};
    DeviceFunction<ReadModeFn> readMode{"fnReadMode"};
    DeviceFunction<ReadCodeFn> readCode{"fnReadCode"};

    bool opened = false;
};
