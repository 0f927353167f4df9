#pragma once

#include <cstdint>
#include <string>

#include "config/hw_lib_data_ini.h"
#include "config/ini_keys.h"
#include "core/singleton.h"

struct HwIniData {
    // Serial port of the QR code scanner, handed to its driver unchanged.
    std::string portName = tavrel::utility::ini::hw::kPortName.defaultValue;
    // Paper trays of the laser printer. Whatever integer the file holds is
    // kept; the printer's state decoding clamps it to 2 or 3.
    std::int32_t traySize = tavrel::utility::ini::hw::kTraySize.defaultValue;
};

// hw.ini: the device settings. Its values are listed in the log after every
// successful read.
class HwIni : public hw_lib::DataIni<HwIniData>, public tavrel::Singleton<HwIni> {
  public:
    HwIni() = default;
    ~HwIni() override;

  protected:
    void bindData() override;
};
