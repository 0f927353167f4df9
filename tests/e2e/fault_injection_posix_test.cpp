// Every file and library operation of a start, a few calls and a shut-down,
// failed in turn: a first run counts the operations of each kind, then one
// run per operation makes that one fail once. Whatever fails, the host
// survives, the configuration files hold the old content or the new one,
// a failure that kept the old hw.ini is reported, and the log works again
// after the failure has passed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/config_faults.h"
#include "support/startup_lines.h"
#include "support/test_support.h"

namespace {

using qtest::Lines;

// One call on each device; the drivers load in this order.
const std::vector<std::string> kCalls = qtest::calls({{"ReadIDCard", "1", "1"},
                                                      {"QrScan", "1"},
                                                      {"IsPrintOK", "BILL01", "0"},
                                                      {"GetPrinterStatus", "LASER", "1"}});
const char* const kDriverFiles[] = {
    "library\\IDCardReader\\IDCardReader_TV.dll",
    "library\\QRCodeScanner\\QRCodeScanner_TV.dll",
    "library\\quorbel\\printer\\Tavrel_TV4410Q\\Quorbel.dll",
    "library\\LaserPrinter\\LaserPrinter_TV.dll",
};
const std::string kUserCommonIni = "[log]\nis_enable=true\n";

std::map<std::string, int> readCounts(const std::string& path) {
    std::map<std::string, int> counts;
    std::ifstream file(path);
    std::string kind;
    int count = 0;
    while (file >> kind >> count) {
        counts[kind] = count;
    }
    return counts;
}

// A fresh kiosk with the user's own configuration files.
void layOut(const qtest::KioskFolder& kiosk) {
    qtest::writeFile(kiosk.dataFolder() + "hw.ini", qtest::kUserHwIni);
    qtest::writeFile(kiosk.dataFolder() + "hw_common.ini", kUserCommonIni);
    for (const char* left : {"hw_common.log", "hw_common_bak.log"}) {
        std::filesystem::remove(kiosk.dataFolder() + left);
    }
    std::filesystem::remove_all(kiosk.root() + "temp");
}

// The host's lines without the time the reading calls took.
Lines answers(const Lines& output) {
    Lines lines;
    for (const std::string& line : output) {
        lines.push_back(qtest::withoutDuration(line));
    }
    return lines;
}

bool startsWithAny(const Lines& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

TEST(FaultInjection, EveryOperationFailedInTurn) {
    const qtest::KioskFolder kiosk;
    // File operations count under the kiosk folder, library operations on
    // the drivers (not on the library the host loads).
    const std::string files = kiosk.root();
    const std::string drivers = kiosk.root() + "library/";
    const std::string countsPath = kiosk.root() + "fault_counts.txt";

    layOut(kiosk);
    std::map<std::string, int> counts;
    Lines healthy;
    for (const auto& [kind, filter] :
         std::vector<std::pair<std::string, std::string>>{{"files", files}, {"drivers", drivers}}) {
        const qtest::KioskFolder::Run run = qtest::runWithFaults(
            kiosk, kCalls, {{"QB_FAULT_PATH", filter}, {"QB_FAULT_COUNTS", countsPath}});
        ASSERT_EQ(run.exitCode, 0);
        healthy = answers(run.output);
        for (const auto& [name, count] : readCounts(countsPath)) {
            const bool libraryKind = name == "dlopen" || name == "dlclose";
            if (libraryKind == (kind == "drivers")) {
                counts[name] = count;
            }
        }
        layOut(kiosk);
    }
    ASSERT_EQ(healthy.size(), 4u);
    ASSERT_EQ(counts["dlopen"], 4);
    ASSERT_EQ(counts["dlclose"], 4);
    ASSERT_GT(counts["write"], 10);

    const std::string hwIni = kiosk.dataFolder() + "hw.ini";
    const std::string commonIni = kiosk.dataFolder() + "hw_common.ini";
    int cases = 0;
    int crashes = 0;
    int settingsLost = 0;
    int deadLogs = 0;
    for (const auto& [kind, count] : counts) {
        for (int nth = 1; nth <= count; ++nth) {
            SCOPED_TRACE(kind + " #" + std::to_string(nth));
            ++cases;
            layOut(kiosk);
            const bool library = kind == "dlopen" || kind == "dlclose";
            qtest::KioskFolder::Run run =
                qtest::runWithFaults(kiosk, kCalls,
                                     {{"QB_FAULT_PATH", library ? drivers : files},
                                      {"QB_FAULT_OP", kind},
                                      {"QB_FAULT_NTH", std::to_string(nth)},
                                      {"QB_FAULT_ERRNO", "5"}});
            run.output = answers(run.output);
            // The host lived through it and every call answered.
            if (run.exitCode != 0 || run.output.size() != healthy.size()) {
                ++crashes;
                ADD_FAILURE() << "exit " << run.exitCode;
                continue;
            }

            const std::string hw = qtest::readFile(hwIni);
            const std::string common = qtest::readFile(commonIni);
            const bool hwKept = hw == qtest::kUserHwIni;
            if ((!hwKept && hw != qtest::hwIniAsWritten("COM9", "2")) ||
                (common != kUserCommonIni && common != qtest::commonIniAsWritten("true"))) {
                ++settingsLost;
                ADD_FAILURE() << "hw.ini: " << hw << "\nhw_common.ini: " << common;
            }
            if (kind != "unlink") {
                EXPECT_EQ(qtest::strayFiles(kiosk), Lines{});
            }

            const Lines bodies = kiosk.logBodies();
            // A failure that kept the old hw.ini is in the log, naming it.
            if (hwKept) {
                EXPECT_TRUE(startsWithAny(bodies, "[Err] can't ") &&
                            std::any_of(bodies.begin(), bodies.end(),
                                        [&hwIni](const std::string& line) {
                                            return line.find(hwIni) != std::string::npos;
                                        }))
                    << "hw.ini kept without a word";
            }
            // The log works again once the failure has passed: the end banner
            // closes it, unless the failed operation was one of its own last
            // lines.
            const bool lastLinesHit = kind == "write" && nth > count - 4;
            if (!lastLinesHit && (bodies.size() < 3 ||
                                  Lines(bodies.end() - 3, bodies.end()) != qtest::endBanner())) {
                ++deadLogs;
                ADD_FAILURE() << "the log did not come back";
            }

            if (kind == "dlopen") {
                const std::string path = kiosk.root() + qtest::native(kDriverFiles[nth - 1]);
                EXPECT_TRUE(startsWithAny(
                    bodies, "[Err] can't LoadLibraryEx " + path + ", last win err 5"));
                // That device's call is the one that answers -1.
                for (std::size_t call = 0; call < healthy.size(); ++call) {
                    const bool affected = call == static_cast<std::size_t>(nth - 1);
                    if (affected) {
                        EXPECT_NE(run.output[call].find(" -> -1"), std::string::npos)
                            << run.output[call];
                    } else {
                        EXPECT_EQ(run.output[call], healthy[call]);
                    }
                }
            }
            if (kind == "dlclose") {
                const std::string path = kiosk.root() + qtest::native(kDriverFiles[nth - 1]);
                EXPECT_TRUE(
                    startsWithAny(bodies, "[Err] can't FreeLibrary " + path + ", last win err 5"));
                EXPECT_EQ(run.output, healthy);
            }
        }
    }
    std::cout << "fault injection: " << counts.size() << " kinds, " << cases << " cases, "
              << cases * static_cast<int>(healthy.size()) << " calls, " << crashes << " crashes, "
              << settingsLost << " settings lost, " << deadLogs << " dead logs" << std::endl;
    EXPECT_EQ(crashes + settingsLost + deadLogs, 0);
}

}  // namespace
