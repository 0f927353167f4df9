// kioskctl doctor and the library read hw.ini and hw_common.ini alike: for
// files whose bytes test the reading rules (a byte-order mark, CR LF and CR
// line ends, blanks kept in a value, numbers with a tail or out of range,
// bools in spellings the library does and does not know, repeated keys and
// sections), the value the doctor names for each key is the one the library
// then starts with: the one it lists in the log and writes back.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.h"

namespace {

using nlohmann::json;
using qtest::KioskFolder;

const char* const kHwIni = "library\\quorbel\\hw.ini";
const char* const kCommonIni = "library\\quorbel\\hw_common.ini";
const char* const kMark = "\xEF\xBB\xBF";

// The values of one start, as the doctor names them or as the library has
// them.
struct Values {
    std::string portName;
    std::string traySize;
    bool logOn = true;
};

// Every value the doctor's messages about hw.ini name for the key that
// patterns describe: each pattern's first group.
std::vector<std::string> named(const json& report, const std::vector<std::regex>& patterns) {
    std::vector<std::string> values;
    for (const json& finding : report.at("findings")) {
        if (finding.at("subject") != qtest::native(kHwIni)) {
            continue;
        }
        const std::string message = finding.at("message");
        for (const std::regex& pattern : patterns) {
            std::smatch match;
            if (std::regex_match(message, match, pattern)) {
                values.push_back(match.size() > 1 ? match[1].str() : std::string());
            }
        }
    }
    return values;
}

// The one value the doctor gives a key; a failure when it names none or
// several that differ.
std::string theValue(const std::vector<std::string>& values, const std::string& key,
                     const json& report) {
    EXPECT_FALSE(values.empty()) << "the doctor names no value of " << key << "\n"
                                 << report.dump(2);
    for (const std::string& value : values) {
        EXPECT_EQ(value, values.front()) << key << "\n" << report.dump(2);
    }
    return values.empty() ? std::string("(none)") : values.front();
}

Values doctorValues(const KioskFolder& kiosk) {
    const KioskFolder::Run run = kiosk.kioskctl({"doctor", "--json"});
    std::string text;
    for (const std::string& line : run.output) {
        text += line + "\n";
    }
    const json report = json::parse(text);
    Values values;
    values.portName = theValue(
        named(report,
              {std::regex("port_name = (.*)"), std::regex("port_name is empty.*"),
               std::regex(R"(port_name is not set in \[scanner\]; the library uses (.*))")}),
        "port_name", report);
    values.traySize = theValue(
        named(
            report,
            {std::regex(R"(tray_size = (-?\d+)(?: \(line \d+\): .*)?)"),
             std::regex(R"(tray_size=.* is read as (-?\d+); the rest of the value is ignored)"),
             std::regex(R"(tray_size=.* is not a number; the library ignores it and uses (-?\d+))"),
             std::regex(R"(tray_size is not set in \[laser_printer\]; the library uses (-?\d+))")}),
        "tray_size", report);
    for (const json& finding : report.at("findings")) {
        if (finding.at("subject") == qtest::native(kCommonIni) &&
            finding.at("message") == "is_enable is false: the library writes no log") {
            values.logOn = false;
        }
    }
    return values;
}

// What follows "prefix" on the one line of lines that starts with it.
std::optional<std::string> after(const std::vector<std::string>& lines, const std::string& prefix) {
    std::optional<std::string> found;
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            EXPECT_FALSE(found.has_value()) << "two lines start with " << prefix;
            found = line.substr(prefix.size());
        }
    }
    return found;
}

// The values the library started with: the files it wrote back, and the log
// lines that list hw.ini when it logs.
Values libraryValues(const KioskFolder& kiosk) {
    const std::vector<std::string> hw =
        qtest::splitLines(qtest::readFile(kiosk.dataFolder() + "hw.ini"));
    const std::vector<std::string> common =
        qtest::splitLines(qtest::readFile(kiosk.dataFolder() + "hw_common.ini"));
    Values values;
    values.portName = after(hw, "port_name=").value_or("(no line)");
    values.traySize = after(hw, "tray_size=").value_or("(no line)");
    const std::string isEnable = after(common, "is_enable=").value_or("(no line)");
    EXPECT_TRUE(isEnable == "true" || isEnable == "false") << isEnable;
    values.logOn = isEnable == "true";

    EXPECT_EQ(qtest::fileExists(kiosk.logPath()), values.logOn);
    if (values.logOn) {
        const std::vector<std::string> bodies = kiosk.logBodies();
        EXPECT_EQ(after(bodies, "[Msg] [scanner] port_name = "), values.portName);
        EXPECT_EQ(after(bodies, "[Msg] [laser_printer] tray_size = "), values.traySize);
    }
    return values;
}

struct Case {
    const char* name;
    std::string hwIni;
    std::string commonIni;
    Values expected;  // what both sides must say
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table{
        {"MarkCrLfAndBlanksInThePortName",
         std::string(kMark) +
             "[scanner]\r\nport_name=COM 3 \r\n\r\n[laser_printer]\r\ntray_size=2\r\n",
         std::string(kMark) + "[log]\r\nis_enable=TRUE\r\n",
         {"COM 3 ", "2", true}},
        {"LastNumberThatDecodesWins",
         "[scanner]\nport_name=COM4\n[laser_printer]\ntray_size=2\ntray_size=x\n"
         "tray_size=99999999999\n",
         "[log]\nis_enable=1\n",
         {"COM4", "2", true}},
        {"NumberWithATailAndAMarkInsideTheFile",
         "[scanner]\nport_name=" + std::string(kMark) +
             "COM6\n[laser_printer]\ntray_size= 7 trays\n",
         "[log]\nis_enable=true\n",
         {std::string(kMark) + "COM6", "7", true}},
        {"BoolSpellingsTheLibraryIgnores",
         "[scanner]\nport_name=COM3\n[laser_printer]\ntray_size=3\n",
         "[log]\nis_enable=FALSE\nis_enable=True\nis_enable=yes\n",
         {"COM3", "3", false}},
        {"BoolAfterAMarkAndWithABlank",
         "[scanner]\nport_name=COM3\n[laser_printer]\ntray_size=3\n",
         std::string(kMark) + "[log]\nis_enable=0\nis_enable=true \n",
         {"COM3", "3", false}},
        {"CrLineEndsAndTheLastBoolWins",
         "[scanner]\rport_name=COM9\r[laser_printer]\rtray_size=-1\r",
         "[log]\r\nis_enable=false\r\nis_enable=1\r\n",
         {"COM9", "-1", true}},
        {"RepeatedSectionEmptiesThePort",
         "[scanner]\nport_name=COM1\n[laser_printer]\ntray_size=3\n[scanner]\nport_name=\n",
         "[log]\nis_enable=true\n",
         {"", "3", true}},
        {"KeysTheLibraryDoesNotRead",
         "[scanner]\nport_name = COM3\n[Laser_printer]\ntray_size=2\n",
         "[log]\nis_enable = false\n",
         {"COM5", "3", true}},
    };
    return table;
}

// A failing case names itself rather than its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class DoctorAndLibrary : public testing::TestWithParam<Case> {};

TEST_P(DoctorAndLibrary, AgreeOnEveryValue) {
    const Case& c = GetParam();
    const KioskFolder kiosk;
    qtest::writeFile(kiosk.dataFolder() + "hw.ini", c.hwIni);
    qtest::writeFile(kiosk.dataFolder() + "hw_common.ini", c.commonIni);

    // The doctor first: it reads the files without starting the library,
    // which then rewrites them.
    const Values doctor = doctorValues(kiosk);
    ASSERT_EQ(kiosk.host({"IsPrintOK", "A", "0"}).exitCode, 0);
    const Values library = libraryValues(kiosk);

    EXPECT_EQ(doctor.portName, library.portName);
    EXPECT_EQ(doctor.traySize, library.traySize);
    EXPECT_EQ(doctor.logOn, library.logOn);
    // And both are what the rules give, so that agreeing on a wrong value
    // does not pass either.
    EXPECT_EQ(library.portName, c.expected.portName);
    EXPECT_EQ(library.traySize, c.expected.traySize);
    EXPECT_EQ(library.logOn, c.expected.logOn);
}

INSTANTIATE_TEST_SUITE_P(IniFiles, DoctorAndLibrary, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                             return param.param.name;
                         });

}  // namespace
