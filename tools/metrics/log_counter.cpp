#include "tools/metrics/log_counter.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>

#include "core/driver_contract.h"
#include "platform/platform.h"
#include "tools/exports/export_table.h"
#include "tools/exports/status_meaning.h"

namespace kiosk {

namespace {

namespace platform = tavrel::platform;
namespace contract = tavrel::contract;

}  // namespace

std::string deviceKey(int device) {
    return device < 0 || device >= static_cast<int>(contract::DriverCount)
               ? NoDevice
               : contract::Drivers[static_cast<std::size_t>(device)]->key;
}

namespace {

// The device an export's call goes to (the export table decides), or
// "none".
std::string deviceLabel(const std::string& name, bool hasPrinterType, std::int32_t printerType) {
    const char* const device = kiosk::deviceOfCall(name, hasPrinterType, printerType);
    return device != nullptr ? device : NoDevice;
}

bool isExport(const std::string& name) {
    return exportCalls().count(name) > 0;
}

// A log line's local date and time as Unix time, in this machine's time
// zone (the kiosk's, which wrote the line); false when it is no date. The
// time zone's rules are asked once per minute of the log, not per line
// (each asking may look at the zone's files): within a minute the offset
// from UTC stays as it is, so the minute's start and the seconds give the
// same time.
class LocalTimes {
  public:
    bool unixTimeOf(const std::string& stamp, std::int64_t& seconds) {
        // Most lines fall in the minute of the line before: "YYYY-MM-DD
        // HH:MM" as then, and two digits of seconds.
        constexpr std::size_t MinuteLength = 16;
        if (known_ && stamp.size() == MinuteLength + 3 && stamp[MinuteLength] == ':' &&
            std::isdigit(static_cast<unsigned char>(stamp[MinuteLength + 1])) != 0 &&
            std::isdigit(static_cast<unsigned char>(stamp[MinuteLength + 2])) != 0 &&
            stamp.compare(0, MinuteLength, minuteText_) == 0) {
            seconds = minuteStart_ + (stamp[MinuteLength + 1] - '0') * 10 +
                      (stamp[MinuteLength + 2] - '0');
            return true;
        }
        std::tm local{};
        if (std::sscanf(stamp.c_str(), "%d-%d-%d %d:%d:%d", &local.tm_year, &local.tm_mon,
                        &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec) != 6) {
            return false;
        }
        const int second = local.tm_sec;
        local.tm_sec = 0;
        const Minute minute{local.tm_year, local.tm_mon, local.tm_mday, local.tm_hour,
                            local.tm_min};
        if (!known_ || !(minute == minute_)) {
            local.tm_year -= 1900;
            local.tm_mon -= 1;
            std::time_t t = 0;
            if (!platform::fromLocalTime(local, t)) {
                known_ = false;
                return false;
            }
            minute_ = minute;
            minuteStart_ = static_cast<std::int64_t>(t);
            known_ = true;
        }
        // The fast path above takes only a stamp of the standard shape.
        const bool standard = stamp.size() == MinuteLength + 3 && second >= 0 && second < 60;
        minuteText_ = standard ? stamp.substr(0, MinuteLength) : std::string();
        seconds = minuteStart_ + second;
        return true;
    }

  private:
    struct Minute {
        int year, month, day, hour, minute;
        bool operator==(const Minute& other) const {
            return year == other.year && month == other.month && day == other.day &&
                   hour == other.hour && minute == other.minute;
        }
    };
    bool known_ = false;
    Minute minute_{};
    std::string minuteText_;  // "YYYY-MM-DD HH:MM" of minute_, when its stamp had that shape
    std::int64_t minuteStart_ = 0;
};

// How long past its own time limit a call is overdue: the library ends a
// read within a few seconds of its limit whatever its driver does, and the
// log's summary takes a call this far past it for one that ended without its
// end line. A call without a limit (a printer call, a stop) returns at once
// when its driver answers.
constexpr std::int64_t OverdueMargin = UnendedMargin;

// Adds what the log's lines say to the counts.
class Counter : public LogEvents {
  public:
    explicit Counter(MetricsCounts& counts) : counts_(counts) {}

    void started() override {
        ++counts_.starts;
        // Another process's start closes none of the calls open: the
        // summary's reader says when one ended without its end line. Which
        // drivers it loaded is known once its loading is over; a support
        // tool's start-up (kioskctl status) says nothing about the kiosk
        // application's drivers.
        loading_ = true;
        loaded_.clear();
        for (const contract::Driver* driver : contract::Drivers) {
            loaded_[driver->key] = true;
        }
    }

    void startupDone(const std::string& loadedBy) override {
        // Until the kiosk application's first start-up is read, kioskctl's
        // stands in for it (a kiosk being set up, the demo).
        if (loading_ && (loadedBy.empty() || !counts_.driversLoadedByHost)) {
            counts_.driversLoaded = loaded_;
            counts_.driversLoadedByHost = loadedBy.empty();
        }
        loading_ = false;
    }

    void callStarted(const std::string& name, const std::string& thread, const std::string& time,
                     const std::string& body) override {
        if (!isExport(name)) {
            return;
        }
        std::int32_t printerType = 0;
        const bool hasPrinterType = printerTypeIn(body, printerType);
        std::int64_t start = 0;
        std::int64_t overdueAt = -1;  // a start of unknown time, or a read without a limit
        std::int32_t limit = 0;
        if (localTimes_.unixTimeOf(time, start)) {
            if (!timeLimitIn(body, limit)) {
                overdueAt = start + OverdueMargin;
            } else if (limit > 0) {
                overdueAt = start + limit + OverdueMargin;
            }
        }
        counts_.open.push_back(
            {thread, name, deviceLabel(name, hasPrinterType, printerType), overdueAt});
    }

    void callUnended(const std::string& name, const std::string& thread) override {
        const auto open = std::find_if(counts_.open.begin(), counts_.open.end(),
                                       [&](const MetricsCounts::OpenCall& call) {
                                           return call.thread == thread && call.name == name;
                                       });
        if (open != counts_.open.end()) {
            counts_.open.erase(open);
        }
    }

    void callEnded(const CallEnd& end) override {
        if (!isExport(end.name)) {
            return;
        }
        if (end.closed) {
            const auto open =
                std::find_if(counts_.open.rbegin(), counts_.open.rend(),
                             [&](const MetricsCounts::OpenCall& call) {
                                 return call.thread == end.thread && call.name == end.name;
                             });
            if (open != counts_.open.rend()) {
                counts_.open.erase(std::next(open).base());
            }
        }
        if (!end.hasStatus && end.statusText.empty()) {
            return;
        }
        const std::string device = deviceLabel(end.name, end.hasPrinterType, end.printerType);
        // A status that is no 32-bit number is a driver's answer out of
        // range: "other", whatever its digits.
        ++counts_.calls[{
            end.name, device,
            end.hasStatus ? statusLabel(end.name, device, end.status) : OtherStatusLabel}];
        if (!end.hasStatus) {
            return;
        }
        std::int64_t time = 0;
        if (!localTimes_.unixTimeOf(end.time, time)) {
            return;
        }
        counts_.lastCalls[end.name] = time;
        if (isPrinterState(end.name, end.status) && device != NoDevice) {
            counts_.printers[device] = {end.status, time};
        }
    }

    void deviceError(int device, const std::string&) override {
        ++counts_.errors[deviceKey(device)];
    }

    void lateDriverCall(int device, bool returned) override {
        ++(returned ? counts_.lateDriverReturns : counts_.overrunDriverCalls)[deviceKey(device)];
    }

    void driverNotLoaded(int device) override {
        if (device < 0) {
            return;
        }
        // Outside a start-up read from its banner (the last run stopped in
        // the middle of one), the error still says the driver is missing.
        (loading_ ? loaded_ : counts_.driversLoaded)[deviceKey(device)] = false;
    }

    void unparsed(const std::string&) override { ++counts_.unparsedLines; }

  private:
    MetricsCounts& counts_;
    LocalTimes localTimes_;
    bool loading_ = false;  // between a start banner and the end of its driver loading
    std::map<std::string, bool> loaded_;  // by device, as that start-up loads them
};

}  // namespace

std::unique_ptr<LogEvents> countingInto(MetricsCounts& counts) {
    return std::make_unique<Counter>(counts);
}

}  // namespace kiosk
