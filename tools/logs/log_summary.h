#pragma once

// kioskctl log --summary: what a log says about the calls the kiosk made and
// the errors of its devices. Every exported call writes a start line
// ("[C_S] Name ...") and an end line ("[C_E] Name ...; ret = N") on the
// caller's thread; the lines of several threads interleave, so a start and
// its end are paired by thread id.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/logs/log_lines.h"

namespace kiosk {

struct StatusCount {
    std::int32_t status = 0;
    bool hasPrinterType = false;  // the call's lines carry "printerType = N"
    std::int32_t printerType = 0;
    int count = 0;
    std::string meaning;
};

struct CallCount {
    std::string name;
    int count = 0;    // calls seen: starts, and ends whose start is not in the log
    int open = 0;     // of them, started and not ended
    int unended = 0;  // and ended without an end line
    std::vector<StatusCount> statuses;  // by printer type, then status
};

struct OpenCall {
    std::string name;
    std::string time;
    std::string thread;
    std::string line;  // the start line as it is in the log
    // For a call that ended without an end line: what shows that it ended.
    std::string why;
};

// A call is open until its end line. One whose thread made another call
// since, or whose own time limit (its start line's secTimeout) passed by
// UnendedMargin before a later line of the log, ended without an end line
// (its process ended in it, killed or crashed): it is counted apart, and
// open no more. A start-up of another process closes nothing. The summary,
// the report and the metrics all take this rule from the summary's reader.
constexpr long long UnendedMargin = 30;  // seconds
extern const char* const ThreadWentOn;   // the why of the first kind
extern const char* const LimitPassed;    // and of the second

struct ErrorCount {
    std::string text;
    int count = 0;
    std::string last;                // time of the last one
    std::string first;               // and of the first
    std::vector<std::string> times;  // of each, in log order
};

struct DeviceErrors {
    // "ID card reader", "QR scanner", "bill printer", "laser printer";
    // several joined with " or " when the log leaves it open which one;
    // "other" for errors of no device.
    std::string device;
    int count = 0;
    std::vector<ErrorCount> errors;  // in the order they first appear
};

// The kiosk's first start, when the log begins with it: hw.ini was not
// there yet, and the library wrote it with the defaults. Its read error line
// is that, not a fault, and is not counted among the errors.
struct FirstStart {
    std::string time;
    std::string line;  // the error line's text
};
// What a first start's read error of hw.ini means, in kioskctl's words.
extern const char* const FirstStartMeaning;

// One exported call as its two lines tell it.
struct CallLine {
    std::string name;
    std::string thread;
    std::string start;  // its start line's date and time; empty when that line
                        // went with an older backup
    std::string end;    // its end line's; empty while the call is open
    bool hasStatus = false;
    std::int32_t status = 0;
    bool hasPrinterType = false;  // "printerType = N" on its lines
    std::int32_t printerType = 0;
    // A read that ended without a driver call still running ("... still
    // running, ReadIDCard ends without it"): a driver that hung, not a stop.
    bool driverLeftBehind = false;
};

// A driver's load error at a start-up, and the device (or devices, joined
// with " or ") it is of, as the errors by device have it.
struct StartupError {
    std::string device;
    std::string text;
};

// A start of the library: its banner carries no time, the first line after
// it does.
struct Startup {
    std::string time;
    std::string thread;  // of the lines after its banner: the thread that loaded the library
    std::vector<StartupError> errors;
    // The support tool that loaded the library ("kioskctl status"), as its
    // start-up says; empty for a host.
    std::string loadedBy;
};

// A read's driver call that was still running when the read had to end (its
// time limit or a stop): how often, how many of them returned later and the
// longest delay, per device, function and exported call.
struct LateDriverCall {
    std::string device;
    std::string function;
    std::string call;
    int stillRunning = 0;  // reads that ended without it
    int returned = 0;      // of them, returned later
    double longestSeconds = 0;
    std::string last;  // time of the last line about it
};

struct LogSummary {
    std::vector<CallCount> calls;         // by name
    std::vector<OpenCall> open;           // in log order
    std::vector<OpenCall> unended;        // in log order
    std::vector<DeviceErrors> errors;     // by device, in the order above
    std::vector<FirstStart> firstStarts;  // none, or the log's first start
    std::vector<CallLine> timeline;       // every call, in the order of its first line
    std::vector<Startup> startups;        // in log order
    // Shut-downs: the time of the last line before each end banner (which
    // has none of its own); empty when the banner opens the lines.
    std::vector<std::string> shutdowns;
    // Lines that are neither prefixed nor a banner nor in the laser printer's
    // state block: their numbers, from 1.
    std::vector<std::size_t> unparsed;
    std::vector<LateDriverCall> late;  // by device, in the order above
};

// One error line about a read's driver call that outlived the read, as the
// library writes it: "fnIDCardRead still running, ReadIDCard ends without
// it" as the read ends (seconds < 0), then "fnIDCardRead returned 6.0 s after
// ReadIDCard ended".
struct LateDriverLine {
    std::string function;
    std::string call;
    double seconds = -1;
};
// Whether message (an error line's text, after its tag) is one.
bool parseLateDriverLine(const std::string& message, LateDriverLine& late);

// lines: the log's lines in order (the backup's first), without line ends.
LogSummary summarize(const std::vector<std::string>& lines);

// A call's end line as the reader understood it.
struct CallEnd {
    std::string name;
    std::string thread;
    std::string time;
    bool hasStatus = false;  // the line ends in "; ret = N", N a 32-bit number
    std::int32_t status = 0;
    // What follows "; ret = " when the line has it, a number or not: a status
    // out of range (a driver's answer passed on) is not cut to 32 bits.
    std::string statusText;
    bool hasPrinterType = false;
    std::int32_t printerType = 0;
    bool closed = false;  // its start line was among the lines read
};

// What the reader of a log learns line by line: the summary keeps its
// counts from this, kioskctl metrics its counters. Devices are numbered as
// tavrel::contract::Drivers lists them; -1 is no device, or one the log
// leaves open.
class LogEvents {
  public:
    virtual ~LogEvents() = default;
    // A start banner: the library started in a process.
    virtual void started() {}
    // A call's start line; body is the line's text after its tag, time its
    // local date and time.
    virtual void callStarted(const std::string& name, const std::string& thread,
                             const std::string& time, const std::string& body) {
        (void)name, (void)thread, (void)time, (void)body;
    }
    virtual void callEnded(const CallEnd& end) { (void)end; }
    // A call open on thread ended without an end line (see OpenCall).
    virtual void callUnended(const std::string& name, const std::string& thread) {
        (void)name, (void)thread;
    }
    // An error line, counted as the summary counts it (the first start's
    // missing hw.ini is none).
    virtual void deviceError(int device, const std::string& time) { (void)device, (void)time; }
    // A read's driver call of this device that was still running when the
    // read ended (returned false), or such a call that returned later (true).
    // Its line is also a deviceError.
    virtual void lateDriverCall(int device, bool returned) { (void)device, (void)returned; }
    // The start-up that wrote the line could not load this device's driver.
    virtual void driverNotLoaded(int device) { (void)device; }
    // The latest start-up has loaded its drivers (its driverNotLoaded came
    // before): the first line of its thread that is neither a message nor a
    // load error was read, or another start banner, or the lines ended.
    // loadedBy names the support tool that loaded the library, empty for a
    // host.
    virtual void startupDone(const std::string& loadedBy) { (void)loadedBy; }
    // A line that is none of the library's: no prefix, no banner, no part
    // of the laser printer's state.
    virtual void unparsed(const std::string& line) { (void)line; }
};

class Summarizer;

// Reads a log line by line, in order, and tells its events what it finds.
class LogScanner {
  public:
    explicit LogScanner(LogEvents& events);
    ~LogScanner();
    LogScanner(const LogScanner&) = delete;
    LogScanner& operator=(const LogScanner&) = delete;

    // Reading goes on where an earlier reading stopped: these calls (thread,
    // name) were open then, and the first line read is not the log's first.
    void resume(const std::vector<std::pair<std::string, std::string>>& open);
    // One line, without its line end.
    void add(const std::string& line);
    // Nothing more to read: start-up errors still waiting for the next line
    // of their thread are told now.
    void finish();

  private:
    std::unique_ptr<Summarizer> summarizer_;
};

}  // namespace kiosk
