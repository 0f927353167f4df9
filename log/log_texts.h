#pragma once

// The log texts that programs other than the writer read back: kioskctl's
// log summary recognises them and its replay compares by them. Each is
// spelled here once, for the layers that write it and the tools that read
// it.
//
// Some texts keep the spelling that kiosks' log readers have matched for
// years, and are kept so on purpose (do not correct them): "read card timout
// caused by request stop" (devices/id_card/card_read.cpp), "scan timout
// caused by request stop" (devices/qr_scanner/scan.cpp) and "... without
// bind any data to read" / "to write" (config/data_ini.h).

namespace tavrel::log::texts {

// The tags of a call's first and last lines and of an error line.
inline constexpr const char* CallStartTag = "C_S";
inline constexpr const char* CallEndTag = "C_E";
inline constexpr const char* ErrorTag = "Err";
// Items of the calls' lines that the tools read back: every printer call
// writes ", printerType = N" after its printer's name, the card reads
// ", secTimeout = N" after their type and the scan " secTimeout = N" after
// its name. The labels themselves, as a reader finds them in either form,
// follow.
inline constexpr const char* PrinterTypeItem = ", printerType = ";
inline constexpr const char* TimeLimitItem = ", secTimeout = ";
inline constexpr const char* ScanTimeLimitItem = " secTimeout = ";
inline constexpr const char* PrinterTypeLabel = PrinterTypeItem + 2;
inline constexpr const char* TimeLimitLabel = TimeLimitItem + 2;
// Between a call's last line's items and its status:
// "[C_E] IsPrintOK printerName = BILL, printerType = 0; ret = 0".
inline constexpr const char* ReturnSeparator = "; ret = ";

// The start of the errors a driver's loading writes: "can't LoadLibraryEx
// PATH, last win err N", "can't FreeLibrary PATH, ...", "can't AssignProcAddr
// FUNCTION", and the end of a call of a function that is not bound
// ("fnDeviceOpen == nullptr").
inline constexpr const char* LoadFailed = "can't LoadLibraryEx ";
inline constexpr const char* FreeFailed = "can't FreeLibrary ";
inline constexpr const char* FunctionMissing = "can't AssignProcAddr ";
inline constexpr const char* NotBound = " == nullptr";
// A card read or scan whose driver is not loaded.
inline constexpr const char* DriverNotLoaded = "RetCode::Err_LoadLib";
// A read whose driver call is still running when the read must end:
// "fnIDCardRead still running, ReadIDCard ends without it" as the read ends,
// then "fnIDCardRead returned 6.0 s after ReadIDCard ended" once it returns.
inline constexpr const char* StillRunning = " still running, ";
inline constexpr const char* EndsWithoutIt = " ends without it";
inline constexpr const char* ReturnedLate = " returned ";
inline constexpr const char* SecondsAfter = " s after ";
inline constexpr const char* Ended = " ended";
// The start of a device error's record: "{ \"groupId\": 0, \"code\": 2, ...".
inline constexpr const char* ErrorRecordStart = "{ \"groupId\": ";

// The starts of the lines of the laser printer's state, which its status
// calls write without a prefix, framed by empty lines:
// "Code: 12083, Level: ...", "TraySize: 2, Tray1 = ...", "From: <json>".
inline constexpr const char* LaserStateCode = "Code: ";
inline constexpr const char* LaserStateTrays = "TraySize: ";
inline constexpr const char* LaserStateFrom = "From: ";
inline constexpr const char* LaserStateLines[] = {LaserStateCode, LaserStateTrays, LaserStateFrom};
// The titles of the banners a start-up and a shut-down write (raw lines,
// without date and time: ">>   Lib Start   <<" between two rows of '>' and
// '<').
inline constexpr const char* StartBannerTitle = "Lib Start";
inline constexpr const char* EndBannerTitle = "Lib End";
// The start-up's line after "curr url: " when a support tool loaded the
// library ("loaded by kioskctl status"): the tool names itself in the
// environment variable LoadedByVariable, and the log's readers tell its
// start-ups from the kiosk application's by this line.
inline constexpr const char* LoadedBy = "loaded by ";
inline constexpr const char* LoadedByVariable = "QUORBEL_LOADED_BY";
// The tag of the library's plain messages ("power by ...", "curr url: ...").
inline constexpr const char* MessageTag = "Msg";
// The one line a recording's write error makes (the recording stops there):
// "recording stopped: can't write PATH (N bytes written; is the disk full?)".
inline constexpr const char* RecordingStopped = "recording stopped: can't write ";
// The line before the laser printer's state, which follows as one raw block
// framed by empty lines.
inline constexpr const char* LaserStateFollows = "curr laser printer state as follow";

}  // namespace tavrel::log::texts
