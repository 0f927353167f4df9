#pragma once

#include <array>
#include <chrono>
#include <string>

#include "core/singleton.h"
#include "devices/bill_printer/bill_printer.h"
#include "devices/id_card/id_card_reader.h"
#include "devices/laser_printer/laser_printer.h"
#include "devices/qr_scanner/qr_code_scanner.h"

// The registry of the four devices. Each is usable exactly when its own
// library is loaded; members are loaded and unloaded in declaration order.
class Devices : public tavrel::Singleton<Devices> {
  public:
    // Registers what the child of a fork forgets of the reads.
    Devices();
    virtual ~Devices() = default;

    // Makes the devices' working folder and loads the four libraries, each on
    // its own, logging every failure.
    void init(const std::string& libraryName);
    // Releases the four libraries, logging every failure. A driver call
    // still inside its driver is waited for until deadline; its library is
    // then kept (tavrel::DeviceLibrary::unload).
    void unload(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now());
    // Waits until deadline for the readers' driver threads to run what they
    // still hold (a call left behind by its read, and that read's close).
    void drainReads(std::chrono::steady_clock::time_point deadline);
    // Whether any of the four has a driver call inside it.
    bool anyCallInside() const;

    IDCardReader idCardReader;
    QRCodeScanner qrCodeScanner;
    BillPrinter billPrinter;
    LaserPrinter laserPrinter;

  private:
    // The four, in loading order.
    std::array<DeviceLibrary*, 4> libraries();
};
