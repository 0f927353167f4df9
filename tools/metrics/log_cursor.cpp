#include "tools/metrics/log_cursor.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "log/line_format.h"
#include "platform/platform.h"
#include "tools/logs/log_reader.h"

namespace kiosk {

namespace {

namespace platform = tavrel::platform;

// One log file as read at one moment: its first bytes, and its bytes from
// `from` on. A file the cursor stopped in is read from just before the
// cursor (the bytes its hash covers): what came before was counted, and a
// log of many MB need not be held to find that nothing is new.
struct LogFile {
    bool present = false;
    std::uint64_t number = 0;
    std::uint64_t size = 0;  // bytes read in all
    std::string head;        // the first CursorMarkBytes bytes (all, if fewer)
    std::uint64_t from = 0;  // where bytes starts in the file
    std::string bytes;       // from `from` to the end
};

std::uint64_t keepFromFor(const LogCursor& cursor);

// The file at path; when it is the file one of the cursors stopped in (by
// its number), its bytes are kept from just before that cursor on, else all
// of them.
LogFile readLogFile(const std::string& path, const LogCursor* cursor = nullptr,
                    const LogCursor* other = nullptr) {
    LogFile log;
    platform::File file;
    if (file.open(path, platform::File::Mode::Read) != platform::File::Opened::Yes) {
        return log;
    }
    log.present = true;
    log.number = file.fileNumber();
    const auto matches = [&](const LogCursor* candidate) {
        return candidate != nullptr && candidate->known && log.number == candidate->fileNumber;
    };
    const LogCursor* kept = matches(cursor) ? cursor : matches(other) ? other : nullptr;
    const std::uint64_t keepFrom = kept != nullptr ? keepFromFor(*kept) : 0;
    log.from = keepFrom;
    char buffer[65536];
    // The first bytes for the cursor's mark, then a seek to where the bytes
    // are kept from: with nothing new since the last run, a few KB of a log
    // of many MB are read. A file shorter than that is read through.
    log.head.assign(buffer, file.readUpTo(buffer, std::min(sizeof buffer, CursorMarkBytes)));
    log.size = log.head.size();
    if (keepFrom < log.size) {
        log.bytes.assign(log.head, static_cast<std::size_t>(keepFrom), std::string::npos);
    } else if (log.head.size() == CursorMarkBytes) {
        const std::int64_t total = file.size();
        if (total >= 0 && static_cast<std::uint64_t>(total) >= keepFrom &&
            file.seek(static_cast<std::int64_t>(keepFrom))) {
            log.size = keepFrom;
        } else if (!file.seek(static_cast<std::int64_t>(log.size))) {
            log.present = false;
            return log;
        }
    }
    for (;;) {
        const long long got = file.read(buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        const std::size_t length = static_cast<std::size_t>(got);
        if (log.head.size() < CursorMarkBytes) {
            log.head.append(buffer, std::min(length, CursorMarkBytes - log.head.size()));
        }
        const std::uint64_t end = log.size + length;
        if (end > keepFrom) {
            const std::size_t skip =
                keepFrom > log.size ? static_cast<std::size_t>(keepFrom - log.size) : 0;
            log.bytes.append(buffer + skip, length - skip);
        }
        log.size = end;
    }
    if (log.size < keepFrom) {
        log.from = log.size;  // shorter than where it was to be kept from
    }
    return log;
}

// Where to keep the file the cursor stopped in from: just before the
// cursor, for its hash; 0 for any other file (the cursor's file number
// tells them apart; a new file that took the number is read again whole).
std::uint64_t keepFromFor(const LogCursor& cursor) {
    return cursor.known ? cursor.offset - std::min<std::uint64_t>(cursor.offset, cursor.markBytes)
                        : 0;
}

// length bytes of log from at, where they were kept; empty where not.
std::string slice(const LogFile& log, std::uint64_t at, std::size_t length) {
    if (at + length <= log.head.size()) {
        return log.head.substr(static_cast<std::size_t>(at), length);
    }
    if (at < log.from || at + length > log.from + log.bytes.size()) {
        return std::string();
    }
    return log.bytes.substr(static_cast<std::size_t>(at - log.from), length);
}

LogCursor cursorAt(const LogFile& log, std::uint64_t offset,
                   std::uint64_t markBytes = CursorMarkBytes) {
    const std::size_t mark = static_cast<std::size_t>(std::min<std::uint64_t>(offset, markBytes));
    return {true,
            log.number,
            offset,
            hashOf(slice(log, 0, mark)),
            hashOf(slice(log, offset - mark, mark)),
            markBytes};
}

// Whether log is the file the cursor stopped in, grown or not since.
bool continues(const LogFile& log, const LogCursor& cursor) {
    if (!log.present || !cursor.known || log.number != cursor.fileNumber ||
        log.size < cursor.offset || log.from > keepFromFor(cursor)) {
        return false;
    }
    const LogCursor here = cursorAt(log, cursor.offset, cursor.markBytes);
    return here.head == cursor.head && here.tail == cursor.tail;
}

// The file at path: from just before the cursor (or the other one) when it
// is that cursor's file, else whole.
LogFile readLogFrom(const std::string& path, const LogCursor& cursor,
                    const LogCursor& other = LogCursor{}) {
    LogFile log = readLogFile(path, &cursor, &other);
    if (log.present && log.from > 0 && !continues(log, cursor) && !continues(log, other)) {
        log = readLogFile(path);  // another file under the number: all of it is new
    }
    return log;
}

// Where the whole lines of the kept bytes end, in the file: a line still
// being written is left for the next run.
std::uint64_t wholeLinesEnd(const LogFile& log) {
    const std::size_t last = log.bytes.rfind('\n');
    return last == std::string::npos ? log.from : log.from + last + 1;
}

std::size_t countLines(const std::string& bytes) {
    // As appendLines counts them: a last line without its LF is one too.
    std::size_t count = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    return count + (!bytes.empty() && bytes.back() != '\n' ? 1 : 0);
}

}  // namespace

// Reads what was written since the cursor into the counts and moves the
// cursor. The log is read before its backup: a rotation between the two
// reads then leaves the file that was read as the log in the backup, which
// the next run finds. Of each file only what follows where the last run
// stopped is held (and the bytes the cursor's hash covers).
//
// Where the last run stopped decides what is new:
// - in the log, grown since: the rest of it (and whatever a process that
//   still held the rotated file open added to the backup);
// - in the backup: the log rotated once; the rest of the backup, then the log;
// - the backup is the one the last run read to its end, the log is not the
//   file it stopped in: the log was deleted or emptied (a clean-up), or
//   emptied and filled again; the log is new from its start, the backup is
//   not counted again;
// - neither: the log rotated more than once, and what the file the last run
//   stopped in held after it is lost. It is counted as a missed rotation and
//   estimated in missed lines, from below (a rotated file is about as long as
//   the backup now there; files rotated away whole are not seen at all).
void readSince(const std::string& logPath, MetricsState& state, LogEvents& counter) {
    LogCursor& cursor = state.cursor;
    const LogCursor& previous = state.previous;
    MetricsCounts& counts = state.counts;
    const LogFile log = readLogFrom(logPath, cursor);
    const bool logContinues = continues(log, cursor);
    LogFile backup = logContinues ? readLogFrom(backupPathOf(logPath), previous)
                                  : readLogFrom(backupPathOf(logPath), cursor, previous);
    if (backup.present && log.present && backup.number == log.number && backup.number != 0) {
        backup.present = false;  // the same file, renamed between the reads
    }

    std::uint64_t backupFrom = backup.size;  // nothing of the backup unless said
    std::uint64_t logFrom = log.from;
    if (logContinues) {
        logFrom = cursor.offset;
        if (continues(backup, previous)) {
            backupFrom = previous.offset;
        }
    } else if (continues(backup, cursor)) {
        backupFrom = cursor.offset;
    } else if (continues(backup, previous)) {
        backupFrom = previous.offset;
    } else if (backup.present) {
        backupFrom = backup.from;  // 0: a file no cursor knows is read whole
        if (cursor.known) {
            ++counts.missedRotations;
            const std::uint64_t lost =
                backup.size > cursor.offset ? backup.size - cursor.offset : 0;
            const std::size_t lines = countLines(backup.bytes);
            if (lost > 0 && lines > 0 && backup.size > 0) {
                counts.missedLines += (lost * lines + backup.size - 1) / backup.size;
            }
        }
    }

    LogScanner scanner(counter);
    if (cursor.known) {
        std::vector<std::pair<std::string, std::string>> open;
        for (const MetricsCounts::OpenCall& call : counts.open) {
            open.emplace_back(call.thread, call.name);
        }
        scanner.resume(open);
    }
    // Line by line out of the bytes read, as appendLines splits them (a CR
    // before the LF goes), one line's string reused for the next.
    std::string line;
    const auto scan = [&](const std::string& bytes, std::size_t from, std::size_t to) {
        while (from < to) {
            std::size_t end = bytes.find('\n', from);
            if (end == std::string::npos || end > to) {
                end = to;
            }
            line.assign(bytes, from, end - from);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            ++counts.lines;
            scanner.add(line);
            from = end + 1;
        }
    };
    const std::uint64_t backupTo = backup.present ? wholeLinesEnd(backup) : 0;
    if (backup.present && backupFrom < backupTo) {
        scan(backup.bytes, static_cast<std::size_t>(backupFrom - backup.from),
             static_cast<std::size_t>(backupTo - backup.from));
    }
    // The log's last line may still be being written: only whole lines.
    const std::uint64_t logTo = log.present ? wholeLinesEnd(log) : 0;
    if (log.present && logFrom < logTo) {
        scan(log.bytes, static_cast<std::size_t>(logFrom - log.from),
             static_cast<std::size_t>(logTo - log.from));
    }
    scanner.finish();

    state.previous = backup.present
                         ? cursorAt(backup, std::max(backupTo, std::min(backupFrom, backup.size)))
                         : LogCursor{};
    if (log.present) {
        cursor = cursorAt(log, std::max(logFrom, logTo));
    } else if (backup.present) {
        // No log (deleted, or not made again yet): the next log is new
        // after the backup, which was read to its end.
        cursor = state.previous;
    } else {
        cursor = LogCursor{};  // no log at all: whatever comes next is new
    }
}

}  // namespace kiosk
