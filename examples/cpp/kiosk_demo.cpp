// A kiosk application's first steps with Quorbel: load the library, check
// both printers, read an ID card, scan a QR code, and stop a read from a
// second thread as a Cancel button does.
//
//   kiosk_demo [path of Quorbel.dll or libquorbel.so]
//
// Without a path it loads the library by its file name (the program's own
// folder on Windows, the library search path on Linux). Run it against the
// simulated drivers (see the README) to try it without hardware.
//
// What every call has in common (include/quorbel.h says it in full):
//  - The calls use stdcall on Windows. Take the function types from
//    quorbel.h, as below, and the convention comes with them; a pointer type
//    written by hand without __stdcall crashes on the first call.
//  - A call returns a 32-bit status: -1 driver not loaded, -2 driver lacks
//    the function, -3 device could not be opened, -10 time limit passed or
//    stopped, -11 argument refused, -12 the library failed; 0 and positive
//    values are the call's result (a length for the reads, the driver's
//    answer for the printers).
//  - The reads take a buffer but no size: the host must pass one large
//    enough, and the library writes NO terminating zero. Use the status as
//    the length.
//  - Calls on one device should not overlap (a second one waits for the
//    first); calls on different devices may run at the same time.
//  - A read runs on the calling thread until it is done, its time limit
//    passes or EndOper (from another thread) stops it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "quorbel.h"
#include "quorbel_loader.h"

namespace {

// The calls this sample uses, typed from the header's declarations.
struct Quorbel {
    decltype(&::IsPrintOK) isPrintOK = nullptr;
    decltype(&::GetPrinterStatus) getPrinterStatus = nullptr;
    decltype(&::ReadIDCard) readIDCard = nullptr;
    decltype(&::QrScan) qrScan = nullptr;
    decltype(&::EndOper) endOper = nullptr;
};

template <typename Function>
bool find(const demo::LoadedLibrary& library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(library.find(name));
    if (function == nullptr) {
        std::printf("the library lacks %s\n", name);
    }
    return function != nullptr;
}

// Buffer sizes. A QR code is at most 2,048 bytes. The card text (type 0) is
// at most 1,263 bytes of card texts, 14 separators, "N" and the photo's path
// (the kiosk folder + "temp\IDphoto.bmp"); 4,096 bytes leave room for any
// kiosk folder's path.
constexpr std::size_t kCodeBufferSize = 2048;
constexpr std::size_t kCardBufferSize = 4096;
// ReadIDCard's type 0: all fifteen positions, joined with '|'.
constexpr int32_t kAllPositions = 0;

// The statuses common to the calls.
const char* meaning(int32_t status) {
    switch (status) {
        case -1:
            return "driver not loaded";
        case -2:
            return "driver lacks the function";
        case -3:
            return "device could not be opened";
        case -10:
            return "time limit passed or stopped";
        case -11:
            return "argument refused";
        case -12:
            return "the library failed";
        default:
            return status < 0 ? "unknown" : "driver's answer";
    }
}

// A printer's status: 0 is ready; the laser printer reports an empty tray
// as 24, 25 or 62 (trays 1, 2, 3).
std::string printerMeaning(int32_t status) {
    switch (status) {
        case 0:
            return "ready";
        case 24:
            return "tray 1 empty";
        case 25:
            return "tray 2 empty";
        case 62:
            return "tray 3 empty";
        default:
            return meaning(status);
    }
}

void checkPrinter(const Quorbel& q, const char* label, const char* name, int32_t type) {
    const int32_t ok = q.isPrintOK(name, type);
    const int32_t status = q.getPrinterStatus(name, type);
    std::printf("%s: IsPrintOK %d (%s), GetPrinterStatus %d (%s)\n", label, static_cast<int>(ok),
                printerMeaning(ok).c_str(), static_cast<int>(status),
                printerMeaning(status).c_str());
}

// Personal data stays off the screen and out of logs: the first character
// shows, the rest is masked.
std::string masked(const std::string& text) {
    return text.empty() ? text : text.substr(0, 1) + std::string(text.size() - 1, '*');
}

std::vector<std::string> positions(const std::string& text) {
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == '|') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

void readCard(const Quorbel& q) {
    std::vector<char> buffer(kCardBufferSize);
    // A time limit in seconds; a kiosk gives the patient a while.
    const int32_t length = q.readIDCard(buffer.data(), kAllPositions, 30);
    if (length < 0) {
        std::printf("ID card: %d (%s)\n", static_cast<int>(length), meaning(length));
        return;
    }
    // No terminating zero: the status is the length.
    const std::vector<std::string> fields = positions(std::string(buffer.data(), length));
    // Positions: 1 name, 2 sex, 3 nation, 4 birth date, 5 address, 6 ID
    // number, 7 issuer, 8 and 9 valid from and to, ..., 15 the photo's path.
    if (fields.size() != 15) {
        std::printf("ID card: %d bytes, %zu positions\n", static_cast<int>(length), fields.size());
        return;
    }
    std::printf("ID card: %d bytes, name %s, ID number %s, photo %s\n", static_cast<int>(length),
                masked(fields[0]).c_str(), masked(fields[5]).c_str(), fields[14].c_str());
}

void scanCode(const Quorbel& q) {
    std::vector<char> buffer(kCodeBufferSize);
    const int32_t length = q.qrScan(buffer.data(), 30);
    if (length < 0) {
        std::printf("QR code: %d (%s)\n", static_cast<int>(length), meaning(length));
        return;
    }
    // A code may hold any bytes, zero bytes too; this one is shown as text.
    std::printf("QR code: %d bytes, %s\n", static_cast<int>(length),
                std::string(buffer.data(), length).c_str());
}

// A read without a time limit, stopped from a second thread as a Cancel
// button would. A stop sent before the read has started is ignored (the
// read clears it as it starts), so the stopping thread repeats it every
// second until the read has returned. EndOper itself returns at once.
void cancelRead(const Quorbel& q) {
    std::atomic<bool> returned{false};
    std::thread cancel([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        while (!returned) {
            q.endOper("ReadIDCard");
            for (int i = 0; i < 20 && !returned; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    });
    std::vector<char> buffer(kCardBufferSize);
    const int32_t status = q.readIDCard(buffer.data(), kAllPositions, 0);
    returned = true;
    cancel.join();
    std::printf("cancelled read: %d (%s)\n", static_cast<int>(status),
                status == -10 ? "stopped" : meaning(status));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : demo::kLibraryFile;
    const demo::LoadedLibrary library(path);
    if (!library.loaded()) {
        std::printf("cannot load %s: %s\n", path.c_str(), library.error().c_str());
        return 1;
    }
    Quorbel q;
    if (!find(library, "IsPrintOK", q.isPrintOK) ||
        !find(library, "GetPrinterStatus", q.getPrinterStatus) ||
        !find(library, "ReadIDCard", q.readIDCard) || !find(library, "QrScan", q.qrScan) ||
        !find(library, "EndOper", q.endOper)) {
        return 1;
    }
    // printerType 0 is the bill printer, 1 the laser printer; the name goes
    // to the bill printer's driver as it is.
    checkPrinter(q, "bill printer", "BILL", 0);
    checkPrinter(q, "laser printer", "LASER", 1);
    readCard(q);
    scanCode(q);
    cancelRead(q);
    // The library is unloaded here, after every call has returned.
    return 0;
}
