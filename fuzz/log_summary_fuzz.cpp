// Any bytes as hw_common.log for kioskctl log: reading it whole, following it
// while it grows, and summarizing its lines never crash. Following the file
// as it is appended to in pieces (of a size the first input byte picks) gives
// exactly its complete lines, and the summary's counts agree with each other.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_scratch.h"
#include "tools/logs/log_reader.h"
#include "tools/logs/log_summary.h"

namespace {

void checkSummary(const kiosk::LogSummary& summary, std::size_t lineCount) {
    std::size_t calls = 0;
    std::size_t open = 0;
    std::set<std::string> names;
    for (const kiosk::CallCount& call : summary.calls) {
        fuzzCheck(names.insert(call.name).second, "one count per call name");
        fuzzCheck(call.open >= 0 && call.open <= call.count, "open calls are among the calls");
        int ended = 0;
        for (const kiosk::StatusCount& status : call.statuses) {
            fuzzCheck(status.count > 0, "a status counted is seen");
            ended += status.count;
        }
        fuzzCheck(ended <= call.count, "statuses come from calls seen");
        calls += static_cast<std::size_t>(call.count);
        open += static_cast<std::size_t>(call.open);
    }
    fuzzCheck(calls <= lineCount, "no more calls than lines");
    fuzzCheck(open == summary.open.size(), "every open call is listed once");
    std::size_t errors = 0;
    std::set<std::string> devices;
    for (const kiosk::DeviceErrors& group : summary.errors) {
        fuzzCheck(devices.insert(group.device).second, "one group per device");
        int inGroup = 0;
        std::set<std::string> texts;
        for (const kiosk::ErrorCount& error : group.errors) {
            fuzzCheck(texts.insert(error.text).second, "one count per error text");
            inGroup += error.count;
        }
        fuzzCheck(inGroup == group.count && group.count > 0, "a group counts its errors");
        errors += static_cast<std::size_t>(group.count);
    }
    fuzzCheck(errors <= lineCount, "no more errors than lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    // Each append opens the file: at most 64 of them, so a run stays quick.
    const std::size_t piece = std::max<std::size_t>(1 + data[0] % 97, (content.size() + 63) / 64);
    const std::string path = fuzz::scratchPath("hw_common.log");

    fuzz::writeBytes(path, std::string());
    kiosk::LogTail tail(path, kiosk::backupPathOf(path));
    std::vector<std::string> followed;
    for (std::size_t at = 0; at < content.size(); at += piece) {
        fuzz::writeBytes(path, content.substr(at, piece), std::ios::app);
        for (std::string& line : tail.readNewLines()) {
            followed.push_back(std::move(line));
        }
    }
    fuzzCheck(tail.offset() == content.rfind('\n') + 1, "the tail takes every complete line");

    std::vector<std::string> lines;
    fuzzCheck(kiosk::readLines(path, lines), "the log opens");
    std::vector<std::string> complete = lines;
    if (!content.empty() && content.back() != '\n') {
        complete.pop_back();  // the last line, still being written
    }
    fuzzCheck(followed == complete, "following the log gives its complete lines");

    checkSummary(kiosk::summarize(lines), lines.size());
    return 0;
}
