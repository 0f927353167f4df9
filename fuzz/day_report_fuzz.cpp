// Any bytes as the log's lines for kioskctl report: the page is always made
// (never a crash), is valid UTF-8 whatever bytes the log holds, holds no
// script, keeps its Content-Security-Policy, and its marks account for every
// call of the day.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "log/line_format.h"
#include "tools/report/day_report.h"

namespace {

bool validUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        std::uint32_t point = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = point << 6 | (next & 0x3F);
        }
        // The shortest form only, no surrogate, nothing past U+10FFFF.
        static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

// The sum of the marks' data-count (1 where a mark has none).
long marked(const std::string& html) {
    long calls = 0;
    for (std::size_t at = html.find("<rect class=\"m "); at != std::string::npos;
         at = html.find("<rect class=\"m ", at + 1)) {
        const std::size_t end = html.find('>', at);
        const std::size_t count = html.find(" data-count=\"", at);
        calls += count < end ? std::stol(html.substr(count + 13)) : 1;
    }
    return calls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kiosk::ReportInput input;
    tavrel::log::line::appendLines(std::string(reinterpret_cast<const char*>(data), size),
                                   input.lines);
    input.files = {"hw_common.log"};
    input.today = "2026-12-25";
    const kiosk::DayReport report = kiosk::makeDayReport(input);
    fuzzCheck(!report.html.empty() && report.html.size() >= 8 &&
                  report.html.compare(report.html.size() - 8, 8, "</html>\n") == 0,
              "the page is whole");
    fuzzCheck(validUtf8(report.html), "the page is UTF-8");
    fuzzCheck(report.html.find("<script") == std::string::npos, "no script");
    fuzzCheck(report.html.find("content=\"default-src 'none'") != std::string::npos,
              "the policy forbids every load");
    fuzzCheck(!report.empty || !report.notices.empty(), "nothing to show is said");
    // Calls of no device (names the log made up) have no lane.
    fuzzCheck(marked(report.html) <= static_cast<long>(report.calls), "no mark without a call");
    return 0;
}
