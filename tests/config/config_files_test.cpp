// The two configuration files: their bindings, the exact bytes written, how
// values are read and respelled, and the value listing in the process log.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "config/common_ini.h"
#include "config/hw_ini.h"
#include "config/hw_lib_data_ini.h"
#include "config/ini_keys.h"
#include "config/ini_text.h"
#include "config_test_support.h"
#include "log/logger.h"
#include "support/test_support.h"

namespace {

using config_test::withPlatformEol;
using hw_lib::CommonIni;
using qtest::readFile;
using qtest::writeFile;
using tavrel::MessagesResult;
using tavrel::utility::DataIniOption;

// The comments in GBK (code page 936), as produced by
// iconv -f UTF-8 -t GBK from the Chinese texts.
// "whether to enable the log"
const std::string kIsEnableGbk = "\xCA\xC7\xB7\xF1\xBF\xAA\xC6\xF4\xC8\xD5\xD6\xBE";
// "scanner port name"
const std::string kPortNameGbk = "\xC9\xA8\xC3\xE8\xD2\xC7\xB6\xCB\xBF\xDA\xC3\xFB";
// "number of paper trays of the current laser printer (valid values are 2 or 3)"
const std::string kTraySizeGbk =
    "\xB5\xB1\xC7\xB0\xBC\xA4\xB9\xE2\xB4\xF2\xD3\xA1\xBB\xFA\xB5\xC4\xD6\xBD\xB2\xD6\xBF\xE2"
    "\xB8\xF6\xCA\xFD\xA3\xA8\xD3\xD0\xD0\xA7\xD6\xB5\xCE\xAA\x20\x32\x20\xBB\xF2\x20\x33\xA3\xA9";

// The whole text that write must produce for hw_common.ini, comment line included, so a comparison
// with it also catches a stray blank line or a missing last line ending. The value is put in as
// given, and withPlatformEol keeps the expectation in step with the platform the test runs on.
std::string commonFile(const std::string& value) {
    return withPlatformEol("[log]\n; " + kIsEnableGbk + "\nis_enable=" + value + "\n");
}

// Expected bytes of hw.ini: a blank line stands between the two sections but none after the last.
// Both values are strings so that a row can demand exact text, such as " COM2 " with its spaces or
// "-1".
std::string hwFile(const std::string& portName, const std::string& traySize) {
    return withPlatformEol("[scanner]\n; " + kPortNameGbk + "\nport_name=" + portName +
                           "\n\n[laser_printer]\n; " + kTraySizeGbk + "\ntray_size=" + traySize +
                           "\n");
}

// Sets the path alone; every other option keeps its default, so the cases run with the settings a
// plain DataIniOption gives.
DataIniOption optionFor(const std::string& url) {
    DataIniOption option;
    option.url = url;
    return option;
}

// The lengths pin the literals of this test before they serve as the expectation: 45 bytes are 20
// two-byte characters plus five ASCII bytes (three spaces and two digits). An editor that
// re-encoded them would show up here rather than as a puzzling mismatch in the file tests.
TEST(ConfigComments, AreGbkBytesOfTheExpectedLength) {
    EXPECT_EQ(kIsEnableGbk.size(), 12u);
    EXPECT_EQ(kPortNameGbk.size(), 12u);
    EXPECT_EQ(kTraySizeGbk.size(), 45u);
    CommonIni common;
    common.init(DataIniOption{});
    HwIni hw;
    hw.init(DataIniOption{});
    // Asserted, not merely expected, because the lines below index into the sections and would run
    // past the end of a shorter vector.
    ASSERT_EQ(common.sections.size(), 1u);
    ASSERT_EQ(hw.sections.size(), 2u);
    EXPECT_EQ(common.sections[0].entries.at(0).comment, kIsEnableGbk);
    EXPECT_EQ(hw.sections[0].entries.at(0).comment, kPortNameGbk);
    EXPECT_EQ(hw.sections[1].entries.at(0).comment, kTraySizeGbk);
}

// Defaults are in the record before init; the bindings are looked at after it. Each target must be
// the address of a field in this same object, since that is how read reaches data and write takes
// its text from it.
TEST(ConfigBindings, RecordsAndEntries) {
    CommonIni common;
    EXPECT_TRUE(common.data.isEnable);
    common.init(DataIniOption{});
    ASSERT_EQ(common.sections.size(), 1u);
    EXPECT_EQ(common.sections[0].name, "log");
    ASSERT_EQ(common.sections[0].entries.size(), 1u);
    EXPECT_EQ(common.sections[0].entries[0].key, "is_enable");
    EXPECT_EQ(common.sections[0].entries[0].type, tavrel::utility::IniValueType::Bool);
    EXPECT_EQ(common.sections[0].entries[0].target, &common.data.isEnable);

    HwIni hw;
    EXPECT_EQ(hw.data.portName, "COM5");
    EXPECT_EQ(hw.data.traySize, 3);
    hw.init(DataIniOption{});
    ASSERT_EQ(hw.sections.size(), 2u);
    EXPECT_EQ(hw.sections[0].name, "scanner");
    ASSERT_EQ(hw.sections[0].entries.size(), 1u);
    EXPECT_EQ(hw.sections[0].entries[0].key, "port_name");
    EXPECT_EQ(hw.sections[0].entries[0].type, tavrel::utility::IniValueType::String);
    EXPECT_EQ(hw.sections[0].entries[0].target, &hw.data.portName);
    EXPECT_EQ(hw.sections[1].name, "laser_printer");
    ASSERT_EQ(hw.sections[1].entries.size(), 1u);
    EXPECT_EQ(hw.sections[1].entries[0].key, "tray_size");
    EXPECT_EQ(hw.sections[1].entries[0].type, tavrel::utility::IniValueType::Int);
    EXPECT_EQ(hw.sections[1].entries[0].target, &hw.data.traySize);
}

// With no file present, read reports an error that names the path and leaves the defaults alone,
// and the write that follows creates the file from them. The order matters: a write before the
// read would create the file and the error could not occur.
TEST(ConfigFiles, FirstStartCreatesBothFilesWithDefaults) {
    const std::string folder = qtest::scratchFolder();
    const std::string commonPath = folder + "hw_common.ini";
    const std::string hwPath = folder + "hw.ini";

    CommonIni common;
    common.init(optionFor(commonPath));
    EXPECT_EQ(common.read().getError(), "can't open file by read: " + commonPath);
    ASSERT_TRUE(common.write().hasValue());
    EXPECT_TRUE(common.data.isEnable);
    EXPECT_EQ(readFile(commonPath), commonFile("true"));

    HwIni hw;
    hw.init(optionFor(hwPath));
    EXPECT_EQ(hw.read().getError(), "can't open file by read: " + hwPath);
    ASSERT_TRUE(hw.write().hasValue());
    EXPECT_EQ(readFile(hwPath), hwFile("COM5", "3"));
}

// Reads one line, then writes the record back, so each row checks both the value taken and its
// normal spelling: "0" is held as false and comes back as "false".
TEST(ConfigFiles, IsEnableSpellings) {
    struct Case {
        std::string line;
        bool expected;
        const char* writtenBack;
    };
    // The default is true, so a false result proves that the line was stored, while a true one may
    // also mean that it was left alone. Matching is exact: "is_enable = false" has spaces around
    // the sign and "false ; off" keeps its tail as part of the value, so neither turns the setting
    // off.
    const Case cases[] = {
        {"is_enable=true", true, "true"},    {"is_enable=1", true, "true"},
        {"is_enable=TRUE", true, "true"},    {"is_enable=false", false, "false"},
        {"is_enable=0", false, "false"},     {"is_enable=FALSE", false, "false"},
        {"is_enable=yes", true, "true"},     {"is_enable=True", true, "true"},
        {"is_enable = false", true, "true"}, {"is_enable=false ; off", true, "true"},
        {"is_enable=", true, "true"},        {"; is_enable=false", true, "true"},
    };
    const std::string path = qtest::scratchFolder() + "hw_common.ini";
    for (const Case& c : cases) {
        // The input has CRLF on every platform, yet the file written back must have the platform's
        // own endings: they are not carried over from what was read.
        writeFile(path, "[log]\r\n" + c.line + "\r\n");
        // A new record for each row, so that it starts from true again; a reused one would carry a
        // false from the row before into rows whose line sets nothing.
        CommonIni common;
        common.init(optionFor(path));
        ASSERT_TRUE(common.read().hasValue()) << c.line;
        EXPECT_EQ(common.data.isEnable, c.expected) << c.line;
        ASSERT_TRUE(common.write().hasValue()) << c.line;
        EXPECT_EQ(readFile(path), commonFile(c.writtenBack)) << c.line;
    }
}

// Runs read and then write over the same file, so the final comparison covers what is lost on the
// way too: the byte-order mark, user comments, unknown keys and sections, and the order in which
// the file had its sections.
TEST(ConfigFiles, HwValuesAreStoredAndWrittenBack) {
    struct Case {
        const char* name;
        std::string content;
        std::string portName;
        std::int32_t traySize;
        std::string writtenPort;
        std::string writtenTrays;
    };
    // No range is enforced on tray_size: 4 and -1 are stored and written back, although the file's
    // comment names 2 and 3, so code that uses the number must expect others. Text that is no
    // number keeps the default 3, which then replaces "two" in the file. An empty port name counts
    // as a value and does not fall back to COM5.
    const Case cases[] = {
        {"both set", "[scanner]\nport_name=COM1\n[laser_printer]\ntray_size=2\n", "COM1", 2, "COM1",
         "2"},
        {"tray_size=two keeps 3", "[laser_printer]\ntray_size=two\n", "COM5", 3, "COM5", "3"},
        {"tray_size=4 is kept", "[laser_printer]\ntray_size=4\n", "COM5", 4, "COM5", "4"},
        {"negative trays kept", "[laser_printer]\ntray_size=-1\n", "COM5", -1, "COM5", "-1"},
        {"empty port name", "[scanner]\nport_name=\n", "", 3, "", "3"},
        {"port name verbatim", "[scanner]\nport_name= COM2 \n", " COM2 ", 3, " COM2 ", "3"},
        {"user comment and extra keys dropped",
         "; mine\n[scanner]\n# note\nport_name=COM9\nbaud=9600\n[other]\nk=v\n", "COM9", 3, "COM9",
         "3"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF[scanner]\r\nport_name=COM7\r\n", "COM7", 3, "COM7",
         "3"},
        {"file order does not matter", "[laser_printer]\ntray_size=2\n[scanner]\nport_name=COM3\n",
         "COM3", 2, "COM3", "2"},
    };
    const std::string path = qtest::scratchFolder() + "hw.ini";
    for (const Case& c : cases) {
        writeFile(path, c.content);
        HwIni hw;
        hw.init(optionFor(path));
        ASSERT_TRUE(hw.read().hasValue()) << c.name;
        EXPECT_EQ(hw.data.portName, c.portName) << c.name;
        EXPECT_EQ(hw.data.traySize, c.traySize) << c.name;
        ASSERT_TRUE(hw.write().hasValue()) << c.name;
        EXPECT_EQ(readFile(path), hwFile(c.writtenPort, c.writtenTrays)) << c.name;
    }
}

// What kioskctl doctor reports comes from valueAfterRead on the keys: it must
// be what the records hold after their read of the same bytes, defaults
// included.
TEST(ConfigKeys, ValueAfterReadIsWhatTheRecordsRead) {
    namespace ini = tavrel::utility::ini;
    // Awkward inputs on which two readers could easily differ: an empty file, repeated sections
    // and keys, a bare CR as line ending, a number beyond 32 bits (99999999999), text after a
    // number, and a section name in other letter case. Only agreement is checked, so a row does
    // not say which duplicate wins.
    const std::string contents[] = {
        "",
        "\xEF\xBB\xBF[scanner]\r\nport_name=COM 7 \r\n[log]\r\nis_enable=0\r\n",
        "[scanner]\nport_name=A\n[laser_printer]\ntray_size=2\n[scanner]\nport_name=\n",
        "[laser_printer]\ntray_size=2\ntray_size=x\ntray_size=99999999999\n",
        "[laser_printer]\rtray_size= 9 trays\r[log]\ris_enable=false\ris_enable=True\r",
        "[log]\nis_enable=FALSE\nis_enable=1\n[Scanner]\nport_name=B\n",
    };
    const std::string path = qtest::scratchFolder() + "file.ini";
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        writeFile(path, content);
        // Both records read the same file, each taking only the sections it binds. Neither writes
        // in between, because a write drops sections the record does not know and would change the
        // input for the next reader.
        HwIni hw;
        hw.init(optionFor(path));
        ASSERT_TRUE(hw.read().hasValue());
        CommonIni common;
        common.init(optionFor(path));
        ASSERT_TRUE(common.read().hasValue());
        std::string bom;
        const auto sections = ini::parseContent(readFile(path), bom);
        EXPECT_EQ(ini::valueAfterRead(sections, ini::hw::kPortName), hw.data.portName);
        EXPECT_EQ(ini::valueAfterRead(sections, ini::hw::kTraySize), hw.data.traySize);
        EXPECT_EQ(ini::valueAfterRead(sections, ini::common::kIsEnable), common.data.isEnable);
    }
}

// The instance outlives the test and keeps this path and the tray count 2. The other cases use
// local records, so they do not see that state; a new case that uses the singleton has to call
// init and set its own expectations.
TEST(ConfigFiles, SingletonsServeTheStartUpSequence) {
    const std::string path = qtest::scratchFolder() + "hw.ini";
    writeFile(path, "[laser_printer]\ntray_size=2\n");
    HwIni& hw = HwIni::instance();
    EXPECT_EQ(&hw, &HwIni::instance());
    EXPECT_EQ(&CommonIni::instance(), &CommonIni::instance());
    hw.init(optionFor(path));
    ASSERT_TRUE(hw.read().hasValue());
    ASSERT_TRUE(hw.write().hasValue());
    EXPECT_EQ(HwIni::instance().data.traySize, 2);
    EXPECT_EQ(readFile(path), hwFile("COM5", "2"));
}

// Both separators count on every platform, and the later one decides whatever its kind:
// "a/b\c.ini" gives "c.ini". A path without one is returned whole, and one that ends in a
// separator gives an empty name.
TEST(IniFileName, TakesWhatFollowsTheLastSeparator) {
    struct Case {
        std::string url;
        std::string expected;
    };
    const Case cases[] = {
        {"C:\\kiosk\\library\\quorbel\\hw.ini", "hw.ini"},
        {"/kiosk/library/quorbel/hw.ini", "hw.ini"},
        {"a/b\\c.ini", "c.ini"},
        {"a\\b/c.ini", "c.ini"},
        {"hw.ini", "hw.ini"},
        {"folder/", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hw_lib::iniFileName(c.url), c.expected) << c.url;
    }
}

// Attaches the process logger to a scratch file for the length of a case.
class ValueListingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tavrel::log::FileLoggerConfig config;
        config.path = logPath;
        ASSERT_TRUE(tavrel::log::processLogger().open(config));
    }
    // The logger is shared by the whole process, so the switches a case has changed are put back
    // for the tests that follow. The close here is often the second one, after messages().
    void TearDown() override {
        tavrel::log::Logger& logger = tavrel::log::processLogger();
        logger.close();
        logger.msgEnabled = true;
        logger.muted = false;
    }

    // The "Msg" lines of the log, each without its prefix.
    std::vector<std::string> messages() {
        // Closed first so that the file is complete when it is read back. Call this after the last
        // action of a case, since later lines would not reach the file.
        tavrel::log::processLogger().close();
        std::vector<std::string> texts;
        for (const std::string& body : qtest::logBodies(logPath)) {
            EXPECT_EQ(body.rfind("[Msg] ", 0), 0u) << body;
            // The prefix is 6 characters long. The min keeps substr from throwing on a shorter
            // body, so a malformed line is reported by the check above and the remaining lines are
            // still gathered.
            texts.push_back(body.substr(std::min<std::size_t>(body.size(), 6)));
        }
        return texts;
    }

    // Must stay declared ahead of the two paths, which are built from it; members are initialized
    // in the order of their declaration.
    std::string folder = qtest::scratchFolder();
    std::string logPath = folder + "hw_common.log";
    std::string hwPath = folder + "hw.ini";
};

// The listing goes to the log alone: the result of a successful read carries no messages. The
// heading shows the file name without its folder.
TEST_F(ValueListingTest, ListsEveryValueAfterARead) {
    writeFile(hwPath, "[scanner]\nport_name=COM7\n[laser_printer]\ntray_size=2\n");
    HwIni hw;
    hw.init(optionFor(hwPath));
    MessagesResult result = hw.read();
    ASSERT_TRUE(result.hasValue());
    EXPECT_TRUE(result.getValue().empty());
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "------------ hw.ini ------------",
                              "[scanner] port_name = COM7",
                              "[laser_printer] tray_size = 2",
                              "--------------------------------------",
                          }));
}

// The lines show what the record holds, not what the file says: "two" was not accepted, so 3 is
// listed, and the empty port name leaves nothing after "port_name = ".
TEST_F(ValueListingTest, ListsTheValuesInForce) {
    writeFile(hwPath, "[scanner]\nport_name=\n[laser_printer]\ntray_size=two\n");
    HwIni hw;
    hw.init(optionFor(hwPath));
    ASSERT_TRUE(hw.read().hasValue());
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "------------ hw.ini ------------",
                              "[scanner] port_name = ",
                              "[laser_printer] tray_size = 3",
                              "--------------------------------------",
                          }));
}

// The file does not exist, so read fails; the write then succeeds with the defaults but adds no
// listing of its own.
TEST_F(ValueListingTest, NothingListedWithoutASuccessfulRead) {
    HwIni hw;
    hw.init(optionFor(hwPath));
    EXPECT_TRUE(hw.read().hasError());
    ASSERT_TRUE(hw.write().hasValue());
    EXPECT_TRUE(messages().empty());
}

TEST_F(ValueListingTest, CommonIniListsNothing) {
    const std::string path = folder + "hw_common.ini";
    writeFile(path, "[log]\nis_enable=true\n");
    CommonIni common;
    common.init(optionFor(path));
    ASSERT_TRUE(common.read().hasValue());
    EXPECT_TRUE(messages().empty());
}

TEST_F(ValueListingTest, NothingListedWhileMessagesAreOff) {
    writeFile(hwPath, "[scanner]\nport_name=COM7\n");
    tavrel::log::Logger& logger = tavrel::log::processLogger();
    // Each pass turns off one switch only: first muted with msgEnabled on, then msgEnabled off
    // with muted off. Either must be enough to suppress the listing, while the read itself still
    // succeeds.
    for (bool muted : {true, false}) {
        logger.muted = muted;
        logger.msgEnabled = muted;
        HwIni hw;
        hw.init(optionFor(hwPath));
        EXPECT_TRUE(hw.read().hasValue());
    }
    EXPECT_TRUE(messages().empty());
}

}  // namespace
