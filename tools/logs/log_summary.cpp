/*
 * Turns a log, read line by line, into counts, a timeline of calls and events for a listener.
 * Summarizer::add separates raw lines from prefixed ones and passes the latter on by tag;
 * startLine and endLine pair calls through open_, which holds the running calls of each thread and
 * their places in timeline_. summarize feeds a whole log and takes the result from finish, while
 * LogScanner drives the same class for its events alone. Lines must come in log order, and resume
 * belongs before the first of them.
 */
#include "tools/logs/log_summary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "log/late_call_text.h"
#include "log/line_format.h"
#include "log/log_texts.h"
#include "tools/exports/status_meaning.h"
#include "tools/logs/log_devices.h"
#include "tools/logs/log_lines.h"
#include "tools/logs/summarizer.h"

namespace kiosk {

namespace {

namespace texts = tavrel::log::texts;

}  // namespace

void Summarizer::add(const std::string& line) {
    // Raw lines count too, so the numbers kept in unparsed_ are positions in the input, from 1.
    ++lines_;
    Prefixed& prefixed = prefixed_;
    if (!parsePrefix(line, prefixed)) {
        // Banners, and the laser printer's state: one raw block that opens
        // and ends with an empty line, written whole between other lines.
        if (line.empty()) {
            // The first empty line opens a block and the next closes it. A prefixed line also
            // closes it, below, so a single stray empty line cannot hide raw lines beyond the next
            // prefixed one.
            inRawBlock_ = !inRawBlock_;
        } else if (isStartBanner(line)) {
            // Must run before the push below: it reports on startups_.back(), which is still the
            // previous start-up here.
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
            // The number is kept for each raw line that gets here, but the event is held back for
            // texts the library itself writes, such as a laser state line outside a block.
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
    // Time limits are measured against the log's own stamps, not the clock, so an old log gives
    // the same result whenever it is read. A stamp that does not parse ends no call.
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
    // The banner has no time or thread, so the first prefixed line after it supplies both. This
    // has to precede the loading check below, which compares threads.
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
            // Runs before the line itself is handled, so a listener hears startupDone ahead of the
            // callStarted for the same line.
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
    // Calls are counted at their start, so endLine adds to the count only when it finds no start
    // to pair with.
    ++calls_[name].count;
    CallLine call;
    call.name = name;
    call.thread = line.thread;
    call.start = line.time;
    call.hasPrinterType = printerTypeIn(line.body, call.printerType);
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
        // A call stamped at second 100 with a limit of 10 gets 100 + 10 + 30 = 140: a line at 140
        // leaves it open, one at 141 ends it. Without a positive limit overAt stays -1 and time
        // never ends the call.
        overAt = at + limit + UnendedMargin;
    }
    // timeline_.size() is read before the push below and so is the index of this call's entry. An
    // index stays valid when the vector grows, where a pointer would not.
    mine.push_back({name, line.time, raw, order_, timeline_.size(), overAt});
    timeline_.push_back(call);
    if (events_ != nullptr) {
        events_->callStarted(name, line.thread, line.time, line.body);
    }
}

// Leaves open_ alone: both callers remove the start themselves, after this has read it. The
// timeline entry keeps its empty end.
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
    // Searches from the newest start backwards, on the end line's own thread only, so calls of
    // other threads written in between cannot be mistaken for it.
    const auto start = std::find_if(starts.rbegin(), starts.rend(),
                                    [&](const Start& candidate) { return candidate.name == name; });
    CallEnd end;
    end.name = name;
    end.thread = line.thread;
    end.time = line.time;
    end.closed = start != starts.rend();
    // Right for an orphan as it stands: its entry is pushed next and lands at exactly this index.
    std::size_t index = timeline_.size();
    if (start == starts.rend()) {
        ++call.count;  // its start went with an older backup
        CallLine orphan;
        orphan.name = name;
        orphan.thread = line.thread;
        timeline_.push_back(orphan);
    } else {
        index = start->call;
        // A reverse iterator's base() is the element after the one it refers to, so one step
        // further gives the forward iterator of the start itself.
        starts.erase(std::next(start).base());
    }
    CallLine& ended = timeline_[index];
    ended.end = line.time;
    std::int32_t status = 0;
    // False both for a line without a status and for one that is no 32-bit number. The call still
    // ends and its event goes out, with statusText telling the two apart, but nothing is added to
    // the status counts.
    if (!endStatusIn(line.body, end.statusText, status)) {
        if (events_ != nullptr) {
            events_->callEnded(end);
        }
        return;
    }
    // The printer type is part of the key, so the same status from two printer types is counted
    // apart and finish can look up a meaning for each.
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

void Summarizer::endStartup() {
    // Makes repeated calls harmless: startupDone is told once for each start banner.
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
        // order_ must advance for each call, as finish keys open calls by it; two with the same
        // order would overwrite each other there.
        open_[thread].push_back({name, "", "", order_++, timeline_.size()});
        timeline_.push_back(call);
    }
}

// Call it once, after the last line: it moves the timeline, start-ups, shut-downs and unparsed
// numbers out of the object.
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
    // open_ is grouped by thread; keying by order puts the calls of all threads back into log
    // order.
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
    // Calls were appended when they were found to be over, not when they started: one with order 3
    // may pass its limit after one with order 7 was closed by its thread.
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
                             const int device = deviceNamed(call.device);
                             // A name that is no single device sorts behind all devices; the
                             // stable sort keeps such entries in their earlier order.
                             return device < 0 ? logDeviceCount() : device;
                         };
                         return index(a) < index(b);
                     });
    // Single devices in load order, then undecided ones, the configuration,
    // and the rest.
    const auto rank = [](const DeviceErrors& group) {
        // With four devices, they rank 0 to 3, an undecided group 4, the configuration 5 and the
        // rest 6.
        const int device = deviceNamed(group.device);
        const int count = logDeviceCount();
        if (device >= 0) {
            return device;
        }
        if (group.device == ConfigurationDevice) {
            return count + 1;
        }
        return group.device == OtherDevice ? count + 2 : count;
    };
    std::stable_sort(
        summary.errors.begin(), summary.errors.end(),
        [&](const DeviceErrors& a, const DeviceErrors& b) { return rank(a) < rank(b); });
    return summary;
}

// A const at namespace scope is local to its source file by default; the extern declarations in
// the header make these visible to other files.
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
    // 60 tenths become 6.0 seconds; a negative count, for a call still running, becomes -1.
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

// Defined here because the header only declares Summarizer, and unique_ptr needs the complete type
// to delete it.
LogScanner::~LogScanner() = default;

void LogScanner::resume(const std::vector<std::pair<std::string, std::string>>& open) {
    summarizer_->resume(open);
}

void LogScanner::add(const std::string& line) {
    summarizer_->add(line);
}

void LogScanner::finish() {
    // Settles what is pending without building a LogSummary; calls still in open_ are not reported
    // from here as open.
    summarizer_->resolvePending();
}

}  // namespace kiosk
