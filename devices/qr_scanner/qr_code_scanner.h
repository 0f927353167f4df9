#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/driver_contract.h"
#include "devices/device_library.h"
#include "devices/read/read_lane.h"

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

    static constexpr tavrel::contract::FunctionList Names =
        tavrel::contract::QrCodeScannerFunctions;

    QRCodeScanner()
        : DeviceLibrary({&getLibInfo, &deviceOpen, &deviceClose, &readMode, &readCode}) {}

    // Read modes: before every read attempt, and once when the scan ends.
    static constexpr char ReadModeOn = 0x31;
    static constexpr char ReadModeOff = 0x30;
    // The driver's read buffer; a code is never longer.
    static constexpr std::size_t ReadBufferSize = 2048;

    // Opens the scanner on portName unless it is open already (a close that
    // failed leaves it open), which counts as success.
    TextResult openDevice(const std::string& portName);
    TextResult setReadMode(char mode);
    // One read; on success code holds the delivered bytes (possibly none).
    TextResult readData(std::string& code);
    // The code a successful read left in the driver's read buffer, with the
    // byte count the driver reported, kept within the buffer.
    static std::string codeFromBuffer(const char (&buffer)[ReadBufferSize], std::int32_t length);
    // Closes the scanner if it is open.
    TextResult closeDevice();

    // Named by the driver contract, in its order.
    DeviceFunction<GetLibInfoFn> getLibInfo{Names[0].name};
    DeviceFunction<DeviceOpenFn> deviceOpen{Names[1].name};
    DeviceFunction<DeviceCloseFn> deviceClose{Names[2].name};
    DeviceFunction<ReadModeFn> readMode{Names[3].name};
    DeviceFunction<ReadCodeFn> readCode{Names[4].name};

    bool opened = false;
    // The driver thread that reads call this driver on, one read at a time.
    ReadLane lane;
};
