// IsPrintOK and GetPrinterStatus with printer type 1, as a kiosk application
// sees them: the test host runs in a fresh kiosk folder with the simulated
// laser printer driver, scripted per case.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.h"

namespace {

using Lines = std::vector<std::string>;
using Json = nlohmann::json;

// Scripts the simulated driver, runs one or more calls in the test host and compares what they
// leave behind: the statuses the host prints, the log from the first call on, and the driver's
// journal of the functions it was asked for. A test builds a KioskFolder, puts any scenario, tray
// size or replacement driver into it, and then starts the host; the set-up must come first.
// stateLines and errorCall build the expected log of one call, and concat joins two of them. Calls
// given to one host run follow each other on the same driver, so the second one shows what the
// first left behind, such as a printer still open.
const char* const LaserPrinterFile = "library\\LaserPrinter\\LaserPrinter_TV.dll";

// The log from the first call on, without the end banner.
Lines callLines(const qtest::KioskFolder& kiosk) {
    // If no call was logged, both searches below stop at the end and the result is empty, so a
    // comparison with expected lines fails instead of reading past the log.
    Lines bodies = kiosk.logBodies();
    const auto first = std::find_if(bodies.begin(), bodies.end(), [](const std::string& body) {
        // rfind with start position 0 tries that position alone, which makes it a "starts with"
        // test; a body with the marker further in does not count.
        return body.rfind("[C_S] ", 0) == 0;
    });
    // The search begins at the first call, not at the top of the log, so an equal line before the
    // calls cannot produce a range that ends before it starts. Without a banner the range runs to
    // the end of the log.
    const auto banner = std::find(first, bodies.end(), std::string(89, '>'));
    return Lines(first, banner);
}

// Host arguments for a list of calls.
std::vector<std::string> calls(const std::vector<Lines>& list) {
    // Flattens the calls into one argument list with "--" between them: BothQueries becomes
    // IsPrintOK LASER01 1 -- GetPrinterStatus LASER01 1. A single call gets no separator.
    std::vector<std::string> arguments;
    for (const Lines& call : list) {
        if (!arguments.empty()) {
            arguments.push_back("--");
        }
        arguments.insert(arguments.end(), call.begin(), call.end());
    }
    return arguments;
}

// Both calls that reach the laser printer, for the same printer.
const std::vector<Lines> BothQueries = {{"IsPrintOK", "LASER01", "1"},
                                        {"GetPrinterStatus", "LASER01", "1"}};

// Puts the section under the driver's own key. dump() throws on a string that is not valid UTF-8,
// so a text with such bytes has to be passed through bytesOf first.
void writeLaserScenario(const qtest::KioskFolder& kiosk, const Json& section) {
    kiosk.writeScenario(Json{{"laser_printer", section}}.dump());
}

// The size is text, not a number, so that a case can configure whatever it likes, "-4" included.
// The path is joined without a separator and relies on dataFolder() ending in one.
void writeTraySize(const qtest::KioskFolder& kiosk, const std::string& traySize) {
    qtest::writeFile(kiosk.dataFolder() + "hw.ini",
                     "[laser_printer]\ntray_size=" + traySize + "\n");
}

// Builds an alert list with one empty tray. The tray name is pasted in unescaped, and cases depend
// on that: they pass a JSON escape or a broken UTF-8 byte through it. A name with a quote in it
// would end the JSON string early.
std::string alerts(const std::string& tray) {
    return R"([{"Alerts": [{"Tray": ")" + tray + R"(", "Status": "trayEmpty"}]}])";
}

// A scenario text as byte values, which can hold zero bytes.
Json bytesOf(const std::string& text) {
    // An explicit array, because a default Json is null and an empty text would then be written as
    // null instead of [].
    Json bytes = Json::array();
    for (const char c : text) {
        // Where char is signed, the byte 0xc3 would otherwise be stored as -61 instead of 195.
        bytes.push_back(static_cast<unsigned char>(c));
    }
    return bytes;
}

// The log lines a successful query writes, for a description of three lines.
Lines stateLines(const std::string& call, const std::string& description, const std::string& ret) {
    // Shared by the start and end lines, which repeat the arguments in full. Printer name and type
    // are fixed here, so the helper suits queries for LASER01 with type 1 only.
    const std::string items = "LASER01, printerType = 1";
    Lines lines{"[C_S] " + call + " printerName = " + items,
                "[Msg] curr laser printer state as follow", ""};
    for (const std::string& line : qtest::splitLines(description)) {
        lines.push_back(line);
    }
    lines.push_back("");
    // The end line must stay last: tests that expect a close error insert it just before this
    // line, at end() - 1.
    lines.push_back("[C_E] " + call + " printerName = " + items + "; ret = " + ret);
    return lines;
}

// The log of a call that fails before it has a state: the errors stand directly between the trace
// lines, in the order given, with no message line and no description.
Lines errorCall(const std::string& call, const Lines& errors, const std::string& ret) {
    const std::string items = " printerName = LASER01, printerType = 1";
    Lines lines{"[C_S] " + call + items};
    lines.insert(lines.end(), errors.begin(), errors.end());
    lines.push_back("[C_E] " + call + items + "; ret = " + ret);
    return lines;
}

// Takes the first list by value and appends to that copy, so the caller's list is unchanged and a
// result can be assigned back to its own argument.
Lines concat(Lines first, const Lines& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The configured tray count reaches the driver as 2 or 3.
TEST(LaserPrinter, TrayCountAskedOfTheDriver) {
    struct Case {
        const char* configured;
        const char* asked;
        const char* trays;
        const char* status;  // with every tray empty
    };
    // Sizes below 2 are raised to 2 and sizes above 3 lowered to 3. With two trays the third is
    // logged as -1, not as empty. The status follows the highest empty tray: tray 2 alone gives 25
    // and tray 3 alone gives 62 in the scenario test, and the same values appear here with all
    // trays empty.
    const Case cases[] = {
        {"1", "2", "Tray1 = 0, Tray2 = 0, Tray3 = -1", "25"},
        {"0", "2", "Tray1 = 0, Tray2 = 0, Tray3 = -1", "25"},
        {"-4", "2", "Tray1 = 0, Tray2 = 0, Tray3 = -1", "25"},
        {"2", "2", "Tray1 = 0, Tray2 = 0, Tray3 = -1", "25"},
        {"3", "3", "Tray1 = 0, Tray2 = 0, Tray3 = 0", "62"},
        {"4", "3", "Tray1 = 0, Tray2 = 0, Tray3 = 0", "62"},
        {"100", "3", "Tray1 = 0, Tray2 = 0, Tray3 = 0", "62"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        qtest::KioskFolder kiosk;
        writeTraySize(kiosk, c.configured);
        writeLaserScenario(kiosk, {{"alerts", alerts("All")}});
        const auto run = kiosk.host(calls({BothQueries[0]}));
        EXPECT_EQ(run.output, (Lines{std::string("IsPrintOK -> ") + c.status}));
        // The journal is compared whole, so it also proves that one query opens the printer once,
        // asks once and closes it.
        EXPECT_EQ(kiosk.journal("laser_printer"),
                  (Lines{"fnDeviceOpen name=LASER01",
                         std::string("fnGetPrinterStatus traySize=") + c.asked, "fnDeviceClose"}));
        const Lines lines = callLines(kiosk);
        // Looks for the tray line alone, as the rest of the block is compared in full by other
        // tests.
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            std::string("TraySize: ") + c.asked + ", " + c.trays),
                  lines.end());
    }
}

// The message line, then the description framed by empty lines, between the
// call's trace lines; raw lines without prefix, line ends as the platform has.
TEST(LaserPrinter, ExactLogBlock) {
    qtest::KioskFolder kiosk;
    const std::string json = alerts("Tray1");
    writeLaserScenario(
        kiosk, {{"code", 12086}, {"level", -7}, {"brief", "Tray 1 empty"}, {"alerts", json}});
    const auto run = kiosk.host(calls({BothQueries[0]}));
    // The code outranks the trays here: tray 1 empty with the ready code gives 24, but with code
    // 12086 the answer is 44.
    ASSERT_EQ(run.output, (Lines{"IsPrintOK -> 44"}));
    EXPECT_EQ(callLines(kiosk), stateLines("IsPrintOK",
                                           "Code: 12086, Level: -7, Brief: Tray 1 empty\n"
                                           "TraySize: 3, Tray1 = 0, Tray2 = 1, Tray3 = 1\n"
                                           "From: " +
                                               json,
                                           "44"));
    const std::string eol = qtest::eol();
    // Searched for in the raw log text, because the comparison above works on split lines with
    // their prefix removed and would miss a wrong line end or a prefix inside the block. Two line
    // ends in a row stand for one empty line.
    const std::string block = "[Msg] curr laser printer state as follow" + eol + eol +
                              "Code: 12086, Level: -7, Brief: Tray 1 empty" + eol +
                              "TraySize: 3, Tray1 = 0, Tray2 = 1, Tray3 = 1" + eol +
                              "From: " + json + eol + eol;
    const std::string log = kiosk.logText();
    const std::size_t at = log.find(block);
    // Has to be an ASSERT: the position is used in the substr below, which makes no sense once the
    // block was not found.
    ASSERT_NE(at, std::string::npos) << log;
    // The end trace line follows at once, on a line of its own with prefix.
    EXPECT_EQ(qtest::lineBody(qtest::splitLines(log.substr(at + block.size()))[0]),
              "[C_E] IsPrintOK printerName = LASER01, printerType = 1; ret = 44");
}

// Each case: one scripted printer, asked by both calls, which agree.
TEST(LaserPrinter, StatusAndLoggedStateByScenario) {
    // Valid JSON of 56 bytes, and the base of the two padded texts below. It names tray 3, so a
    // reader that parses it fully answers 62.
    const std::string fits512 = R"([{"Alerts": [{"Tray": "Tray3", "Status": "trayEmpty"}]}])";
    // Pads with spaces before the closing bracket to exactly 512 bytes: 55 + 456 + 1. Losing even
    // the last byte would leave the list unclosed, and the status would drop from 62 to 0.
    const std::string json512 =
        fits512.substr(0, fits512.size() - 1) + std::string(512 - fits512.size(), ' ') + "]";
    // The same text with 600 spaces, 656 bytes in all. The first 512 bytes lack the closing
    // bracket, so what is read does not parse and tray 3 counts as filled.
    const std::string cut = fits512.substr(0, fits512.size() - 1) + std::string(600, ' ') + "]";
    // Balanced and therefore valid JSON, 256 levels deep and exactly 512 bytes long, but without a
    // tray in it.
    const std::string nested = std::string(256, '[') + std::string(256, ']');
    // Holds 253 bytes, which stays below the 256 at which a brief is cut. Zero is left out because
    // it would end the text, and the two line ends because they would split the description into
    // more lines than expected.
    std::string anyBrief;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never reach 256.
    for (int byte = 1; byte < 256; ++byte) {
        if (byte != '\n' && byte != '\r') {
            anyBrief += static_cast<char>(byte);
        }
    }
    // A lead byte with nothing to follow it, inside the tray's name.
    const std::string notUtf8 = alerts("Tray2\xc3");
    // Well-formed JSON with numbers beyond a double and beyond a 64-bit integer, one of them in
    // the place of a tray name. The query must neither fail nor take it for a tray.
    const std::string huge =
        R"([{"Alerts": [{"Tray": 1e999, "Status": -99999999999999999999999}]}, 1e999])";
    // A null section means that no scenario is written at all. The description is the logged text,
    // and the status is what both calls must return.
    struct Case {
        const char* name;
        Json section;
        std::string description;
        const char* status;
    };
    // What a section leaves out is expected as code 12083, level 0, brief "Ready" and alerts "[]".
    // With code 12083 the trays decide: 0 if none is empty, otherwise 24, 25 or 62 for tray 1, 2
    // or 3. Code 12082 gives 23 and logs all trays as 0, and codes nobody knows give 10. The level
    // is logged but does not change the status: level 3 with tray 2 empty is still 25.
    const Case cases[] = {
        {"healthy printer, no scenario", nullptr,
         "Code: 12083, Level: 0, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 1, Tray3 = 1\n"
         "From: []",
         "0"},
        {"no paper",
         {{"code", 12082}, {"brief", "no paper"}},
         "Code: 12082, Level: 0, Brief: no paper\nTraySize: 3, Tray1 = 0, Tray2 = 0, Tray3 = 0\n"
         "From: []",
         "23"},
        {"ready with tray 2 empty",
         {{"level", 3}, {"alerts", alerts("Tray2")}},
         "Code: 12083, Level: 3, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 0, Tray3 = 1\n"
         "From: " +
             alerts("Tray2"),
         "25"},
        // The code is preset to ready; the trays then decide.
        {"driver writes no code",
         {{"no_code", true}, {"code", 12086}, {"alerts", alerts("Tray2")}},
         "Code: 12083, Level: 0, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 0, Tray3 = 1\n"
         "From: " +
             alerts("Tray2"),
         "25"},
        {"unknown state",
         {{"code", 4}},
         "Code: 4, Level: 0, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 1, Tray3 = 1\n"
         "From: []",
         "10"},
        {"empty alert text",
         {{"alerts", ""}},
         "Code: 12083, Level: 0, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 1, Tray3 = 1\n"
         "From: ",
         "0"},
        {"malformed alert text",
         {{"alerts", "[{\"Alerts\": [{"}},
         "Code: 12083, Level: 0, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 1, Tray3 = 1\n"
         "From: [{\"Alerts\": [{",
         "0"},
        // The driver fills the buffer to its last byte: no zero byte follows.
        {"256 levels of nesting in 512 bytes",
         {{"alerts", nested}},
         "Code: 12083, Level: 0, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 1, Tray3 = 1\n"
         "From: " +
             nested,
         "0"},
        {"512 opening brackets",
         {{"alerts", std::string(512, '[')}},
         "Code: 12083, Level: 0, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 1, Tray3 = 1\n"
         "From: " +
             std::string(512, '['),
         "0"},
        {"512-byte alert text and 256-byte brief",
         {{"alerts", json512}, {"brief", std::string(300, 'b')}},
         "Code: 12083, Level: 0, Brief: " + std::string(256, 'b') +
             "\nTraySize: 3, Tray1 = 1, Tray2 = 1, Tray3 = 0\nFrom: " + json512,
         "62"},
        // The text ends at the first zero byte the driver writes.
        {"zero byte in the alert text",
         {{"alerts", bytesOf(alerts("Tray1") + '\0' + "]]")}},
         "Code: 12083, Level: 0, Brief: Ready\nTraySize: 3, Tray1 = 0, Tray2 = 1, Tray3 = 1\n"
         "From: " +
             alerts("Tray1"),
         "24"},
        // Only what fits in the buffer is read: here the text loses its end.
        {"alert text longer than the buffer",
         {{"alerts", cut}},
         "Code: 12083, Level: 0, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 1, Tray3 = 1\n"
         "From: " +
             cut.substr(0, 512),
         "0"},
        // Garbage from the driver: numbers at the ends of their range, texts
        // of any byte, alert texts that are not UTF-8 or name no tray.
        {"smallest state code, largest level",
         {{"code", INT_MIN}, {"level", INT_MAX}},
         "Code: -2147483648, Level: 2147483647, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 1, "
         "Tray3 = 1\nFrom: []",
         "10"},
        {"largest state code, smallest level",
         {{"code", INT_MAX}, {"level", INT_MIN}},
         "Code: 2147483647, Level: -2147483648, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 1, "
         "Tray3 = 1\nFrom: []",
         "10"},
        {"brief of every byte but line ends",
         {{"brief", bytesOf(anyBrief)}},
         "Code: 12083, Level: 0, Brief: " + anyBrief +
             "\nTraySize: 3, Tray1 = 1, Tray2 = 1, Tray3 = 1\nFrom: []",
         "0"},
        {"alert text that is not UTF-8",
         {{"alerts", bytesOf(notUtf8)}},
         "Code: 12083, Level: 0, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 1, Tray3 = 1\n"
         "From: " +
             notUtf8,
         "0"},
        {"tray name with an escaped zero",
         {{"alerts", alerts("Tray2\\u0000")}},
         "Code: 12083, Level: 0, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 1, Tray3 = 1\n"
         "From: " +
             alerts("Tray2\\u0000"),
         "0"},
        {"numbers past any range",
         {{"alerts", huge}},
         "Code: 12083, Level: 0, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 1, Tray3 = 1\n"
         "From: " +
             huge,
         "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case keeps log and journal free of earlier cases, which the exact
        // comparisons below need.
        qtest::KioskFolder kiosk;
        if (!c.section.is_null()) {
            writeLaserScenario(kiosk, c.section);
        }
        const auto run = kiosk.host(calls(BothQueries));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, (Lines{std::string("IsPrintOK -> ") + c.status,
                                     std::string("GetPrinterStatus -> ") + c.status}));
        EXPECT_EQ(callLines(kiosk),
                  concat(stateLines("IsPrintOK", c.description, c.status),
                         stateLines("GetPrinterStatus", c.description, c.status)));
        // The second query opens the printer again, as the first one closed it; nothing is kept
        // between them after a successful close.
        EXPECT_EQ(
            kiosk.journal("laser_printer"),
            (Lines{"fnDeviceOpen name=LASER01", "fnGetPrinterStatus traySize=3", "fnDeviceClose",
                   "fnDeviceOpen name=LASER01", "fnGetPrinterStatus traySize=3", "fnDeviceClose"}));
    }
}

TEST(LaserPrinter, OpenFailureIsLoggedAndNotClosed) {
    qtest::KioskFolder kiosk;
    writeLaserScenario(kiosk, {{"open_error", "printer offline"}});
    const auto run = kiosk.host(calls(BothQueries));
    EXPECT_EQ(run.output, (Lines{"IsPrintOK -> -3", "GetPrinterStatus -> -3"}));
    // The detail is the name of the driver function followed by the driver's own message, so
    // scripted text can be recognised in the log.
    const std::string error =
        R"([Err] { "groupId": 2, "code": 2, "brief": "openDevice", "detail": "fail fnDeviceOpen: printer offline" })";
    EXPECT_EQ(callLines(kiosk), concat(errorCall("IsPrintOK", {error}, "-3"),
                                       errorCall("GetPrinterStatus", {error}, "-3")));
    // Neither a state query nor a close follows a failed open. The failure is not remembered
    // either: the second call tries to open again.
    EXPECT_EQ(kiosk.journal("laser_printer"),
              (Lines{"fnDeviceOpen name=LASER01", "fnDeviceOpen name=LASER01"}));
}

// A message that fills the whole error buffer, with no zero byte after it.
TEST(LaserPrinter, FailureMessageFillingTheErrorBuffer) {
    qtest::KioskFolder kiosk;
    // Longer than the buffer on purpose: of the 700 bytes, the first 512 are expected in the log,
    // followed directly by the closing quote.
    writeLaserScenario(kiosk, {{"state_error", std::string(700, 'e')}});
    const auto run = kiosk.host(calls({BothQueries[0]}));
    EXPECT_EQ(run.output, (Lines{"IsPrintOK -> -3"}));
    EXPECT_EQ(
        callLines(kiosk),
        errorCall(
            "IsPrintOK",
            {R"([Err] { "groupId": 2, "code": 50, "brief": "getState", "detail": "fail fnGetPrinterStatus: )" +
             std::string(512, 'e') + "\" }"},
            "-3"));
}

TEST(LaserPrinter, StateFailureIsLoggedAndThePrinterClosed) {
    qtest::KioskFolder kiosk;
    // The code is scripted as well, to show that it is ignored once the state query fails: both
    // calls answer -3 and log no description.
    writeLaserScenario(kiosk, {{"state_error", "paper jam"}, {"code", 12086}});
    const auto run = kiosk.host(calls(BothQueries));
    EXPECT_EQ(run.output, (Lines{"IsPrintOK -> -3", "GetPrinterStatus -> -3"}));
    const std::string error =
        R"([Err] { "groupId": 2, "code": 50, "brief": "getState", "detail": "fail fnGetPrinterStatus: paper jam" })";
    EXPECT_EQ(callLines(kiosk), concat(errorCall("IsPrintOK", {error}, "-3"),
                                       errorCall("GetPrinterStatus", {error}, "-3")));
    // The close comes even after a failed state query, so the next call starts with an open of its
    // own.
    EXPECT_EQ(
        kiosk.journal("laser_printer"),
        (Lines{"fnDeviceOpen name=LASER01", "fnGetPrinterStatus traySize=3", "fnDeviceClose",
               "fnDeviceOpen name=LASER01", "fnGetPrinterStatus traySize=3", "fnDeviceClose"}));
}

// A failed close is logged after the state, keeps the status, and leaves the
// printer open: the next query goes straight to the state and closes again.
TEST(LaserPrinter, CloseFailureKeepsTheStatusAndThePrinterOpen) {
    qtest::KioskFolder kiosk;
    writeLaserScenario(kiosk, {{"close_error", "busy"}, {"alerts", alerts("Tray1")}});
    const auto run = kiosk.host(calls(BothQueries));
    EXPECT_EQ(run.output, (Lines{"IsPrintOK -> 24", "GetPrinterStatus -> 24"}));
    const std::string description =
        "Code: 12083, Level: 0, Brief: Ready\nTraySize: 3, Tray1 = 0, Tray2 = 1, Tray3 = 1\n"
        "From: " +
        alerts("Tray1");
    const std::string error =
        R"([Err] { "groupId": 2, "code": 3, "brief": "closeDevice", "detail": "fail fnDeviceClose: busy" })";
    // Built per call, because the close error belongs inside the block of the call that caused it
    // and not at the end of the log.
    Lines expected;
    for (const char* call : {"IsPrintOK", "GetPrinterStatus"}) {
        Lines lines = stateLines(call, description, "24");
        // end() - 1 is the call's end line, so the error lands after the description and its empty
        // line but before the trace line with the status.
        lines.insert(lines.end() - 1, error);
        expected = concat(expected, lines);
    }
    EXPECT_EQ(callLines(kiosk), expected);
    // One open for two queries, but a close attempted by both. A second open here would mean that
    // the failed close had been taken for a successful one.
    EXPECT_EQ(kiosk.journal("laser_printer"),
              (Lines{"fnDeviceOpen name=LASER01", "fnGetPrinterStatus traySize=3", "fnDeviceClose",
                     "fnGetPrinterStatus traySize=3", "fnDeviceClose"}));
}

// The errors appear in the order of the steps, state before close, and the later close error does
// not replace the -3 of the state query.
TEST(LaserPrinter, StateAndCloseFailureBothLogged) {
    qtest::KioskFolder kiosk;
    writeLaserScenario(kiosk, {{"state_error", "jam"}, {"close_error", "busy"}});
    const auto run = kiosk.host(calls({BothQueries[1]}));
    EXPECT_EQ(run.output, (Lines{"GetPrinterStatus -> -3"}));
    EXPECT_EQ(
        callLines(kiosk),
        errorCall(
            "GetPrinterStatus",
            {R"([Err] { "groupId": 2, "code": 50, "brief": "getState", "detail": "fail fnGetPrinterStatus: jam" })",
             R"([Err] { "groupId": 2, "code": 3, "brief": "closeDevice", "detail": "fail fnDeviceClose: busy" })"},
            "-3"));
}

// Drivers that lack one function: the missing one is reported at start-up
// and, when a query needs it, as a code 1 error.
TEST(LaserPrinter, DriverLackingOneFunction) {
    // What the log shows when the state could be read, which is so in the cases that lack the
    // close or the toner function.
    const std::string description =
        "Code: 12083, Level: 0, Brief: Ready\nTraySize: 3, Tray1 = 1, Tray2 = 1, Tray3 = 1\n"
        "From: []";
    struct Case {
        const char* missing;
        Lines log;
        Lines journal;
    };
    // How far a query gets depends on the missing function. Without open, nothing reaches the
    // driver; without the state function, the printer is still opened and closed; without close,
    // the state is read and status 0 stands, with an error logged. The toner function is not used
    // by this query, so its absence leaves log and journal as with a complete driver.
    const Case cases[] = {
        {"fnDeviceOpen",
         errorCall(
             "IsPrintOK",
             {R"([Err] { "groupId": 2, "code": 1, "brief": "openDevice", "detail": "fnDeviceOpen == nullptr" })"},
             "-3"),
         {}},
        {"fnGetPrinterStatus",
         errorCall(
             "IsPrintOK",
             {R"([Err] { "groupId": 2, "code": 1, "brief": "getState", "detail": "fnGetPrinterStatus == nullptr" })"},
             "-3"),
         {"fnDeviceOpen name=LASER01", "fnDeviceClose"}},
        {"fnDeviceClose",
         [&] {
             // Starts from a successful log and adds the close error before the end line, since a
             // missing close does not change the status.
             Lines lines = stateLines("IsPrintOK", description, "0");
             lines.insert(
                 lines.end() - 1,
                 R"([Err] { "groupId": 2, "code": 1, "brief": "closeDevice", "detail": "fnDeviceClose == nullptr" })");
             return lines;
         }(),
         {"fnDeviceOpen name=LASER01", "fnGetPrinterStatus traySize=3"}},
        {"fnGetRemainToner",
         stateLines("IsPrintOK", description, "0"),
         {"fnDeviceOpen name=LASER01", "fnGetPrinterStatus traySize=3", "fnDeviceClose"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        qtest::KioskFolder kiosk;
        // Must happen before the host starts, because the functions are looked up at start-up.
        kiosk.replaceFile(LaserPrinterFile,
                          qtest::simVariant("laser_printer", c.missing, "LaserPrinter_TV.dll"));
        const auto run = kiosk.host(calls({BothQueries[0]}));
        // Takes the expected status from the case's own last log line, the word after the last
        // space: "; ret = -3" yields "-3". Printed and logged status therefore cannot drift apart
        // in the table.
        const std::string status = c.log.back().substr(c.log.back().rfind(' ') + 1);
        EXPECT_EQ(run.output, (Lines{"IsPrintOK -> " + status}));
        EXPECT_EQ(callLines(kiosk), c.log);
        EXPECT_EQ(kiosk.journal("laser_printer"), c.journal);
        // Reads the whole log, not callLines, because the report is written at start-up, before
        // the first call.
        const Lines bodies = kiosk.logBodies();
        EXPECT_NE(std::find(bodies.begin(), bodies.end(),
                            std::string("[Err] can't AssignProcAddr ") + c.missing),
                  bodies.end());
    }
}

// Printer types nobody handles, and a null name, never reach the driver.
TEST(LaserPrinter, OtherTypesAndNullNameLeaveTheDriverAlone) {
    qtest::KioskFolder kiosk;
    // "@null" makes the host pass a null pointer as the name. Type 1 goes with it, so these two
    // calls are refused for the name and not for the type.
    const auto run = kiosk.host(calls({{"IsPrintOK", "LASER01", "2"},
                                       {"GetPrinterStatus", "LASER01", "-1"},
                                       {"IsPrintOK", "LASER01", "100"},
                                       {"IsPrintOK", "@null", "1"},
                                       {"GetPrinterStatus", "@null", "1"}}));
    EXPECT_EQ(run.output, (Lines{"IsPrintOK -> -11", "GetPrinterStatus -> -11", "IsPrintOK -> -11",
                                 "IsPrintOK -> -11", "GetPrinterStatus -> -11"}));
    // Not even an open is journaled. The bill printer's journal is checked too, so that an unknown
    // type is not quietly handed to the other driver.
    EXPECT_EQ(kiosk.journal("laser_printer"), Lines{});
    EXPECT_EQ(kiosk.journal("bill_printer"), Lines{});
}

// A driver that is not loaded gives -1, unlike a loaded one that lacks a needed function or
// reports a failure, which gives -3.
TEST(LaserPrinter, WithoutTheDriverLibraryBothAnswer1) {
    qtest::KioskFolder kiosk;
    kiosk.replaceFile(LaserPrinterFile, "");
    const auto run = kiosk.host(calls(BothQueries));
    EXPECT_EQ(run.output, (Lines{"IsPrintOK -> -1", "GetPrinterStatus -> -1"}));
    // Only the trace lines: the load failure was logged at start-up.
    EXPECT_EQ(callLines(kiosk),
              (Lines{"[C_S] IsPrintOK printerName = LASER01, printerType = 1",
                     "[C_E] IsPrintOK printerName = LASER01, printerType = 1; ret = -1",
                     "[C_S] GetPrinterStatus printerName = LASER01, printerType = 1",
                     "[C_E] GetPrinterStatus printerName = LASER01, printerType = 1; ret = -1"}));
    // The whole log is needed here, as callLines would cut off the start-up part that holds the
    // load error.
    const Lines bodies = kiosk.logBodies();
    // Ends before the error number, which is left open, and is matched as a prefix below.
    const std::string loadError = "[Err] can't LoadLibraryEx " + kiosk.root() +
                                  qtest::native(LaserPrinterFile) + ", last win err ";
    // Exactly one match, although two queries ran: they neither try to load the library again nor
    // repeat the message.
    EXPECT_EQ(std::count_if(bodies.begin(), bodies.end(),
                            [&](const std::string& b) { return b.rfind(loadError, 0) == 0; }),
              1);
}

}  // namespace
