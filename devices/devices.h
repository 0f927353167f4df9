#pragma once

#include <array>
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
    Devices() = default;
    virtual ~Devices() = default;

    // Makes the devices' working folder and loads the four libraries, each on
    // its own, logging every failure.
    void init(const std::string& libraryName);
    // Releases the four libraries, logging every failure.
    void unload();

    IDCardReader idCardReader;
    QRCodeScanner qrCodeScanner;
    BillPrinter billPrinter;
    LaserPrinter laserPrinter;

  private:
    // The four, in loading order.
    std::array<DeviceLibrary*, 4> libraries();
};
