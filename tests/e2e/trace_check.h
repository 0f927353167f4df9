#pragma once

// What the stress host checks in the log after each round of calls: that the
// lines the round wrote are all there, whole, in each thread's order, and, in
// the rounds where the host keeps to one call per device at a time, that the
// calls on one device never overlapped in the log. Where the host overlaps
// them on purpose the library keeps them apart at the driver only (the laser
// printer's lock, the readers' lanes), after their start lines, which the log
// cannot show.

#include <map>
#include <string>
#include <vector>

namespace load {

// The device a call uses, for the check that one device's calls do not
// overlap in the log; None for the stops and for the calls that reach no
// device (other printer types, the laser printer's ClearPrinterJob and
// PaperMove, which the library answers itself).
enum class Device { None, BillPrinter, LaserPrinter, CardReader, Scanner };

// One call as the host made it, with the bodies of the two trace lines it
// must have left: "[C_S] Name items" and "[C_E] Name items; ret = N".
struct TracedCall {
    std::string start;
    std::string end;
    Device device = Device::None;
};

// The lines of one round, from the line after the round's marker to the end
// of the log.
struct RoundFigures {
    bool markerFound = false;             // false: the round's lines left the log and its backup
    int lines = 0;                        // lines of the round
    int callLines = 0;                    // of them, start and end lines
    int lost = 0;                         // start and end lines a thread wrote that are not there
    int mixed = 0;                        // lines that are no whole line of a known form
    int errors = 0;                       // whole error and warning lines
    std::vector<std::string> errorLines;  // their bodies, to show
    // A driver call still running when its read had to end, and its late
    // return: what a machine too loaded to run the driver's thread within a
    // stop's grace gives, not a fault of the log.
    int late = 0;
    int overlaps = 0;  // a call on a device starting before the last one ended
};

// lines: the backup's lines, then the log's; marker: the body of the end line
// that the round's marker call wrote, on the quiet log, before the round;
// calls: what each thread called in the round, by the thread id the log
// shows.
RoundFigures checkRound(const std::vector<std::string>& lines, const std::string& marker,
                        const std::map<std::string, std::vector<TracedCall>>& calls);

}  // namespace load
