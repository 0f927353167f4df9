#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/driver_contract.h"
#include "devices/device_library.h"
#include "devices/read/read_lane.h"

// What one successful card read gave: the driver's nine texts, as bytes, and
// where the card photo is reported to be.
struct IdCardInfo {
    std::array<std::string, 9> texts;
    std::string photoPath;
};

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

    static constexpr tavrel::contract::FunctionList Names = tavrel::contract::IdCardReaderFunctions;

    IDCardReader() : DeviceLibrary({&getLibInfo, &deviceOpen, &deviceClose, &idCardRead}) {}

    // Opens the reader unless it is open already (a close that failed leaves
    // it open), which counts as success.
    TextResult openDevice();
    // Closes the reader if it is open; logs its own failure.
    void closeDevice();
    // One read; on success info.texts holds the nine texts.
    TextResult readIdCardInfo(IdCardInfo& info);
    // The nine texts that a successful read left in block (BlockSize bytes):
    // each up to its first zero byte, and never past its buffer.
    static void takeTexts(const char* block, IdCardInfo& info);

    // The read's eleven buffers lie back to back in one block.
    static constexpr std::size_t BlockSize = 79237;
    static constexpr std::size_t TextOffsets[9] = {0, 256, 288, 352, 384, 896, 928, 1184, 1216};
    static constexpr std::size_t TextSizes[9] = {256, 32, 64, 32, 512, 32, 256, 32, 32};
    static constexpr std::size_t Buffer10Offset = 1248;
    static constexpr std::size_t Buffer11Offset = 1504;
    static constexpr std::size_t ExtraBufferSize = 256;

    // Named by the driver contract, in its order.
    DeviceFunction<GetLibInfoFn> getLibInfo{Names[0].name};
    DeviceFunction<DeviceOpenFn> deviceOpen{Names[1].name};
    DeviceFunction<DeviceCloseFn> deviceClose{Names[2].name};
    DeviceFunction<IdCardReadFn> idCardRead{Names[3].name};

    bool opened = false;
    // The driver thread that reads call this driver on, one read at a time.
    ReadLane lane;
};
