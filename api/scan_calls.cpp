// The QR code scan and its cancel call.

#include "api/call_frame.h"
#include "devices/qr_scanner/scan.h"
#include "devices/stop_requests.h"
#include "quorbel.h"

extern "C" {

QUORBEL_API std::int32_t QUORBEL_CALL QrScan(char* buffer, std::int32_t secTimeout) {
    return runExport(
        [&] {
            if (buffer == nullptr) {
                return toStatus(RetCode::Err_BadArgument);
            }
            return runScan(buffer, secTimeout, stopRequests().qrScan);
        },
        "QrScan", " secTimeout = ", secTimeout);
}

QUORBEL_API std::int32_t QUORBEL_CALL EndQrScan() {
    return runExport(
        [] {
            stopRequests().qrScan = true;
            return 0;
        },
        "EndQrScan");
}

}  // extern "C"
