// kioskctl log [--summary] [--follow] [--json] [FILE...]: the kiosk's log,
// hw_common.log in library/quorbel/, after its backup hw_common_bak.log
// (older lines first), or the files given, in the order given. With --json
// the lines come as one JSON object each, one a line; with --summary too,
// the summary as one JSON document.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "log/line_format.h"
#include "platform/host_platform.h"
#include "platform/platform.h"
#include "tools/cli/commands.h"
#include "tools/exports/host_library.h"
#include "tools/logs/log_reader.h"
#include "tools/logs/log_summary.h"

namespace kiosk {

namespace {

using Json = nlohmann::ordered_json;

// Set by the Ctrl-C hook and polled by follow's loop; atomic because the hook runs outside the
// loop's normal flow. Nothing sets it back to false, so a second follow in the same process would
// return at once.
std::atomic<bool> interrupted{false};
// Set once by runLog before any line is printed, and read by print, so follow need not pass the
// choice along.
bool linesAsJson = false;

void stopFollowing() {
    interrupted = true;
}

// A log file to read, and whether failing to open it ends the command or is passed over.
struct Source {
    std::string path;
    bool required;
};

// Builds the document from the inside out, each inner array filled before the object that holds
// it. Json is the ordered variant, so keys appear in the order they are added here. lines is the
// total over all files.
Json toJson(const LogSummary& summary, const std::vector<std::string>& files, std::size_t lines) {
    Json calls = Json::array();
    for (const CallCount& call : summary.calls) {
        Json statuses = Json::array();
        for (const StatusCount& status : call.statuses) {
            Json entry{{"status", status.status}};
            // The key is left out when no printer type is known, so a consumer tests for its
            // presence rather than for 0.
            if (status.hasPrinterType) {
                entry["printerType"] = status.printerType;
            }
            entry["count"] = status.count;
            entry["meaning"] = status.meaning;
            statuses.push_back(entry);
        }
        Json entry{{"name", call.name}, {"count", call.count}, {"open", call.open}};
        // Left out at zero, unlike "open", which is written even when it is 0.
        if (call.unended > 0) {
            entry["unended"] = call.unended;
        }
        entry["statuses"] = statuses;
        calls.push_back(entry);
    }
    Json open = Json::array();
    for (const OpenCall& call : summary.open) {
        // Each inner pair starts with a string, so the JSON library makes one object of the list,
        // not an array of arrays.
        open.push_back({{"name", call.name},
                        {"thread", call.thread},
                        {"time", call.time},
                        {"line", call.line}});
    }
    Json unended = Json::array();
    for (const OpenCall& call : summary.unended) {
        unended.push_back({{"name", call.name},
                           {"thread", call.thread},
                           {"time", call.time},
                           {"line", call.line},
                           {"why", call.why}});
    }
    Json errors = Json::array();
    for (const DeviceErrors& device : summary.errors) {
        Json texts = Json::array();
        for (const ErrorCount& error : device.errors) {
            texts.push_back({{"text", error.text}, {"count", error.count}, {"last", error.last}});
        }
        errors.push_back({{"device", device.device}, {"count", device.count}, {"errors", texts}});
    }
    Json firstStarts = Json::array();
    for (const FirstStart& start : summary.firstStarts) {
        firstStarts.push_back(
            {{"time", start.time}, {"line", start.line}, {"meaning", FirstStartMeaning}});
    }
    Json late = Json::array();
    // longest_s is 0 while no call has returned, so it means something only together with
    // "returned".
    for (const LateDriverCall& call : summary.late) {
        late.push_back({{"device", call.device},
                        {"function", call.function},
                        {"call", call.call},
                        {"still_running", call.stillRunning},
                        {"returned", call.returned},
                        {"longest_s", call.longestSeconds},
                        {"last", call.last}});
    }
    // The lists are written even when empty, so a consumer finds all eight keys in every document.
    return Json{{"files", files},
                {"lines", lines},
                {"calls", calls},
                {"open", open},
                {"ended_without_end_line", unended},
                {"errors", errors},
                {"first_start", firstStarts},
                {"late_driver_calls", late}};
}

// Gives "0 calls", "1 call", "2 calls"; it suits only words whose plural just adds an s.
std::string plural(int count, const std::string& word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// Takes the same summary as toJson. The headings for calls, open calls, late driver calls and
// errors are printed even with nothing under them, marked " none"; the parts on unended calls and
// first starts appear only when they have entries.
void printSummary(const LogSummary& summary, const std::vector<std::string>& files,
                  std::size_t lines) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::cout << (i == 0 ? "" : ", ") << files[i];
    }
    std::cout << ": " << lines << " lines\n\ncalls:" << (summary.calls.empty() ? " none" : "")
              << "\n";
    for (const CallCount& call : summary.calls) {
        std::cout << "  " << call.name << ": " << plural(call.count, "call");
        if (call.open > 0) {
            std::cout << ", " << call.open << " still open";
        }
        if (call.unended > 0) {
            std::cout << ", " << call.unended << " ended without an end line";
        }
        std::cout << "\n";
        for (const StatusCount& status : call.statuses) {
            std::cout << "      " << status.count << " x ret " << status.status;
            if (status.hasPrinterType) {
                std::cout << " (printerType " << status.printerType << ")";
            }
            std::cout << ": " << status.meaning << "\n";
        }
    }
    std::cout << "\ncalls still open:" << (summary.open.empty() ? " none" : "") << "\n";
    for (const OpenCall& call : summary.open) {
        std::cout << "  " << call.name << " on thread " << call.thread << " since " << call.time
                  << "\n";
    }
    if (!summary.unended.empty()) {
        std::cout << "\ncalls ended without an end line (their process ended in them):\n";
        for (const OpenCall& call : summary.unended) {
            // The time is empty when the call's begin line was not at hand; the text then says so,
            // while the JSON form passes the empty string on.
            std::cout << "  " << call.name << " on thread " << call.thread << " from "
                      << (call.time.empty() ? "an earlier reading" : call.time) << ": " << call.why
                      << "\n";
        }
    }
    for (const FirstStart& start : summary.firstStarts) {
        std::cout << "\nfirst start at " << start.time << ": " << FirstStartMeaning
                  << ", not an error\n";
    }
    std::cout << "\ndriver calls still running when their read ended:"
              << (summary.late.empty() ? " none" : "") << "\n";
    for (const LateDriverCall& call : summary.late) {
        char longest[32];
        // snprintf cuts the text to the buffer, so an absurdly large number cannot overrun it.
        // With 3 still running, 2 returned and 4.52 s at most, the line reads "3 times, 2 returned
        // later (longest 4.5 s after)".
        std::snprintf(longest, sizeof longest, "%.1f", call.longestSeconds);
        std::cout << "  " << call.device << ": " << call.function << " in " << call.call << ", "
                  << plural(call.stillRunning, "time") << ", " << call.returned
                  << " returned later";
        if (call.returned > 0) {
            std::cout << " (longest " << longest << " s after)";
        }
        std::cout << "  (last " << call.last << ")\n";
    }
    std::cout << "\nerrors by device:" << (summary.errors.empty() ? " none" : "") << "\n";
    for (const DeviceErrors& device : summary.errors) {
        std::cout << "  " << device.device << ": " << plural(device.count, "error") << "\n";
        for (const ErrorCount& error : device.errors) {
            std::cout << "      " << error.count << " x " << error.text << "  (last " << error.last
                      << ")\n";
        }
    }
}

// One log line as a JSON object: its date and time, thread, tag and text,
// or a raw line (a banner, the laser printer's state) as its text alone.
Json lineJson(const std::string& line) {
    tavrel::log::line::Fields fields;
    // A consumer can tell a raw line by its missing "time" key.
    if (!tavrel::log::line::splitLine(line, fields)) {
        return Json{{"text", line}};
    }
    return Json{{"time", std::string(fields.stamp)},
                {"thread", std::string(fields.thread)},
                {"tag", std::string(fields.tag)},
                {"text", std::string(fields.message)}};
}

void print(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (linesAsJson) {
            // The indent of -1 keeps the object on one line, and a control character in the text
            // is escaped, so one output line is one object. Without the replace handler, dump
            // throws at the first byte that is not UTF-8, which would end a follow.
            std::cout << lineJson(line).dump(-1, ' ', false,
                                             nlohmann::json::error_handler_t::replace)
                      << "\n";
        } else {
            std::cout << line << "\n";
        }
    }
    // A newline alone does not flush, so with output going to a pipe, followed lines would sit in
    // the buffer.
    std::cout.flush();
}

// Prints what the logger adds to path until Ctrl-C.
void follow(const std::string& path) {
    // With the hook in place before the loop starts, Ctrl-C only sets the flag: the loop ends,
    // follow returns and runLog returns 0.
    tavrel::platform::onInterrupt(stopFollowing);
    // The tail remembers how far it has read, so it must outlive the passes of the loop. It is
    // given the backup's path to fetch the last lines of a log that was renamed between two
    // passes.
    LogTail tail(path, backupPathOf(path));
    while (!interrupted) {
        print(tail.readNewLines());
        // The pause bounds both delays: a new line, or Ctrl-C, is noticed after about 200 ms at
        // most, plus the time of a pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

}  // namespace

// Settles the files first, reads them all, and only then prints, in one of four ways: followed
// lines, plain lines, a JSON summary or a text summary. Returns 1 when a required file cannot be
// read, otherwise 0.
int runLog(const CommandLine& line) {
    const bool summary = line.has("--summary");
    const bool following = line.has("--follow");
    const bool json = line.has("--json");
    linesAsJson = json;
    if (following && summary) {
        throw UsageError("--follow prints lines; it does not go with --summary");
    }
    std::vector<Source> sources;
    for (const std::string& file : line.operands) {
        sources.push_back({file, true});
    }
    if (sources.empty()) {
        const std::string log = kioskLogPath();
        // The backup may not exist yet, so its absence is passed over; the log itself must open.
        sources = {{backupPathOf(log), false}, {log, true}};
    }

    // Following reads the last file through its tail, the rest at once.
    const std::size_t readNow = following ? sources.size() - 1 : sources.size();
    // The lines of all files go into one list, so the summary can match a call begun in the backup
    // with its end in the log.
    std::vector<std::string> lines;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Source& source = sources[i];
        std::vector<std::string> fileLines;
        // The file to be followed is only opened on trial, and fileLines stays empty for it.
        // Without the trial, a path that cannot be opened would go unnoticed, as the tail just
        // returns no lines for it. With the default files and --follow, readNow is 1: the backup
        // is read, the log is tried.
        if (i < readNow
                ? !readLines(source.path, fileLines)
                : tavrel::platform::File().open(source.path, tavrel::platform::File::Mode::Read) !=
                      tavrel::platform::File::Opened::Yes) {
            if (source.required) {
                // This comes before any output, so one unreadable file given by the user leaves
                // standard output empty, even if the others were read.
                std::cerr << "kioskctl log: cannot read " << source.path << "\n";
                return 1;
            }
            continue;
        }
        // Only files that opened are listed, so a summary does not name an absent backup.
        files.push_back(source.path);
        lines.insert(lines.end(), fileLines.begin(), fileLines.end());
    }

    if (following) {
        // The older files must come out before the tail starts; with a single file given, this
        // list is empty.
        print(lines);
        follow(sources.back().path);
    } else if (!summary) {
        print(lines);
    } else if (json) {
        // Log texts are bytes of the kiosk's code page (driver messages,
        // paths): replace what is not UTF-8 rather than fail.
        std::cout << toJson(summarize(lines), files, lines.size())
                         .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << "\n";
    } else {
        printSummary(summarize(lines), files, lines.size());
    }
    return 0;
}

}  // namespace kiosk
