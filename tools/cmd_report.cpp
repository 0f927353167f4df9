// kioskctl report [--day YYYY-MM-DD] [--out FILE] [--recording FILE]: one day
// of the kiosk's log (hw_common.log after its backup) as one self-contained
// HTML page, by default library/quorbel/report-YYYY-MM-DD.html of the day of
// the log's last line.

#include <ctime>
#include <iostream>

#include "log/line_format.h"
#include "platform/platform.h"
#include "tools/commands.h"
#include "tools/day_report.h"
#include "tools/host_library.h"
#include "tools/log_reader.h"
#include "tools/recording_file.h"

namespace kiosk {

namespace {

// Gives the local date as YYYY-MM-DD: the first ten characters of the log's own stamp format, so
// it compares with the dates in the log. It serves only as the page's day when neither --day nor a
// log line gives one.
std::string today() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = tavrel::platform::localTime(now);
    char stamp[tavrel::log::line::StampRoom];
    const std::size_t length = tavrel::log::line::formatStamp(local, stamp, sizeof stamp);
    return std::string(stamp, length).substr(0, 10);
}

}  // namespace

int runReport(const CommandLine& line) {
    const std::string day = line.text("--day", "");
    if (!day.empty() && !isDay(day)) {
        throw UsageError("--day takes a date as YYYY-MM-DD, not '" + day + "'");
    }
    ReportInput input;
    input.day = day;
    input.today = today();

    Recording recording;
    const std::string recordingPath = line.text("--recording", "");
    if (!recordingPath.empty()) {
        std::string error;
        if (!readRecording(recordingPath, recording, error)) {
            std::cerr << "kioskctl report: " << error << "\n";
            return 1;
        }
        for (const std::string& warning : recording.warnings) {
            std::cerr << "kioskctl report: " << warning << "\n";
        }
        input.recording = &recording;
        input.recordingPath = recordingPath;
    }

    const std::string data = kioskDataFolder();
    const std::string log = kioskLogPath();
    for (const std::string& path : {backupPathOf(log), log}) {
        if (readLines(path, input.lines)) {
            input.files.push_back(path);
        }
    }
    if (input.files.empty()) {
        input.missing = log;
    }

    const DayReport report = makeDayReport(input);
    std::string out = line.text("--out", "");
    if (out.empty()) {
        out = data + "report-" + report.day + ".html";
    }
    {
        // Opened as every file of the kiosk is: a FIFO there is no page.
        tavrel::platform::File file;
        bool written = file.open(out, tavrel::platform::File::Mode::Replace) ==
                           tavrel::platform::File::Opened::Yes &&
                       file.write(report.html.data(), report.html.size());
        written = file.close() && written;
        if (!written) {
            std::cerr << "kioskctl report: cannot write " << out << "\n";
            return 1;
        }
    }
    for (const std::string& notice : report.notices) {
        std::cerr << "kioskctl report: " << notice << "\n";
    }
    std::cout << "report of " << report.day << " (" << report.calls << " call"
              << (report.calls == 1 ? "" : "s") << ", " << report.html.size() << " bytes): " << out
              << "\n";
    return report.empty ? 1 : 0;
}

}  // namespace kiosk
