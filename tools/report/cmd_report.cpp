// kioskctl report [--day YYYY-MM-DD] [--out FILE] [--recording FILE] [--kiosk
// NAME]: one day
// of the kiosk's log (hw_common.log after its backup) as one self-contained
// HTML page, by default library/quorbel/report-YYYY-MM-DD.html of the day of
// the log's last line.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "log/line_format.h"
#include "platform/host_platform.h"
#include "platform/platform.h"
#include "tools/cli/commands.h"
#include "tools/doctor/library_version.h"
#include "tools/exports/host_library.h"
#include "tools/logs/log_reader.h"
#include "tools/replay/recording_file.h"
#include "tools/report/day_report.h"

namespace kiosk {

namespace {

std::string localStamp(std::time_t when) {
    const std::tm local = tavrel::platform::localTime(when);
    char stamp[tavrel::log::line::StampRoom];
    const std::size_t length = tavrel::log::line::formatStamp(local, stamp, sizeof stamp);
    // Cut by the length that formatStamp returned, so nothing here relies on a closing null.
    return std::string(stamp, length);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // January and February count with the year before, which puts the leap day last in the shifted
    // year. 1970-01-01 becomes year 1969: era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080,
    // and 4 * 146097 + 135080 - 719468 is 0.
    year -= month <= 2;
    // Division truncates towards zero, so a negative year is first moved down by 399: year -1
    // gives era -1 and yearOfEra 399, not era 0 and a negative year of the era.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // The month is unsigned, so adding -3 wraps round to the right small number: March gives 0,
    // December 9. January and February give 10 and 11.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// "UTC+08:00": how far this machine's local time is from UTC now, from the
// local time itself (the C library's %z is a zone name on Windows).
std::string timeZoneNow(std::time_t now) {
    const std::tm local = tavrel::platform::localTime(now);
    const std::int64_t asUtc =
        daysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) *
            86400 +
        local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // The local clock's fields were counted as if they were UTC, so what remains after taking off
    // the true time is the offset: 28800 seconds becomes 480 minutes and prints as UTC+08:00.
    const std::int64_t offset = asUtc - static_cast<std::int64_t>(now);
    // The sign comes off before the division, so that -12600 gives 210 minutes and prints as
    // UTC-03:30, with no minus sign inside the minutes.
    const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    char text[16];
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", offset < 0 ? '-' : '+',
                  static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
    return text;
}

}  // namespace

int runReport(const CommandLine& line) {
    const std::string day = line.text("--day", "");
    if (!day.empty() && !isDay(day)) {
        throw UsageError("--day takes a date as YYYY-MM-DD, not '" + day + "'");
    }
    ReportInput input;
    input.day = day;
    const std::time_t now = std::time(nullptr);
    // The date is the first ten characters of the stamp. Both stamps and the time zone come from
    // the one value of now, so they agree even when midnight passes meanwhile.
    input.today = localStamp(now).substr(0, 10);
    input.made = localStamp(now);
    input.timeZone = timeZoneNow(now);
    input.kiosk = line.text("--kiosk", tavrel::platform::machineName());
    const FileVersion version = readFileVersion(programFolder() + libraryFileName());
    input.version = version.version;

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
        // Only a pointer is kept: recording must live until makeDayReport has returned, which is
        // why it is declared outside the if.
        input.recording = &recording;
        input.recordingPath = recordingPath;
    }

    const std::string data = kioskDataFolder();
    const std::string log = kioskLogPath();
    // The backup goes first, so that the log's newest line ends up last in input.lines, where
    // lastDay looks for it. One of the two files is enough for a report.
    for (const std::string& path : {backupPathOf(log), log}) {
        if (readLines(path, input.lines)) {
            input.files.push_back(shownPath(path));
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
        // close() stands first so that it runs even after a failed write, and a failing close
        // counts as a failed write too.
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
    // The page is written even when it has nothing to show; the exit status is what tells a script
    // so.
    return report.empty ? 1 : 0;
}

}  // namespace kiosk
