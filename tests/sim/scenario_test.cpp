/*
 * Checks what a scenario may say and what the simulated kiosk does with it. scenarioFault is
 * called directly on parsed JSON and answers with an empty string for a good scenario or with a
 * sentence naming the fault. The other kiosk tests run programs in a KioskFolder and judge them by
 * their output lines, a device's journal and the findings of kioskctl's doctor. A bad file has to
 * leave the healthy defaults, and scripted answers have to come before those of the rest of the
 * scenario.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/scenario.h"
#include "support/test_support.h"

namespace {

TEST(Scenario, GoodFilesHaveNoFault) {
    // The entries go to the edges of what is accepted: both ends of spare_fill, null for a missing
    // card or code, a length of -1, a zero among the byte values, an empty answer and empty
    // scripts. Texts may also be given as numbers because some cannot be written as a JSON string:
    // 55296 is 0xD800, half of a UTF-16 surrogate pair.
    const char* const good[] = {
        "{}",
        R"({"description": "a healthy kiosk"})",
        R"({"bill_printer": {"IsPrintOK": {"ret": 3}, "PaperMove": {"delay_ms": 250}}})",
        R"({"id_card": {"card": {"after_ms": 2500, "texts": ["A", [66, 0], ""]}}})",
        R"({"id_card": {"card": null, "read_error": "no card", "open_error": [104, 55296]}})",
        R"({"qr_scanner": {"code": null, "empty_reads": 3, "empty_read_ms": 0, "length": -1}})",
        R"({"qr_scanner": {"code": [0, 1], "read_mode_error": "x", "read_mode_error_mode": 48}})",
        R"({"id_card": {"fnIDCardRead": {"null_report": true, "delay_ms": 5}}})",
        R"({"id_card": {"spare_fill": 0}})",
        R"({"id_card": {"spare_fill": 255}})",
        R"({"qr_scanner": {"fnReadMode": {"null_report": false}, "fnGetLibInfo": {"ret": 1}}})",
        R"({"laser_printer": {"empty_trays": [2], "code": 12083, "no_code": false}})",
        R"({"laser_printer": {"alerts": "not json at all", "state_error": "offline"}})",
        R"({"bill_printer": {"script": {"IsPrintOK": [{"ret": 3, "delay_us": 10}, {}]}}})",
        R"({"id_card": {"script": {"fnIDCardRead": [{"report": null}, {"report": [104, 55296],
            "wrote": {"0": "A", "11": 5, "3": [0, 1]}}]}}})",
        R"({"laser_printer": {"script": {"fnGetPrinterStatus": [], "fnDeviceOpen": []}}})",
    };
    for (const char* text : good) {
        // parse throws on text that is not JSON, so this table can only hold well-formed files; a
        // malformed one is tried in the kiosk further down.
        EXPECT_EQ(sim::scenarioFault(nlohmann::json::parse(text)), "") << text;
    }
}

// The messages are compared whole, so their wording is part of the contract. A fault names its
// value by the dotted path from the top, with array elements counted from 0: in [{"ret": 3},
// {"ret": "3"}] the second answer is at fault and is called IsPrintOK[1].ret.
TEST(Scenario, BadFilesNameTheirFault) {
    // Which keys are known depends on the place. IsPrintOK takes ret but fnReadCode does not, and
    // a plain function entry gives its delay as delay_ms where a scripted answer wants delay_us.
    // The list of ten texts is one over the limit of nine.
    const struct {
        const char* text;
        const char* fault;
    } bad[] = {
        {"[]", "the scenario must be a JSON object"},
        {R"({"printer": {}})",
         "unknown key printer (known: description, bill_printer, id_card, qr_scanner, "
         "laser_printer)"},
        {R"({"id_card": []})", "id_card must be an object"},
        {R"({"id_card": {"card": {"after_ms": 2.5}}})", "id_card.card.after_ms must be an integer"},
        {R"({"id_card": {"card": {"afterMs": 2}}})",
         "unknown key id_card.card.afterMs (known: after_ms, texts)"},
        {R"({"id_card": {"card": {"texts": [1]}}})",
         "id_card.card.texts[0] must be a string or an array of byte values"},
        {R"({"id_card": {"card": {"texts": ["1","2","3","4","5","6","7","8","9","10"]}}})",
         "id_card.card.texts must be an array of at most nine texts"},
        {R"({"id_card": {"card": "yes"}})",
         "id_card.card must be null (no card) or an object with after_ms and texts"},
        {R"({"qr_scanner": {"empty_reads": "3"}})", "qr_scanner.empty_reads must be an integer"},
        {R"({"qr_scanner": {"code": 5}})",
         "qr_scanner.code must be a string, an array of byte values, or null"},
        {R"({"bill_printer": {"IsPrintOK": 3}})",
         R"(bill_printer.IsPrintOK must be an object like {"ret": 0, "delay_ms": 0})"},
        {R"({"bill_printer": {"IsPrintOK": {"return": 3}}})",
         "unknown key bill_printer.IsPrintOK.return (known: ret, delay_ms, block_until_file)"},
        {R"({"id_card": {"fnDeviceOpen": {"null_report": 1}}})",
         "id_card.fnDeviceOpen.null_report must be true or false"},
        {R"({"qr_scanner": {"fnReadCode": {"ret": 0}}})",
         "unknown key qr_scanner.fnReadCode.ret (known: delay_ms, null_report, block_until_file)"},
        {R"({"id_card": {"fnIDCardRead": {"block_until_file": 5}}})",
         "id_card.fnIDCardRead.block_until_file must be a file name"},
        {R"({"bill_printer": {"IsPrintOK": {"block_until_file": true}}})",
         "bill_printer.IsPrintOK.block_until_file must be a file name"},
        {R"({"laser_printer": {"empty_trays": [4]}})",
         "laser_printer.empty_trays must be an array of tray numbers 1 to 3"},
        {R"({"laser_printer": {"no_code": 1}})", "laser_printer.no_code must be true or false"},
        {R"({"id_card": {"spare_fill": 256}})", "id_card.spare_fill must be a byte value 0 to 255"},
        {R"({"id_card": {"spare_fill": -1}})", "id_card.spare_fill must be a byte value 0 to 255"},
        {R"({"id_card": {"spare_fill": "x"}})", "id_card.spare_fill must be a byte value 0 to 255"},
        {R"({"id_card": {"script": []}})",
         "id_card.script must be an object of functions, each with its list of answers"},
        {R"({"id_card": {"script": {"IsPrintOK": []}}})",
         "unknown key id_card.script.IsPrintOK (known: fnGetLibInfo, fnDeviceOpen, "
         "fnDeviceClose, fnIDCardRead)"},
        {R"({"bill_printer": {"script": {"IsPrintOK": {"ret": 3}}}})",
         "bill_printer.script.IsPrintOK must be an array of answers"},
        {R"({"bill_printer": {"script": {"IsPrintOK": [{"ret": 3}, {"ret": "3"}]}}})",
         "bill_printer.script.IsPrintOK[1].ret must be an integer"},
        {R"({"bill_printer": {"script": {"IsPrintOK": [{"delay_ms": 3}]}}})",
         "unknown key bill_printer.script.IsPrintOK[0].delay_ms (known: delay_us, ret, report, "
         "wrote, hold_until_file)"},
        {R"({"id_card": {"script": {"fnIDCardRead": [{"hold_until_file": ""}]}}})",
         "id_card.script.fnIDCardRead[0].hold_until_file must be a file name"},
        {R"({"qr_scanner": {"script": {"fnReadCode": [{"report": 5}]}}})",
         "qr_scanner.script.fnReadCode[0].report must be a string, an array of UTF-16 units, or "
         "null"},
        {R"({"qr_scanner": {"script": {"fnReadCode": [{"wrote": {"a": 1}}]}}})",
         "qr_scanner.script.fnReadCode[0].wrote.a is not an argument position"},
        {R"({"qr_scanner": {"script": {"fnReadCode": [{"wrote": {"0": true}}]}}})",
         "qr_scanner.script.fnReadCode[0].wrote.0 must be a text or an integer"},
    };
    for (const auto& c : bad) {
        EXPECT_EQ(sim::scenarioFault(nlohmann::json::parse(c.text)), c.fault) << c.text;
    }
    // Unknown device keys list what is known.
    const std::string fault =
        sim::scenarioFault(nlohmann::json::parse(R"({"qr_scanner": {"port": "COM1"}})"));
    // rfind with position 0 tests for a beginning. Only the start of the list is fixed here, so a
    // key added further back does not break the test.
    EXPECT_EQ(fault.rfind("unknown key qr_scanner.port (known: open_error, ", 0), 0u) << fault;
}

TEST(Scenario, BadFileLeavesTheKioskHealthyAndSaysWhy) {
    const struct {
        const char* what;
        const char* text;  // the file's content; null: no file
        bool folder;       // a folder where the file is looked for
        bool named;        // named by QUORBEL_SIM_SCENARIO, in the kiosk folder
        // Only the beginning of the fault: for an unknown key the message goes on with the list of
        // known ones, so the checks below look for this text without asking for the end of the
        // line.
        const char* fault;
    } cases[] = {
        {"unknown key",
         R"({"bill_printer": {"IsPrintOK": {"ret": 3}}, "id_card": {"cards": null}})", false, false,
         "unknown key id_card.cards"},
        {"not JSON", R"({"bill_printer": {"IsPrintOK": {"ret": 3})", false, false,
         "not valid JSON"},
        {"named, not there", nullptr, false, true, "the file does not exist"},
        {"named, a folder", nullptr, true, true, "it is a folder, not a file"},
        {"a folder in the kiosk", nullptr, true, false, "it is a folder, not a file"},
        {"named, malformed", "[1]", false, true, "the scenario must be a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, as the case of the missing file counts on no named.json being
        // there.
        qtest::KioskFolder kiosk;
        // named.json is not a name that is looked for by itself; it is found through the variable
        // alone. The other cases use the name looked for in the kiosk folder.
        const std::string path = kiosk.root() + (c.named ? "named.json" : "sim_scenario.json");
        if (c.text != nullptr) {
            qtest::writeFile(path, c.text);
        }
        if (c.folder) {
            std::filesystem::create_directories(std::filesystem::u8path(path));
        }
        const qtest::Environment environment{{"QUORBEL_SIM_SCENARIO", c.named ? path : ""}};
        // One run calls both devices, with "--" between the calls, to show that the card reader
        // and the bill printer both fall back to their defaults.
        const auto run = kiosk.program(
            "kiosk_host", {"IsPrintOK", "B", "0", "--", "ReadIDCard", "1", "5"}, environment);
        ASSERT_GE(run.output.size(), 2u);
        // Defaults: the bill printer answers 0 and a sample card is there.
        std::vector<std::string> results;
        for (const std::string& line : run.output) {
            if (line.find(" -> ") != std::string::npos) {
                // Cuts off the quoted text after the return value. Without a quote find gives
                // npos, and substr then keeps the whole line.
                results.push_back(line.substr(0, line.find(" \"")));
            }
        }
        EXPECT_EQ(results, (std::vector<std::string>{"IsPrintOK -> 0", "ReadIDCard -> 9"}));
        // The fault is on the error output and in the journal, naming the file.
        const std::string expected = "bad scenario " + path + ": " + c.fault;
        bool onStderr = false;
        // The fault may stand anywhere among the lines of the run, so one match is enough.
        for (const std::string& line : run.output) {
            onStderr = onStderr || line.find(expected) != std::string::npos;
        }
        EXPECT_TRUE(onStderr);
        const auto journal = kiosk.journal("bill_printer");
        ASSERT_FALSE(journal.empty());
        // The fault has to be the first line of the journal, ahead of the recorded calls, and "# "
        // sets it off from them.
        EXPECT_EQ(journal.front().rfind("# " + expected, 0), 0u) << journal.front();
        // The doctor names it with the same fault (a path in the kiosk
        // folder relative to it, as every finding's).
        const std::string subject = c.named ? "named.json" : "sim_scenario.json";
        bool named = false;
        // The doctor gets the same environment as the run, otherwise it would look for a different
        // file. The finding must be a warning and carry both the subject and the fault on one
        // line.
        for (const std::string& line : kiosk.kioskctl({"doctor"}, environment).output) {
            named = named || (line.rfind("warning " + subject + ": ", 0) == 0 &&
                              line.find(" is bad: " + std::string(c.fault)) != std::string::npos);
        }
        EXPECT_TRUE(named);
    }
}

// Without a scenario the drivers are a healthy kiosk and say nothing; the
// doctor says nothing of a scenario either.
TEST(Scenario, NoScenarioIsAHealthyKiosk) {
    qtest::KioskFolder kiosk;
    const auto run = kiosk.host({"IsPrintOK", "B", "0"});
    for (const std::string& line : run.output) {
        EXPECT_EQ(line.find("bad scenario"), std::string::npos) << line;
    }
    for (const std::string& line : kiosk.kioskctl({"doctor"}).output) {
        // The blank in front and the colon behind match the form of a finding, "warning
        // sim_scenario.json: ", whatever its severity.
        EXPECT_EQ(line.find(" sim_scenario.json: "), std::string::npos) << line;
    }
}

}  // namespace

namespace {

// A function's scripted answers come in order, each writing what it says;
// once they are used up the rest of the scenario answers.
TEST(Scenario, ScriptedAnswersComeInOrderThenTheScenario) {
    qtest::KioskFolder kiosk;
    // The ret of 7 stands beside a script of two answers, so three calls of IsPrintOK have to give
    // 3, 5 and then 7. The card reader's script also has two answers: a report with a text is a
    // failed read, an empty report is a good one that fills the arguments given under wrote by
    // their position.
    kiosk.writeScenario(R"({
        "bill_printer": {"IsPrintOK": {"ret": 7},
                         "script": {"IsPrintOK": [{"ret": 3}, {"ret": 5, "delay_us": 2000}]}},
        "id_card": {"script": {"fnIDCardRead": [{"report": "no card"},
                                                {"report": "", "wrote": {"0": "AB", "1": "F"}}]}},
        "laser_printer": {"script": {"fnGetPrinterStatus": [
            {"wrote": {"1": "Out of paper", "2": "[]", "3": 12082, "4": 0}}]}}})");
    // The six calls go into one run because the place reached in a script carries over from one
    // call to the next.
    const auto run = kiosk.host({"IsPrintOK",  "B", "0", "--", "IsPrintOK",        "B", "0", "--",
                                 "IsPrintOK",  "B", "0", "--", "ReadIDCard",       "1", "5", "--",
                                 "ReadIDCard", "2", "5", "--", "GetPrinterStatus", "L", "1"});
    std::vector<std::string> results;
    for (const std::string& line : run.output) {
        if (line.find(" -> ") != std::string::npos) {
            // The time a call took differs from run to run, so it is removed before comparing.
            results.push_back(qtest::withoutDuration(line));
        }
    }
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0], "IsPrintOK -> 3");
    EXPECT_EQ(results[1], "IsPrintOK -> 5");
    EXPECT_EQ(results[2], "IsPrintOK -> 7");
    // This one call uses up both scripted answers: the read that reports "no card" is followed by
    // another, which writes "AB". The 2 is the length of that text, as the 1 below is that of "M".
    EXPECT_EQ(results[3], "ReadIDCard -> 2 \"AB\" intact");
    // The script is used up: the sample card.
    EXPECT_EQ(results[4], "ReadIDCard -> 1 \"M\" intact");
    // 12082: out of paper.
    EXPECT_EQ(results[5].rfind("GetPrinterStatus -> ", 0), 0u);
    // Only a result other than 0 is asked for, so the test does not depend on which status the
    // code is turned into.
    EXPECT_NE(results[5], "GetPrinterStatus -> 0");
    // The driver calls behind the first ReadIDCard: opened once, read twice because the first read
    // failed, then closed. The second ReadIDCard adds its own calls after these, so only the first
    // four are compared.
    const std::vector<std::string> reads{"fnDeviceOpen", "fnIDCardRead", "fnIDCardRead",
                                         "fnDeviceClose"};
    const auto journal = kiosk.journal("id_card");
    // Has to stop the test when the journal is shorter, as begin() + 4 would then point past its
    // end.
    ASSERT_GE(journal.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 4), reads);
}

TEST(Scenario, ExamplesAreValid) {
    // The examples are listed by name, so a new one is checked only after it is added here.
    const char* const examples[] = {"healthy.json", "patient-visit.json", "printer-trouble.json",
                                    "broken-reader.json", "slow-drivers.json"};
    for (const char* name : examples) {
        const std::string text =
            qtest::readFile(qtest::kioskTemplate() + qtest::native("scenarios\\") + name);
        // The last argument turns exceptions off: bad JSON gives a discarded value, and the
        // failure can then name the file.
        const nlohmann::json scenario = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(scenario.is_discarded()) << name;
        EXPECT_EQ(sim::scenarioFault(scenario), "") << name;
        // scenarioFault accepts a scenario without a description, even "{}", but the examples must
        // have one.
        EXPECT_TRUE(scenario.contains("description")) << name;
    }
}

}  // namespace
