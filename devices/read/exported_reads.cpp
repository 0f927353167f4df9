#include "devices/read/exported_reads.h"

#include "config/hw_ini.h"
#include "devices/devices.h"
#include "devices/id_card/card_read.h"
#include "devices/qr_scanner/scan.h"
#include "devices/read/poll_clock.h"
#include "devices/read/read_session.h"
#include "devices/read/stop_requests.h"
#include "devices/ret_code.h"

std::atomic<bool>& idCardStopKind() {
    return stopRequests().idCard;
}

std::atomic<bool>& qrScanStopKind() {
    return stopRequests().qrScan;
}

std::int32_t readIdCard(char* buffer, std::int32_t type, std::int32_t secTimeout,
                        std::atomic<bool>& stop) {
    if (buffer == nullptr) {
        return toStatus(RetCode::Err_BadArgument);
    }
    IDCardReader& reader = Devices::instance().idCardReader;
    ReadSession session(reader.lane, stopRequests(), steadyPollClock(), stop, secTimeout,
                        "ReadIDCard");
    return runCardRead(reader, buffer, type, session);
}

std::int32_t scanQrCode(char* buffer, std::int32_t secTimeout, std::atomic<bool>& stop) {
    if (buffer == nullptr) {
        return toStatus(RetCode::Err_BadArgument);
    }
    QRCodeScanner& scanner = Devices::instance().qrCodeScanner;
    ReadSession session(scanner.lane, stopRequests(), steadyPollClock(), stop, secTimeout,
                        "QrScan");
    return runScan(scanner, HwIni::instance().data.portName, buffer, session);
}
