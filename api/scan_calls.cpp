// The QR code scan and its cancel call.

#include "api/call_frame.h"
#include "config/hw_ini.h"
#include "devices/devices.h"
#include "devices/poll_clock.h"
#include "devices/qr_scanner/scan.h"
#include "devices/stop_requests.h"
#include "quorbel.h"

namespace {

DeviceCall scan() {
    return {&Devices::instance().qrCodeScanner.callLock(), &stopRequests().qrScan};
}

}  // namespace

extern "C" {

QUORBEL_API std::int32_t QUORBEL_CALL QrScan(char* buffer, std::int32_t secTimeout) {
    return runDeviceExport(
        scan,
        [&] {
            if (buffer == nullptr) {
                return toStatus(RetCode::Err_BadArgument);
            }
            StopRequests& requests = stopRequests();
            SteadyPollClock clock(requests);
            return runScan(Devices::instance().qrCodeScanner, HwIni::instance().data.portName,
                           buffer, secTimeout, requests.qrScan, clock);
        },
        "QrScan", " secTimeout = ", secTimeout);
}

// No device lock: the stop has to reach a scan that holds it.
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
