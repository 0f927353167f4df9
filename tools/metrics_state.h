#pragma once

// What kioskctl metrics keeps between its runs, in library/quorbel/: where
// it stopped reading the log and everything it has counted so far. The log
// rotates (hw_common.log becomes hw_common_bak.log, and the old backup goes),
// while Prometheus wants counters that never go down: each run reads only
// the lines written since the last one and adds them to these counts.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace kiosk {

// Where the last run stopped: in which file, and how far. A file is known by
// more than its number on the disk, since the log's new file often gets the
// number of the backup that the same rotation dropped: also by hashes of its
// first bytes and of the bytes just before the offset, which no other file
// holds at those places.
struct LogCursor {
    bool known = false;  // false: no file read yet, everything there is new
    std::uint64_t fileNumber = 0;
    std::uint64_t offset = 0;  // bytes taken, up to the end of a whole line
    std::string head;          // hash of the first min(offset, MarkBytes) bytes
    std::string tail;          // hash of the min(offset, MarkBytes) bytes before offset
};

// How many bytes the cursor's two hashes cover.
constexpr std::size_t CursorMarkBytes = 256;
// A hash of bytes, as the cursor keeps it (FNV-1a, 64 bits, in hex).
std::string hashOf(const std::string& bytes);

struct MetricsCounts {
    std::uint64_t starts = 0;
    // By export, device and status.
    std::map<std::tuple<std::string, std::string, std::int32_t>, std::uint64_t> calls;
    std::map<std::string, std::uint64_t> errors;  // by device
    std::uint64_t lines = 0;
    std::uint64_t unparsedLines = 0;
    std::uint64_t missedLines = 0;

    struct PrinterStatus {
        std::int32_t status = 0;
        std::int64_t time = 0;  // Unix time of its line
    };
    std::map<std::string, PrinterStatus> printers;  // by device
    std::map<std::string, std::int64_t> lastCalls;  // by export: Unix time of its last end line

    // The drivers the latest start-up loaded; empty until a start-up is read.
    std::map<std::string, bool> driversLoaded;  // by device
    // The calls of the latest start-up that started and have not ended.
    struct OpenCall {
        std::string thread;
        std::string name;
        std::string device;
    };
    std::vector<OpenCall> open;
};

struct MetricsState {
    LogCursor cursor;
    MetricsCounts counts;
};

// The state file's name in library/quorbel/.
constexpr const char* MetricsStateName = "kioskctl_metrics_state.json";

// The state as the file holds it.
std::string stateText(const MetricsState& state);
// The state in text; false, with why, when it is not a state file of this
// kind and version, or is damaged.
bool parseState(const std::string& text, MetricsState& state, std::string& fault);

}  // namespace kiosk
