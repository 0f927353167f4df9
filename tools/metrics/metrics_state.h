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
// holds at those places. They cover a few KB: a log begins with the start
// banner and very often ends with the end banner, the same bytes in every
// log, so a fingerprint of a few hundred bytes takes a log that was emptied
// and filled again to the same size for the one already read.
struct LogCursor {
    bool known = false;  // false: no file read yet, everything there is new
    std::uint64_t fileNumber = 0;
    std::uint64_t offset = 0;  // bytes taken, up to the end of a whole line
    std::string head;          // hash of the first min(offset, markBytes) bytes
    std::string tail;          // hash of the min(offset, markBytes) bytes before offset
    std::uint64_t markBytes = 0;
};

// How many bytes the cursor's two hashes cover (state files of version 1
// hashed 256).
constexpr std::size_t CursorMarkBytes = 4096;
// A hash of bytes, as the cursor keeps it (FNV-1a, 64 bits, in hex).
std::string hashOf(const std::string& bytes);

// A call's status as the metrics label it: the statuses the library
// documents by their number, the length of a read's data as "data", and any
// other number (a driver's own answer, one out of range) as "other", so that
// the number of series stays bounded whatever a driver returns.
struct CallKey {
    std::string name;
    std::string device;
    std::string status;
    bool operator<(const CallKey& other) const {
        return std::tie(name, device, status) < std::tie(other.name, other.device, other.status);
    }
};

struct MetricsCounts {
    std::uint64_t starts = 0;
    std::map<CallKey, std::uint64_t> calls;
    std::map<std::string, std::uint64_t> errors;  // by device
    // A read's driver calls that were still running when the read ended (its
    // time limit or a stop), and those of them that returned later, by device.
    std::map<std::string, std::uint64_t> overrunDriverCalls;
    std::map<std::string, std::uint64_t> lateDriverReturns;
    std::uint64_t lines = 0;
    std::uint64_t unparsedLines = 0;
    std::uint64_t missedLines = 0;
    // Runs that found the log rotated more than once since the last run.
    std::uint64_t missedRotations = 0;

    struct PrinterStatus {
        std::int32_t status = 0;
        std::int64_t time = 0;  // Unix time of its line
    };
    std::map<std::string, PrinterStatus> printers;  // by device
    std::map<std::string, std::int64_t> lastCalls;  // by export: Unix time of its last end line

    // The drivers the latest start-up loaded; empty until a start-up is read.
    std::map<std::string, bool> driversLoaded;  // by device
    // Whether a host (the kiosk application) made driversLoaded; false
    // while only kioskctl's start-ups were read.
    bool driversLoadedByHost = false;
    // The calls that started and have not ended.
    struct OpenCall {
        std::string thread;
        std::string name;
        std::string device;
        // Unix time from which it is overdue: past its own time limit by
        // OverdueMargin, or for a call without one (a printer call, a stop)
        // open that long; -1 never (a read without a limit, waiting for a
        // patient, or a start whose time is unknown).
        std::int64_t overdueAt = -1;
    };
    std::vector<OpenCall> open;
};

struct MetricsState {
    LogCursor cursor;
    // The backup as the last run left it, read to its end: when the log is
    // then deleted or emptied, the backup is that same file, already
    // counted, not a sign of rotations.
    LogCursor previous;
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
