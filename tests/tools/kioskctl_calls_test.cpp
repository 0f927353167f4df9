// kioskctl's call, read-id, scan and status commands, run as a technician
// runs them: the kiosk's own kioskctl in a fresh kiosk folder, the simulated
// drivers scripted by a scenario. The output is read from a file, so these
// runs also show that nothing meant for a terminal reaches a pipe.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.h"
#include "tools/exports/host_library.h"

namespace {

using Lines = std::vector<std::string>;
using nlohmann::json;

// Matches a whole line exactly, so an expected log body or journal entry must be spelled out in
// full. Use anyLineHas where part of the line varies or doesn't matter.
bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Matches a fragment inside a single line; text that the output splits over two lines is not
// found.
bool anyLineHas(const Lines& lines, const std::string& fragment) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(fragment) != std::string::npos;
    });
}

// Runs one kioskctl command and hands back its lines. The exit status is checked with EXPECT, so a
// wrong status fails the test but the caller still gets the output. A caller that indexes the
// result must check its size first.
Lines run(const qtest::KioskFolder& kiosk, const Lines& arguments, int expectedExit) {
    const auto result = kiosk.kioskctl(arguments);
    EXPECT_EQ(result.exitCode, expectedExit);
    return result.output;
}

// The nine card texts the scripted reader delivers, and how kioskctl shows
// each with --show: bytes outside printable ASCII escaped.
struct CardField {
    // One char for each byte the reader delivers; the lengths the library returns are counted in
    // these.
    std::string bytes;
    // Can be longer than bytes: the three bytes of "H\xe4n" take six characters here, so lengths
    // must not be taken from this text.
    std::string shown;
};

// The order is the card type: type 1 is the first text, type 3 the third, type 9 the last. Tests
// below spell out some results, such as 7 bytes for type 1 and 13 for type 5, so a changed or
// moved text needs those changed too.
const std::vector<CardField> CardTexts{
    {"WANG WU", "WANG WU"},
    {"F", "F"},
    {"H\xe4n", "H\\xe4n"},
    {"19900101", "19900101"},
    {"2 Clinic Lane", "2 Clinic Lane"},
    {"110101199", "110101199"},
    {"City Police", "City Police"},
    {"20200101", "20200101"},
    {"20400101", "20400101"},
};

// Gives a text as an array of byte numbers. A JSON string can't carry it: the lone byte 0xe4 is
// not valid UTF-8, and nlohmann's dump() throws on such a string.
json bytesOf(const std::string& text) {
    json bytes = json::array();
    for (const char c : text) {
        // Without the cast, where char is signed, 0xe4 would be written as -28 instead of 228.
        bytes.push_back(static_cast<unsigned char>(c));
    }
    return bytes;
}

// The scenario in which reads succeed: a card with the nine texts, a code, and a bill printer
// whose ClearPrinterJob answers 7. The code's bytes 81, 0, 66 are Q, a zero and B. The zero in the
// middle shows that a code is taken by its length: one cut at the zero would come back as 1 byte,
// not 3.
std::string cardScenario() {
    json texts = json::array();
    for (const CardField& text : CardTexts) {
        texts.push_back(bytesOf(text.bytes));
    }
    // The doubled braces matter. nlohmann makes an object from a list whose elements are all pairs
    // starting with a string; {"texts", texts} with one pair of braces would become a two-element
    // array. The list of numbers under "code" stays an array.
    return json{{"id_card", {{"card", {{"texts", texts}}}}},
                {"qr_scanner", {{"code", {81, 0, 66}}, {"empty_reads", 1}, {"empty_read_ms", 10}}},
                {"bill_printer", {{"ClearPrinterJob", {{"ret", 7}}}}}}
        .dump();
}

// The root is joined without a separator, so it has to end in one already. The path differs from
// folder to folder, and with it the length of the full card text.
std::string photoPath(const qtest::KioskFolder& kiosk) {
    return kiosk.root() + qtest::native("temp\\IDphoto.bmp");
}

// The type 0 card text as kioskctl prints it: each text shown or hidden
// byte by byte, then the fixed positions and the photo path as they are.
std::string cardText(const qtest::KioskFolder& kiosk, bool show) {
    // Built from the same table that feeds the scenario, so the expected output follows a change
    // to CardTexts.
    std::string text;
    for (const CardField& field : CardTexts) {
        // Hidden, a text is one asterisk for each raw byte, so "H\xe4n" becomes three asterisks
        // and not six.
        text += (show ? field.shown : std::string(field.bytes.size(), '*')) + "|";
    }
    // The nine texts each end in a bar, so N is position 10. The five bars after it leave
    // positions 11 to 14 empty and put the photo path at position 15, which are the type numbers a
    // single read asks for.
    return text + "N|||||" + photoPath(kiosk);
}

// The length ReadIDCard returns for type 0. It is counted from the raw bytes and not from
// cardText, because with --show the escaped byte makes the printed text three characters longer
// while the returned length stays the same.
std::size_t cardTextLength(const qtest::KioskFolder& kiosk) {
    std::size_t length = 0;
    for (const CardField& field : CardTexts) {
        length += field.bytes.size() + 1;
    }
    // The 6 is N and its five bars. The nine texts hold 68 bytes and their bars make 77, so the
    // result is 83 plus the length of the photo path.
    return length + 6 + photoPath(kiosk).size();
}

// The length stands twice in the line, as the return value and as the byte count. A read of an
// empty position says 0 in both places and still counts as a success.
std::string cardStatus(std::size_t length) {
    const std::string n = std::to_string(length);
    return "ReadIDCard returned " + n + ": " + n + " bytes of card text";
}

// One run of kioskctl call: the export's name and arguments, without the word call itself.
struct CallCase {
    Lines arguments;
    // Not the export's own answer. ClearPrinterJob returning 7 still exits 0, while the negative
    // results in these rows, -11 and -2, exit 1.
    int exitCode;
    std::string output;   // the one line kioskctl prints
    // Left empty where the log isn't checked, as for IsPrintOK with a null name.
    std::string logBody;  // the call's end line in hw_common.log
};

// The rows share one kiosk folder, so a log line from an earlier row could satisfy a later one.
// Keep each logBody different, or the check on the later row proves nothing.
TEST(KioskctlCall, CallsEachExportWithItsArguments) {
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(cardScenario());
    const std::vector<CallCase> cases{
        {{"IsPrintOK", "BILL", "0"},
         0,
         "IsPrintOK returned 0: bill printer driver answered 0 (ok)",
         "[C_E] IsPrintOK printerName = BILL, printerType = 0; ret = 0"},
        {{"GetPrinterStatus", "LASER", "1"},
         0,
         "GetPrinterStatus returned 0: laser printer ready",
         "[C_E] GetPrinterStatus printerName = LASER, printerType = 1; ret = 0"},
        {{"ClearPrinterJob", "BILL", "0"},
         0,
         "ClearPrinterJob returned 7: bill printer driver's own answer",
         "[C_E] ClearPrinterJob printerName = BILL, printerType = 0; ret = 7"},
        {{"ClearPrinterJob", "LASER", "1"},
         0,
         "ClearPrinterJob returned 0: nothing to clear: the laser printer keeps no job queue (no "
         "driver is asked)",
         "[C_E] ClearPrinterJob printerName = LASER, printerType = 1; ret = 0"},
        {{"PaperMove", "1", "BILL", "0", "-40"},
         0,
         "PaperMove returned 0: bill printer driver answered 0 (ok)",
         "[C_E] PaperMove type = 1, printerName = BILL, printerType = 0, size = -40; ret = 0"},
        {{"PaperMove", "1", "LASER", "1", "40"},
         1,
         "PaperMove returned -11: argument not accepted",
         "[C_E] PaperMove type = 1, printerName = LASER, printerType = 1, size = 40; ret = -11"},
        {{"IsPrintOK", "@null", "0"}, 1, "IsPrintOK returned -11: argument not accepted", ""},
        {{"TicketNumScan", "4096", "BILL"},
         0,
         "TicketNumScan returned 0: bill printer driver answered 0 (ok)",
         "[C_E] TicketNumScan printerName = BILL; ret = 0"},
        {{"EndOper", "all"}, 0, "EndOper returned 0: ok", "[C_E] EndOper type = all; ret = 0"},
        {{"EndOper", "readidcard"},
         1,
         "EndOper returned -11: unknown operation name",
         "[C_E] EndOper type = readidcard; ret = -11"},
        {{"EndQrScan"}, 0, "EndQrScan returned 0: ok", "[C_E] EndQrScan; ret = 0"},
        {{"ReadSocialCard", "0", "5"},
         1,
         "ReadSocialCard returned -2: this card is not offered by the kiosk",
         "[C_E] ReadSocialCard type = 0, secTimeout = 5; ret = -2"},
        {{"ReadMedicalCard", "3", "-1"},
         1,
         "ReadMedicalCard returned -2: this card is not offered by the kiosk",
         "[C_E] ReadMedicalCard type = 3, secTimeout = -1; ret = -2"},
        {{"ReadIDCard", "0", "5", "@null"},
         1,
         "ReadIDCard returned -11: argument not accepted",
         "[C_E] ReadIDCard type = 0, secTimeout = 5; ret = -11"},
        {{"QrScan", "5", "@null"},
         1,
         "QrScan returned -11: argument not accepted",
         "[C_E] QrScan secTimeout = 5; ret = -11"},
    };
    for (const CallCase& c : cases) {
        // The number is how many arguments follow the export's name: PaperMove 1 BILL 0 -40 is
        // traced as "PaperMove 4". Rows with the same name and count share a trace and are told
        // apart by the compared output.
        SCOPED_TRACE(c.arguments[0] + " " + std::to_string(c.arguments.size() - 1));
        Lines arguments{"call"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Compares the whole output, so an extra line fails the row as much as a wrong one.
        EXPECT_EQ(run(kiosk, arguments, c.exitCode), Lines{c.output});
        if (!c.logBody.empty()) {
            EXPECT_TRUE(contains(kiosk.logBodies(), c.logBody));
        }
    }
    // The ticket argument reaches the driver as the number given.
    EXPECT_TRUE(
        contains(kiosk.journal("bill_printer"), "TicketNumScan ticketArg=0x1000 printerName=BILL"));
}

// The whole output is expected in order: the status line, then what the export wrote to its
// buffer. The rows put --show before the export's name and also at the end, and both places must
// work.
struct ReadCase {
    Lines arguments;
    Lines output;
};

TEST(KioskctlCall, ShowsWhatTheReadingCallsWrote) {
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(cardScenario());
    // Taken from this very folder, since the photo path is part of the card text.
    const std::size_t length = cardTextLength(kiosk);
    const std::vector<ReadCase> cases{
        {{"ReadIDCard", "0", "5"}, {cardStatus(length), "card: " + cardText(kiosk, false)}},
        {{"--show", "ReadIDCard", "0", "5"},
         {cardStatus(length), "card: " + cardText(kiosk, true)}},
        {{"ReadIDCard", "1", "5"}, {cardStatus(7), "card: *******"}},
        {{"ReadIDCard", "3", "5", "--show"}, {cardStatus(3), "card: H\\xe4n"}},
        // The photo path and the fixed positions are nobody's secret.
        {{"ReadIDCard", "15", "5"},
         {cardStatus(photoPath(kiosk).size()), "card: " + photoPath(kiosk)}},
        {{"ReadIDCard", "10", "5"}, {cardStatus(1), "card: N"}},
        {{"ReadIDCard", "12", "5"}, {cardStatus(0), "card: "}},
        // A type outside 0 to 15 reads as type 0, and is masked as one.
        {{"ReadIDCard", "16", "5"}, {cardStatus(length), "card: " + cardText(kiosk, false)}},
        {{"QrScan", "5"}, {"QrScan returned 3: 3 bytes of code", "code: Q\\x00B"}},
    };
    for (const ReadCase& c : cases) {
        // Needs at least two arguments in each row, so an export that takes none can't be added
        // here as it stands.
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        Lines arguments{"call"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Exit 0 holds for the empty position too: type 12 returns 0 bytes, and its card line ends
        // after "card: ".
        EXPECT_EQ(run(kiosk, arguments, 0), c.output);
    }
    // Masked or not, the card's texts never reach the log.
    EXPECT_EQ(kiosk.logText().find("WANG"), std::string::npos);
}

// One run of read-id or scan that succeeds. Unlike call, these commands first print what they wait
// for, so the output has three lines.
struct WaitCase {
    Lines arguments;
    Lines output;
    std::string endLine;  // the read's end line in hw_common.log
};

// Covers both where the options are left out and where they are given. The end line in the log
// shows which type and time limit reached the library, so a default of 30 s that was printed but
// not passed on would fail.
TEST(KioskctlReadIdAndScan, ReadACardOrACode) {
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(cardScenario());
    const std::size_t length = cardTextLength(kiosk);
    // Holds the default limit of 30 s, for the rows that give no --timeout.
    const std::string waitCard = "kioskctl: waiting up to 30 s for a card (Ctrl-C cancels)";
    const std::string waitCode = "kioskctl: waiting up to 5 s for a code (Ctrl-C cancels)";
    const std::vector<WaitCase> cases{
        {{"read-id"},
         {waitCard, cardStatus(length), "card: " + cardText(kiosk, false)},
         "[C_E] ReadIDCard type = 0, secTimeout = 30; ret = " + std::to_string(length)},
        {{"read-id", "--type", "1", "--timeout", "5", "--show"},
         {"kioskctl: waiting up to 5 s for a card (Ctrl-C cancels)", cardStatus(7),
          "card: WANG WU"},
         "[C_E] ReadIDCard type = 1, secTimeout = 5; ret = 7"},
        {{"read-id", "--type", "5"},
         {waitCard, cardStatus(13), "card: *************"},
         "[C_E] ReadIDCard type = 5, secTimeout = 30; ret = 13"},
        {{"scan", "--timeout", "5"},
         {waitCode, "QrScan returned 3: 3 bytes of code", "code: Q\\x00B"},
         "[C_E] QrScan secTimeout = 5; ret = 3"},
    };
    for (const WaitCase& c : cases) {
        // Takes the first option where there is one, because several rows start with the same
        // command.
        SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : c.arguments[0]);
        // Exact lines: no countdown and no carriage return on a pipe.
        EXPECT_EQ(run(kiosk, c.arguments, 0), c.output);
        EXPECT_TRUE(contains(kiosk.logBodies(), c.endLine));
    }
    // Checked after a run with --show as well: the option reveals the text in the output, and the
    // log must still not hold it.
    EXPECT_EQ(kiosk.logText().find("WANG"), std::string::npos);
}

// One read that gets nothing, ended either by its own time limit or by --cancel-after.
struct EndCase {
    Lines arguments;
    std::string waiting;
    std::string status;
    std::string ending;       // the last line, or its start for a cancel
    // Names the driver whose journal must end with fnDeviceClose.
    std::string device;       // its journal
    // For a cancelled row this line must be in the log; for a timed out row it must be absent. The
    // same holds for stopMessage.
    std::string stopCall;     // the stop's end line in hw_common.log
    std::string stopMessage;  // what the library logs when a stop ended the read
    // Chooses which set of checks applies, and must agree with ending: a cancel's last line holds
    // a measured time, so its start alone is compared.
    bool cancelled;
};

// Both endings give the status line with -10 and exit 1. What tells them apart is the last line
// and whether the log shows a stop, so those are what this test pins down.
TEST(KioskctlReadIdAndScan, EndWithoutACardOrACode) {
    const std::string readStatus =
        "ReadIDCard returned -10: time limit passed, or stopped on request";
    const std::string scanStatus = "QrScan returned -10: time limit passed, or stopped on request";
    // The cancelled rows use --timeout 0, which sets no limit, so that the cancel has to end the
    // read. In the last row the limit of 1 s comes long before the cancel at 20000 ms, which then
    // must not be sent.
    const std::vector<EndCase> cases{
        {{"read-id", "--timeout", "0", "--cancel-after", "500"},
         "kioskctl: waiting for a card with no time limit, cancelling after 500 ms (Ctrl-C "
         "cancels)",
         readStatus,
         "cancelled: --cancel-after sent EndOper(\"ReadIDCard\") after ",
         "id_card",
         "[C_E] EndOper type = ReadIDCard; ret = 0",
         "[Msg] read card timout caused by request stop",
         true},
        {{"scan", "--timeout", "0", "--cancel-after", "500"},
         "kioskctl: waiting for a code with no time limit, cancelling after 500 ms (Ctrl-C "
         "cancels)",
         scanStatus,
         "cancelled: --cancel-after sent EndQrScan() after ",
         "qr_scanner",
         "[C_E] EndQrScan; ret = 0",
         "[Msg] scan timout caused by request stop",
         true},
        {{"read-id", "--timeout", "1"},
         "kioskctl: waiting up to 1 s for a card (Ctrl-C cancels)",
         readStatus,
         "no card within 1 s",
         "id_card",
         "[C_E] EndOper type = ReadIDCard; ret = 0",
         "[Msg] read card timout caused by request stop",
         false},
        {{"scan", "--timeout", "1", "--cancel-after", "20000"},
         "kioskctl: waiting up to 1 s for a code, cancelling after 20000 ms (Ctrl-C cancels)",
         scanStatus,
         "no code within 1 s",
         "qr_scanner",
         "[C_E] EndQrScan; ret = 0",
         "[Msg] scan timout caused by request stop",
         false},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.arguments[0] + (c.cancelled ? " cancelled" : " timed out"));
        // A fresh folder for each row is needed here: the timed out rows check that a stop is
        // absent from the log, and the cancelled rows before them write those very lines.
        qtest::KioskFolder kiosk;
        // A null card and a null code mean that nothing is ever presented, so the read can't
        // succeed.
        kiosk.writeScenario(
            R"({"id_card": {"card": null}, "qr_scanner": {"code": null, "empty_read_ms": 20}})");
        // Measures the whole run, including the start of the process, so it can confirm a minimum
        // wait but not an exact one.
        const auto start = std::chrono::steady_clock::now();
        const Lines output = run(kiosk, c.arguments, 1);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // Must stop the test on a mismatch, as the lines are indexed below.
        ASSERT_EQ(output.size(), 3u);
        EXPECT_EQ(output[0], c.waiting);
        EXPECT_EQ(output[1], c.status);
        const Lines bodies = kiosk.logBodies();
        if (c.cancelled) {
            // rfind with position 0 tests for a prefix. It is an ASSERT because the next step cuts
            // off that many characters, and substr throws if the line is shorter.
            ASSERT_EQ(output[2].rfind(c.ending, 0), 0u) << output[2];
            const std::string after = output[2].substr(c.ending.size());
            // atoi stops at the space, so "512 ms" gives 512. The time reported can't be shorter
            // than the 500 ms asked for.
            EXPECT_GE(std::atoi(after.c_str()), 500) << after;
            // Pins the unit and that nothing follows it: for "512 ms" the rest from the space on
            // is " ms".
            EXPECT_EQ(after.substr(after.find(' ')), " ms");
            EXPECT_GE(elapsed, std::chrono::milliseconds(500));
            EXPECT_TRUE(contains(bodies, c.stopCall));
            EXPECT_TRUE(contains(bodies, c.stopMessage));
        } else {
            EXPECT_EQ(output[2], c.ending);
            // The time limit has to end the read by itself. A stop in the log would mean that
            // kioskctl had cut the read short, though the -10 and the exit status would look the
            // same.
            EXPECT_FALSE(contains(bodies, c.stopCall));
            EXPECT_FALSE(contains(bodies, c.stopMessage));
        }
        // Far above the longest wait in the table, so it catches a run that hangs and not a slow
        // machine.
        EXPECT_LT(elapsed, std::chrono::seconds(60));
        // Ended cleanly: the library closed the device before returning.
        EXPECT_EQ(kiosk.journal(c.device).back(), "fnDeviceClose");
    }
}

// A driver that stops answering inside the read: kioskctl says that the
// call ended while the driver was still busy, and whether it returned
// before kioskctl ended.
TEST(KioskctlReadIdAndScan, SayWhenTheDriverWasStillBusy) {
    // Like EndCase, but for a driver call that outlasts the read that made it.
    struct Case {
        const char* name;
        const char* scenario;
        Lines arguments;
        Lines expected;  // the lines after the waiting line and the status
    };
    // In the first row the driver call takes 1600 ms against a limit of 1 s, so it is still
    // running when the read ends and returns about 600 ms later, in time to be reported. In the
    // second it waits for a file that this test never creates, so kioskctl has to end without it.
    const Case cases[] = {
        {"card, returns during the unload",
         R"({"id_card": {"card": null, "fnIDCardRead": {"delay_ms": 1600}}})",
         {"read-id", "--timeout", "1"},
         {"no card within 1 s",
          "the driver was still busy: fnIDCardRead had not returned when ReadIDCard ended; the "
          "next read waits for it",
          "fnIDCardRead returned "}},
        {"code, never returns",
         R"({"qr_scanner": {"code": null, "fnReadCode": {"block_until_file": "never"}}})",
         {"scan", "--timeout", "0", "--cancel-after", "300"},
         {"cancelled: --cancel-after sent EndQrScan() after ",
          "the driver was still busy: fnReadCode had not returned when QrScan ended; the next "
          "read waits for it",
          "fnReadCode had still not returned when kioskctl ended"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qtest::KioskFolder kiosk;
        kiosk.writeScenario(c.scenario);
        const Lines output = run(kiosk, c.arguments, 1);
        // The 2 stands for the waiting line and the status, which the other tests check. The card
        // row expects three more lines, so five in all. Being an ASSERT, it also keeps the
        // indexing below within the output.
        ASSERT_EQ(output.size(), 2 + c.expected.size()) << ::testing::PrintToString(output);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // Compares the start of each line, since some go on with text that varies, such as a
            // measured time.
            EXPECT_EQ(output[2 + i].rfind(c.expected[i], 0), 0u) << output[2 + i];
        }
    }
}

// Makes both printers not ready: the bill printer answers 3, and the laser printer reports tray 2
// empty, which status gives as 25. The alerts value is itself JSON text held in a JSON string,
// hence its escaped quotes; written as a plain array it would be another type.
const char* const NotReadyScenario = R"({
    "bill_printer": {"IsPrintOK": {"ret": 3}},
    "laser_printer": {"alerts": "[{\"Alerts\":[{\"Tray\":\"Tray2\",\"Status\":\"trayEmpty\"}]}]"}})";

// One state of both printers and what status must say of it.
struct StatusCase {
    // Empty means that no scenario is written and the simulated drivers act by their defaults.
    std::string scenario;
    int exitCode;
    int billStatus;
    std::string billMeaning;
    int laserStatus;
    std::string laserMeaning;
};

TEST(KioskctlStatus, JsonReportsBothPrinters) {
    const std::vector<StatusCase> cases{
        {"", 0, 0, "bill printer driver answered 0 (ok)", 0, "laser printer ready"},
        {NotReadyScenario, 1, 3, "bill printer driver's own answer", 25,
         "laser printer: tray 2 empty"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.scenario.empty() ? "healthy" : "not ready");
        qtest::KioskFolder kiosk;
        if (!c.scenario.empty()) {
            kiosk.writeScenario(c.scenario);
        }
        const Lines output = run(kiosk, {"status", "--json"}, c.exitCode);
        // The report has to be a single line, so that a program reading it can parse the output as
        // it is. This also covers output[0] below.
        ASSERT_EQ(output.size(), 1u);
        const json report = json::parse(output[0]);
        // A complete report holds the two printers and nothing more. The loaded key that other
        // tests look for belongs to reports of a failure.
        EXPECT_EQ(report.size(), 2u);
        EXPECT_EQ(report.at("bill_printer").at("status"), c.billStatus);
        EXPECT_EQ(report.at("bill_printer").at("meaning"), c.billMeaning);
        // Ready means a status of exactly 0, so the bill printer's own answer 3 counts as not
        // ready although the call itself worked.
        EXPECT_EQ(report.at("bill_printer").at("ready"), c.billStatus == 0);
        EXPECT_EQ(report.at("bill_printer").at("name"), "BILL");
        EXPECT_EQ(report.at("laser_printer").at("status"), c.laserStatus);
        EXPECT_EQ(report.at("laser_printer").at("meaning"), c.laserMeaning);
        EXPECT_EQ(report.at("laser_printer").at("ready"), c.laserStatus == 0);
        EXPECT_EQ(report.at("laser_printer").at("name"), "LASER");
    }
}

// The given names must show up in the text and also reach the drivers, which the two journals
// confirm; a name used just for display would pass the first check alone.
TEST(KioskctlStatus, TextNamesThePrintersGiven) {
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(NotReadyScenario);
    EXPECT_EQ(run(kiosk, {"status", "--bill", "FRONT", "--laser", "BACK"}, 1),
              (Lines{"bill printer (FRONT): 3 - not ready - bill printer driver's own answer",
                     "laser printer (BACK): 25 - not ready - laser printer: tray 2 empty"}));
    EXPECT_TRUE(
        contains(kiosk.journal("bill_printer"), "IsPrintOK printerName=FRONT printerType=0"));
    // The laser printer's name travels with fnDeviceOpen, where the bill printer's is an argument
    // of IsPrintOK itself.
    EXPECT_TRUE(contains(kiosk.journal("laser_printer"), "fnDeviceOpen name=BACK"));
}

// A command line that must be refused, with the first word naming the command whose usage is
// shown.
struct UsageCase {
    Lines arguments;
    std::string message;  // part of what kioskctl says is wrong
};

TEST(KioskctlUsage, WrongCommandLinesExitTwoWithoutCallingTheLibrary) {
    qtest::KioskFolder kiosk;
    // Several rows sit just past a limit: 2147483648 is one more than the largest 32-bit integer,
    // " 5" has a leading space, and 'IsPrintOk' differs from the export by one letter's case. A
    // number must therefore be parsed whole and a name matched exactly.
    const std::vector<UsageCase> cases{
        {{"call"}, "name the export to call"},
        {{"call", "IsPrintOk", "BILL", "0"}, "no export named 'IsPrintOk'"},
        {{"call", "IsPrintOK", "BILL"}, "IsPrintOK takes 2 arguments, not 1"},
        {{"call", "EndQrScan", "now"}, "EndQrScan takes 0 arguments, not 1"},
        {{"call", "PaperMove", "1", "BILL", "0"},
         "usage: kioskctl call PaperMove TYPE PRINTER_NAME PRINTER_TYPE SIZE"},
        {{"call", "IsPrintOK", "BILL", "laser"}, "PRINTER_TYPE must be a decimal 32-bit integer"},
        {{"call", "ReadIDCard", "0", "2147483648"}, "SECONDS must be a decimal 32-bit integer"},
        {{"call", "ReadIDCard", "0", " 5"}, "SECONDS must be a decimal 32-bit integer"},
        {{"call", "TicketNumScan", "-1", "BILL"}, "TICKET_ARG must be a decimal number or @null"},
        {{"call", "IsPrintOK", "BILL", "0", "@null"}, "IsPrintOK takes 2 arguments, not 3"},
        {{"call", "ReadIDCard", "64", "0", "3"},
         "ReadIDCard takes 2 arguments and, last, @null for a null buffer; '3' is not @null"},
        {{"call", "QrScan", "5", "@null", "@null"},
         "QrScan takes 1 argument (and @null last), not 3"},
        {{"call", "--help", "Bogus"}, "no export named 'Bogus'"},
        {{"read-id", "--timeout"}, "--timeout needs a value"},
        {{"read-id", "--timeout", "-1"}, "--timeout takes a whole number"},
        {{"read-id", "--type", "one"}, "--type must be a decimal 32-bit integer"},
        {{"read-id", "--tiemout", "5"}, "unexpected argument '--tiemout'"},
        {{"scan", "--type", "1"}, "unexpected argument '--type'"},
        {{"scan", "--cancel-after", "soon"}, "--cancel-after takes a whole number"},
        {{"status", "--bill"}, "--bill needs a value"},
        {{"status", "json"}, "unexpected argument 'json'"},
        {{"doctor", "--fix"}, "unexpected argument '--fix'"},
        {{"log", "--tail"}, "unexpected argument '--tail'"},
        {{"log", "--summary", "--follow"}, "--follow prints lines; it does not go with --summary"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.message);
        const Lines output = run(kiosk, c.arguments, 2);
        // Guards both output[0] and output.back(), which are undefined on an empty vector.
        ASSERT_FALSE(output.empty());
        // One wording for every command: its name, what is wrong, its usage.
        EXPECT_EQ(output[0].rfind("kioskctl " + c.arguments[0] + ": ", 0), 0u) << output[0];
        EXPECT_TRUE(anyLineHas(output, c.message)) << output[0];
        EXPECT_EQ(output.back().rfind("usage: kioskctl " + c.arguments[0], 0), 0u) << output.back();
    }
    // Checked once after the loop. The rows share the folder, so one command line that reached the
    // library and left its [C_S] line would fail the test, though not say which row did it.
    EXPECT_EQ(kiosk.logText().find("[C_S]"), std::string::npos);
}

// Whether a help line starts (after its indent) with what.
bool hasHelpLine(const Lines& lines, const std::string& what) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        // A blank line, or one of spaces alone, gives npos and must be ruled out first: compare
        // throws when it is given a position past the end.
        const std::size_t text = line.find_first_not_of(' ');
        // A line shorter than what compares unequal instead of failing, so no length check is
        // needed.
        return text != std::string::npos && line.compare(text, what.size(), what) == 0;
    });
}

// A command line that holds --help or -h, and what the printed help must contain.
struct HelpCase {
    Lines arguments;
    // Every option of the command, each on a line of its own; and texts the
    // help must hold (defaults, allowed values, exit statuses).
    Lines options;
    Lines holds;
};

// --help anywhere on a command's line, even where the line is otherwise
// wrong, prints the command's usage, each of its options with its default
// and allowed values, and its exit statuses, and calls nothing.
TEST(KioskctlUsage, HelpPrintsTheCommandsUsage) {
    qtest::KioskFolder kiosk;
    const std::vector<HelpCase> cases{
        {{"call", "--help"}, {"NAME", "ARGS", "--show"}, {"@null", "2 a usage error"}},
        {{"read-id", "--tiemout", "--help"},
         {"--type N", "--timeout S", "--show", "--cancel-after MS"},
         {"(default 30; 0: none)", "15 the", "(default 0)"}},
        {{"scan", "-h"}, {"--timeout S", "--cancel-after MS"}, {"(default 30; 0: none)"}},
        {{"status", "--bill", "--help"},
         {"--json", "--bill NAME", "--laser NAME"},
         {"0 both printers ready, 1 a printer not ready, 2 a usage error",
          "3 the library (or its IsPrintOK) could not be loaded", "(default BILL)"}},
        {{"doctor", "--help"}, {"--json"}, {"exit status: 0"}},
        {{"log", "--json", "--help"},
         {"FILE...", "--summary", "--follow", "--json"},
         {"one JSON object per line"}},
        {{"record", "--help"}, {"start", "--codes", "stop", "status", "--json"}, {"256 MB"}},
        {{"replay", "--help"},
         {"RECORDING", "--speed N", "--json"},
         {"N times shorter (default 1;", "ends in the middle of a call"}},
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const Lines output = run(kiosk, c.arguments, 0);
        // The options are looked for from the third line on, and output.begin() + 2 is valid only
        // with at least two lines.
        ASSERT_GE(output.size(), 2u);
        EXPECT_EQ(output[0].rfind("usage: kioskctl " + c.arguments[0] + " ", 0), 0u) << output[0];
        for (const std::string& option : c.options) {
            // Leaving out the first two lines keeps the usage text from passing as an option's own
            // line. The added space ends the name, so an option isn't taken for found when a
            // longer one merely starts with it.
            EXPECT_TRUE(hasHelpLine(Lines(output.begin() + 2, output.end()), option + " "))
                << option;
        }
        for (const std::string& text : c.holds) {
            EXPECT_TRUE(anyLineHas(output, text)) << text;
        }
    }
    // Asking for help must not reach the library, even where the line also names a command that
    // would.
    EXPECT_EQ(kiosk.logText().find("[C_S]"), std::string::npos);
}

// call --help NAME: the export's usage line and a line for each of its
// arguments saying what it takes.
TEST(KioskctlUsage, CallHelpNamesAnExportsArguments) {
    qtest::KioskFolder kiosk;
    // Each export with its parameters in the order they are typed, since the usage line is
    // compared in that order. EndQrScan has none, so for it just the start of the usage line is
    // checked.
    const std::vector<std::pair<std::string, Lines>> exports{
        {"ClearPrinterJob", {"PRINTER_NAME", "PRINTER_TYPE"}},
        {"EndOper", {"OPERATION"}},
        {"EndQrScan", {}},
        {"GetPrinterStatus", {"PRINTER_NAME", "PRINTER_TYPE"}},
        {"IsPrintOK", {"PRINTER_NAME", "PRINTER_TYPE"}},
        {"PaperMove", {"TYPE", "PRINTER_NAME", "PRINTER_TYPE", "SIZE"}},
        {"QrScan", {"SECONDS"}},
        {"ReadIDCard", {"TYPE", "SECONDS"}},
        {"ReadMedicalCard", {"TYPE", "SECONDS"}},
        {"ReadSocialCard", {"TYPE", "SECONDS"}},
        {"TicketNumScan", {"TICKET_ARG", "PRINTER_NAME"}},
    };
    for (const auto& entry : exports) {
        const std::string& name = entry.first;
        const auto& parameters = entry.second;
        SCOPED_TRACE(name);
        const Lines output = run(kiosk, {"call", "--help", name}, 0);
        // Not the binding itself: a lambda captures no structured binding
        // in C++17.
        const std::string start = "usage: kioskctl call " + name;
        // The usage line is searched for and not assumed to be the first.
        const auto usage = std::find_if(output.begin(), output.end(), [&](const std::string& line) {
            return line.rfind(start, 0) == 0;
        });
        ASSERT_NE(usage, output.end());
        // For PaperMove this grows to "usage: kioskctl call PaperMove TYPE PRINTER_NAME
        // PRINTER_TYPE SIZE".
        std::string expected = start;
        for (const std::string& parameter : parameters) {
            expected += " " + parameter;
        }
        // Compares the leading part alone, so the usage line may go on after the last parameter.
        EXPECT_EQ(usage->substr(0, expected.size()), expected);
        const Lines after(usage + 1, output.end());
        for (const std::string& parameter : parameters) {
            // The parameter, then what it takes.
            const auto line = std::find_if(after.begin(), after.end(), [&](const std::string& l) {
                // The two spaces in front and the one behind keep the names apart: PaperMove has
                // both TYPE and PRINTER_TYPE, and a plain search for TYPE would accept the wrong
                // line.
                return l.rfind("  " + parameter + " ", 0) == 0;
            });
            ASSERT_NE(line, after.end()) << parameter;
            EXPECT_GT(line->find_first_not_of(' ', parameter.size() + 2), parameter.size() + 2);
        }
    }
    const Lines printer = run(kiosk, {"call", "--help", "IsPrintOK"}, 0);
    EXPECT_TRUE(anyLineHas(printer, "0 the bill printer, 1 the laser printer"));
    // Here the help option follows the export's name, and in its short form; the loop above has it
    // before the name.
    const Lines card = run(kiosk, {"call", "ReadIDCard", "-h"}, 0);
    EXPECT_TRUE(anyLineHas(card, "1 to 9 one text"));
}

// status's exit statuses tell the cases apart: ready, a printer not ready,
// a usage error, no library.
TEST(KioskctlStatus, ExitStatusesAreDistinct) {
    // One way for status to end, with the exit status that a script would see.
    struct Case {
        const char* name;
        // Null where the simulated drivers keep their defaults.
        const char* scenario;
        bool library;  // false: the library as a host loads it is gone
        Lines arguments;
        int exitCode;
        // The default lets rows leave this out; a row that sets it names a file whose absence must
        // not matter.
        const char* removed = nullptr;  // another file that is gone
    };
    const Case cases[] = {
        {"ready", nullptr, true, {"status"}, 0},
        {"bill printer not ready",
         R"({"bill_printer": {"IsPrintOK": {"ret": 3}}})",
         true,
         {"status"},
         1},
        {"laser printer not ready",
         R"({"laser_printer": {"empty_trays": [2]}})",
         true,
         {"status", "--json"},
         1},
        {"usage", nullptr, true, {"status", "--bogus"}, 2},
        {"no library", nullptr, false, {"status"}, 3},
        // Only the name for linking gone: what a host loads is there.
        {"no libquorbel.so", nullptr, true, {"status"}, 0, "libquorbel.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qtest::KioskFolder kiosk;
        if (c.scenario != nullptr) {
            kiosk.writeScenario(c.scenario);
        }
        if (!c.library) {
            kiosk.replaceFile(kiosk::libraryFileName(), "");
        }
        // On Windows the file is left alone, so that row there is a second run of the healthy
        // case.
        if (c.removed != nullptr && !qtest::onWindows()) {
            kiosk.replaceFile(c.removed, "");
        }
        (void)run(kiosk, c.arguments, c.exitCode);
    }
}

TEST(KioskctlLoading, SaysWhichLibraryCouldNotBeLoaded) {
    qtest::KioskFolder kiosk;
    const std::string library = kiosk::libraryFileName();
    // Done once, before the first command, and never undone, so each command below meets the same
    // broken folder.
    kiosk.replaceFile(library, "");
    // status tells a library that is not there (3) from a printer that is
    // not ready (1).
    const std::vector<std::pair<Lines, int>> commands{{{"status", "--json"}, 3},
                                                      {{"call", "EndQrScan"}, 1},
                                                      {{"read-id", "--cancel-after", "0"}, 1},
                                                      {{"scan", "--timeout", "1"}, 1}};
    for (const auto& [command, exitCode] : commands) {
        SCOPED_TRACE(command[0]);
        const Lines output = run(kiosk, command, exitCode);
        // The message must give the full path that was tried. The number after "system error" is
        // left out, as it depends on the platform.
        EXPECT_TRUE(anyLineHas(output, "can't load " + kiosk.root() + library + ": system error "));
        // No half report: status --json says in JSON that nothing was
        // loaded and why; the others print nothing of the kind.
        const auto object = std::find_if(output.begin(), output.end(), [](const std::string& l) {
            return !l.empty() && l[0] == '{';
        });
        // Tells the status command from the rest by its second word, so each command in the table
        // needs at least two.
        if (command[1] == "--json") {
            ASSERT_NE(object, output.end());
            const nlohmann::json report = nlohmann::json::parse(*object, nullptr, false);
            // The fallback is true, the wrong answer, so a report without the key fails too. The
            // empty fallback for error below works the same way.
            EXPECT_EQ(report.value("loaded", true), false);
            EXPECT_NE(report.value("error", "").find("can't load "), std::string::npos);
        } else {
            EXPECT_EQ(object, output.end());
        }
    }
}

}  // namespace

namespace {

// A bill printer driver that never answers: status and call wait for it
// until their deadline, then say which call and which driver, and end.
TEST(KioskctlStatus, AHungDriverIsNamedAtTheDeadline) {
    qtest::KioskFolder kiosk;
    // Nothing in this test creates the file, so IsPrintOK stays blocked and the deadline alone can
    // end the command.
    kiosk.writeScenario(R"({"bill_printer": {"IsPrintOK": {"block_until_file": "never"}}})");
    const std::string said =
        "kioskctl: IsPrintOK(\"BILL\", 0) for the bill printer has not returned after 1 s: the "
        "bill printer's driver is still running it (a hung driver?); kioskctl gives up on it";
    // Exit 4 is status's own answer for a hung driver, apart from 1 for a printer not ready and 3
    // for a library not loaded. The call command further down has no such distinction and exits 1.
    const Lines status = run(kiosk, {"status", "--deadline", "1"}, 4);
    // A single line is expected: once the bill printer hangs, nothing is printed about the laser
    // printer either.
    EXPECT_EQ(status, Lines{said});
    const Lines asJson = run(kiosk, {"status", "--json", "--deadline", "1"}, 4);
    const auto object = std::find_if(asJson.begin(), asJson.end(), [](const std::string& line) {
        return !line.empty() && line[0] == '{';
    });
    ASSERT_NE(object, asJson.end());
    // The library did load and it's the driver that hangs, so loaded must be true here, unlike in
    // a report of a failed load. The fallback false makes a missing key fail.
    EXPECT_EQ(nlohmann::json::parse(*object).value("loaded", false), true);
    // The wording differs from status's: the arguments appear as typed, so BILL has no quotes.
    EXPECT_EQ(run(kiosk, {"call", "IsPrintOK", "BILL", "0", "--deadline", "1"}, 1),
              Lines{"kioskctl: IsPrintOK(BILL, 0) has not returned after 1 s: the bill printer's "
                    "driver is still running it (a hung driver?); kioskctl gives up on it"});
    // A printer call that reaches no driver is not held up.
    EXPECT_EQ(run(kiosk, {"call", "IsPrintOK", "LASER", "1"}, 0).size(), 1u);
}

}  // namespace
