/*
 * Wraps the scanner driver's calls as TextResults, with opened shared by open and close, and each
 * read going through a fresh local buffer.
 */
#include "devices/qr_scanner/qr_code_scanner.h"

#include <algorithm>

TextResult QRCodeScanner::openDevice(const std::string& portName) {
    return openOnce(opened, deviceOpen, portName.c_str());
}

TextResult QRCodeScanner::setReadMode(char mode) {
    return invoke("setReadMode", DeviceError::FirstWorkFailed, readMode, mode);
}

TextResult QRCodeScanner::readData(std::string& code) {
    char buffer[ReadBufferSize] = {};
    std::int32_t length = 0;
    TextResult result =
        invoke("readData", DeviceError::SecondWorkFailed, readCode, buffer, &length, 900);
    // On failure code keeps its old value; a success with length 0 empties it, which scanOnce
    // reports as -5.
    if (result.hasValue()) {
        code = codeFromBuffer(buffer, length);
    }
    return result;
}

std::string QRCodeScanner::codeFromBuffer(const char (&buffer)[ReadBufferSize],
                                          std::int32_t length) {
    // The count is the driver's word; it never takes us outside our buffer.
    const std::int32_t bounded =
        std::clamp<std::int32_t>(length, 0, static_cast<std::int32_t>(ReadBufferSize));
    // Built by count, so zero bytes are kept: length 3000 gives 2048 bytes, -1 gives none.
    return std::string(buffer, static_cast<std::size_t>(bounded));
}

TextResult QRCodeScanner::closeDevice() {
    return closeOnce(opened, deviceClose);
}
