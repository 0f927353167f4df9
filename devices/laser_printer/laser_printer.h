#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/driver_contract.h"
#include "devices/device_library.h"
#include "devices/laser_printer/laser_state.h"

// The laser printer driver. Its functions return nothing and write a failure
// message into the error buffer passed as their last argument.
class LaserPrinter : public DeviceLibrary {
  public:
    using DeviceOpenFn = void QB_CDECL(const char* printerName, char* error);
    using DeviceCloseFn = void QB_CDECL(char* error);
    using GetPrinterStatusFn = void QB_CDECL(std::int32_t traySize, char* brief, char* json,
                                             std::int32_t* code, std::int32_t* level, char* error);
    using GetRemainTonerFn = void QB_CDECL();  // bound, never called

    // The buffers fnGetPrinterStatus writes its texts into.
    static constexpr std::size_t BriefBufferSize = 256;
    static constexpr std::size_t JsonBufferSize = 512;

    static constexpr tavrel::contract::FunctionList Names = tavrel::contract::LaserPrinterFunctions;

    LaserPrinter()
        : DeviceLibrary({&deviceOpen, &deviceClose, &getPrinterStatus, &getRemainToner}) {}

    // Opens the printer unless it is open already (a close that failed leaves
    // it so), which succeeds at once without asking the driver.
    TextResult openDevice(const std::string& printerName);
    // Asks the driver for the state with traySize clamped to 2 or 3, and
    // decodes the trays from its alert text.
    DeviceResult<LaserState> getState(std::int32_t traySize);
    // Completes a state whose code and level the driver wrote: the tray
    // count it was asked with (2 or 3), the texts it left in the two buffers
    // (each up to its first zero byte, and never past its buffer) and the
    // trays decoded from them.
    static void takeBuffers(LaserState& state, std::int32_t trays,
                            const char (&brief)[BriefBufferSize],
                            const char (&json)[JsonBufferSize]);
    // Closes the printer if it is open; on failure it stays open.
    TextResult closeDevice();

    // Named by the driver contract, in its order.
    DeviceFunction<DeviceOpenFn> deviceOpen{Names[0].name};
    DeviceFunction<DeviceCloseFn> deviceClose{Names[1].name};
    DeviceFunction<GetPrinterStatusFn> getPrinterStatus{Names[2].name};
    DeviceFunction<GetRemainTonerFn> getRemainToner{Names[3].name};

    bool opened = false;
};

// Printer type 1 of IsPrintOK and GetPrinterStatus: opens printer, reads its
// state for traySize trays (the configured tray count), logs it, closes it,
// and answers the status of that state; -1 when its driver library is not
// loaded, -3 when opening it or reading its state failed (the error is
// logged), -11 for a null name.
std::int32_t laserPrinterStatus(LaserPrinter& printer, std::int32_t traySize,
                                const char* printerName);
