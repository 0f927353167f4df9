#include "record/recording.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include "core/acting_thread.h"
#include "platform/platform.h"

namespace tavrel::record {

namespace {

using Clock = std::chrono::steady_clock;

// What an open recording holds. Lines are written under mutex, one write
// each; the file is only opened and closed with it held as well.
struct Recording {
    std::mutex mutex;
    platform::File file;
    // The backup stays open (and locked) too, so that no other start
    // removes it while this process runs.
    platform::File backupFile;
    std::string path;
    std::string backupPath;
    std::int64_t written = 0;
    Options options;
    Clock::time_point startedAt;
    nlohmann::json header;
    // Set when a line could not be written: nothing more is recorded (a
    // recording with a gap would replay as if the kiosk had skipped calls),
    // and the failure waits for the log.
    bool failed = false;
};

// Made by the start that finds the marker, during start-up: like the
// logger, it is then destroyed only after shut-down has run (see
// platform/entry_posix.cpp). A start without the marker never makes it.
std::atomic<bool> made{false};

// A start's recording is "<date>-<time>-<process id>" with one of these.
constexpr const char* RecordingSuffix = ".jsonl";
constexpr const char* BackupSuffix = "_bak.jsonl";

Recording& recording() {
    static Recording instance;
    made = true;
    return instance;
}

// A marker holds a line of JSON: more than this of it is not read.
constexpr std::uint64_t MaxMarkerBytes = 64 * 1024;

std::string readWhole(const std::string& path, bool& found) {
    std::string content;
    found = platform::readFileBytes(path, content, 0, MaxMarkerBytes);
    return content;
}

nlohmann::json fileText(const std::string& path) {
    bool found = false;
    const std::string content = readWhole(path, found);
    return found ? textValue(content) : nlohmann::json(nullptr);
}

// Expects the recording's mutex held. The lock tells other starts that the
// file is being written; the mode keeps it to its owner.
bool openFile(Recording& state) {
    state.written = 0;
    if (state.file.open(state.path, platform::File::Mode::Append) != platform::File::Opened::Yes) {
        return false;
    }
    (void)platform::restrictToOwner(state.path, false);
    (void)state.file.lock();
    return true;
}

std::atomic<bool> failurePending{false};

void putLine(Recording& state, const std::string& text) {
    if (!state.file.isOpen() || state.failed) {
        return;
    }
    if (state.file.write(text.data(), text.size())) {
        state.written += static_cast<std::int64_t>(text.size());
        return;
    }
    state.failed = true;
    detail::active.store(false, std::memory_order_relaxed);
    failurePending.store(true);
}

// Expects the recording's mutex held: the file becomes the backup and a new
// one starts with the header, so either file can be read on its own.
void rotateIfFull(Recording& state) {
    if (state.written <= state.options.maxSize / 2) {
        return;
    }
    // The old backup goes; the full file keeps its handle (and its lock)
    // under the backup's name.
    state.backupFile.close();
    (void)platform::renameFile(state.path, state.backupPath);
    state.backupFile = std::move(state.file);
    if (openFile(state)) {
        nlohmann::json header = state.header;
        header["continued"] = true;
        putLine(state, header.dump() + "\n");
    }
}

}  // namespace

Options parseMarker(const std::string& content) {
    Options options;
    const nlohmann::json marker = nlohmann::json::parse(content, nullptr, false);
    if (!marker.is_object()) {
        return options;
    }
    const auto codes = marker.find("codes");
    if (codes != marker.end() && codes->is_boolean()) {
        options.codes = codes->get<bool>();
    }
    const auto size = marker.find("max_size");
    if (size != marker.end() && size->is_number_integer() && size->get<std::int64_t>() > 0) {
        options.maxSize = size->get<std::int64_t>();
    }
    const auto folderSize = marker.find("folder_max_size");
    if (folderSize != marker.end() && folderSize->is_number_integer() &&
        folderSize->get<std::int64_t>() > 0) {
        options.folderMaxSize = folderSize->get<std::int64_t>();
    }
    return options;
}

std::string markerContent(const Options& options) {
    nlohmann::json marker{{"codes", options.codes}};
    if (options.maxSize != Options().maxSize) {
        marker["max_size"] = options.maxSize;
    }
    if (options.folderMaxSize != Options().folderMaxSize) {
        marker["folder_max_size"] = options.folderMaxSize;
    }
    return marker.dump() + "\n";
}

bool isRecordingName(const std::string& name, std::string& stem) {
    // Digits in the shape "dddddddd-dddddd-d...", then the suffix.
    const std::string_view Main = RecordingSuffix;
    const std::string_view Backup = BackupSuffix;
    std::size_t length = 0;
    if (name.size() > Backup.size() &&
        name.compare(name.size() - Backup.size(), Backup.size(), Backup) == 0) {
        length = name.size() - Backup.size();
    } else if (name.size() > Main.size() &&
               name.compare(name.size() - Main.size(), Main.size(), Main) == 0) {
        length = name.size() - Main.size();
    } else {
        return false;
    }
    const std::size_t pidAt = 16;  // after "dddddddd-dddddd-"
    if (length <= pidAt) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const bool dash = i == 8 || i == 15;
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (dash ? name[i] != '-' : !digit) {
            return false;
        }
    }
    stem = name.substr(0, length);
    return true;
}

bool isInUse(const std::string& folder, const std::string& stem) {
    for (const char* suffix : {RecordingSuffix, BackupSuffix}) {
        platform::File file;
        const platform::File::Opened opened =
            file.open(folder + stem + suffix, platform::File::Mode::Read);
        // A file that cannot be opened to look at counts as held as well.
        if (opened == platform::File::Opened::Failed ||
            (opened == platform::File::Opened::Yes && !file.tryLock())) {
            return true;
        }
    }
    return false;
}

void removeOldRecordings(const std::string& folder, std::int64_t keep) {
    std::map<std::string, std::int64_t> stems;  // bytes of each recording
    std::int64_t total = 0;
    std::string stem;
    for (const std::string& name : platform::filesIn(folder)) {
        if (isRecordingName(name, stem)) {
            platform::File file;
            const std::int64_t size =
                file.open(folder + name, platform::File::Mode::Read) == platform::File::Opened::Yes
                    ? std::max<std::int64_t>(file.size(), 0)
                    : 0;
            stems[stem] += size;
            total += size;
        }
    }
    // Names start with the start's date and time, so they sort oldest first;
    // the process id after them has no fixed width, but two starts of one
    // second sort either way.
    for (auto old = stems.begin(); old != stems.end() && total > keep; ++old) {
        if (isInUse(folder, old->first)) {
            continue;
        }
        (void)platform::removeFile(folder + old->first + RecordingSuffix);
        (void)platform::removeFile(folder + old->first + BackupSuffix);
        total -= old->second;
    }
}

std::string readMarker(const std::string& dataFolder, bool& found) {
    return readWhole(dataFolder + MarkerName, found);
}

void startIfMarked(const std::string& base, const std::string& dataFolder) {
    bool marked = false;
    const std::string marker = readMarker(dataFolder, marked);
    if (!marked || platform::getEnvironment(SkipVariable) == "1") {
        return;
    }
    Recording& state = recording();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.options = parseMarker(marker);
    const std::string folder = dataFolder + FolderName + platform::pathSeparator();
    std::string failure;
    (void)platform::createFolders(folder, failure);
    (void)platform::restrictToOwner(folder, true);
    // Room for this start's recording, at its largest, under the folder's
    // limit.
    removeOldRecordings(folder, state.options.folderMaxSize - state.options.maxSize);
    const std::time_t now = std::time(nullptr);
    const std::tm local = platform::localTime(now);
    char name[96];
    std::snprintf(name, sizeof name, "%04d%02d%02d-%02d%02d%02d-%llu", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<unsigned long long>(platform::currentProcessId()));
    state.path = folder + name + RecordingSuffix;
    state.backupPath = folder + name + BackupSuffix;
    char started[96];
    std::snprintf(started, sizeof started, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    state.header = {{"kind", "start"},
                    {"version", FormatVersion},
                    {"pid", platform::currentProcessId()},
                    {"base", textValue(platform::systemText(base))},
                    {"codes", state.options.codes},
                    {"started", started},
                    {"hw_common_ini", fileText(dataFolder + "hw_common.ini")},
                    {"hw_ini", fileText(dataFolder + "hw.ini")}};
    if (!openFile(state)) {
        return;  // nothing recorded; the kiosk works as ever
    }
    state.startedAt = Clock::now();
    putLine(state, state.header.dump() + "\n");
    detail::active.store(true, std::memory_order_relaxed);
}

void stop() {
    if (!made) {
        return;
    }
    Recording& state = recording();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (detail::active.load(std::memory_order_relaxed)) {
        putLine(state, nlohmann::json{{"kind", "end"}, {"t", sinceStart()}}.dump() + "\n");
    }
    detail::active.store(false, std::memory_order_relaxed);
    state.file.close();
    state.backupFile.close();
}

bool takeStopFailure(std::string& path, std::int64_t& written) {
    if (!failurePending.load() || !made) {
        return false;
    }
    Recording& state = recording();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!failurePending.exchange(false)) {
        return false;
    }
    path = state.path;
    written = state.written;
    return true;
}

bool codesInClear() {
    return recording().options.codes;
}

std::int64_t sinceStart() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() -
                                                                 recording().startedAt)
        .count();
}

void writeLine(const nlohmann::json& line) {
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    Recording& state = recording();
    std::lock_guard<std::mutex> lock(state.mutex);
    putLine(state, text);
    rotateIfFull(state);
}

void logLine(std::string_view text) {
    writeLine({{"kind", "log"},
               {"t", sinceStart()},
               {"thread", actingForThread != 0 ? actingForThread : platform::currentThreadId()},
               {"text", textValue(std::string(text))}});
}

std::string masked(std::string bytes) {
    for (char& byte : bytes) {
        if (byte != '\0' && byte != '|') {
            byte = 'X';
        }
    }
    return bytes;
}

}  // namespace tavrel::record
