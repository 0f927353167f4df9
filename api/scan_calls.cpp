// The QR code scan and its cancel call.

#include "api/call_frame.h"
#include "devices/read/exported_reads.h"
#include "devices/read/stop_requests.h"
#include "log/log_texts.h"
#include "quorbel.h"

namespace {

// QrScan's stop flag. It takes no lock: the scans of the scanner are kept
// apart by its lane (devices/read/read_lane.h).
DeviceCall scan() {
    return {nullptr, &qrScanStopKind()};
}

}  // namespace

extern "C" {

QUORBEL_API std::int32_t QUORBEL_CALL QrScan(char* buffer, std::int32_t secTimeout) {
    const tavrel::record::CallPointers pointers(buffer);
    return runDeviceExport(
        scan, [&](std::atomic<bool>& stop) { return scanQrCode(buffer, secTimeout, stop); },
        "QrScan", tavrel::log::texts::ScanTimeLimitItem, secTimeout);
}

// Takes no lock and waits for nothing: the stop has to reach a scan that
// holds its scanner, or waits for it, at once.
QUORBEL_API std::int32_t QUORBEL_CALL EndQrScan() {
    return runExport(
        [] {
            stopRequests().raise(qrScanStopKind());
            return 0;
        },
        "EndQrScan");
}

}  // extern "C"
