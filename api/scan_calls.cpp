// The QR code scan and its cancel call.

#include "api/call_frame.h"
#include "config/hw_ini.h"
#include "devices/devices.h"
#include "devices/qr_scanner/scan.h"
#include "devices/read/poll_clock.h"
#include "devices/read/stop_requests.h"
#include "quorbel.h"

namespace {

DeviceCall scan() {
    // Scans of the scanner are kept apart by its lane, not by a lock.
    return {nullptr, &stopRequests().qrScan};
}

}  // namespace

extern "C" {

QUORBEL_API std::int32_t QUORBEL_CALL QrScan(char* buffer, std::int32_t secTimeout) {
    const tavrel::record::CallPointers pointers(buffer);
    return runDeviceExport(
        scan,
        [&](std::atomic<bool>& stop) {
            if (buffer == nullptr) {
                return toStatus(RetCode::Err_BadArgument);
            }
            StopRequests& requests = stopRequests();
            PollClock& clock = steadyPollClock();
            QRCodeScanner& scanner = Devices::instance().qrCodeScanner;
            ReadSession session(scanner.lane, requests, clock, stop, secTimeout, "QrScan");
            return runScan(scanner, HwIni::instance().data.portName, buffer, secTimeout, stop,
                           clock, session);
        },
        "QrScan", " secTimeout = ", secTimeout);
}

// Takes no lock and waits for nothing: the stop has to reach a scan that
// holds its scanner, or waits for it, at once.
QUORBEL_API std::int32_t QUORBEL_CALL EndQrScan() {
    return runExport(
        [] {
            StopRequests& requests = stopRequests();
            requests.raise(requests.qrScan);
            return 0;
        },
        "EndQrScan");
}

}  // extern "C"
