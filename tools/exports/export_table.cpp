#include "tools/exports/export_table.h"

#include "core/driver_contract.h"

namespace kiosk {

namespace {

template <auto Member>
bool isBound(const Exports& exports) {
    return exports.*Member != nullptr;
}

const Parameter PrinterName{"PRINTER_NAME", ParameterKind::Text};
const Parameter PrinterType{"PRINTER_TYPE", ParameterKind::Number};
const Parameter CardType{"TYPE", ParameterKind::Number};
const Parameter Seconds{"SECONDS", ParameterKind::Number};

}  // namespace

const std::map<std::string, ExportCall>& exportCalls() {
    using A = CallArguments;
    // Never destroyed: a host's threads may still be calling through it while
    // its process ends.
    static const std::map<std::string, ExportCall>& table = *new std::map<std::string, ExportCall>{
        {"TicketNumScan",
         {{{"TICKET_ARG", ParameterKind::Ticket}, PrinterName},
          false,
          -1,
          isBound<&Exports::ticketNumScan>,
          [](const Exports& e, const A& a, char*) {
              return e.ticketNumScan(a[0].pointer, a[1].text);
          }}},
        {"IsPrintOK",
         {{PrinterName, PrinterType},
          false,
          1,
          isBound<&Exports::isPrintOK>,
          [](const Exports& e, const A& a, char*) { return e.isPrintOK(a[0].text, a[1].number); }}},
        {"GetPrinterStatus",
         {{PrinterName, PrinterType},
          false,
          1,
          isBound<&Exports::getPrinterStatus>,
          [](const Exports& e, const A& a, char*) {
              return e.getPrinterStatus(a[0].text, a[1].number);
          }}},
        {"ClearPrinterJob",
         {{PrinterName, PrinterType},
          false,
          1,
          isBound<&Exports::clearPrinterJob>,
          [](const Exports& e, const A& a, char*) {
              return e.clearPrinterJob(a[0].text, a[1].number);
          }}},
        {"PaperMove",
         {{{"TYPE", ParameterKind::Number},
           PrinterName,
           PrinterType,
           {"SIZE", ParameterKind::Number}},
          false,
          2,
          isBound<&Exports::paperMove>,
          [](const Exports& e, const A& a, char*) {
              return e.paperMove(a[0].number, a[1].text, a[2].number, a[3].number);
          }}},
        {"ReadIDCard",
         {{CardType, Seconds},
          true,
          -1,
          isBound<&Exports::readIDCard>,
          [](const Exports& e, const A& a, char* buffer) {
              return e.readIDCard(buffer, a[0].number, a[1].number);
          }}},
        {"ReadSocialCard",
         {{CardType, Seconds},
          true,
          -1,
          isBound<&Exports::readSocialCard>,
          [](const Exports& e, const A& a, char* buffer) {
              return e.readSocialCard(buffer, a[0].number, a[1].number);
          }}},
        {"ReadMedicalCard",
         {{CardType, Seconds},
          true,
          -1,
          isBound<&Exports::readMedicalCard>,
          [](const Exports& e, const A& a, char* buffer) {
              return e.readMedicalCard(buffer, a[0].number, a[1].number);
          }}},
        {"EndOper",
         {{{"OPERATION", ParameterKind::Text}},
          false,
          -1,
          isBound<&Exports::endOper>,
          [](const Exports& e, const A& a, char*) { return e.endOper(a[0].text); }}},
        {"QrScan",
         {{Seconds},
          true,
          -1,
          isBound<&Exports::qrScan>,
          [](const Exports& e, const A& a, char* buffer) {
              return e.qrScan(buffer, a[0].number);
          }}},
        {"EndQrScan",
         {{},
          false,
          -1,
          isBound<&Exports::endQrScan>,
          [](const Exports& e, const A&, char*) { return e.endQrScan(); }}},
    };
    return table;
}

bool isReadCall(const std::string& name) {
    const auto found = exportCalls().find(name);
    return found != exportCalls().end() && found->second.reads;
}

const char* deviceOfCall(const std::string& name, bool hasPrinterType, std::int32_t printerType) {
    namespace contract = tavrel::contract;
    if (name == "TicketNumScan") {
        return contract::BillPrinter.key;
    }
    if (name == "IsPrintOK" || name == "GetPrinterStatus" || name == "ClearPrinterJob" ||
        name == "PaperMove") {
        if (hasPrinterType && printerType == 0) {
            return contract::BillPrinter.key;
        }
        if (hasPrinterType && printerType == 1 && name != "PaperMove") {
            return contract::LaserPrinter.key;
        }
        return nullptr;
    }
    if (name == "ReadIDCard" || name == "ReadSocialCard" || name == "ReadMedicalCard" ||
        name == "EndOper") {
        return contract::IdCardReader.key;
    }
    if (name == "QrScan" || name == "EndQrScan") {
        return contract::QrCodeScanner.key;
    }
    return nullptr;
}

bool isPrinterState(const std::string& name, std::int32_t status) {
    return (name == "IsPrintOK" || name == "GetPrinterStatus") &&
           status != tavrel::contract::NotAccepted && status != tavrel::contract::InternalFailure;
}

}  // namespace kiosk
