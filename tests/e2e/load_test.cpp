// The library under load, loaded as a kiosk loads it: sixteen threads
// calling every export while the log rotates all the time, and a thousand
// loads and unloads in one process. Each prints one summary line.
//
// QUORBEL_STRESS_SECONDS and QUORBEL_RELOAD_CYCLES make the runs longer
// (scripts/stress.sh).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "platform/host_platform.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

// The figures of a host's last output line, "name N, name N UNIT, ...", by
// name. A figure the line lacks fails the test and reads as -1.
class Figures {
  public:
    explicit Figures(const qtest::KioskFolder::Run& run) {
        if (run.output.empty()) {
            return;
        }
        std::stringstream line(run.output.back());
        for (std::string item; std::getline(line, item, ',');) {
            std::stringstream words(item);
            std::string name;
            for (std::string word; words >> word;) {
                char* end = nullptr;
                const long long value = std::strtoll(word.c_str(), &end, 10);
                if (end != word.c_str() && *end == '\0') {
                    values_[name] = value;
                    break;
                }
                name += (name.empty() ? "" : " ") + word;
            }
        }
    }

    long long operator[](const std::string& name) const {
        const auto found = values_.find(name);
        if (found == values_.end()) {
            ADD_FAILURE() << "no figure \"" << name << "\" in the host's output";
            return -1;
        }
        return found->second;
    }

  private:
    std::map<std::string, long long> values_;
};

std::string shown(const qtest::KioskFolder::Run& run) {
    std::string text = "exit " + std::to_string(run.exitCode) + ":";
    for (const std::string& line : run.output) {
        text += "\n" + line;
    }
    return text;
}

// The hosts exit 0 to 3; anything else is a crash (a signal natively, an
// exception code under Windows).
int crashes(const qtest::KioskFolder::Run& run) {
    return run.exitCode >= 0 && run.exitCode <= 3 ? 0 : 1;
}

int fromEnvironment(const char* name, int otherwise) {
    const std::string value = tavrel::platform::getEnvironment(name);
    return value.empty() ? otherwise : std::atoi(value.c_str());
}

// Runs one of the load hosts from the kiosk folder, where it finds the
// library beside itself.
qtest::KioskFolder::Run runHost(const qtest::KioskFolder& kiosk, const std::string& host,
                                const std::vector<std::string>& arguments) {
    std::filesystem::copy_file(
        std::filesystem::u8path(qtest::testsFolder() + qtest::programName(host)),
        std::filesystem::u8path(kiosk.root() + qtest::programName(host)));
    return kiosk.program(host, arguments);
}

// The sanitizers keep freed memory aside and map memory of their own as they
// go (under AddressSanitizer a thousand cycles take 1.6 GB and 400 more
// mappings): under them the cycles are fewer and only the counted
// resources, files and threads, say anything.
constexpr bool UnderSanitizer =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

TEST(Load, SixteenThreadsLoseAndMixNoLineWhileTheLogRotates) {
    // Under Wine a shorter run: each thread still makes every call.
    const int seconds = fromEnvironment("QUORBEL_STRESS_SECONDS", qtest::onWindows() ? 1 : 3);
    const qtest::KioskFolder kiosk;
    // A size limit of two bytes: the log rotates at every size check.
    tavrel::platform::setEnvironment("QUORBEL_TEST_LOG_MAX_SIZE", "2");
    const qtest::KioskFolder::Run run = runHost(kiosk, "stress_host", {std::to_string(seconds)});
    tavrel::platform::setEnvironment("QUORBEL_TEST_LOG_MAX_SIZE", "");

    const Figures f(run);
    std::cout << "stress: threads " << f["threads"] << ", calls " << f["calls"] << ", lines "
              << f["lines"] << ", lost " << f["lost"] << ", mixed " << f["mixed"] << ", crashes "
              << crashes(run) << std::endl;
    EXPECT_EQ(run.exitCode, 0) << shown(run);
    EXPECT_EQ(f["threads"], 16);
    // Every thread makes each of the eleven calls at least once.
    EXPECT_GE(f["calls"], 16 * 11);
    EXPECT_GT(f["lines"], f["calls"] * 2 - 1);
    EXPECT_EQ(f["lost"], 0);
    EXPECT_EQ(f["mixed"], 0);
    EXPECT_EQ(f["errors"], 0);
    EXPECT_EQ(f["overlaps"], 0);
    EXPECT_EQ(f["wrong statuses"], 0);
    EXPECT_EQ(f["uncovered rounds"], 0);
    // The stops reached reads, and the log did rotate, many times.
    EXPECT_GT(f["stopped"], 0);
    EXPECT_GE(f["rotations"], 3);
    EXPECT_EQ(crashes(run), 0);
}

TEST(Load, ReloadsHoldNoMoreMemoryFilesThreadsOrMappings) {
    // Under Wine each cycle costs far more; what Windows tells cheaply is
    // checked all the same.
    const int cycles =
        fromEnvironment("QUORBEL_RELOAD_CYCLES", qtest::onWindows() || UnderSanitizer ? 100 : 1000);
    const qtest::KioskFolder kiosk;
    const qtest::KioskFolder::Run run = runHost(kiosk, "reload_host", {std::to_string(cycles)});

    const Figures f(run);
    std::cout << "reload: cycles " << f["cycles"] << ", calls " << f["calls"] << ", memory growth "
              << f["memory growth"] << " KB, heap growth " << f["heap growth"]
              << " B, files growth " << f["files growth"] << ", tls growth " << f["tls growth"]
              << ", threads growth " << f["threads growth"] << ", mappings growth "
              << f["mappings growth"] << ", crashes " << crashes(run) << std::endl;
    EXPECT_EQ(run.exitCode, 0) << shown(run);
    EXPECT_EQ(f["cycles"], cycles);
    EXPECT_EQ(f["calls"], cycles);
    EXPECT_EQ(f["failed calls"], 0);
    // Every cycle's start banner, call lines and end banner, in order.
    EXPECT_EQ(f["log entries missing"], 0);
    // Small fixed bounds: a leak of one file, thread or mapping a cycle
    // would pass them by hundreds.
    EXPECT_LE(f["files growth"], 2);
    EXPECT_LE(f["threads growth"], 1);
    if (!UnderSanitizer) {
        EXPECT_LE(f["mappings growth"], 8);
    }
    // Each DLL of ours gives back what its static C++ runtime took (a TLS
    // index, the exception pool) when it is unloaded: a host that reloads
    // the library would otherwise run out of TLS indexes after about a
    // thousand cycles and be aborted. What stays is under a kilobyte a DLL
    // and cycle on Windows (the library and its four drivers).
    EXPECT_LE(f["tls growth"], 2);
    if (!UnderSanitizer && !qtest::onWindows()) {
        EXPECT_LE(f["memory growth"], 2048);
        EXPECT_LE(f["heap growth"], 65536);
    }
    if (qtest::onWindows()) {
        EXPECT_LE(f["heap growth"], 5 * 2048 * cycles);
    }
    EXPECT_EQ(crashes(run), 0);
}

}  // namespace
