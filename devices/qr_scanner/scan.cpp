#include "devices/qr_scanner/scan.h"

#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include "core/scope_guard.h"
#include "devices/read/polling.h"
#include "log/logger.h"

namespace {

void logScannerError(const TextResult& result) {
    if (result.hasError()) {
        ErrorInfo::logError(ErrorInfo(ErrorInfo::QrScannerGroup, result.getError()));
    }
}

}  // namespace

// What an attempt gives when its driver call was left behind: the poll ends
// (it is not "nothing yet"), and the scan with -10.
constexpr std::int32_t LeftBehind = INT32_MIN;

std::int32_t scanOnce(QRCodeScanner& scanner, std::string& code) {
    ReadSession inline_;
    return scanOnce(scanner, code, inline_);
}

std::int32_t scanOnce(QRCodeScanner& scanner, std::string& code, ReadSession& session) {
    const std::optional<TextResult> mode = session.run<TextResult>(
        "fnReadMode", [&scanner] { return scanner.setReadMode(QRCodeScanner::ReadModeOn); });
    if (!mode) {
        return LeftBehind;
    }
    if (mode->hasError()) {
        logScannerError(*mode);
        return toStatus(RetCode::Err_ReadMode);
    }
    // The code lands in the driver thread's own text, and reaches code only
    // when the scan waited for it: a code that arrives late is dropped.
    using Read = std::pair<TextResult, std::string>;
    std::optional<Read> read = session.run<Read>("fnReadCode", [&scanner] {
        std::string delivered;
        TextResult result = scanner.readData(delivered);
        return Read(std::move(result), std::move(delivered));
    });
    if (!read) {
        return LeftBehind;
    }
    const TextResult& result = read->first;
    if (result.hasValue()) {
        code = std::move(read->second);
        return code.empty() ? toStatus(RetCode::Err_NoData) : 0;
    }
    if (result.getError().code == DeviceError::NotBound) {
        logScannerError(result);
        return toStatus(RetCode::Err_NoFunction);
    }
    // Unlike the card reader, a failing read ends the scan.
    return toStatus(RetCode::Err_ReadMode);
}

std::int32_t runScan(QRCodeScanner& scanner, const std::string& portName, char* buffer,
                     std::int32_t secTimeout, std::atomic<bool>& stopFlag, PollClock& clock) {
    ReadSession inline_;
    return runScan(scanner, portName, buffer, secTimeout, stopFlag, clock, inline_);
}

namespace {

std::int32_t stoppedScan() {
    // "timout" as kiosks' log readers match it: kept so on purpose.
    tavrel::log::processLogger().writeMsg("scan timout caused by request stop");
    return toStatus(RetCode::Err_Timeout);
}

}  // namespace

namespace {

std::int32_t scan(QRCodeScanner& scanner, const std::string& portName, char* buffer,
                  std::int32_t secTimeout, std::atomic<bool>& stopFlag, PollClock& clock,
                  ReadSession& session) {
    const Stopwatch watch(clock);
    if (!scanner.isLoaded()) {
        tavrel::log::processLogger().writeError(tavrel::log::texts::DriverNotLoaded);
        return toStatus(RetCode::Err_LoadLib);
    }
    // Another scan may still hold the scanner (its driver call stuck).
    if (!session.begin()) {
        return stopFlag ? stoppedScan() : toStatus(RetCode::Err_Timeout);
    }
    const auto close = [&scanner] { logScannerError(scanner.closeDevice()); };
    const std::optional<TextResult> opened = session.run<TextResult>(
        "fnDeviceOpen", [&scanner, portName] { return scanner.openDevice(portName); });
    if (!opened) {
        // Should the open succeed late, the scanner is closed behind it.
        session.finish("fnDeviceClose", close);
        return stopFlag ? stoppedScan() : toStatus(RetCode::Err_Timeout);
    }
    if (opened->hasError()) {
        logScannerError(*opened);
        return toStatus(RetCode::Err_Device);
    }
    const tavrel::ScopeGuard closeGuard([&] { session.finish("fnDeviceClose", close); });

    std::string code;
    std::int32_t status = scanOnce(scanner, code, session);
    const tavrel::ScopeGuard readModeGuard([&] {
        session.finish("fnReadMode", [&scanner] {
            logScannerError(scanner.setReadMode(QRCodeScanner::ReadModeOff));
        });
    });

    if (poll(stopFlag, secTimeout, watch, status,
             [&] { return scanOnce(scanner, code, session); }) == PollEnd::TimedOut) {
        return toStatus(RetCode::Err_Timeout);
    }
    // Looked at once more: a stop raised just after a code arrived still wins.
    if (stopFlag) {
        return stoppedScan();
    }
    if (status == LeftBehind) {
        return toStatus(RetCode::Err_Timeout);
    }
    if (status != 0) {
        return status;
    }
    std::memcpy(buffer, code.data(), code.size());
    return static_cast<std::int32_t>(code.size());
}

}  // namespace

std::int32_t runScan(QRCodeScanner& scanner, const std::string& portName, char* buffer,
                     std::int32_t secTimeout, std::atomic<bool>& stopFlag, PollClock& clock,
                     ReadSession& session) {
    const std::int32_t status =
        scan(scanner, portName, buffer, secTimeout, stopFlag, clock, session);
    return session.failed() ? session.failedStatus() : status;
}
