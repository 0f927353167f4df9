/*
 * Passes a host's printer call on to the bound driver function and turns the outcome into one
 * integer status. The overloads differ in the function type they take and share one template,
 * which checks that the library is loaded, calls through DeviceLibrary::call and hands the
 * driver's number back unchanged.
 */
#include "devices/bill_printer/bill_printer.h"

#include "devices/ret_code.h"
#include "log/logger.h"

namespace {

template <class Fn, class... Args>
std::int32_t forward(const BillPrinter& printer, const DeviceFunction<Fn>& function, Args... args) {
    if (!printer.isLoaded()) {
        return toStatus(RetCode::Err_LoadLib);
    }
    const auto outcome = printer.call(function, args...);
    // The error text decides, not the value: a call that was not made leaves value at -1, a number
    // the driver could also return. The text is also set while the library is being released.
    if (!outcome.error.empty()) {
        tavrel::log::processLogger().writeError(outcome.error);
        return toStatus(RetCode::Err_NoFunction);
    }
    return outcome.value;
}

}  // namespace

std::int32_t callBillPrinter(const BillPrinter& printer,
                             const DeviceFunction<BillPrinter::TicketNumScanFn>& function,
                             void* ticketArg, const char* printerName) {
    return forward(printer, function, ticketArg, printerName);
}

std::int32_t callBillPrinter(const BillPrinter& printer,
                             const DeviceFunction<BillPrinter::PrinterQueryFn>& function,
                             const char* printerName, std::int32_t printerType) {
    return forward(printer, function, printerName, printerType);
}

std::int32_t callBillPrinter(const BillPrinter& printer,
                             const DeviceFunction<BillPrinter::PaperMoveFn>& function,
                             std::int32_t type, const char* printerName, std::int32_t printerType,
                             std::int32_t size) {
    return forward(printer, function, type, printerName, printerType, size);
}
