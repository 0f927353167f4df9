#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log/file_logger.h"
#include "log/guarded_step.h"
#include "log/line_format.h"
#include "log/null_logger.h"
#include "platform/host_platform.h"
#include "platform/platform.h"
#include "support/foreign_handle.h"
#include "support/test_support.h"

namespace {

using tavrel::log::FileLogger;
using tavrel::log::FileLoggerConfig;

class FileLoggerTest : public testing::Test {
  protected:
    // The backup name is spelled out here instead of being asked from the logger, so a change in
    // how the logger names its backup makes the rotation tests fail.
    void SetUp() override {
        folder = qtest::scratchFolder();
        path = folder + "hw_common.log";
        backup = folder + "hw_common_bak.log";
    }

    // The defaults keep rotation out of the way: the threshold is half of maxSize, 8388608 bytes,
    // and the size is examined at the first line and then every 200 lines. Tests about rotation
    // pass 3, which gives a 1-byte threshold.
    FileLoggerConfig config(std::int64_t maxSize = 16777216, std::int32_t checkEvery = 200) {
        FileLoggerConfig c;
        c.path = path;
        c.maxSize = maxSize;
        c.checkEvery = checkEvery;
        return c;
    }

    // Prefixed lines come back without date and thread id, as "[Msg] text"; raw lines come back as
    // they were written.
    std::vector<std::string> bodies(const std::string& file) { return qtest::logBodies(file); }

    std::string folder;
    std::string path;
    std::string backup;
};

// A logger that was never opened has no path to retry, so its lines are dropped and no file
// appears. The last check relies on the scratch folder starting out empty.
TEST_F(FileLoggerTest, NeverOpenedSwallowsEverything) {
    FileLogger logger;
    EXPECT_EQ(logger.kind(), 1);
    EXPECT_FALSE(logger.isOpen());
    logger.writeMsg("lost");
    logger.writeRaw("lost");
    logger.writeError("lost");
    logger.writeTagged("C_S", "lost");
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::u8path(folder)));
}

// Every byte of a prefixed line: the local date and time, " _", the writing
// thread's id in decimal, " [", the tag, "] " and the text.
TEST_F(FileLoggerTest, LinesCarryThePrefixAndTheirTag) {
    FileLogger logger;
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(logger.open(config()));
    logger.writeRaw(">>banner<<");
    logger.writeMsg("curr url: C:\\kiosk\\");
    logger.writeError("can't AssignProcAddr fnGetLibInfo");
    logger.writeTagged("C_E", "IsPrintOK", " printerName = ", "A", ", printerType = ", 0,
                       "; ret = ", -11);
    logger.writeTagged("C_S", "QrScan", " secTimeout = ", 5);
    logger.close();
    const std::time_t after = std::time(nullptr);

    const auto lines = qtest::splitLines(qtest::readFile(path));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], ">>banner<<");
    const std::vector<std::string> stamps = qtest::localStamps(before, after);
    const std::string thread = std::to_string(tavrel::platform::currentThreadId());
    const char* const bodies[] = {
        "[Msg] curr url: C:\\kiosk\\",
        "[Err] can't AssignProcAddr fnGetLibInfo",
        "[C_E] IsPrintOK printerName = A, printerType = 0; ret = -11",
        "[C_S] QrScan secTimeout = 5",
    };
    for (std::size_t i = 0; i < std::size(bodies); ++i) {
        SCOPED_TRACE(bodies[i]);
        EXPECT_TRUE(qtest::isLineOf(lines[i + 1], stamps, thread, bodies[i]))
            << lines[i + 1] << " (" << stamps.front() << " _" << thread << " ...)";
    }
}

// The stamp is the second the line was written in, also for the first lines
// after a second's end: a line about every millisecond across two seconds'
// boundaries, each checked against the seconds from before its write to
// after it.
TEST_F(FileLoggerTest, EachLineCarriesTheSecondItWasWrittenIn) {
    FileLogger logger;
    ASSERT_TRUE(logger.open(config()));
    std::vector<std::pair<std::time_t, std::time_t>> written;
    const std::time_t first = std::time(nullptr);
    while (std::time(nullptr) < first + 3) {
        const std::time_t before = std::time(nullptr);
        logger.writeMsg(("line " + std::to_string(written.size())).c_str());
        written.emplace_back(before, std::time(nullptr));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    logger.close();

    const auto lines = qtest::splitLines(qtest::readFile(path));
    ASSERT_EQ(lines.size(), written.size());
    const std::string thread = std::to_string(tavrel::platform::currentThreadId());
    int wrong = 0;
    for (std::size_t i = 0; i < lines.size() && wrong < 5; ++i) {
        const std::vector<std::string> stamps =
            qtest::localStamps(written[i].first, written[i].second);
        if (!qtest::isLineOf(lines[i], stamps, thread, "[Msg] line " + std::to_string(i))) {
            ++wrong;
            ADD_FAILURE() << lines[i] << " written from " << stamps.front() << " to "
                          << stamps.back();
        }
    }
}

TEST_F(FileLoggerTest, ErrorLinesKeepTheWholeText) {
    // A driver's message may hold a zero byte; what follows it is kept.
    FileLogger logger;
    ASSERT_TRUE(logger.open(config()));
    // The length is given because a string built from the bare literal would stop at the zero
    // byte: 23 characters before it, the zero itself, and 9 after it make 33.
    logger.writeError(std::string("fail fnDeviceOpen: port\0COM5 busy", 33));
    logger.close();
    const auto lines = qtest::splitLines(qtest::readFile(path));
    ASSERT_EQ(lines.size(), 1u);
    // 39 is the 33 bytes of the message plus the 6 of "[Err] ".
    EXPECT_EQ(qtest::lineBody(lines[0]),
              std::string("[Err] fail fnDeviceOpen: port\0COM5 busy", 39));
}

TEST_F(FileLoggerTest, LinesEndWithThePlatformLineEnd) {
    FileLogger logger;
    ASSERT_TRUE(logger.open(config()));
    logger.writeMsg("one");
    logger.writeRaw("two");
    logger.close();
    const std::string text = qtest::readFile(path);
    // Guards the subtraction below: "two" and a line end of up to two bytes need 5 bytes, and a
    // shorter text would wrap the unsigned position.
    ASSERT_GE(text.size(), 5u);
    EXPECT_EQ(text.substr(text.size() - 3 - qtest::eol().size()), "two" + qtest::eol());
    const std::size_t firstEnd = text.find("one") + 3;
    EXPECT_EQ(text.substr(firstEnd, qtest::eol().size()), qtest::eol());
    // Exactly one line end per line, no stray CR or LF.
    EXPECT_EQ(qtest::splitLines(text).size(), 2u);
}

TEST_F(FileLoggerTest, OpenAppendsToWhatIsThere) {
    // The earlier text ends its line itself; without that "\n" the new line would continue it, as
    // the size test below shows.
    qtest::writeFile(path, "earlier run\n");
    FileLogger logger;
    ASSERT_TRUE(logger.open(config()));
    logger.writeRaw("this run");
    logger.close();
    logger.writeRaw("after close");  // swallowed
    EXPECT_EQ(bodies(path), (std::vector<std::string>{"earlier run", "this run"}));
}

// A failed open still leaves the path with the logger, and a later write tries it again. That
// differs from a close, after which lines are swallowed for good unless the logger is opened
// again.
TEST_F(FileLoggerTest, OpenFailureSwallowsLinesUntilTheFileCanBeOpened) {
    FileLogger logger;
    FileLoggerConfig c = config();
    c.path = folder + qtest::native("missing\\folder\\x.log");
    EXPECT_FALSE(logger.open(c));
    EXPECT_FALSE(logger.isOpen());
    logger.writeMsg("lost");
    // The write did not create the missing folders either; the log starts only once something else
    // has made them.
    EXPECT_FALSE(qtest::fileExists(c.path));
    // The folder comes back (a drive that was not mounted yet): so does the log.
    std::filesystem::create_directories(
        std::filesystem::u8path(folder + qtest::native("missing\\folder")));
    logger.writeRaw("kept");
    EXPECT_TRUE(logger.isOpen());
    logger.close();
    EXPECT_EQ(bodies(c.path), (std::vector<std::string>{"kept"}));
}

// The threshold is maxSize / 2 in whole numbers, and a file rotates only when it is larger than
// that. For maxSize 3 the half is 1: a 1-byte file stays and a 2-byte file rotates. For maxSize 1
// the half is 0, which would rotate any file with content, so 8388608 is used instead.
TEST_F(FileLoggerTest, SizeCheckRotatesAboveHalfTheMaximum) {
    struct Case {
        std::int64_t maxSize;
        // Bytes already in the log when the logger opens it.
        std::size_t existing;
        bool rotates;
    };
    const Case cases[] = {
        {16777216, 8388608, false},  // exactly the threshold stays
        {16777216, 8388609, true},   // one byte more rotates
        {1, 8388608, false},         // half of 1 is 0: the default threshold
        {1, 8388609, true},
        {3, 1, false},  // half of 3 is 1 byte
        {3, 2, true},
        {-4, 8388609, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "maxSize " << c.maxSize << ", size " << c.existing);
        // A backup left by the previous row would break the next row that expects none, such as
        // the third row after the second.
        std::filesystem::remove(std::filesystem::u8path(backup));
        const std::string earlier(c.existing, 'x');
        qtest::writeFile(path, earlier);
        FileLogger logger;
        ASSERT_TRUE(logger.open(config(c.maxSize)));
        logger.writeMsg("first line after open");
        logger.close();
        const auto lines = bodies(path);
        if (c.rotates) {
            // The size is examined before the line is written, so the backup holds just the
            // earlier bytes and the new line starts the new file.
            EXPECT_EQ(qtest::readFile(backup), earlier);
            EXPECT_EQ(lines, (std::vector<std::string>{"[Msg] first line after open"}));
        } else {
            EXPECT_FALSE(qtest::fileExists(backup));
            // The earlier bytes have no line end: the new line follows them.
            const auto raw = qtest::splitLines(qtest::readFile(path));
            ASSERT_EQ(raw.size(), 1u);
            EXPECT_EQ(raw[0].substr(0, c.existing), earlier);
            // The prefix begins right after the earlier bytes, so they are cut off before the line
            // is taken apart.
            EXPECT_EQ(qtest::lineBody(raw[0].substr(c.existing)), "[Msg] first line after open");
        }
    }
}

// With a check every 200 lines the second line would normally not be examined. Setting the maximum
// makes the next line check at once, and the first line is already over the new 1-byte threshold.
TEST_F(FileLoggerTest, SetMaxSizeTakesEffectAtTheNextLine) {
    FileLogger logger;
    ASSERT_TRUE(logger.open(config()));
    logger.writeRaw("kept in the backup");
    logger.setMaxSize(3);
    logger.writeRaw("new file");
    logger.close();
    EXPECT_EQ(bodies(backup), (std::vector<std::string>{"kept in the backup"}));
    EXPECT_EQ(bodies(path), (std::vector<std::string>{"new file"}));
    // The setter changes the limit in force but leaves the configured value as it was given to
    // open.
    EXPECT_EQ(logger.config.maxSize, 16777216);
}

TEST_F(FileLoggerTest, CheckEveryCountsStreamFetches) {
    // With a 1-byte threshold every examined size rotates once the file holds
    // a line, so the backup shows when the size was examined.
    struct Case {
        std::int32_t checkEvery;
        int linesBeforeRotation;
    };
    // Zero and negative intervals fall back to 200. With 7, the first line is examined while the
    // file is empty, the next six are not, and the eighth is examined and moves the seven before
    // it to the backup.
    const Case cases[] = {{1, 1}, {0, 200}, {-5, 200}, {7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "checkEvery " << c.checkEvery);
        std::filesystem::remove(std::filesystem::u8path(backup));
        std::filesystem::remove(std::filesystem::u8path(path));
        FileLogger logger;
        ASSERT_TRUE(logger.open(config(3, c.checkEvery)));
        for (int i = 0; i < c.linesBeforeRotation; ++i) {
            logger.writeRaw(std::to_string(i).c_str());
        }
        // Looked at before the last write, to show that the rotation did not come early.
        EXPECT_FALSE(qtest::fileExists(backup));
        logger.writeRaw("rotated");
        logger.close();
        EXPECT_EQ(bodies(backup).size(), static_cast<std::size_t>(c.linesBeforeRotation));
        EXPECT_EQ(bodies(path), (std::vector<std::string>{"rotated"}));
    }
}

// The interval starts at 200, so the second line would go unexamined if the setter only stored the
// new number and let the running count go on.
TEST_F(FileLoggerTest, SetCheckEveryRestartsTheCount) {
    FileLogger logger;
    ASSERT_TRUE(logger.open(config(3)));
    logger.writeRaw("a");  // examined at open: empty file
    logger.setCheckEvery(2);
    logger.writeRaw("b");  // examined again at once: rotates
    logger.close();
    EXPECT_EQ(bodies(backup), (std::vector<std::string>{"a"}));
    EXPECT_EQ(bodies(path), (std::vector<std::string>{"b"}));
    // Unlike the maximum size, the interval is written back to the configuration.
    EXPECT_EQ(logger.config.checkEvery, 2);
}

TEST_F(FileLoggerTest, TwoRotationsKeepOnlyTheNewestBackup) {
    FileLogger logger;
    // A 1-byte threshold examined at every line: each write after the first finds a line in the
    // file and rotates it away.
    ASSERT_TRUE(logger.open(config(3, 1)));
    logger.writeRaw("one");
    logger.writeRaw("two");    // "one" becomes the backup
    logger.writeRaw("three");  // "two" replaces it
    logger.close();
    EXPECT_EQ(bodies(backup), (std::vector<std::string>{"two"}));
    EXPECT_EQ(bodies(path), (std::vector<std::string>{"three"}));
}

TEST_F(FileLoggerTest, FailedRenameKeepsTheCurrentLog) {
    // A non-empty folder at the backup path can be neither deleted nor
    // replaced by the rename.
    std::filesystem::create_directories(std::filesystem::u8path(backup));
    qtest::writeFile(backup + tavrel::platform::pathSeparator() + "occupied", "x");
    FileLogger logger;
    ASSERT_TRUE(logger.open(config(3, 1)));
    logger.writeRaw("one");
    logger.writeRaw("two");
    logger.writeRaw("three");
    logger.close();
    // One line says why the log grows past its limit, not one per check.
    const std::vector<std::string> lines = bodies(path);
    // Three written lines and one error. The rotation is tried before "two" is written, so the
    // error stands between "one" and "two"; the attempt before "three" fails as well but adds no
    // second error.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "one");
    const std::string error = "[Err] can't rotate log file " + tavrel::platform::systemText(path) +
                              " to " + tavrel::platform::systemText(backup) + ": ";
    EXPECT_EQ(lines[1].substr(0, error.size()), error);
    // The reason comes from the system and differs between platforms, so the test only asks that
    // there is one.
    EXPECT_GT(lines[1].size(), error.size()) << "the reason";
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{"two", "three"}));
}

TEST_F(FileLoggerTest, RotationWaitsWhileAnotherProgramHoldsTheLog) {
    if (!qtest::ForeignHandle::sharingIsEnforced()) {
        GTEST_SKIP() << "nothing keeps a file from being renamed here";
    }
    // Each line is above the 50-byte threshold: every line wants a rotation.
    FileLogger logger;
    ASSERT_TRUE(logger.open(config(100, 1)));
    // "line N" and 60 dots make at least 66 bytes, so a single line already exceeds the threshold
    // of 50.
    const auto line = [](int i) { return "line " + std::to_string(i) + std::string(60, '.'); };
    std::vector<std::string> written;
    for (int i = 0; i < 3; ++i) {
        written.push_back(line(i));
        logger.writeRaw(written.back().c_str());
    }
    {
        // An editor showing the log: it lets us write on, not rename.
        qtest::ForeignHandle editor(path, qtest::ForeignHandle::Sharing::ReadWrite);
        ASSERT_TRUE(editor.isOpen());
        for (int i = 3; i < 20; ++i) {
            written.push_back(line(i));
            logger.writeRaw(written.back().c_str());
        }
        // The backup that was there stays, and the log holds every line
        // since, with one line that says why it grows past its limit.
        EXPECT_EQ(bodies(backup), (std::vector<std::string>{line(1)}));
        std::vector<std::string> logged = bodies(path);
        const std::string error = "[Err] can't rotate log file " +
                                  tavrel::platform::systemText(path) + " to " +
                                  tavrel::platform::systemText(backup) + ": ";
        ASSERT_GE(logged.size(), 2u);
        EXPECT_EQ(logged[1].substr(0, error.size()), error);
        logged.erase(logged.begin() + 1);
        EXPECT_EQ(logged, std::vector<std::string>(written.begin() + 2, written.end()));
    }
    // Released: the next check rotates what piled up, whole.
    logger.writeRaw("after");
    logger.close();
    std::vector<std::string> rotated = bodies(backup);
    ASSERT_GE(rotated.size(), 2u);
    // The same error line moved to the backup with the rest of the log.
    rotated.erase(rotated.begin() + 1);
    EXPECT_EQ(rotated, std::vector<std::string>(written.begin() + 2, written.end()));
    EXPECT_EQ(bodies(path), (std::vector<std::string>{"after"}));
}

TEST_F(FileLoggerTest, TwoProcessesRotatingOneLogLoseAndTearNothing) {
    // Two programs each append Lines lines to one log; the threshold sits at
    // about 60% of all they write, so the log rotates once and the log and
    // its backup together must hold every line, whole.
    if (qtest::onWindows()) {
        // Windows appends through an append-only handle at the end of the
        // file in one step; Wine emulates it with a size query and a write,
        // so two Wine processes appending at once overwrite each other's
        // lines whatever the library does.
        GTEST_SKIP() << "Wine's appends are not atomic between processes";
    }
    constexpr int Lines = 2000;
    // Lines are about 80 bytes; the log rotates above half of MaxSize.
    constexpr long MaxSize = 2 * Lines * 80 * 12 / 10;
    const std::string writer = qtest::testsFolder() + qtest::programName("log_writer");
    // Set before the threads start, because changing the environment while another thread reads it
    // is a data race.
    tavrel::platform::setEnvironment("QB_WRITERS", "A B");
    std::vector<std::thread> programs;
    // Each thread writes only its own slot, and the slots are read after both joins, so no lock is
    // needed. Starting at -1 keeps a program that never ran from passing as a success.
    int status[2] = {-1, -1};
    for (int p = 0; p < 2; ++p) {
        // p is captured by value, since the loop changes it while the thread may still be
        // starting.
        programs.emplace_back([&, p] {
            const std::string tag = p == 0 ? "A" : "B";
            status[p] = tavrel::platform::runProgram(
                {writer, path, tag, std::to_string(Lines), std::to_string(MaxSize)},
                folder + tag + ".out");
        });
    }
    for (std::thread& program : programs) {
        program.join();
    }
    ASSERT_EQ(status[0], 0);
    ASSERT_EQ(status[1], 0);
    // Without a rotation the counts below would say nothing about lines written while the log is
    // being replaced.
    ASSERT_TRUE(qtest::fileExists(backup)) << "no rotation happened";

    // How often each line number turned up, per writer: index 0 is A, index 1 is B.
    std::vector<int> seen[2] = {std::vector<int>(Lines, 0), std::vector<int>(Lines, 0)};
    const std::regex shape(R"(\[Tst\] ([AB]) (\d+) \.{40})");
    for (const std::string& file : {backup, path}) {
        for (const std::string& body : bodies(file)) {
            std::smatch match;
            // The pattern has to match the whole body, so a cut line or two lines run together
            // fail here.
            ASSERT_TRUE(std::regex_match(body, match, shape)) << "torn line: " << body;
            const int i = std::stoi(match[2].str());
            // Keeps a damaged number from indexing past the end of the counters.
            ASSERT_LT(i, Lines);
            ++seen[match[1].str() == "A" ? 0 : 1][static_cast<std::size_t>(i)];
        }
    }
    int lost = 0;
    int doubled = 0;
    for (const std::vector<int>& lines : seen) {
        lost += static_cast<int>(std::count(lines.begin(), lines.end(), 0));
        doubled += static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [](int times) { return times > 1; }));
    }
    // The 0 for torn lines can be fixed text: a torn line has already ended the test in the loop
    // above.
    std::cout << "two processes logging: " << 2 * Lines << " lines, " << lost << " lost, "
              << doubled << " doubled, 0 torn" << std::endl;
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(doubled, 0);
}

// Threads write while one of them rotates the log (the size is looked at
// before every line): the rotation closes the file only when no thread's
// write is under way on it, so the log and its backup together hold every
// line once, whole.
TEST_F(FileLoggerTest, ARotationAmongWritingThreadsLosesNoLine) {
    constexpr int Threads = 4;
    constexpr int Lines = 500;
    // About 150 bytes a line: one rotation, above 200 kB.
    FileLogger logger;
    ASSERT_TRUE(logger.open(config(400000, 1)));
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        writers.emplace_back([&logger, t] {
            const std::string text(100, static_cast<char>('a' + t));
            for (int i = 0; i < Lines; ++i) {
                logger.writeTagged("C_S", t, ":", i, ":", text);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    logger.close();
    ASSERT_TRUE(qtest::fileExists(backup)) << "no rotation happened";
    std::vector<int> seen(Threads * Lines, 0);
    for (const std::string& file : {backup, path}) {
        for (const std::string& body : bodies(file)) {
            int t = -1;
            int i = -1;
            char colon = 0;
            std::istringstream fields(body.substr(std::min<std::size_t>(body.size(), 6)));
            fields >> t >> colon >> i;
            ASSERT_TRUE(t >= 0 && t < Threads && i >= 0 && i < Lines) << body;
            EXPECT_EQ(body, "[C_S] " + std::to_string(t) + ":" + std::to_string(i) + ":" +
                                std::string(100, static_cast<char>('a' + t)));
            ++seen[static_cast<std::size_t>(t * Lines + i)];
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), Threads * Lines);
}

TEST(FileLoggerBackup, NameTakesBakBeforeTheLastDot) {
    // The last dot of the whole path counts, not just that of the file name. In "./log" it is the
    // leading dot, so "_bak" lands in front of it; a path with no dot gets "_bak" at its end.
    const std::pair<const char*, const char*> cases[] = {
        {"./log.log", "./log_bak.log"},
        {"log", "log_bak"},
        {"./log", "_bak./log"},
        {"", "_bak"},
        {"hw_common.log", "hw_common_bak.log"},
        {"a.b.c", "a.b_bak.c"},
    };
    for (const auto& [path, backup] : cases) {
        EXPECT_EQ(tavrel::log::line::backupPathOf(path), backup) << path;
    }
    FileLogger logger;
    FileLoggerConfig config;
    config.path = qtest::scratchFolder() + "x.log";
    ASSERT_TRUE(logger.open(config));
    // open works out the backup path by itself. Comparing this way needs scratchFolder to give the
    // same folder at each call within one test.
    EXPECT_EQ(logger.backupPath, qtest::scratchFolder() + "x_bak.log");
}

TEST_F(FileLoggerTest, ConcurrentLinesNeverMix) {
    FileLogger logger;
    ASSERT_TRUE(logger.open(config()));
    constexpr int Threads = 4;
    constexpr int Lines = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        writers.emplace_back([&logger, t] {
            // Each thread repeats a letter of its own, so a piece of another thread's line inside
            // the text would show in the comparison below.
            const std::string text(300, static_cast<char>('a' + t));
            for (int i = 0; i < Lines; ++i) {
                logger.writeTagged("C_S", t, ":", text);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    logger.close();
    int counts[Threads] = {};
    const auto lines = qtest::splitLines(qtest::readFile(path));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Threads * Lines));
    for (const std::string& line : lines) {
        const std::string body = qtest::lineBody(line);
        // Makes the index below valid. "[C_S] " takes 6 characters, so body[6] is the thread's
        // number, one digit as long as there are at most ten threads.
        ASSERT_GT(body.size(), 8u) << line;
        const int t = body[6] - '0';
        ASSERT_TRUE(t >= 0 && t < Threads) << line;
        EXPECT_EQ(body, "[C_S] " + std::to_string(t) + ":" +
                            std::string(300, static_cast<char>('a' + t)));
        ++counts[t];
    }
    // The total of 1600 alone could hide a line lost by one thread and doubled by another.
    for (int count : counts) {
        EXPECT_EQ(count, Lines);
    }
}

TEST(NullLogger, WritesNothing) {
    tavrel::log::NullLogger logger;
    EXPECT_EQ(logger.kind(), 0);
    EXPECT_TRUE(logger.muted);
    // open reports failure on a null logger, so a caller must not take false here to mean a
    // problem with the path.
    EXPECT_FALSE(logger.open(FileLoggerConfig()));
    EXPECT_FALSE(logger.isOpen());
    testing::internal::CaptureStdout();
    logger.writeMsg("hidden");
    logger.writeRaw("hidden");
    logger.writeTagged("C_S", "hidden");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ProcessLogger, IsOneDetachedFileLogger) {
    tavrel::log::Logger& logger = tavrel::log::processLogger();
    EXPECT_EQ(&logger, &tavrel::log::processLogger());
    EXPECT_EQ(logger.kind(), 1);
    // Holds only while each test that opens the process logger closes it again, in whatever order
    // the tests run.
    EXPECT_FALSE(logger.isOpen());
}

// How the log is lost, as the error line of the new log tells it: Linux
// unlinks a deleted file at once, Windows marks it for deletion while it is
// held.
struct LossCase {
    // Also used as the name of the case's folder, so it must be valid in a path.
    const char* name;
    // Called with the log's path and its folder, which ends in a separator, while the logger still
    // holds the file open.
    std::function<void(const std::string& path, const std::string& folder)> lose;
    // The words the error line puts between "was" and "while in use".
    std::string how;
    // For a loss that Windows does not allow while the log is held open.
    bool linuxOnly;
};

// Writing to a file that was deleted or moved can go on succeeding on the old handle, so a failed
// write would not reveal the loss. The logger has to compare the open file with the one at its
// path.
TEST_F(FileLoggerTest, ALostLogIsNoticedWithinASecondAndStartedAgain) {
    const std::string deleted = qtest::onWindows() ? "marked for deletion" : "deleted";
    const LossCase cases[] = {
        {"deleted",
         [](const std::string& log, const std::string&) {
             std::filesystem::remove(std::filesystem::u8path(log));
         },
         deleted, false},
        {"renamed away",
         [](const std::string& log, const std::string& in) {
             std::filesystem::rename(std::filesystem::u8path(log),
                                     std::filesystem::u8path(in + "moved.log"));
         },
         "renamed or moved away", false},
        // rm -rf of the data folder: the folder comes back with the log.
        {"folder removed",
         [](const std::string&, const std::string& in) {
             std::filesystem::remove_all(std::filesystem::u8path(in));
         },
         "deleted", true},
    };
    for (const LossCase& c : cases) {
        if (c.linuxOnly && qtest::onWindows()) {
            continue;
        }
        SCOPED_TRACE(c.name);
        // A folder per case, so that removing or renaming in one leaves nothing behind for the
        // next.
        const std::string in = folder + c.name + tavrel::platform::pathSeparator();
        std::filesystem::create_directories(std::filesystem::u8path(in));
        FileLoggerConfig settings = config();
        settings.path = in + "hw_common.log";
        FileLogger logger;
        ASSERT_TRUE(logger.open(settings));
        logger.writeMsg("before");
        c.lose(settings.path, in);
        // The size is checked every 200 lines; the file's identity at most a
        // second after the last check.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        logger.writeMsg("after");
        logger.writeMsg("and on");
        logger.close();
        // "before" went with the old file. The new log opens with the error line, ahead of the
        // line whose write noticed the loss.
        EXPECT_EQ(bodies(settings.path),
                  (std::vector<std::string>{
                      "[Err] log file " + tavrel::platform::systemText(settings.path) + " was " +
                          c.how + " while in use; a new one is opened",
                      "[Msg] after", "[Msg] and on"}));
    }
}

TEST_F(FileLoggerTest, ALogRotatedByAnotherProcessIsNoLoss) {
    FileLogger logger;
    ASSERT_TRUE(logger.open(config()));
    logger.writeMsg("one");
    // Moves the log as another process's rotation would. The old file now lies at the backup path,
    // unlike "moved.log" in the test above, so the logger goes on in a new file without an error
    // line.
    ASSERT_TRUE(tavrel::platform::rotateFile(path, backup));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    logger.writeMsg("two");
    logger.close();
    EXPECT_EQ(bodies(backup), (std::vector<std::string>{"[Msg] one"}));
    EXPECT_EQ(bodies(path), (std::vector<std::string>{"[Msg] two"}));
}

TEST_F(FileLoggerTest, RotationDoesNotWaitForAnotherProgramsLock) {
    FileLogger logger;
    ASSERT_TRUE(logger.open(config(3, 1)));  // a rotation due at every line
    logger.writeRaw("one");
    tavrel::platform::File other;
    ASSERT_EQ(other.open(path, tavrel::platform::File::Mode::Append),
              tavrel::platform::File::Opened::Yes);
    ASSERT_TRUE(other.lock());  // as flock(1) holds it
    // Written from a second thread so that a logger that blocks on the lock fails the test instead
    // of hanging it.
    auto lines = std::async(std::launch::async, [&logger] {
        logger.writeRaw("two");
        logger.writeRaw("three");
    });
    const bool finished = lines.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Released before the wait: were the writer stuck on this lock, waiting first would never end.
    other.unlock();
    lines.wait();
    EXPECT_TRUE(finished) << "the lines waited for the other program's lock";
    // The due rotations were put off without an error line, unlike a rename that fails.
    EXPECT_EQ(bodies(path), (std::vector<std::string>{"one", "two", "three"}));
    // Released: the next check rotates.
    logger.writeRaw("four");
    logger.close();
    EXPECT_EQ(bodies(backup), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(bodies(path), (std::vector<std::string>{"four"}));
}

// A start-up step that throws leaves one internal error line in the open
// log, and the next step runs.
TEST_F(FileLoggerTest, AStepThatThrowsIsLoggedAndTheNextRuns) {
    // runGuarded is given no logger and reports to the process-wide one, so that is the one to
    // open here.
    tavrel::log::Logger& logger = tavrel::log::processLogger();
    ASSERT_TRUE(logger.open(config()));
    std::vector<int> ran;
    tavrel::log::runGuarded([&] {
        ran.push_back(1);
        throw std::runtime_error("driver table damaged");
    });
    tavrel::log::runGuarded([&] {
        ran.push_back(2);
        // Not a std::exception, so there is no message to log and the line says "unknown
        // exception".
        throw 42;
    });
    tavrel::log::runGuarded([&] { ran.push_back(3); });
    // Besides finishing the file, this returns the shared logger to the closed state that the
    // ProcessLogger test expects.
    logger.close();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(bodies(path), (std::vector<std::string>{"[Err] internal error: driver table damaged",
                                                      "[Err] internal error: unknown exception"}));
}

}  // namespace
