/*
 * Quorbel — kiosk device library, host interface.
 *
 * Quorbel.dll drives a hospital kiosk's peripherals (bill printer, laser
 * printer, ID card reader, QR code scanner) through the vendor drivers it
 * loads from the kiosk folder. Every call:
 *   - uses the standard Windows calling convention (the callee removes the
 *     arguments) and returns a 32-bit signed status;
 *   - writes a start and an end line to library\quorbel\hw_common.log when
 *     logging is enabled, both carrying the calling thread's id;
 *   - never throws.
 * The printer calls call their drivers on the calling thread. A card read or
 * a code scan calls its driver on a thread of the library (one per device,
 * started by the read and gone when no read needs it; never in DllMain),
 * so that its time limit and a stop hold whatever the driver does:
 *   - by its limit: an attempt begun before the limit keeps the time this
 *     device's driver usually takes (twice its longest recent call), at
 *     least 250 ms and at most 2 s past the limit, and its card or code
 *     reaches the host; a driver that usually answers in 20 ms and sticks
 *     is cut 250 ms after the limit;
 *   - on a stop: the calling thread returns within 100 ms of EndOper or
 *     EndQrScan.
 * A driver call still running then finishes on that thread; what it
 * delivers is dropped and the device is closed behind it. Only a call that
 * overruns its usual time is reported, with an error line when the read
 * ends without it ("fnIDCardRead still running, ReadIDCard ends without
 * it") and one when it returns ("fnIDCardRead returned 6.0 s after
 * ReadIDCard ended"); a stopped call that returns in its usual time writes
 * nothing. When no thread can be started, one error line says so and the
 * read calls its driver on the calling thread.
 * While such a thread runs a left-behind call, it holds the library loaded:
 * a FreeLibrary (dlclose) that comes meanwhile unloads the library once the
 * call has returned and its device is closed (the end banner is written
 * then), and a later load starts afresh. While the call is still inside its
 * driver, the library stays loaded, and a load in that time gets the loaded
 * library as it is (no start banner, no new reading of the INI files).
 * The library prepares itself when it is loaded and releases the drivers when
 * it is unloaded; all calls must have returned before the host unloads it.
 *
 * The kiosk folder. The library finds its drivers under library\, and writes
 * library\quorbel\ (hw_common.ini, hw.ini, the log) and temp\, in the base
 * folder, chosen in this order:
 *   1. the folder named by the environment variable QUORBEL_HOME, when it
 *      names a folder (a missing one is passed over; set it before loading
 *      the library and leave it while the library is loaded);
 *   2. the folder of the library file itself, when the host program's folder
 *      has no library\ folder but the library's folder has one: a host whose
 *      program lives elsewhere (python.exe, mono, java) loading the library
 *      by its full path from the kiosk folder;
 *   3. otherwise the host program's folder, as for the kiosk application in
 *      the kiosk folder.
 * Set QUORBEL_HOME before the library is loaded. The log's "curr url:" line
 * shows the base chosen; "kioskctl doctor" names the rule that chose it.
 *
 * Threads. Calls on different devices run at the same time. Every call
 * writes its start line when it is made. Bill printer calls (printerType 0)
 * reach the bill printer driver as they are made, at the same time too.
 * Laser printer queries (IsPrintOK, GetPrinterStatus with printerType 1) are
 * serialised: one made while another runs waits for it; ClearPrinterJob and
 * PaperMove with printerType 1 touch no printer and never wait. Reads of one device (ReadIDCard;
 * QrScan) reach its driver one at a time: a read made while another one, or a driver call that an
 * earlier read left behind, still holds the device waits for it within its own limit and stop.
 * EndOper and EndQrScan never wait: they stop every read of their kind that runs or waits at that
 * moment.
 *
 * Statuses common to the calls (negative values are the library's own):
 *   -1   the driver library the call needs is not loaded
 *   -2   the driver lacks the function the call needs
 *   -3   the device could not be opened (or its state read)
 *   -10  time limit passed, or the read was stopped (EndOper, EndQrScan)
 *   -11  the printer type or argument is not accepted (null pointers included)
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

/*
 * Card calls. They poll the reader (on the reader's thread, see above) until
 * a card has been read, secTimeout seconds have passed (no limit when 0 or
 * less) or EndOper asks them to stop from another thread.
 */

/* Reads an ID card and writes its text into buffer, WITHOUT a terminating
 * zero byte; the bytes after the text are left as they were. The host must
 * pass a buffer large enough for the text its type selects: type 0 (and any
 * type outside 0..15) gives fifteen positions joined with "|" (nine card
 * texts, at most 1,263 bytes together, then "N", four empty positions and
 * the photo path: the host's folder + "temp\IDphoto.bmp"); types 1 to 15
 * give that one position. Texts are the driver's bytes, unconverted.
 * Status: the number of bytes written (0 or more); -1 reader driver not
 * loaded; -2 the driver lacks its open or read function; -3 the reader
 * could not be opened; -10 time limit passed or stopped (nothing written);
 * -11 buffer is null. */
QUORBEL_API int32_t QUORBEL_CALL ReadIDCard(char* buffer, int32_t type, int32_t secTimeout);

/* Not offered by this kiosk: always -2, buffer is never touched. */
QUORBEL_API int32_t QUORBEL_CALL ReadSocialCard(char* buffer, int32_t type, int32_t secTimeout);
QUORBEL_API int32_t QUORBEL_CALL ReadMedicalCard(char* buffer, int32_t type, int32_t secTimeout);

/* Asks a running operation to stop: type is "ReadIDCard", "QrScan",
 * "ReadSocialCard", "ReadMedicalCard" or "all" (exact, case-sensitive).
 * Returns at once, without waiting for the operation or its device: 0, or
 * -11 for any other text (null included). The read returns -10 within
 * 100 ms; a driver call under way then finishes on the library's thread.
 * A stop asked while nothing runs has no effect on the next read, and so a
 * stop sent before the read has started is ignored: the read clears its
 * stop request as it starts (a read that waits for another call on its
 * device starts when that call has returned). A host that stops a read it
 * has only just called should therefore send the stop again, every second
 * say, until the read returns; kioskctl does so. */
QUORBEL_API int32_t QUORBEL_CALL EndOper(const char* type);

/*
 * QR code scan.
 */

/* Opens the scanner on the port of hw.ini and polls it until a code has been
 * read, secTimeout seconds have passed (no limit when 0 or less) or
 * EndQrScan (or EndOper "QrScan"/"all") asks it to stop. The code's bytes go
 * into buffer WITHOUT a terminating zero; a code is at most 2,048 bytes, so
 * a 2,048-byte buffer always suffices, and may itself contain zero bytes.
 * Status: the code's length (1 or more); -1 scanner driver not loaded; -2
 * the driver lacks its read function; -3 the scanner could not be opened;
 * -9 the scanner failed to switch to reading or failed to read; -10 time
 * limit passed or stopped (nothing written); -11 buffer is null. */
QUORBEL_API int32_t QUORBEL_CALL QrScan(char* buffer, int32_t secTimeout);

/* Asks a running QrScan to stop; returns 0 at once, without waiting for the
 * scan or the scanner. The scan returns -10 within 100 ms; a driver read
 * under way then finishes on the library's thread. As with EndOper, a stop
 * sent before the scan has started is ignored, since the scan clears its
 * stop request as it starts: to stop a scan that has just been called, send
 * EndQrScan again, every second say, until QrScan returns, as kioskctl
 * does. */
QUORBEL_API int32_t QUORBEL_CALL EndQrScan(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORBEL_H */
