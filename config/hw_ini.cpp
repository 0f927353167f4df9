#include "config/hw_ini.h"

namespace {

// The comments are written as GBK (code page 936) bytes, whatever the source
// encoding. "scanner port name":
const char* const kPortNameComment = "\xC9\xA8\xC3\xE8\xD2\xC7\xB6\xCB\xBF\xDA\xC3\xFB";
// "number of paper trays of the current laser printer (valid values are 2 or
// 3)", with full-width brackets around ASCII digits and blanks.
const char* const kTraySizeComment =
    "\xB5\xB1\xC7\xB0\xBC\xA4\xB9\xE2\xB4\xF2\xD3\xA1\xBB\xFA\xB5\xC4\xD6\xBD\xB2\xD6\xBF\xE2"
    "\xB8\xF6\xCA\xFD\xA3\xA8\xD3\xD0\xD0\xA7\xD6\xB5\xCE\xAA"
    " 2 "
    "\xBB\xF2"
    " 3"
    "\xA3\xA9";

}  // namespace

HwIni::~HwIni() = default;

void HwIni::bindData() {
    using tavrel::utility::ini::hw::kPortName;
    using tavrel::utility::ini::hw::kTraySize;
    bind(kPortName.section, kPortName.name, kPortName.type, &data.portName, kPortNameComment);
    bind(kTraySize.section, kTraySize.name, kTraySize.type, &data.traySize, kTraySizeComment);
}
