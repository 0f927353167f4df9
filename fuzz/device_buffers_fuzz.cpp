// Any bytes as what the laser printer and the QR code scanner drivers leave
// in our buffers: the printer's brief and alert texts, state code and level,
// its error buffer, and the scanner's read buffer with the byte count it
// reports. Every buffer is a heap block of its exact size, so that a read
// past it is caught; the results keep within the buffers, the trays at
// their three values and the statuses among those the calls answer.
//
// Input: tray count, state code, level, the scanner's count (4 bytes, low
// first), then the bytes of the alert, brief, read and error buffers in turn
// (the rest of each zero, as the library fills them before the call).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "devices/device_library.h"
#include "devices/laser_printer/laser_printer.h"
#include "devices/qr_scanner/qr_code_scanner.h"
#include "fuzz_check.h"

namespace {

// A zero-filled heap block of exactly N bytes, seen as the array the
// library's functions take.
template <std::size_t N>
struct Buffer {
    std::unique_ptr<char[][N]> block{new char[1][N]()};
    char (&bytes())[N] { return block[0]; }
};

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <std::size_t N>
    void fill(Buffer<N>& buffer) {
        const std::size_t count = std::min(N, size_ - at_);
        std::memcpy(buffer.bytes(), data_ + at_, count);
        at_ += count;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

bool endsAtZero(const std::string& text, const char* buffer, std::size_t size) {
    return text.size() <= size && text.find('\0') == std::string::npos &&
           std::memcmp(text.data(), buffer, text.size()) == 0 &&
           (text.size() == size || buffer[text.size()] == '\0');
}

bool isLaserStatus(std::int32_t status) {
    for (const std::int32_t known : {0, 24, 25, 62, 21, 49, 2, 48, 23, 44, 43, 34, 10}) {
        if (status == known) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const std::int32_t trays = input.byte() % 2 == 0 ? 2 : 3;
    LaserState state;
    // Around the codes the printer knows, and now and then none of them.
    const std::uint8_t code = input.byte();
    state.code = code < 16 ? 12076 + code : code * 131;
    state.level = static_cast<std::int8_t>(input.byte());
    std::uint32_t count = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        count |= static_cast<std::uint32_t>(input.byte()) << shift;
    }
    Buffer<LaserPrinter::JsonBufferSize> json;
    Buffer<LaserPrinter::BriefBufferSize> brief;
    Buffer<QRCodeScanner::ReadBufferSize> read;
    Buffer<DeviceLibrary::ErrorBufferSize> error;
    input.fill(json);
    input.fill(brief);
    input.fill(read);
    input.fill(error);

    LaserPrinter::takeBuffers(state, trays, brief.bytes(), json.bytes());
    fuzzCheck(state.traySize == trays, "the tray count asked for");
    fuzzCheck(endsAtZero(state.brief, brief.bytes(), LaserPrinter::BriefBufferSize),
              "the brief text is its buffer's up to the zero byte");
    fuzzCheck(endsAtZero(state.json, json.bytes(), LaserPrinter::JsonBufferSize),
              "the alert text is its buffer's up to the zero byte");
    for (const std::int32_t tray : {state.tray1, state.tray2, state.tray3}) {
        fuzzCheck(tray >= LaserState::TrayMissing && tray <= LaserState::TrayOk,
                  "a tray is missing, empty or fine");
    }
    fuzzCheck((state.tray3 == LaserState::TrayMissing) == (trays == 2),
              "tray 3 is missing exactly on a two-tray printer");
    if (state.code == LaserState::NoPaperCode) {
        fuzzCheck(state.tray1 == LaserState::TrayEmpty && state.tray2 == LaserState::TrayEmpty,
                  "out of paper empties every fitted tray");
    }
    fuzzCheck(isLaserStatus(laserStatus(state)), "a status the printer calls answer");
    const std::string described = state.describe();
    fuzzCheck(described.size() >= state.json.size() &&
                  described.compare(described.size() - state.json.size(), state.json.size(),
                                    state.json) == 0,
              "the description ends with the alert text");

    const std::string scanned =
        QRCodeScanner::codeFromBuffer(read.bytes(), static_cast<std::int32_t>(count));
    const std::int32_t length = static_cast<std::int32_t>(count);
    const std::size_t expected =
        length < 0 ? 0 : std::min<std::size_t>(length, QRCodeScanner::ReadBufferSize);
    fuzzCheck(scanned.size() == expected &&
                  std::memcmp(scanned.data(), read.bytes(), scanned.size()) == 0,
              "the code is the counted bytes of the read buffer, within it");

    const TextResult report =
        DeviceLibrary::fromBufferReport("getState", 50, "fnGetPrinterStatus", error.bytes());
    const std::string message(
        error.bytes(),
        std::find(error.bytes(), error.bytes() + DeviceLibrary::ErrorBufferSize, '\0'));
    if (message.empty()) {
        fuzzCheck(report.hasValue() && report.getValue().empty(),
                  "an empty error buffer is success");
    } else {
        fuzzCheck(report.hasError() && report.getError().code == 50 &&
                      report.getError().detail == "fail fnGetPrinterStatus: " + message,
                  "an error buffer's text is the function's failure");
    }
    return 0;
}
