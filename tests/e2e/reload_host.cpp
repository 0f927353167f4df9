// The reload host: loads the library from the kiosk folder, makes one call
// and unloads it, CYCLES times in one process, as a kiosk application that
// reloads it after each visit would:
//     reload_host CYCLES
// What the process holds of the system (memory, open files, threads,
// mappings) is taken after the first twentieth of the cycles, when whatever
// is allocated once has been, and again after the last; the log must show
// every cycle's start banner, call and end banner, in order.
//
// Prints one line of figures and exits 0 when every cycle loaded, answered
// and unloaded and the log held them all; the growth is for the caller to
// judge.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "support/process_usage.h"
#include "tools/exports/host_library.h"
#include "tools/logs/log_reader.h"

namespace {

std::string cycleName(int cycle) {
    char name[32];
    std::snprintf(name, sizeof name, "CYCLE-%06d", cycle);
    return name;
}

// What the log says of the cycles, one entry each for a start banner, a
// start or end line of a call, and an end banner, in the log's order.
std::vector<std::string> cycleEvents(const std::vector<std::string>& lines) {
    std::vector<std::string> events;
    for (const std::string& line : lines) {
        if (line.rfind(">>", 0) == 0 && line.find(" Lib Start ") != std::string::npos) {
            events.push_back("start");
        } else if (line.rfind(">>", 0) == 0 && line.find(" Lib End ") != std::string::npos) {
            events.push_back("end");
        } else if (line.find("] IsPrintOK printerName = CYCLE-") != std::string::npos) {
            events.push_back(line.substr(line.find("] IsPrintOK") - 4));
        }
    }
    return events;
}

std::vector<std::string> expectedEvents(int cycles) {
    std::vector<std::string> events;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const std::string call =
            "IsPrintOK printerName = " + cycleName(cycle) + ", printerType = 0";
        events.push_back("start");
        events.push_back("[C_S] " + call);
        events.push_back("[C_E] " + call + "; ret = 0");
        events.push_back("end");
    }
    return events;
}

std::int64_t growth(std::int64_t before, std::int64_t after) {
    return before < 0 || after < 0 ? 0 : after - before;
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int baselineAt = cycles / 20 > 0 ? cycles / 20 : 1;
    int failed = 0;
    int calls = 0;
    qtest::ProcessUsage baseline;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        kiosk::HostLibrary library;
        if (!library.load()) {
            std::cout << "cycle " << cycle << ": " << library.error() << std::endl;
            return 3;
        }
        const std::string name = cycleName(cycle);
        failed += library.exports().isPrintOK(name.c_str(), 0) == 0 ? 0 : 1;
        ++calls;
        if (!library.unload()) {
            std::cout << "cycle " << cycle << ": can't unload the library" << std::endl;
            return 3;
        }
        if (cycle + 1 == baselineAt) {
            baseline = qtest::processUsage();
        }
    }
    const qtest::ProcessUsage last = qtest::processUsage();

    const std::string log = tavrel::platform::executableFolder() +
                            tavrel::platform::nativePath("library\\quorbel\\hw_common.log");
    std::vector<std::string> lines;
    (void)kiosk::readLines(kiosk::backupPathOf(log), lines);
    (void)kiosk::readLines(log, lines);
    const std::vector<std::string> events = cycleEvents(lines);
    const std::vector<std::string> expected = expectedEvents(cycles);
    int missing = 0;
    std::size_t at = 0;
    for (const std::string& event : expected) {
        std::size_t found = at;
        while (found < events.size() && events[found] != event) {
            ++found;
        }
        if (found == events.size()) {
            ++missing;
        } else {
            at = found + 1;
        }
    }

    std::cout << "cycles " << cycles << ", calls " << calls << ", failed calls " << failed
              << ", log entries missing " << missing << ", baseline cycle " << baselineAt
              << ", memory growth " << growth(baseline.memoryKb, last.memoryKb)
              << " KB, heap growth " << growth(baseline.heapBytes, last.heapBytes)
              << " B, files growth " << growth(baseline.files, last.files) << ", threads growth "
              << growth(baseline.threads, last.threads) << ", mappings growth "
              << growth(baseline.mappings, last.mappings) << ", tls growth "
              << growth(baseline.tlsIndex, last.tlsIndex) << ", files " << last.files
              << ", threads " << last.threads << ", mappings " << last.mappings << std::endl;
    return failed == 0 && missing == 0 ? 0 : 1;
}
