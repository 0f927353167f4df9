#pragma once

// A busy kiosk day as the library logs it, for the report's tests and its
// benchmark: from 06:00 to 22:00, one patient after another (a card read, a
// code scan, a bill printer check and ticket, a laser printer check), the
// laser printer out of paper from 10:00:00 to 12:00:00 (a check at each end
// on a thread of its own), now and then a read that times out and a scan
// whose device fails. Header-only.

#include <cstdio>
#include <string>
#include <vector>

namespace qtest {

struct BusyDay {
    std::vector<std::string> lines;
    int calls = 0;
    int readsTimedOut = 0;
    int scansFailed = 0;
};

inline std::string busyClock(int second) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", second / 3600, second / 60 % 60,
                  second % 60);
    return text;
}

// Exactly calls calls on day ("YYYY-MM-DD").
inline BusyDay busyDay(const std::string& day, int calls) {
    constexpr int Opens = 6 * 3600;
    constexpr int Closes = 22 * 3600;
    constexpr int OutOfPaper = 10 * 3600;
    constexpr int PaperBack = 12 * 3600;
    BusyDay made;
    const auto line = [&](int second, const std::string& thread, const std::string& tag,
                          const std::string& body) {
        made.lines.push_back(day + " " + busyClock(second) + " _" + thread + " [" + tag + "] " +
                             body);
    };
    // The two checks at the ends of the paperless hours are calls too.
    const int visitCalls = calls - 2;
    int visitCallsMade = 0;
    const auto room = [&](bool check) {
        if (!check && visitCallsMade >= visitCalls) {
            return false;
        }
        visitCallsMade += check ? 0 : 1;
        ++made.calls;
        return true;
    };
    const auto call = [&](int start, int end, const std::string& thread, const std::string& name,
                          const std::string& arguments, int status, const std::string& inside) {
        if (!room(false)) {
            return false;
        }
        line(start, thread, "C_S", name + " " + arguments);
        if (!inside.empty()) {
            line(end, thread, "Err", inside);
        }
        line(end, thread, "C_E", name + " " + arguments + "; ret = " + std::to_string(status));
        return true;
    };
    const auto laserCheck = [&](int second, const std::string& thread, const std::string& name,
                                int status, bool check) {
        if (!room(check)) {
            return;
        }
        line(second, thread, "C_S", name + " printerName = LASER, printerType = 1");
        line(second, thread, "Msg", "curr laser printer state as follow");
        made.lines.push_back("");
        made.lines.push_back(status == 0 ? "Code: 12083, Level: 0, Brief: Ready"
                                         : "Code: 12082, Level: 2, Brief: No paper");
        made.lines.push_back("");
        line(second, thread, "C_E",
             name + " printerName = LASER, printerType = 1; ret = " + std::to_string(status));
    };

    made.lines.push_back(std::string(89, '>'));
    made.lines.push_back(">>" + std::string(38, ' ') + "Lib Start" + std::string(38, ' ') + "<<");
    made.lines.push_back(std::string(89, '<'));
    line(Opens - 2, "4000", "Msg", "power by Tavrel     -- x");

    const int visits = (visitCalls + 4) / 5;
    bool outChecked = false;
    bool backChecked = false;
    for (int visit = 0; visit < visits; ++visit) {
        const int at =
            Opens + static_cast<int>(static_cast<long long>(visit) * (Closes - Opens) / visits);
        if (!outChecked && at + 3 >= OutOfPaper) {
            laserCheck(OutOfPaper, "4100", "GetPrinterStatus", 23, true);
            outChecked = true;
        }
        if (!backChecked && at + 3 >= PaperBack) {
            laserCheck(PaperBack, "4100", "GetPrinterStatus", 0, true);
            backChecked = true;
        }
        const std::string thread = std::to_string(5000 + visit % 3);
        const bool timesOut = visit % 37 == 5;
        made.readsTimedOut += call(at, at + 2, thread, "ReadIDCard", "type = 0, secTimeout = 2",
                                   timesOut ? -10 : 140, "") &&
                                      timesOut
                                  ? 1
                                  : 0;
        const bool fails = visit % 101 == 7;
        made.scansFailed += fails && visitCallsMade < visitCalls ? 1 : 0;
        call(at + 2, at + 3, thread, "QrScan", "secTimeout = 20", fails ? -3 : 20,
             fails ? "{ \"groupId\": 1, \"code\": 2, \"brief\": \"openDevice\", \"detail\": "
                     "\"fail fnDeviceOpen: no port\" }"
                   : "");
        call(at + 3, at + 3, thread, "IsPrintOK", "printerName = BILL, printerType = 0", 0, "");
        call(at + 3, at + 3, thread, "TicketNumScan", "printerName = BILL, printerType = 0", 0, "");
        laserCheck(at + 3, thread, "IsPrintOK", at + 3 >= OutOfPaper && at + 3 < PaperBack ? 23 : 0,
                   false);
    }
    return made;
}

}  // namespace qtest
