// The five printer calls. Printer type 0 goes to the bill printer driver,
// whose functions have the same names and argument lists as these exports;
// IsPrintOK and GetPrinterStatus answer type 1 with the laser printer's state.

#include "api/call_frame.h"
#include "config/hw_ini.h"
#include "devices/devices.h"
#include "log/log_texts.h"
#include "quorbel.h"

namespace {

constexpr std::int32_t BillPrinterType = 0;
constexpr std::int32_t LaserPrinterType = 1;

// Bill printer calls (type 0) take no lock and reach its driver as the host
// makes them, concurrently too: the library stands in for that driver, which
// takes what its callers send. The laser printer's state queries (type 1) are
// serialised, since each opens and closes the printer. The laser calls that
// the library answers itself (ClearPrinterJob, PaperMove) and other types
// reach no device and take no lock: they never wait behind a query whose
// driver is slow. The selector of runDeviceExport for a call with this
// printer type.
enum class Laser { Queried, Answered };

auto printer(std::int32_t printerType, Laser laser = Laser::Queried) {
    return [printerType, laser]() -> DeviceCall {
        if (printerType == LaserPrinterType && laser == Laser::Queried) {
            return {&Devices::instance().laserPrinter.callLock(), nullptr};
        }
        return {};
    };
}

// IsPrintOK and GetPrinterStatus, which differ only in the driver function.
std::int32_t printerQuery(const DeviceFunction<BillPrinter::PrinterQueryFn>& function,
                          const char* printerName, std::int32_t printerType) {
    if (printerName == nullptr) {
        return toStatus(RetCode::Err_BadArgument);
    }
    Devices& devices = Devices::instance();
    if (printerType == BillPrinterType) {
        return callBillPrinter(devices.billPrinter, function, printerName, printerType);
    }
    if (printerType == LaserPrinterType) {
        return laserPrinterStatus(devices.laserPrinter, HwIni::instance().data.traySize,
                                  printerName);
    }
    return toStatus(RetCode::Err_BadArgument);
}

}  // namespace

extern "C" {

QUORBEL_API std::int32_t QUORBEL_CALL TicketNumScan(void* ticketArg, const char* printerName) {
    const tavrel::record::CallPointers pointers(ticketArg);
    return runDeviceExport(
        printer(BillPrinterType),
        [&] {
            if (printerName == nullptr) {
                return toStatus(RetCode::Err_BadArgument);
            }
            const BillPrinter& bill = Devices::instance().billPrinter;
            return callBillPrinter(bill, bill.ticketNumScan, ticketArg, printerName);
        },
        "TicketNumScan", " printerName = ", traceText(printerName));
}

QUORBEL_API std::int32_t QUORBEL_CALL IsPrintOK(const char* printerName, std::int32_t printerType) {
    return runDeviceExport(
        printer(printerType),
        [&] {
            return printerQuery(Devices::instance().billPrinter.isPrintOK, printerName,
                                printerType);
        },
        "IsPrintOK", " printerName = ", traceText(printerName), tavrel::log::texts::PrinterTypeItem,
        printerType);
}

QUORBEL_API std::int32_t QUORBEL_CALL GetPrinterStatus(const char* printerName,
                                                       std::int32_t printerType) {
    return runDeviceExport(
        printer(printerType),
        [&] {
            return printerQuery(Devices::instance().billPrinter.getPrinterStatus, printerName,
                                printerType);
        },
        "GetPrinterStatus", " printerName = ", traceText(printerName),
        tavrel::log::texts::PrinterTypeItem, printerType);
}

QUORBEL_API std::int32_t QUORBEL_CALL ClearPrinterJob(const char* printerName,
                                                      std::int32_t printerType) {
    return runDeviceExport(
        printer(printerType, Laser::Answered),
        [&] {
            if (printerName == nullptr) {
                return toStatus(RetCode::Err_BadArgument);
            }
            if (printerType == BillPrinterType) {
                const BillPrinter& bill = Devices::instance().billPrinter;
                return callBillPrinter(bill, bill.clearPrinterJob, printerName, printerType);
            }
            if (printerType == LaserPrinterType) {
                return 0;  // the laser printer keeps no queue of ours
            }
            return toStatus(RetCode::Err_BadArgument);
        },
        "ClearPrinterJob", " printerName = ", traceText(printerName),
        tavrel::log::texts::PrinterTypeItem, printerType);
}

QUORBEL_API std::int32_t QUORBEL_CALL PaperMove(std::int32_t type, const char* printerName,
                                                std::int32_t printerType, std::int32_t size) {
    return runDeviceExport(
        printer(printerType, Laser::Answered),
        [&] {
            if (printerName == nullptr || printerType != BillPrinterType) {
                return toStatus(RetCode::Err_BadArgument);
            }
            const BillPrinter& bill = Devices::instance().billPrinter;
            return callBillPrinter(bill, bill.paperMove, type, printerName, printerType, size);
        },
        "PaperMove", " type = ", type, ", printerName = ", traceText(printerName),
        tavrel::log::texts::PrinterTypeItem, printerType, ", size = ", size);
}

}  // extern "C"
