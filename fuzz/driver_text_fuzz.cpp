// Any UTF-16 units as a driver's report text (pairs of input bytes, low byte
// first), converted as the library converts every text report: the result is
// the UTF-8 of the units up to the first zero unit, the first unit that is no
// character (a lone surrogate) or the 2-bytes-per-unit bound, and no unit is
// read past the zero unit or past MaxDriverTextUnits. Each text sits in a heap
// block of its exact size, so that AddressSanitizer sees a read past it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "devices/device_library.h"
#include "fuzz_check.h"
#include "platform/platform.h"

using tavrel::platform::DriverChar;
using tavrel::platform::MaxDriverTextUnits;
using tavrel::platform::toMultibyte;

namespace {

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// What the conversion must give for the first count units, none of them zero,
// in a UTF-8 locale: written independently of the library's loop.
std::string expectedText(const DriverChar* units, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        char32_t code = units[i];
        const bool high = code >= 0xD800 && code <= 0xDBFF;
        if (high && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            break;
        }
        std::string bytes;
        appendUtf8(bytes, code);
        if (out.size() + bytes.size() > 2 * count) {
            break;
        }
        out += bytes;
    }
    return out;
}

}  // namespace

// The conversion uses the user's locale, taken once from the environment.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LC_ALL", "C.UTF-8", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t count = size / 2;
    const std::unique_ptr<DriverChar[]> ended(new DriverChar[count + 1]);
    std::size_t length = count;
    for (std::size_t i = 0; i < count; ++i) {
        ended[i] = static_cast<DriverChar>(data[2 * i] | (data[2 * i + 1] << 8));
        if (ended[i] == 0 && length == count) {
            length = i;
        }
    }
    ended[count] = 0;
    const std::string text = toMultibyte(ended.get());
    const std::size_t read = length < MaxDriverTextUnits ? length : MaxDriverTextUnits;
    fuzzCheck(text == expectedText(ended.get(), read), "zero-terminated text converts as UTF-8");

    // A driver that forgets the zero unit: exactly MaxDriverTextUnits units,
    // the input's over and over, with its zero units made blanks.
    const std::unique_ptr<DriverChar[]> unended(new DriverChar[MaxDriverTextUnits]);
    for (std::size_t i = 0; i < MaxDriverTextUnits; ++i) {
        const DriverChar unit = count == 0 ? DriverChar('a') : ended[i % count];
        unended[i] = unit == 0 ? DriverChar(' ') : unit;
    }
    const std::string bounded = toMultibyte(unended.get());
    fuzzCheck(bounded == expectedText(unended.get(), MaxDriverTextUnits),
              "unterminated text ends at the bound");

    // The report as invoke() turns it into a result.
    const TextResult report =
        DeviceLibrary::fromTextReport("readData", 51, "fnReadCode", ended.get());
    if (length == 0) {
        fuzzCheck(report.hasValue() && report.getValue().empty(), "empty report is success");
    } else {
        fuzzCheck(report.hasError() && report.getError().detail == "fail fnReadCode: " + text,
                  "non-empty report is the function's failure with its text");
    }
    return 0;
}
