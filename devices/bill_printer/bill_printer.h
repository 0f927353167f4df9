#pragma once

#include <cstdint>

#include "core/driver_contract.h"
#include "devices/device_library.h"

// The bill printer driver: the five printer calls under the same names and
// argument lists as our own exports, callee-cleans like them.
class BillPrinter : public DeviceLibrary {
  public:
    using TicketNumScanFn = std::int32_t QB_STDCALL(void* ticketArg, const char* printerName);
    using PrinterQueryFn = std::int32_t QB_STDCALL(const char* printerName,
                                                   std::int32_t printerType);
    using PaperMoveFn = std::int32_t QB_STDCALL(std::int32_t type, const char* printerName,
                                                std::int32_t printerType, std::int32_t size);

    static constexpr tavrel::contract::FunctionList Names = tavrel::contract::BillPrinterFunctions;

    BillPrinter()
        : DeviceLibrary(
              {&ticketNumScan, &isPrintOK, &getPrinterStatus, &clearPrinterJob, &paperMove}) {}

    // Named by the driver contract, in its order.
    DeviceFunction<TicketNumScanFn> ticketNumScan{Names[0].name};
    DeviceFunction<PrinterQueryFn> isPrintOK{Names[1].name};
    DeviceFunction<PrinterQueryFn> getPrinterStatus{Names[2].name};
    DeviceFunction<PrinterQueryFn> clearPrinterJob{Names[3].name};
    DeviceFunction<PaperMoveFn> paperMove{Names[4].name};
};

// A call of one of printer's driver functions with the host's arguments: -1
// when its library is not loaded, -2 with an error line when the function is
// not bound, else the driver's own answer.
std::int32_t callBillPrinter(const BillPrinter& printer,
                             const DeviceFunction<BillPrinter::TicketNumScanFn>& function,
                             void* ticketArg, const char* printerName);
std::int32_t callBillPrinter(const BillPrinter& printer,
                             const DeviceFunction<BillPrinter::PrinterQueryFn>& function,
                             const char* printerName, std::int32_t printerType);
std::int32_t callBillPrinter(const BillPrinter& printer,
                             const DeviceFunction<BillPrinter::PaperMoveFn>& function,
                             std::int32_t type, const char* printerName, std::int32_t printerType,
                             std::int32_t size);
