#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "devices/qr_scanner/qr_code_scanner.h"
#include "devices/read/poll_clock.h"
#include "devices/read/read_session.h"

// One attempt on scanner, without a pause of its own: read mode on, then a
// read. 0 a code was read, -2 the read function is missing, -5 nothing
// delivered yet, -9 the read mode or the read failed.
std::int32_t scanOnce(QRCodeScanner& scanner, std::string& code);
std::int32_t scanOnce(QRCodeScanner& scanner, std::string& code, ReadSession& session);

// The whole scan of QrScan on scanner: open on portName (the configured
// port), poll until a code, the time limit (on clock) or a stop request, copy
// the code into buffer, read mode off, close. Returns the code's length or a
// negative status. The caller clears stopFlag before and after (the exported
// call's frame does).
std::int32_t runScan(QRCodeScanner& scanner, const std::string& portName, char* buffer,
                     std::int32_t secTimeout, std::atomic<bool>& stopFlag, PollClock& clock);
// The same with the stop, the time limit and the driver calls of session
// (on its lane's driver thread): a driver call left behind by the limit or a
// stop ends the scan with -10, as the limit or the stop would have.
std::int32_t runScan(QRCodeScanner& scanner, const std::string& portName, char* buffer,
                     ReadSession& session);
