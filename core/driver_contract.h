#pragma once

// The contract between the library and the four vendor drivers, and the
// statuses its calls answer: the one place these facts are written. The
// devices bind these names in this order, the simulated drivers are built
// from it (with one variant per function left out), kioskctl's doctor checks
// a kiosk folder against it, its log summary attributes start-up errors by
// it and its status texts come from here.
//
// Header-only and dependency-free (the standard library's core headers
// only): constant data, nothing built at static initialisation.
//
// Line format read by sim/CMakeLists.txt. Between the "clang-format off" and
// "on" marks of the driver block, each driver is written as two lines, each
// on one line:
//   inline constexpr const char* <Key>Path = "<kiosk path>";
//   inline constexpr Function <Key>Functions[] = {{"<name>", Answer::...}, ...};
// <Key> is a CamelCase word; CMake takes the path's one quoted text and the
// function line's quoted texts in order. A change that breaks this format
// makes the configure step fail rather than build drivers without functions.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel::contract {

// What a driver function gives back, which decides how it is called and how
// a simulated driver is scripted.
enum class Answer {
    Status,        // an integer status, passed on to the host unchanged
    Nothing,       // no result; bound, never called
    TextReport,    // a UTF-16 failure message, the empty text on success
    BufferReport,  // a failure message written into an error buffer (last argument)
};

struct Function {
    const char* name;  // exported under this name, undecorated
    Answer answer;
};

// A driver's functions, in binding order.
struct FunctionList {
    const Function* first;
    std::size_t count;

    template <std::size_t N>
    constexpr FunctionList(const Function (&functions)[N]) : first(functions), count(N) {}
    constexpr const Function* begin() const { return first; }
    constexpr const Function* end() const { return first + count; }
    constexpr std::size_t size() const { return count; }
    constexpr const Function& operator[](std::size_t i) const { return first[i]; }
};

// Kiosk paths are relative to the kiosk (base) folder and written with '/'.
// clang-format off
inline constexpr const char* IdCardReaderPath = "library/IDCardReader/IDCardReader_TV.dll";
inline constexpr Function IdCardReaderFunctions[] = {{"fnGetLibInfo", Answer::Nothing}, {"fnDeviceOpen", Answer::TextReport}, {"fnDeviceClose", Answer::TextReport}, {"fnIDCardRead", Answer::TextReport}};
inline constexpr const char* QrCodeScannerPath = "library/QRCodeScanner/QRCodeScanner_TV.dll";
inline constexpr Function QrCodeScannerFunctions[] = {{"fnGetLibInfo", Answer::Nothing}, {"fnDeviceOpen", Answer::TextReport}, {"fnDeviceClose", Answer::TextReport}, {"fnReadMode", Answer::TextReport}, {"fnReadCode", Answer::TextReport}};
inline constexpr const char* BillPrinterPath = "library/quorbel/printer/Tavrel_TV4410Q/Quorbel.dll";
inline constexpr Function BillPrinterFunctions[] = {{"TicketNumScan", Answer::Status}, {"IsPrintOK", Answer::Status}, {"GetPrinterStatus", Answer::Status}, {"ClearPrinterJob", Answer::Status}, {"PaperMove", Answer::Status}};
inline constexpr const char* LaserPrinterPath = "library/LaserPrinter/LaserPrinter_TV.dll";
inline constexpr Function LaserPrinterFunctions[] = {{"fnDeviceOpen", Answer::BufferReport}, {"fnDeviceClose", Answer::BufferReport}, {"fnGetPrinterStatus", Answer::BufferReport}, {"fnGetRemainToner", Answer::Nothing}};
// clang-format on

// A kiosk path written with '\\', as the code writes the paths it hands to
// platform::nativePath.
inline std::string windowsPath(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

struct Driver {
    const char* device;  // the device's name in kioskctl's texts
    // The driver's section in a simulator scenario and its name in a
    // recording of driver calls.
    const char* key;
    const char* path;
    FunctionList functions;
};

inline constexpr Driver IdCardReader{"ID card reader", "id_card", IdCardReaderPath,
                                     IdCardReaderFunctions};
inline constexpr Driver QrCodeScanner{"QR scanner", "qr_scanner", QrCodeScannerPath,
                                      QrCodeScannerFunctions};
inline constexpr Driver BillPrinter{"bill printer", "bill_printer", BillPrinterPath,
                                    BillPrinterFunctions};
inline constexpr Driver LaserPrinter{"laser printer", "laser_printer", LaserPrinterPath,
                                     LaserPrinterFunctions};

// The four in loading order: their start-up errors come in this order, each
// driver's missing functions in binding order.
inline constexpr const Driver* Drivers[] = {&IdCardReader, &QrCodeScanner, &BillPrinter,
                                            &LaserPrinter};
inline constexpr std::size_t DriverCount = sizeof(Drivers) / sizeof(Drivers[0]);

// ---------------------------------------------------------------------------
// Statuses. Negative values are the library's own; zero and positive values
// are the drivers' (the bill printer's passed on unchanged) or the laser
// printer's state mapped by the table below.

struct Status {
    std::int32_t value;
    const char* meaning;  // in kioskctl's words
};

inline constexpr std::int32_t NotLoaded = -1;
inline constexpr std::int32_t NoFunction = -2;
inline constexpr std::int32_t DeviceFailed = -3;
inline constexpr std::int32_t ScannerFailed = -9;
inline constexpr std::int32_t TimedOut = -10;
inline constexpr std::int32_t NotAccepted = -11;
inline constexpr std::int32_t InternalFailure = -12;

// The library's statuses common to the calls, as include/quorbel.h lists
// them (a test holds the two to the same numbers).
inline constexpr Status CommonStatuses[] = {
    {NotLoaded, "the driver library this call needs is not loaded"},
    {NoFunction, "the driver lacks the function this call needs"},
    {DeviceFailed, "the device could not be opened or read"},
    {TimedOut, "time limit passed, or stopped on request"},
    {NotAccepted, "argument not accepted"},
    {InternalFailure, "the library failed internally"},
};

// QrScan's own status. kioskctl names it whichever call returned it.
inline constexpr Status ScanStatuses[] = {
    {ScannerFailed, "the scanner failed to switch to reading or to read"},
};

// Where one call gives a common status a meaning of its own.
struct CallStatus {
    const char* call;
    Status status;
};
inline constexpr CallStatus CallStatuses[] = {
    {"ReadSocialCard", {NoFunction, "this card is not offered by the kiosk"}},
    {"ReadMedicalCard", {NoFunction, "this card is not offered by the kiosk"}},
    {"EndOper", {NotAccepted, "unknown operation name"}},
};

// The laser printer (printer type 1 of IsPrintOK and GetPrinterStatus): its
// driver's state code mapped to a status.
inline constexpr std::int32_t LaserReadyCode = 12083;    // also when the driver writes no code
inline constexpr std::int32_t LaserNoPaperCode = 12082;  // every fitted tray counts as empty

// Ready: the highest empty tray decides.
inline constexpr std::int32_t LaserReady = 0;
inline constexpr std::int32_t LaserTray1Empty = 24;
inline constexpr std::int32_t LaserTray2Empty = 25;
inline constexpr std::int32_t LaserTray3Empty = 62;
inline constexpr std::int32_t LaserNoPaper = 23;  // the status of LaserNoPaperCode
// Any state code not in LaserCodeStatuses, other than LaserReadyCode.
inline constexpr std::int32_t LaserOtherState = 10;

struct CodeStatus {
    std::int32_t code;
    std::int32_t status;
};
// Every state code but LaserReadyCode, whose status depends on the trays.
// clang-format off
inline constexpr CodeStatus LaserCodeStatuses[] = {
    {12077, 21}, {12078, 49}, {12079, 2}, {12080, 48}, {12081, 2},
    {LaserNoPaperCode, LaserNoPaper}, {12085, 2}, {12086, 44}, {12087, 43}, {12088, 34},
};
// clang-format on

// The laser statuses with a meaning beyond their state codes. A status in
// LaserCodeStatuses has its codes added ("(state 12082)"); one that has no
// entry here is named by its codes alone ("laser printer state 12079, 12081
// or 12085").
inline constexpr Status LaserStatuses[] = {
    {LaserReady, "laser printer ready"},
    {LaserTray1Empty, "laser printer: tray 1 empty"},
    {LaserTray2Empty, "laser printer: tray 2 empty"},
    {LaserTray3Empty, "laser printer: tray 3 empty"},
    {LaserNoPaper, "laser printer: out of paper, all trays empty"},
    {LaserOtherState, "laser printer in a state the library does not know"},
};

}  // namespace tavrel::contract
