#pragma once

// The log's reader, line by line: kept apart from the summary's types
// (tools/logs/log_summary.h) and split in two, the calls and start-ups
// (log_summary.cpp) and the errors and the devices they are of
// (log_errors.cpp).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/logs/log_lines.h"
#include "tools/logs/log_summary.h"

namespace kiosk {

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
    Prefixed prefixed_;     // the line being read, its strings' room kept for the next
};

}  // namespace kiosk
