#include "devices/qr_scanner/scan.h"

#include <cstring>
#include <optional>
#include <utility>

#include "devices/read/read_skeleton.h"
#include "log/logger.h"

namespace {

void logScannerError(const TextResult& result) {
    if (result.hasError()) {
        ErrorInfo::logError(ErrorInfo(ErrorInfo::QrScannerGroup, result.getError()));
    }
}

}  // namespace

std::int32_t scanOnce(QRCodeScanner& scanner, std::string& code) {
    ReadSession inline_;
    return scanOnce(scanner, code, inline_);
}

std::int32_t scanOnce(QRCodeScanner& scanner, std::string& code, ReadSession& session) {
    const std::optional<TextResult> mode = session.run<TextResult>(
        scanner.readMode.name,
        [&scanner] { return scanner.setReadMode(QRCodeScanner::ReadModeOn); });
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
    std::optional<Read> read = session.run<Read>(scanner.readCode.name, [&scanner] {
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

namespace {

// What the code scan does in the read's course (devices/read/read_skeleton.h).
struct ScanSteps {
    // "timout" as kiosks' log readers match it: kept so on purpose.
    static constexpr const char* StoppedLine = "scan timout caused by request stop";
    // Looked at once more after the poll: a stop raised just after a code
    // arrived still wins.
    static constexpr bool StopAfterData = true;

    QRCodeScanner& device;
    const std::string& portName;
    char* buffer;
    std::string code;

    auto openCall() const {
        QRCodeScanner& scanner = device;
        return [&scanner, port = portName] { return scanner.openDevice(port); };
    }
    auto closeCall() const {
        QRCodeScanner& scanner = device;
        return [&scanner] { logScannerError(scanner.closeDevice()); };
    }
    static std::int32_t openFailed(const TextResult& result) {
        logScannerError(result);
        return toStatus(RetCode::Err_Device);
    }
    std::int32_t attempt(ReadSession& session) { return scanOnce(device, code, session); }
    // The read mode goes off before the close.
    void end(ReadSession& session) const {
        QRCodeScanner& scanner = device;
        session.finish(scanner.readMode.name, [&scanner] {
            logScannerError(scanner.setReadMode(QRCodeScanner::ReadModeOff));
        });
    }
    std::int32_t deliver() const {
        std::memcpy(buffer, code.data(), code.size());
        return static_cast<std::int32_t>(code.size());
    }
};

}  // namespace

std::int32_t runScan(QRCodeScanner& scanner, const std::string& portName, char* buffer,
                     std::int32_t secTimeout, std::atomic<bool>& stopFlag, PollClock& clock) {
    ReadSession inline_(clock, stopFlag, secTimeout);
    return runScan(scanner, portName, buffer, inline_);
}

std::int32_t runScan(QRCodeScanner& scanner, const std::string& portName, char* buffer,
                     ReadSession& session) {
    ScanSteps steps{scanner, portName, buffer, {}};
    return runRead(steps, session);
}
