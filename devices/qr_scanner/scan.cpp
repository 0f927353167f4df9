#include "devices/qr_scanner/scan.h"

#include <cstring>

#include "core/scope_guard.h"
#include "devices/polling.h"
#include "log/logger.h"

namespace {

void logScannerError(const TextResult& result) {
    if (result.hasError()) {
        ErrorInfo::logError(ErrorInfo(ErrorInfo::QrScannerGroup, result.getError()));
    }
}

}  // namespace

std::int32_t scanOnce(QRCodeScanner& scanner, std::string& code) {
    const TextResult mode = scanner.setReadMode(QRCodeScanner::ReadModeOn);
    if (mode.hasError()) {
        logScannerError(mode);
        return toStatus(RetCode::Err_ReadMode);
    }
    const TextResult read = scanner.readData(code);
    if (read.hasValue()) {
        return code.empty() ? toStatus(RetCode::Err_NoData) : 0;
    }
    if (read.getError().code == DeviceError::NotBound) {
        logScannerError(read);
        return toStatus(RetCode::Err_NoFunction);
    }
    // Unlike the card reader, a failing read ends the scan.
    return toStatus(RetCode::Err_ReadMode);
}

std::int32_t runScan(QRCodeScanner& scanner, const std::string& portName, char* buffer,
                     std::int32_t secTimeout, std::atomic<bool>& stopFlag, PollClock& clock) {
    const Stopwatch watch(clock);
    if (!scanner.isLoaded()) {
        tavrel::log::processLogger().writeError(tavrel::log::texts::DriverNotLoaded);
        return toStatus(RetCode::Err_LoadLib);
    }
    const TextResult opened = scanner.openDevice(portName);
    if (opened.hasError()) {
        logScannerError(opened);
        return toStatus(RetCode::Err_Device);
    }
    const tavrel::ScopeGuard closeGuard([&scanner] { logScannerError(scanner.closeDevice()); });

    std::string code;
    std::int32_t status = scanOnce(scanner, code);
    const tavrel::ScopeGuard readModeGuard(
        [&scanner] { logScannerError(scanner.setReadMode(QRCodeScanner::ReadModeOff)); });

    if (poll(stopFlag, secTimeout, watch, status, [&] { return scanOnce(scanner, code); }) ==
        PollEnd::TimedOut) {
        return toStatus(RetCode::Err_Timeout);
    }
    // Looked at once more: a stop raised just after a code arrived still wins.
    if (stopFlag) {
        tavrel::log::processLogger().writeMsg("scan timout caused by request stop");
        return toStatus(RetCode::Err_Timeout);
    }
    if (status != 0) {
        return status;
    }
    std::memcpy(buffer, code.data(), code.size());
    return static_cast<std::int32_t>(code.size());
}
