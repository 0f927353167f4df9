#include "tools/logs/log_summary.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>

#include "core/driver_contract.h"
#include "devices/device_error.h"
#include "log/late_call_text.h"
#include "log/line_format.h"
#include "log/log_texts.h"
#include "tools/exports/status_meaning.h"

namespace kiosk {

namespace {

namespace contract = tavrel::contract;
namespace texts = tavrel::log::texts;

// The devices in the order the library loads them, with the functions it
// binds from each, in binding order: its start-up errors come in this order.
struct Device {
    const char* name;
    std::string fileMark;  // what the driver's path holds
    std::vector<std::string> functions;
};

// What names a driver's file in a logged path: its file name, but for the
// bill printer, whose file is named like the library's own (Quorbel.dll),
// the folder that holds it.
std::string fileMark(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string file = path.substr(slash + 1);
    if (file != "Quorbel.dll" || slash == std::string::npos || slash == 0) {
        return file;
    }
    const std::size_t folder = path.rfind('/', slash - 1);
    const std::size_t start = folder == std::string::npos ? 0 : folder + 1;
    return path.substr(start, slash - start);
}

const std::vector<Device>& devices() {
    static const std::vector<Device> table = [] {
        std::vector<Device> made;
        for (const contract::Driver* driver : contract::Drivers) {
            Device device{driver->device, fileMark(driver->path), {}};
            for (const contract::Function& function : driver->functions) {
                device.functions.emplace_back(function.name);
            }
            made.push_back(std::move(device));
        }
        return made;
    }();
    return table;
}

// Not constexpr: with the sanitizers, g++ does not take the addresses of two
// inline variables for constants it may compare.
int indexOf(const contract::Driver& driver) {
    for (std::size_t i = 0; i < contract::DriverCount; ++i) {
        if (contract::Drivers[i] == &driver) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const int IdCardReader = indexOf(contract::IdCardReader);
const int QrScanner = indexOf(contract::QrCodeScanner);
const int BillPrinter = indexOf(contract::BillPrinter);
const int LaserPrinter = indexOf(contract::LaserPrinter);
constexpr int DeviceCount = static_cast<int>(contract::DriverCount);

const char* const Other = "other";
// Errors about hw.ini or hw_common.ini (read or written back at start-up).
const char* const Configuration = "configuration";

bool hasFunction(int device, const std::string& function) {
    const std::vector<std::string>& functions =
        devices()[static_cast<std::size_t>(device)].functions;
    return std::find(functions.begin(), functions.end(), function) != functions.end();
}

// The reader a reading call uses; -1 for any other call.
int readerOfCall(const std::string& call) {
    if (call == "ReadIDCard" || call == "ReadSocialCard" || call == "ReadMedicalCard") {
        return IdCardReader;
    }
    return call == "QrScan" ? QrScanner : -1;
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// The fields of a prefixed line, kept beyond the line.
struct Prefixed {
    std::string time;
    std::string thread;
    std::string tag;
    std::string body;
};

bool parsePrefix(const std::string& line, Prefixed& out) {
    tavrel::log::line::Fields fields;
    if (!tavrel::log::line::splitLine(line, fields)) {
        return false;
    }
    out.time = std::string(fields.stamp);
    out.thread = std::string(fields.thread);
    out.tag = std::string(fields.tag);
    out.body = std::string(fields.message);
    return true;
}

// A whole decimal number, nothing after it.
bool parseNumber(const std::string& text, std::int32_t& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
        return false;
    }
    value = static_cast<std::int32_t>(number);
    return true;
}

// The number after label, up to the next "," or the end.
bool numberAfter(const std::string& body, const std::string& label, std::int32_t& value) {
    const std::size_t at = body.find(label);
    if (at == std::string::npos) {
        return false;
    }
    const std::size_t from = at + label.size();
    const std::size_t comma = body.find_first_of(",;", from);
    return parseNumber(body.substr(from, comma == std::string::npos ? comma : comma - from), value);
}

// The call's name: up to the first character that cannot be part of one
// (the blank before its arguments, the ";" of an end line without them).
std::string callName(const std::string& body) {
    const auto inName = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    return body.substr(0, static_cast<std::size_t>(
                              std::find_if_not(body.begin(), body.end(), inName) - body.begin()));
}

// A banner's middle line: ">>   Lib Start   <<".
bool isBanner(const std::string& line, const char* title) {
    return startsWith(line, ">>") && line.find(" " + std::string(title) + " ") != std::string::npos;
}

bool isStartBanner(const std::string& line) {
    return isBanner(line, texts::StartBannerTitle);
}

bool isEndBanner(const std::string& line) {
    return isBanner(line, texts::EndBannerTitle);
}

// A banner's first or last line: a row of '>' or of '<'.
bool isBannerRow(const std::string& line) {
    return !line.empty() && (line.find_first_not_of('>') == std::string::npos ||
                             line.find_first_not_of('<') == std::string::npos);
}

// The read error of hw.ini that a start writes when the file is not there
// (it is also what it writes when the file cannot be read).
bool isHwIniReadError(const std::string& body) {
    const std::string read = "can't open file by read: ";
    const std::string name = "hw.ini";
    return startsWith(body, read) && body.size() > read.size() + name.size() &&
           body.compare(body.size() - name.size(), name.size(), name) == 0 &&
           (body[body.size() - name.size() - 1] == '/' ||
            body[body.size() - name.size() - 1] == '\\');
}

}  // namespace

class Summarizer {
  public:
    explicit Summarizer(LogEvents* events = nullptr) : events_(events) {}
    void add(const std::string& line);
    void resolvePending();
    void resume(const std::vector<std::pair<std::string, std::string>>& open);
    LogSummary finish();

  private:
    struct Start {
        std::string name;
        std::string time;
        std::string line;
        std::size_t order;
        std::size_t call;       // in timeline_
        long long overAt = -1;  // when past its limit and the margin; -1: none
    };
    struct StatusKey {
        bool hasPrinterType;
        std::int32_t printerType;
        std::int32_t status;
        bool operator<(const StatusKey& other) const {
            return std::tie(hasPrinterType, printerType, status) <
                   std::tie(other.hasPrinterType, other.printerType, other.status);
        }
    };
    struct Call {
        int count = 0;
        std::map<StatusKey, int> statuses;
    };
    // One start-up error of a driver: its load failed (device known from
    // the path), or it lacks a function (device to be found).
    struct StartupError {
        int device;  // -1 for a missing function
        std::string function;
        std::string time;
        std::string text;
        std::size_t startup;  // in startups_; past its end before any banner
    };

    void startLine(const Prefixed& line, const std::string& raw);
    void endLine(const Prefixed& line);
    void errorLine(const Prefixed& line);
    void record(const std::string& device, const std::string& text, const std::string& time);
    bool lateDriverLine(const Prefixed& line);
    void resolveStartup(const std::string& thread);
    void ofStartup(const StartupError& error, const std::string& device);

    std::size_t order_ = 0;
    std::map<std::string, Call> calls_;
    std::map<std::string, std::vector<Start>> open_;         // by thread, oldest first
    std::vector<std::pair<std::size_t, OpenCall>> unended_;  // with their order
    void unend(const std::string& thread, const Start& start, const char* why);
    std::map<std::string, std::vector<StartupError>> startup_;  // by thread
    std::vector<DeviceErrors> errors_;
    std::size_t lines_ = 0;       // every line, raw ones too
    int starts_ = 0;              // start banners
    bool beginsAtStart_ = false;  // the first start's banner opens the log
    std::vector<FirstStart> firstStarts_;
    std::vector<CallLine> timeline_;
    std::vector<Startup> startups_;
    std::vector<std::string> shutdowns_;
    std::vector<std::size_t> unparsed_;
    std::string lastTime_;         // of the last prefixed line
    bool startupTimed_ = true;     // the last start-up has its time
    bool startupLoading_ = false;  // the last start-up may still load drivers
    void endStartup();
    bool inRawBlock_ = false;  // between the empty lines of the laser state
    std::vector<LateDriverCall> late_;
    LogEvents* events_;
    bool resumed_ = false;  // the lines read do not begin at the log's start
};

namespace {

// The lines without a prefix that the library writes: the banners' frames
// and titles, and the laser printer's state, framed by empty lines.
bool isLibraryRawLine(const std::string& line) {
    if (line.empty()) {
        return true;
    }
    if (line.find_first_not_of('>') == std::string::npos ||
        line.find_first_not_of('<') == std::string::npos) {
        return true;
    }
    if (startsWith(line, ">>") && line.size() >= 4 && line.compare(line.size() - 2, 2, "<<") == 0) {
        return true;
    }
    for (const char* start : texts::LaserStateLines) {
        if (startsWith(line, start)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void Summarizer::add(const std::string& line) {
    ++lines_;
    Prefixed prefixed;
    if (!parsePrefix(line, prefixed)) {
        // Banners, and the laser printer's state: one raw block that opens
        // and ends with an empty line, written whole between other lines.
        if (line.empty()) {
            inRawBlock_ = !inRawBlock_;
        } else if (isStartBanner(line)) {
            endStartup();
            ++starts_;
            beginsAtStart_ = beginsAtStart_ || (starts_ == 1 && lines_ == 2 && !resumed_);
            startups_.push_back({});
            startupTimed_ = false;
            startupLoading_ = true;
            if (events_ != nullptr) {
                events_->started();
            }
        } else if (isEndBanner(line)) {
            shutdowns_.push_back(lastTime_);
        } else if (!inRawBlock_ && !isBannerRow(line)) {
            unparsed_.push_back(lines_);
            if (events_ != nullptr && !isLibraryRawLine(line)) {
                events_->unparsed(line);
            }
        }
        return;
    }
    inRawBlock_ = false;
    lastTime_ = prefixed.time;
    long long now = 0;
    if (tavrel::log::line::parseStamp(prefixed.time, now)) {
        for (auto& [thread, starts] : open_) {
            for (auto start = starts.begin(); start != starts.end();) {
                if (start->overAt >= 0 && now > start->overAt) {
                    unend(thread, *start, LimitPassed);
                    start = starts.erase(start);
                } else {
                    ++start;
                }
            }
        }
    }
    if (!startupTimed_) {
        startups_.back().time = prefixed.time;
        startups_.back().thread = prefixed.thread;
        startupTimed_ = true;
    }
    ++order_;
    const bool startupError =
        prefixed.tag == texts::ErrorTag && (startsWith(prefixed.body, texts::LoadFailed) ||
                                            startsWith(prefixed.body, texts::FunctionMissing));
    if (!startupError) {
        // The driver loading of one start-up writes its errors one after
        // another on one thread; any other line of that thread ends them.
        resolveStartup(prefixed.thread);
    }
    if (startupLoading_ && prefixed.thread == startups_.back().thread) {
        // Its messages ("power by", "curr url", "loaded by") come before the
        // drivers load; any other line of its own comes after.
        if (prefixed.tag == texts::MessageTag) {
            if (startsWith(prefixed.body, texts::LoadedBy)) {
                startups_.back().loadedBy = prefixed.body.substr(std::strlen(texts::LoadedBy));
            }
        } else if (!startupError) {
            endStartup();
        }
    }
    if (prefixed.tag == texts::CallStartTag) {
        startLine(prefixed, line);
    } else if (prefixed.tag == texts::CallEndTag) {
        endLine(prefixed);
    } else if (prefixed.tag == texts::ErrorTag) {
        errorLine(prefixed);
    }
}

void Summarizer::startLine(const Prefixed& line, const std::string& raw) {
    const std::string name = callName(line.body);
    ++calls_[name].count;
    CallLine call;
    call.name = name;
    call.thread = line.thread;
    call.start = line.time;
    call.hasPrinterType = numberAfter(line.body, "printerType = ", call.printerType);
    // Calls on one thread never overlap: one still open there is over.
    std::vector<Start>& mine = open_[line.thread];
    for (const Start& earlier : mine) {
        unend(line.thread, earlier, ThreadWentOn);
    }
    mine.clear();
    std::int32_t limit = 0;
    long long at = 0;
    long long overAt = -1;
    if (timeLimitIn(line.body, limit) && limit > 0 &&
        tavrel::log::line::parseStamp(line.time, at)) {
        overAt = at + limit + UnendedMargin;
    }
    mine.push_back({name, line.time, raw, order_, timeline_.size(), overAt});
    timeline_.push_back(call);
    if (events_ != nullptr) {
        events_->callStarted(name, line.thread, line.time, line.body);
    }
}

void Summarizer::unend(const std::string& thread, const Start& start, const char* why) {
    unended_.push_back({start.order, {start.name, start.time, thread, start.line, why}});
    if (events_ != nullptr) {
        events_->callUnended(start.name, thread);
    }
}

void Summarizer::endLine(const Prefixed& line) {
    const std::string name = callName(line.body);
    Call& call = calls_[name];
    std::vector<Start>& starts = open_[line.thread];
    const auto start = std::find_if(starts.rbegin(), starts.rend(),
                                    [&](const Start& candidate) { return candidate.name == name; });
    CallEnd end;
    end.name = name;
    end.thread = line.thread;
    end.time = line.time;
    end.closed = start != starts.rend();
    std::size_t index = timeline_.size();
    if (start == starts.rend()) {
        ++call.count;  // its start went with an older backup
        CallLine orphan;
        orphan.name = name;
        orphan.thread = line.thread;
        timeline_.push_back(orphan);
    } else {
        index = start->call;
        starts.erase(std::next(start).base());
    }
    CallLine& ended = timeline_[index];
    ended.end = line.time;
    std::int32_t status = 0;
    const std::string separator = texts::ReturnSeparator;
    const std::size_t ret = line.body.rfind(separator);
    if (ret != std::string::npos) {
        end.statusText = line.body.substr(ret + separator.size());
    }
    if (ret == std::string::npos || !parseNumber(end.statusText, status)) {
        if (events_ != nullptr) {
            events_->callEnded(end);
        }
        return;
    }
    StatusKey key{false, 0, status};
    key.hasPrinterType = printerTypeIn(line.body, key.printerType);
    ++call.statuses[key];
    ended.hasStatus = true;
    ended.status = status;
    ended.hasPrinterType = key.hasPrinterType;
    ended.printerType = key.printerType;
    if (events_ != nullptr) {
        end.hasStatus = true;
        end.status = status;
        end.hasPrinterType = key.hasPrinterType;
        end.printerType = key.printerType;
        events_->callEnded(end);
    }
}

void Summarizer::errorLine(const Prefixed& line) {
    const std::string& body = line.body;
    const std::string errorRecord = texts::ErrorRecordStart;
    if (startsWith(body, errorRecord)) {
        std::int32_t group = -1;
        numberAfter(body, errorRecord, group);
        const int device = group == ErrorInfo::IdCardGroup         ? IdCardReader
                           : group == ErrorInfo::QrScannerGroup    ? QrScanner
                           : group == ErrorInfo::LaserPrinterGroup ? LaserPrinter
                                                                   : -1;
        record(device < 0 ? Other : devices()[static_cast<std::size_t>(device)].name, body,
               line.time);
        return;
    }
    if (lateDriverLine(line)) {
        return;
    }
    const bool loadFailure = startsWith(body, texts::LoadFailed);
    if (loadFailure || startsWith(body, texts::FreeFailed)) {
        int device = -1;
        for (int d = 0; d < DeviceCount; ++d) {
            if (body.find(devices()[static_cast<std::size_t>(d)].fileMark) != std::string::npos) {
                device = d;
            }
        }
        if (loadFailure && device >= 0) {
            startup_[line.thread].push_back(
                {device, "", line.time, body, startups_.size() - (startups_.empty() ? 0 : 1)});
        } else {
            record(device < 0 ? Other : devices()[static_cast<std::size_t>(device)].name, body,
                   line.time);
        }
        return;
    }
    const std::string missing = texts::FunctionMissing;
    if (startsWith(body, missing)) {
        startup_[line.thread].push_back({-1, body.substr(missing.size()), line.time, body,
                                         startups_.size() - (startups_.empty() ? 0 : 1)});
        return;
    }
    const std::string unbound = texts::NotBound;
    if (body.size() > unbound.size() &&
        body.compare(body.size() - unbound.size(), unbound.size(), unbound) == 0 &&
        hasFunction(BillPrinter, body.substr(0, body.size() - unbound.size()))) {
        record(devices()[BillPrinter].name, body, line.time);
        return;
    }
    if (body == texts::DriverNotLoaded) {
        // Written by a card read or a scan, inside its call on this thread.
        const std::vector<Start>& starts = open_[line.thread];
        const int reader = readerOfCall(starts.empty() ? std::string() : starts.back().name);
        if (reader >= 0) {
            record(devices()[static_cast<std::size_t>(reader)].name, body, line.time);
            return;
        }
    }
    // A log that opens with the kiosk's first start: that start found no
    // hw.ini, as every first start does, and wrote it with the defaults. At
    // any later start the file had been written back before, so its read
    // error is a fault of the configuration.
    if (isHwIniReadError(body) && beginsAtStart_ && starts_ == 1) {
        firstStarts_.push_back({line.time, body});
        return;
    }
    if (body.find("hw.ini") != std::string::npos ||
        body.find("hw_common.ini") != std::string::npos) {
        record(Configuration, body, line.time);
        return;
    }
    record(Other, body, line.time);
}

// The device is the reading call's: the readers share function names with
// the laser printer.
bool Summarizer::lateDriverLine(const Prefixed& line) {
    const std::string& body = line.body;
    LateDriverLine late;
    if (!parseLateDriverLine(body, late)) {
        return false;
    }
    const std::string& function = late.function;
    const std::string& call = late.call;
    const int device = readerOfCall(call);
    if (device < 0 || !hasFunction(device, function)) {
        return false;
    }
    const std::string& name = devices()[static_cast<std::size_t>(device)].name;
    auto entry = std::find_if(late_.begin(), late_.end(), [&](const LateDriverCall& candidate) {
        return candidate.device == name && candidate.function == function && candidate.call == call;
    });
    if (entry == late_.end()) {
        late_.push_back({name, function, call, 0, 0, 0, ""});
        entry = late_.end() - 1;
    }
    entry->last = line.time;
    if (events_ != nullptr) {
        events_->lateDriverCall(device, late.seconds >= 0);
    }
    if (late.seconds < 0) {
        ++entry->stillRunning;
        // Written by the read as it ends, on its thread.
        const auto open = open_.find(line.thread);
        if (open != open_.end() && !open->second.empty() && open->second.back().name == call) {
            timeline_[open->second.back().call].driverLeftBehind = true;
        }
        record(name, body, line.time);
    } else {
        // Its read's line may have gone with an older backup.
        entry->stillRunning = std::max(entry->stillRunning, entry->returned + 1);
        ++entry->returned;
        entry->longestSeconds = std::max(entry->longestSeconds, late.seconds);
        record(name,
               function + texts::ReturnedLate + "N" + texts::SecondsAfter + call + texts::Ended,
               line.time);
    }
    return true;
}

void Summarizer::record(const std::string& device, const std::string& text,
                        const std::string& time) {
    auto group = std::find_if(errors_.begin(), errors_.end(), [&](const DeviceErrors& candidate) {
        return candidate.device == device;
    });
    if (group == errors_.end()) {
        errors_.push_back({device, 0, {}});
        group = errors_.end() - 1;
    }
    ++group->count;
    if (events_ != nullptr) {
        int index = -1;
        for (int d = 0; d < DeviceCount; ++d) {
            if (device == devices()[static_cast<std::size_t>(d)].name) {
                index = d;
            }
        }
        events_->deviceError(index, time);
    }
    auto error = std::find_if(group->errors.begin(), group->errors.end(),
                              [&](const ErrorCount& candidate) { return candidate.text == text; });
    if (error == group->errors.end()) {
        group->errors.push_back({text, 0, time, time});
        error = group->errors.end() - 1;
    }
    ++error->count;
    error->last = time;
}

// Which driver lacks a function: several bind the same names
// ("fnDeviceOpen"), so the device follows from the order of the errors. The
// library loads the devices one after another and binds each one's
// functions in a fixed order; a failed load pins its device. Each error is
// placed as early as that order allows, and again as late as it allows; the
// devices between the two that bind the name are the ones it can be. When
// the two agree, it is that device.
void Summarizer::resolveStartup(const std::string& thread) {
    const auto pending = startup_.find(thread);
    if (pending == startup_.end()) {
        return;
    }
    const std::vector<StartupError> items = pending->second;
    startup_.erase(pending);

    struct Slot {
        int device;
        const std::string* function;
    };
    std::vector<int> earliest(items.size(), -1);
    std::vector<int> latest(items.size(), -1);
    std::size_t first = 0;
    int below = -1;  // the pinned device before this run of missing functions
    for (std::size_t i = 0; i <= items.size(); ++i) {
        if (i < items.size() && items[i].device < 0) {
            continue;
        }
        const int above = i < items.size() ? items[i].device : DeviceCount;
        std::vector<Slot> slots;
        for (int d = below + 1; d < above; ++d) {
            for (const std::string& function : devices()[static_cast<std::size_t>(d)].functions) {
                slots.push_back({d, &function});
            }
        }
        std::size_t next = 0;
        for (std::size_t k = first; k < i; ++k) {
            for (std::size_t s = next; s < slots.size(); ++s) {
                if (*slots[s].function == items[k].function) {
                    earliest[k] = slots[s].device;
                    next = s + 1;
                    break;
                }
            }
        }
        std::size_t end = slots.size();
        for (std::size_t k = i; k > first; --k) {
            for (std::size_t s = end; s > 0; --s) {
                if (*slots[s - 1].function == items[k - 1].function) {
                    latest[k - 1] = slots[s - 1].device;
                    end = s - 1;
                    break;
                }
            }
        }
        below = above;
        first = i + 1;
    }

    for (std::size_t k = 0; k < items.size(); ++k) {
        const StartupError& item = items[k];
        if (item.device >= 0) {
            record(devices()[static_cast<std::size_t>(item.device)].name, item.text, item.time);
            if (events_ != nullptr) {
                events_->driverNotLoaded(item.device);
            }
            ofStartup(item, devices()[static_cast<std::size_t>(item.device)].name);
            continue;
        }
        // Out of order (an unusual log): any device that binds the name.
        const bool placed = earliest[k] >= 0 && latest[k] >= 0;
        std::string names;
        for (int d = placed ? earliest[k] : 0; d <= (placed ? latest[k] : DeviceCount - 1); ++d) {
            if (hasFunction(d, item.function)) {
                names += (names.empty() ? "" : " or ") +
                         std::string(devices()[static_cast<std::size_t>(d)].name);
            }
        }
        record(names.empty() ? Other : names, item.text, item.time);
        ofStartup(item, names.empty() ? Other : names);
    }
}

void Summarizer::ofStartup(const StartupError& error, const std::string& device) {
    if (error.startup < startups_.size()) {
        startups_[error.startup].errors.push_back({device, error.text});
    }
}

void Summarizer::resolvePending() {
    while (!startup_.empty()) {
        resolveStartup(startup_.begin()->first);
    }
    endStartup();
}

void Summarizer::endStartup() {
    if (!startupLoading_) {
        return;
    }
    // Its load errors first, so that its driverNotLoaded come before.
    if (startupTimed_) {
        resolveStartup(startups_.back().thread);
    }
    startupLoading_ = false;
    if (events_ != nullptr) {
        events_->startupDone(startups_.back().loadedBy);
    }
}

void Summarizer::resume(const std::vector<std::pair<std::string, std::string>>& open) {
    resumed_ = true;
    for (const auto& [thread, name] : open) {
        // Started before the lines read: in the timeline without a start.
        CallLine call;
        call.name = name;
        call.thread = thread;
        open_[thread].push_back({name, "", "", order_++, timeline_.size()});
        timeline_.push_back(call);
    }
}

LogSummary Summarizer::finish() {
    resolvePending();
    LogSummary summary;
    for (const auto& [name, call] : calls_) {
        CallCount count;
        count.name = name;
        count.count = call.count;
        for (const auto& [key, times] : call.statuses) {
            count.statuses.push_back({key.status, key.hasPrinterType, key.printerType, times,
                                      statusMeaning(name, key.status, key.printerType)});
        }
        summary.calls.push_back(count);
    }
    std::map<std::size_t, OpenCall> byOrder;
    for (const auto& [thread, starts] : open_) {
        for (const Start& start : starts) {
            byOrder[start.order] = {start.name, start.time, thread, start.line, ""};
            for (CallCount& call : summary.calls) {
                call.open += call.name == start.name ? 1 : 0;
            }
        }
    }
    for (const auto& [order, call] : byOrder) {
        summary.open.push_back(call);
    }
    std::stable_sort(unended_.begin(), unended_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [order, call] : unended_) {
        summary.unended.push_back(call);
        for (CallCount& count : summary.calls) {
            count.unended += count.name == call.name ? 1 : 0;
        }
    }
    summary.errors = errors_;
    summary.firstStarts = firstStarts_;
    summary.timeline = std::move(timeline_);
    summary.startups = std::move(startups_);
    summary.shutdowns = std::move(shutdowns_);
    summary.unparsed = std::move(unparsed_);
    summary.late = late_;
    std::stable_sort(summary.late.begin(), summary.late.end(),
                     [](const LateDriverCall& a, const LateDriverCall& b) {
                         const auto index = [](const LateDriverCall& call) {
                             for (int d = 0; d < DeviceCount; ++d) {
                                 if (call.device == devices()[static_cast<std::size_t>(d)].name) {
                                     return d;
                                 }
                             }
                             return DeviceCount;
                         };
                         return index(a) < index(b);
                     });
    // Single devices in load order, then undecided ones, the configuration,
    // and the rest.
    const auto rank = [](const DeviceErrors& group) {
        for (int d = 0; d < DeviceCount; ++d) {
            if (group.device == devices()[static_cast<std::size_t>(d)].name) {
                return d;
            }
        }
        if (group.device == Configuration) {
            return DeviceCount + 1;
        }
        return group.device == Other ? DeviceCount + 2 : DeviceCount;
    };
    std::stable_sort(
        summary.errors.begin(), summary.errors.end(),
        [&](const DeviceErrors& a, const DeviceErrors& b) { return rank(a) < rank(b); });
    return summary;
}

const char* const ThreadWentOn = "its thread made another call since";
const char* const LimitPassed = "its time limit passed long ago";

const char* const FirstStartMeaning =
    "hw.ini was not there yet (a first start): the library wrote it with the defaults";

bool parseLateDriverLine(const std::string& message, LateDriverLine& late) {
    tavrel::log::LateCallText text;
    if (!tavrel::log::parseLateCallText(message, text)) {
        return false;
    }
    late.function = text.function;
    late.call = text.call;
    late.seconds = text.tenths < 0 ? -1 : static_cast<double>(text.tenths) / 10;
    return true;
}

LogSummary summarize(const std::vector<std::string>& lines) {
    Summarizer summarizer;
    for (const std::string& line : lines) {
        summarizer.add(line);
    }
    return summarizer.finish();
}

LogScanner::LogScanner(LogEvents& events) : summarizer_(std::make_unique<Summarizer>(&events)) {}

LogScanner::~LogScanner() = default;

void LogScanner::resume(const std::vector<std::pair<std::string, std::string>>& open) {
    summarizer_->resume(open);
}

void LogScanner::add(const std::string& line) {
    summarizer_->add(line);
}

void LogScanner::finish() {
    summarizer_->resolvePending();
}

bool printerTypeIn(const std::string& body, std::int32_t& printerType) {
    return numberAfter(body, "printerType = ", printerType);
}

bool timeLimitIn(const std::string& body, std::int32_t& seconds) {
    return numberAfter(body, "secTimeout = ", seconds);
}

}  // namespace kiosk
