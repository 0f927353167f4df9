/*
 * Quorbel — kiosk device library, host interface.
 *
 * Quorbel.dll drives a hospital kiosk's peripherals (bill printer, laser
 * printer, ID card reader, QR code scanner) through the vendor drivers it
 * loads from the kiosk folder. Every call:
 *   - uses the standard Windows calling convention (the callee removes the
 *     arguments) and returns a 32-bit signed status;
 *   - runs on the calling thread and writes a start and an end line to
 *     library\quorbel\hw_common.log when logging is enabled;
 *   - never throws and never starts a thread.
 * The library prepares itself when it is loaded and releases the drivers when
 * it is unloaded; all calls must have returned before the host unloads it.
 *
 * Statuses common to the calls (negative values are the library's own):
 *   -1   the driver library the call needs is not loaded
 *   -2   the driver lacks the function the call needs
 *   -11  the printer type or argument is not accepted
 *   -12  the library itself failed (out of memory)
 * Zero and positive values, unless a call says otherwise, are the driver's.
 * A driver may itself return -1 or -2; the host cannot tell those apart.
 */
#ifndef QUORBEL_H
#define QUORBEL_H

#include <stdint.h>

#if defined(_WIN32)
#define QUORBEL_CALL __stdcall
#if defined(QUORBEL_BUILDING)
#define QUORBEL_API
#else
#define QUORBEL_API __declspec(dllimport)
#endif
#else
#define QUORBEL_CALL
#define QUORBEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Printer calls. printerType selects the printer: 0 the bill printer, 1 the
 * laser printer. printerName must be a zero-terminated text; a null pointer
 * is refused with -11 and no driver is called. For the bill printer the
 * arguments go to the bill printer driver's function of the same name
 * unchanged, and its result comes back unchanged.
 */

/* Hands ticketArg (opaque to this library, never read or logged) and
 * printerName to the bill printer driver. Status: the driver's result, -1, -2,
 * or -11 for a null printerName. */
QUORBEL_API int32_t QUORBEL_CALL TicketNumScan(void* ticketArg, const char* printerName);

/* Whether the printer can print. Type 0: the bill printer driver's answer,
 * -1 or -2. Type 1: the laser printer's state mapped to a status (0 ready,
 * 24/25/62 tray 1/2/3 empty, other positive values per the driver's state,
 * -1 driver not loaded, -3 the printer could not be opened or read).
 * Other types: -11. */
QUORBEL_API int32_t QUORBEL_CALL IsPrintOK(const char* printerName, int32_t printerType);

/* The printer's status; the same answers as IsPrintOK. */
QUORBEL_API int32_t QUORBEL_CALL GetPrinterStatus(const char* printerName, int32_t printerType);

/* Clears the print queue. Type 0: the bill printer driver's answer, -1 or -2.
 * Type 1: 0, nothing is done. Other types: -11. */
QUORBEL_API int32_t QUORBEL_CALL ClearPrinterJob(const char* printerName, int32_t printerType);

/* Moves the paper: type and size go to the bill printer driver unchanged.
 * Only printerType 0 is accepted (-11 otherwise). Status: the driver's
 * answer, -1 or -2. */
QUORBEL_API int32_t QUORBEL_CALL PaperMove(int32_t type, const char* printerName,
                                           int32_t printerType, int32_t size);

#ifdef __cplusplus
}
#endif

#endif /* QUORBEL_H */
