#pragma once

#include <cstdint>

#include "devices/device_library.h"

// The ID card reader driver. Its functions report failure with a UTF-16
// message and success with the empty text.
class IDCardReader : public DeviceLibrary {
  public:
    using GetLibInfoFn = void QB_CDECL();  // bound, never called
    using DeviceOpenFn = const DriverChar* QB_CDECL();
    using DeviceCloseFn = const DriverChar* QB_CDECL();
    using IdCardReadFn = const DriverChar* QB_CDECL(char*, char*, char*, char*, char*, char*, char*,
                                                    char*, char*, char*, char*, std::int32_t*,
                                                    char*);

    IDCardReader() : DeviceLibrary({&getLibInfo, &deviceOpen, &deviceClose, &idCardRead}) {}

    DeviceFunction<GetLibInfoFn> getLibInfo{"fnGetLibInfo"};
    DeviceFunction<DeviceOpenFn> deviceOpen{"fnDeviceOpen"};
    DeviceFunction<DeviceCloseFn> deviceClose{"fnDeviceClose"};
    DeviceFunction<IdCardReadFn> idCardRead{"fnIDCardRead"};

    bool opened = false;
};
