/*
 * Checks the text form of a log line from both ends: formatLine, formatPrefix and formatStamp
 * build it, splitLine takes it apart, and the two have to agree. The first tests work on strings
 * with fixed stamps. The last two send text through a FileLogger into a file in the scratch
 * folder, close the logger and compare what the file then holds. The support helpers lineBody and
 * lineThread are held to the same split.
 */
#include "log/line_format.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "log/file_logger.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

namespace line = tavrel::log::line;

TEST(LineFormat, WritesTheFieldsInTheirPlaces) {
    EXPECT_EQ(line::formatLine("2026-03-04 05:06:07", "4711", "C_S", "QrScan secTimeout = 5"),
              "2026-03-04 05:06:07 _4711 [C_S] QrScan secTimeout = 5");

    // std::tm counts years from 1900 and months from 0, so 2 is March and has to come out as "03",
    // padded like the other fields.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 7;
    char stamp[line::StampRoom];
    // The string is built from the returned length, so the check does not depend on a terminating
    // zero in stamp.
    const std::size_t length = line::formatStamp(local, stamp, sizeof stamp);
    EXPECT_EQ(std::string(stamp, length), "2026-03-04 05:06:07");
}

TEST(LineFormat, PrefixIsTheLineUpToItsMessageCutAtTheRoom) {
    // With an empty message the line is all prefix, ending in the blank after the tag: 19
    // characters of stamp, " _12", " [Msg]" and the blank make 30, well within the 64 of the
    // buffer.
    const std::string whole = line::formatLine("2026-03-04 05:06:07", "12", "Msg", "");
    char prefix[64];
    EXPECT_EQ(std::string(prefix, line::formatPrefix("2026-03-04 05:06:07", "12", "Msg", prefix,
                                                     sizeof prefix)),
              whole);
    // A room of 22 ends inside the thread id, after the stamp and " _1". The return value has to
    // be the cut length, as the string is built from it.
    EXPECT_EQ(
        std::string(prefix, line::formatPrefix("2026-03-04 05:06:07", "12", "Msg", prefix, 22)),
        whole.substr(0, 22));
}

struct RoundTrip {
    const char* name;
    std::string thread;
    std::string tag;
    std::string message;
};

TEST(LineFormat, SplitGivesBackWhatWasFormatted) {
    const std::string stamp = "2026-12-31 23:59:59";
    // Two cases together fix where the tag ends, which is at the first "] ": in "[a]b] m" the
    // bracket without a blank belongs to the tag, and in "[Msg] [Err] x] y [" the later "] "
    // belongs to the message. The zero byte needs the explicit length 9, since a plain literal
    // would stop after "port".
    const RoundTrip cases[] = {
        {"a call's end", "4711", "C_E", "IsPrintOK printerName = A; ret = -11"},
        {"an empty message", "1", "Msg", ""},
        {"a message that looks like a prefix", "7", "Err",
         "2025-01-02 03:04:05 _99 [C_S] QrScan secTimeout = 5"},
        {"brackets in the message", "42", "Msg", "[Err] x] y ["},
        {"a message of blanks", "42", "Wrn", "  "},
        {"a long thread id", "18446744073709551615", "Tst", "t"},
        {"a bracket in the tag", "3", "a]b", "m"},
        {"a zero byte in the message", "3", "Err", std::string("port\0COM5", 9)},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = line::formatLine(stamp, c.thread, c.tag, c.message);
        line::Fields fields;
        ASSERT_TRUE(line::splitLine(text, fields)) << text;
        EXPECT_EQ(fields.stamp, stamp);
        EXPECT_EQ(fields.thread, c.thread);
        EXPECT_EQ(fields.tag, c.tag);
        EXPECT_EQ(fields.message, c.message);
        EXPECT_EQ(fields.tagged, "[" + c.tag + "] " + c.message);
        EXPECT_EQ(qtest::lineBody(text), "[" + c.tag + "] " + c.message);
        EXPECT_EQ(qtest::lineThread(text), c.thread);
    }
}

TEST(LineFormat, LinesWithoutThePrefixDoNotSplit) {
    // Near misses of the prefix. "_12 [Msg]" without a blank after the bracket is refused, while
    // the same line with the blank is a valid empty message.
    const std::vector<std::string> cases{
        "",
        ">>>>>>>>>>",
        "Code: 0, Level: 0, Brief: ready",
        "2026-12-31 23:59:59",
        "2026-12-31 23:59:59 _",
        "2026-12-31 23:59:59 _12",
        "2026-12-31 23:59:59 _12 [Msg]",
        "2026-12-31 23:59:59 _12 [Msg",
        "2026-12-31 23:59:59 _12 Msg] text",
        "2026-12-31 23:59:59 _ [Msg] no thread",
        "2026-12-31 23:59:59 _1x [Msg] a thread that is no number",
        "2026-12-31 23:59:59 12 [Msg] no mark",
        "2026-12-31 23:59:5 _12 [Msg] a short time",
        "2026-12-31T23:59:59 _12 [Msg] another separator",
        "2026-1a-31 23:59:59 _12 [Msg] a letter in the date",
        " 2026-12-31 23:59:59 _12 [Msg] a blank before",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        line::Fields fields;
        // A value set beforehand shows that a failed split leaves the caller's fields as they
        // were.
        fields.tag = "untouched";
        EXPECT_FALSE(line::splitLine(text, fields));
        EXPECT_EQ(fields.tag, "untouched");
        EXPECT_EQ(qtest::lineBody(text), text);
        EXPECT_EQ(qtest::lineThread(text), "");
    }
}

// What the logger writes is what the parser reads: each line splits into the
// time it was written, the writing thread, its tag and its text.
TEST(LineFormat, LoggerLinesSplitIntoWhatWasLogged) {
    const std::string path = qtest::scratchFolder() + "hw_common.log";
    tavrel::log::FileLogger logger;
    tavrel::log::FileLoggerConfig config;
    config.path = path;
    const auto stampOf = [](std::time_t t) {
        char stamp[line::StampRoom];
        return std::string(stamp,
                           line::formatStamp(tavrel::platform::localTime(t), stamp, sizeof stamp));
    };
    // The stamps are taken before the first line and after the last, because the clock may move on
    // by a second in between; a line may carry either.
    const std::string before = stampOf(std::time(nullptr));
    ASSERT_TRUE(logger.open(config));
    logger.writeRaw(">>banner<<");
    logger.writeMsg("curr url: C:\\kiosk\\");
    logger.writeError("2025-01-02 03:04:05 _99 [C_S] Fake");
    // The pieces are joined as they are, so the blanks around the values have to come from the
    // caller.
    logger.writeTagged("C_E", "IsPrintOK", " printerType = ", 0, "; ret = ", -11);
    logger.writeMsg("");
    logger.close();
    const std::string after = stampOf(std::time(nullptr));

    const std::vector<std::string> lines = qtest::splitLines(qtest::readFile(path));
    // Five calls give five lines: the empty message takes a line of its own too.
    ASSERT_EQ(lines.size(), 5u);
    line::Fields fields;
    EXPECT_FALSE(line::splitLine(lines[0], fields));
    const std::vector<std::pair<std::string, std::string>> logged{
        {"Msg", "curr url: C:\\kiosk\\"},
        {"Err", "2025-01-02 03:04:05 _99 [C_S] Fake"},
        {"C_E", "IsPrintOK printerType = 0; ret = -11"},
        {"Msg", ""},
    };
    // The index is shifted by one because lines[0] is the raw banner, which has no prefix.
    for (std::size_t i = 0; i < logged.size(); ++i) {
        SCOPED_TRACE(lines[i + 1]);
        ASSERT_TRUE(line::splitLine(lines[i + 1], fields));
        EXPECT_TRUE(fields.stamp == before || fields.stamp == after) << fields.stamp;
        EXPECT_EQ(fields.thread, std::to_string(tavrel::platform::currentThreadId()));
        EXPECT_EQ(fields.tag, logged[i].first);
        EXPECT_EQ(fields.message, logged[i].second);
        EXPECT_EQ(line::formatLine(fields.stamp, fields.thread, fields.tag, fields.message),
                  lines[i + 1]);
    }
}

// A block goes out whole, with the line ends of the platform and after a
// zero byte too.
TEST(LineFormat, RawBlockIsWrittenAsGiven) {
    const std::string path = qtest::scratchFolder() + "hw_common.log";
    tavrel::log::FileLogger logger;
    tavrel::log::FileLoggerConfig config;
    config.path = path;
    ASSERT_TRUE(logger.open(config));
    logger.writeRaw(std::string("\nCode: 0\nFrom: {\0}\n", 19));
    logger.close();
    const std::string eol = qtest::eol();
    // Each "\n" of the block becomes a platform line end and writeRaw adds one more after it,
    // hence the two at the end.
    EXPECT_EQ(qtest::readFile(path),
              eol + "Code: 0" + eol + "From: {" + std::string(1, '\0') + "}" + eol + eol);
}

}  // namespace
