#pragma once

// The eleven exports as a command line names them: each one's parameters in
// order, whether it writes into a caller's buffer, and a call through the
// library's own types. kioskctl's call command and the test host both call
// the library through this table; each turns its arguments into values by
// its own rules.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/exports/host_library.h"

namespace kiosk {

enum class ParameterKind {
    Text,    // a const char*
    Number,  // a 32-bit integer
    Ticket,  // the bill printer's pointer-sized ticket argument
};

struct Parameter {
    const char* name;  // as a usage line shows it: "PRINTER_NAME"
    ParameterKind kind;
};

// One argument of a call, in the member its parameter's kind names.
struct CallArgument {
    const char* text = nullptr;
    std::int32_t number = 0;
    void* pointer = nullptr;
};

using CallArguments = std::vector<CallArgument>;

struct ExportCall {
    std::vector<Parameter> parameters;
    // The reading calls write their text into buffer (which may be null for
    // a caller that passes none); the others ignore it.
    bool reads;
    // Which argument is the printer type, which decides what the status
    // means; -1 when the call has none.
    int printerTypeAt;
    // Whether the library holds this export.
    bool (*bound)(const Exports&);
    // arguments holds one value per parameter, in order.
    std::int32_t (*call)(const Exports&, const CallArguments& arguments, char* buffer);
};

// By export name.
const std::map<std::string, ExportCall>& exportCalls();

// Whether the export name is a read: one that writes its text into a
// caller's buffer (the card reads and QrScan).
bool isReadCall(const std::string& name);

// The device a call of the export name goes to, decided here once for every
// view of the log (summary, report, metrics): its driver's key in
// core/driver_contract.h, or null for a call that reaches no device. The
// printer calls by their printer type (0 the bill printer, 1 the laser
// printer; another type, or PaperMove for the laser printer, is refused and
// reaches none); TicketNumScan the bill printer; the card reads and EndOper,
// their cancel, the ID card reader; QrScan and EndQrScan the QR code scanner.
const char* deviceOfCall(const std::string& name, bool hasPrinterType, std::int32_t printerType);

// Whether a call of a printer's state query (IsPrintOK, GetPrinterStatus)
// that returned status says what the printer's state is: not when the
// library refused the call before asking the printer (an argument not
// accepted) or failed itself.
bool isPrinterState(const std::string& name, std::int32_t status);

}  // namespace kiosk
