#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/driver_contract.h"
#include "devices/device_error.h"
#include "log/log_texts.h"
#include "tools/logs/log_devices.h"
#include "tools/logs/log_lines.h"
#include "tools/logs/summarizer.h"

// The error lines of a log, and the device each is of: the one its record
// names, its driver's path, the function it lacks, the reading call it was
// written in.

namespace kiosk {

namespace {

namespace contract = tavrel::contract;
namespace texts = tavrel::log::texts;

const int IdCardReader = logDeviceOf(contract::IdCardReader);
const int QrScanner = logDeviceOf(contract::QrCodeScanner);
const int BillPrinter = logDeviceOf(contract::BillPrinter);
const int LaserPrinter = logDeviceOf(contract::LaserPrinter);
const char* const Other = OtherDevice;
const char* const Configuration = ConfigurationDevice;

const char* nameOf(int device) {
    return logDevices()[static_cast<std::size_t>(device)].name;
}

}  // namespace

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
        record(device < 0 ? Other : nameOf(device), body, line.time);
        return;
    }
    if (lateDriverLine(line)) {
        return;
    }
    const bool loadFailure = startsWith(body, texts::LoadFailed);
    if (loadFailure || startsWith(body, texts::FreeFailed)) {
        const int device = deviceOfPath(body);
        if (loadFailure && device >= 0) {
            startup_[line.thread].push_back(
                {device, "", line.time, body, startups_.size() - (startups_.empty() ? 0 : 1)});
        } else {
            record(device < 0 ? Other : nameOf(device), body, line.time);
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
        record(nameOf(BillPrinter), body, line.time);
        return;
    }
    if (body == texts::DriverNotLoaded) {
        // Written by a card read or a scan, inside its call on this thread.
        const std::vector<Start>& starts = open_[line.thread];
        const int reader = readerOfCall(starts.empty() ? std::string() : starts.back().name);
        if (reader >= 0) {
            record(nameOf(reader), body, line.time);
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
    const std::string& name = nameOf(device);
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
        events_->deviceError(deviceNamed(device), time);
    }
    auto error = std::find_if(group->errors.begin(), group->errors.end(),
                              [&](const ErrorCount& candidate) { return candidate.text == text; });
    if (error == group->errors.end()) {
        group->errors.push_back({text, 0, time, time, {}});
        error = group->errors.end() - 1;
    }
    ++error->count;
    error->last = time;
    error->times.push_back(time);
}

// The errors of one start-up, once another line of its thread ends them.
void Summarizer::resolveStartup(const std::string& thread) {
    const auto pending = startup_.find(thread);
    if (pending == startup_.end()) {
        return;
    }
    const std::vector<StartupError> items = pending->second;
    startup_.erase(pending);
    std::vector<StartupItem> found;
    for (const StartupError& item : items) {
        found.push_back({item.device, item.function});
    }
    const std::vector<std::string> devices = devicesOfStartup(found);
    for (std::size_t k = 0; k < items.size(); ++k) {
        const StartupError& item = items[k];
        record(devices[k], item.text, item.time);
        if (item.device >= 0 && events_ != nullptr) {
            events_->driverNotLoaded(item.device);
        }
        ofStartup(item, devices[k]);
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

}  // namespace kiosk
