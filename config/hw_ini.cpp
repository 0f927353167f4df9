/*
 * Ties the two hw.ini keys to their fields in data, which the bindings point straight into.
 */
#include "config/hw_ini.h"

HwIni::~HwIni() = default;

void HwIni::bindData() {
    using tavrel::utility::ini::hw::kPortName;
    using tavrel::utility::ini::hw::kTraySize;
    bind(kPortName.section, kPortName.name, kPortName.type, &data.portName, kPortName.comment);
    bind(kTraySize.section, kTraySize.name, kTraySize.type, &data.traySize, kTraySize.comment);
}
