/*
 * Turns a call's name and its status number into an English phrase. The negative codes common to
 * the calls are matched first, so they win over the reading specific to a call. What remains is
 * sorted by call name: printer answers, then results that are byte counts, then a plain test for
 * zero. No state is kept between calls, and unknown names or numbers still get a text.
 */
#include "tools/status_meaning.h"

namespace kiosk {

namespace {

bool isPrinterCall(const std::string& call) {
    return call == "TicketNumScan" || call == "IsPrintOK" || call == "GetPrinterStatus" ||
           call == "ClearPrinterJob" || call == "PaperMove";
}

// The laser printer's answers: a state code mapped to a status.
std::string laserMeaning(std::int32_t status) {
    // Status 2 stands for three different states, so its text has to list them all.
    switch (status) {
        case 0:
            return "laser printer ready";
        case 24:
            return "laser printer: tray 1 empty";
        case 25:
            return "laser printer: tray 2 empty";
        case 62:
            return "laser printer: tray 3 empty";
        case 23:
            return "laser printer: out of paper, all trays empty (state 12082)";
        case 21:
            return "laser printer state 12077";
        case 49:
            return "laser printer state 12078";
        case 2:
            return "laser printer state 12079, 12081 or 12085";
        case 48:
            return "laser printer state 12080";
        case 44:
            return "laser printer state 12086";
        case 43:
            return "laser printer state 12087";
        case 34:
            return "laser printer state 12088";
        case 10:
            return "laser printer in a state the library does not know";
        default:
            return "unexpected laser printer status";
    }
}

}  // namespace

std::string statusMeaning(const std::string& call, std::int32_t status, std::int32_t printerType) {
    switch (status) {
        case -1:
            return "the driver library this call needs is not loaded";
        case -2:
            return call == "ReadSocialCard" || call == "ReadMedicalCard"
                       ? "this card is not offered by the kiosk"
                       : "the driver lacks the function this call needs";
        case -3:
            return "the device could not be opened or read";
        case -9:
            return "the scanner failed to switch to reading or to read";
        case -10:
            return "time limit passed, or stopped on request";
        case -11:
            return call == "EndOper" ? "unknown operation name" : "argument not accepted";
        case -12:
            return "the library failed internally";
        default:
            break;
    }
    // Must stay ahead of the general printer test below, which matches these two calls as well.
    // GetPrinterStatus with status 24 gives "tray 1 empty" for type 1, but the bill printer
    // wording for the default type 0.
    if (isPrinterCall(call) && printerType == 1 &&
        (call == "IsPrintOK" || call == "GetPrinterStatus")) {
        return laserMeaning(status);
    }
    if (isPrinterCall(call)) {
        return status == 0 ? "bill printer driver answered 0 (ok)"
                           : "bill printer driver's own answer";
    }
    // A length, not a code: 256 here becomes "256 bytes of card text", where the last line would
    // call it unexpected.
    if (call == "ReadIDCard") {
        return std::to_string(status) + " bytes of card text";
    }
    if (call == "QrScan") {
        return std::to_string(status) + " bytes of code";
    }
    return status == 0 ? "ok" : "unexpected status";
}

}  // namespace kiosk
