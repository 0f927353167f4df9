// Hostile arguments for all eleven exports, through the loaded library in a
// kiosk folder: null pointers, the extremes of the 32-bit integers, printer
// types and operation names the library does not know, empty and 1 MB texts.
// Each row must get its status and its two trace lines with the arguments as
// given, and the host must survive every row (the sanitizer builds make any
// memory fault or undefined behaviour a crash). One host run per export, so
// that a crash names its export.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using Lines = std::vector<std::string>;

constexpr std::size_t BigSize = 1 << 20;
const std::string Big = "@big=" + std::to_string(BigSize);
const std::string BigText(BigSize, 'b');  // what the host makes of Big
const std::string IntMin = "-2147483648";
const std::string IntMax = "2147483647";

const char* const Scenario = R"({
    "id_card": {"card": {"texts": ["A", "B", "C", "D", "E", "F", "G", "H", "I"]}},
    "qr_scanner": {"code": "CODE1"}})";

struct Row {
    Lines arguments;  // the test host's, "@null" and Big included
    std::int32_t status;
    std::string traced;   // the trace items after the call's name
    std::string journal;  // the bill printer driver's line; empty: not called
};

struct ExportRows {
    const char* name;
    std::vector<Row> rows;
};

// A long text as a failure message shows it.
std::string shown(const std::string& text) {
    if (text.size() <= 200) {
        return text;
    }
    return text.substr(0, 100) + "...(" + std::to_string(text.size()) + " bytes)..." +
           text.substr(text.size() - 40);
}

std::string shown(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + shown(line);
    }
    return text;
}

// The text a host argument stands for in a trace line.
std::string traced(const std::string& argument) {
    if (argument == "@null") {
        return "";
    }
    return argument == Big ? BigText : argument;
}

std::string printerTraced(const std::string& name, const std::string& type) {
    return " printerName = " + traced(name) + ", printerType = " + type;
}

std::string queryJournal(const char* function, const std::string& name) {
    return std::string(function) + " printerName=" + traced(name) + " printerType=0";
}

// Rows shared by IsPrintOK and GetPrinterStatus, which answer alike.
std::vector<Row> printerQueryRows(const char* function) {
    std::vector<Row> rows;
    const struct {
        std::string name, type;
        std::int32_t status;
    } cases[] = {
        {"@null", "0", -11}, {"@null", "1", -11}, {"@null", "7", -11}, {"", "0", 0},
        {"", "1", 0},        {"P", IntMin, -11},  {"P", IntMax, -11},  {"P", "-1", -11},
        {"P", "2", -11},     {Big, "0", 0},       {Big, "1", 0},
    };
    for (const auto& c : cases) {
        const bool driver = c.type == "0" && c.name != "@null";
        rows.push_back({{c.name, c.type},
                        c.status,
                        printerTraced(c.name, c.type),
                        driver ? queryJournal(function, c.name) : ""});
    }
    return rows;
}

std::string cardTraced(const std::string& type, const std::string& secTimeout) {
    return " type = " + type + ", secTimeout = " + secTimeout;
}

std::vector<Row> otherCardRows() {
    std::vector<Row> rows;
    for (const Lines& arguments : {Lines{"0", "5"}, Lines{IntMin, IntMin}, Lines{IntMax, IntMax},
                                   Lines{"0", "0", "@null"}}) {
        rows.push_back({arguments, -2, cardTraced(arguments[0], arguments[1]), ""});
    }
    return rows;
}

std::vector<ExportRows> table(const std::string& kioskRoot) {
    // The card text of the scenario's card, type 0, and its photo path.
    const std::string photo = kioskRoot + qtest::native("temp\\IDphoto.bmp");
    const auto card =
        static_cast<std::int32_t>(std::string("A|B|C|D|E|F|G|H|I|N|||||").size() + photo.size());
    const auto photoLength = static_cast<std::int32_t>(photo.size());

    std::vector<Row> endOper;
    for (const char* known : {"ReadIDCard", "QrScan", "ReadSocialCard", "ReadMedicalCard", "all"}) {
        endOper.push_back({{known}, 0, std::string(" type = ") + known, ""});
    }
    for (const std::string& unknown :
         {std::string("readidcard"), std::string("ALL"), std::string("All"),
          std::string("ReadIDCard "), std::string(" ReadIDCard"), std::string("ReadIDCar"),
          std::string("ReadIDCardX"), std::string("QrScan2"), std::string("EndQrScan"),
          std::string("ReadIdCard"), std::string(""), std::string("@null"), Big}) {
        endOper.push_back({{unknown}, -11, " type = " + traced(unknown), ""});
    }

    return {
        {"TicketNumScan",
         {
             {{"0", "BILL01"},
              0,
              " printerName = BILL01",
              "TicketNumScan ticketArg=0x0 printerName=BILL01"},
             {{"0xffffffff", ""},
              0,
              " printerName = ",
              "TicketNumScan ticketArg=0xffffffff printerName="},
             {{"0", "@null"}, -11, " printerName = ", ""},
             {{"0x1234", Big},
              0,
              " printerName = " + BigText,
              "TicketNumScan ticketArg=0x1234 printerName=" + BigText},
         }},
        {"IsPrintOK", printerQueryRows("IsPrintOK")},
        {"GetPrinterStatus", printerQueryRows("GetPrinterStatus")},
        {"ClearPrinterJob",
         {
             {{"@null", "0"}, -11, printerTraced("@null", "0"), ""},
             {{"@null", "1"}, -11, printerTraced("@null", "1"), ""},
             {{"", "0"}, 0, printerTraced("", "0"), queryJournal("ClearPrinterJob", "")},
             {{"", "1"}, 0, printerTraced("", "1"), ""},
             {{"P", IntMin}, -11, printerTraced("P", IntMin), ""},
             {{"P", IntMax}, -11, printerTraced("P", IntMax), ""},
             {{Big, "0"}, 0, printerTraced(Big, "0"), queryJournal("ClearPrinterJob", Big)},
             {{Big, "1"}, 0, printerTraced(Big, "1"), ""},
         }},
        {"PaperMove",
         {
             {{IntMin, "P", "0", IntMax},
              0,
              " type = " + IntMin + ", printerName = P, printerType = 0, size = " + IntMax,
              "PaperMove type=" + IntMin + " printerName=P printerType=0 size=" + IntMax},
             {{IntMax, "", "0", IntMin},
              0,
              " type = " + IntMax + ", printerName = , printerType = 0, size = " + IntMin,
              "PaperMove type=" + IntMax + " printerName= printerType=0 size=" + IntMin},
             {{"0", "@null", "0", "0"},
              -11,
              " type = 0, printerName = , printerType = 0, size = 0",
              ""},
             {{"0", "P", "1", "0"},
              -11,
              " type = 0, printerName = P, printerType = 1, size = 0",
              ""},
             {{"0", "P", IntMin, "0"},
              -11,
              " type = 0, printerName = P, printerType = " + IntMin + ", size = 0",
              ""},
             {{"1", Big, "0", "-1"},
              0,
              " type = 1, printerName = " + BigText + ", printerType = 0, size = -1",
              "PaperMove type=1 printerName=" + BigText + " printerType=0 size=-1"},
         }},
        {"ReadIDCard",
         {
             {{"0", "5", "@null"}, -11, cardTraced("0", "5"), ""},
             {{IntMin, "5"}, card, cardTraced(IntMin, "5"), ""},
             {{IntMax, "5"}, card, cardTraced(IntMax, "5"), ""},
             {{"-1", IntMin}, card, cardTraced("-1", IntMin), ""},
             {{"15", IntMax}, photoLength, cardTraced("15", IntMax), ""},
             {{"12", "0"}, 0, cardTraced("12", "0"), ""},
             {{"16", "-1"}, card, cardTraced("16", "-1"), ""},
         }},
        {"ReadSocialCard", otherCardRows()},
        {"ReadMedicalCard", otherCardRows()},
        {"EndOper", endOper},
        {"QrScan",
         {
             {{"5", "@null"}, -11, " secTimeout = 5", ""},
             {{IntMin}, 5, " secTimeout = " + IntMin, ""},
             {{IntMax}, 5, " secTimeout = " + IntMax, ""},
             {{"0"}, 5, " secTimeout = 0", ""},
             {{"-1"}, 5, " secTimeout = -1", ""},
         }},
        {"EndQrScan", {{{}, 0, "", ""}}},
    };
}

// The status a line of the test host's output gives, or a value no call
// returns when the line is not an outcome of that call.
std::int64_t statusOf(const std::string& line, const std::string& name) {
    const std::string start = name + " -> ";
    if (line.rfind(start, 0) != 0) {
        return INT64_MIN;
    }
    char* end = nullptr;
    const long long status = std::strtoll(line.c_str() + start.size(), &end, 10);
    return end == line.c_str() + start.size() ? INT64_MIN : status;
}

Lines linesTagged(const Lines& bodies, const std::vector<std::string>& tags) {
    Lines found;
    for (const std::string& body : bodies) {
        for (const std::string& tag : tags) {
            if (body.rfind(tag, 0) == 0) {
                found.push_back(body);
            }
        }
    }
    return found;
}

TEST(HostileInput, EveryExportAnswersEveryRowAndSurvives) {
    int cases = 0;
    int callsMade = 0;
    int crashes = 0;
    qtest::KioskFolder layout;  // only for its root, which every copy shares
    for (const ExportRows& entry : table(layout.root())) {
        SCOPED_TRACE(entry.name);
        qtest::KioskFolder kiosk;
        kiosk.writeScenario(Scenario);
        std::vector<Lines> list;
        for (const Row& row : entry.rows) {
            Lines call{entry.name};
            call.insert(call.end(), row.arguments.begin(), row.arguments.end());
            list.push_back(call);
        }
        const qtest::KioskFolder::Run run = kiosk.host(qtest::calls(list));
        cases += static_cast<int>(entry.rows.size());
        // A host that dies early (a signal, a sanitizer's report) is a crash.
        const bool crashed = run.exitCode != 0 || run.output.size() != entry.rows.size();
        crashes += crashed ? 1 : 0;
        EXPECT_FALSE(crashed) << "exit " << run.exitCode << ", output:" << shown(run.output);

        const Lines bodies = kiosk.logBodies();
        const Lines trace = linesTagged(bodies, {"[C_S] ", "[C_E] "});
        Lines expectedTrace;
        Lines expectedJournal;
        for (std::size_t i = 0; i < entry.rows.size(); ++i) {
            const Row& row = entry.rows[i];
            SCOPED_TRACE("row " + std::to_string(i) + ":" + shown(row.arguments));
            if (i < run.output.size()) {
                ++callsMade;
                EXPECT_EQ(statusOf(run.output[i], entry.name), row.status) << shown(run.output[i]);
                // A reading call never writes past what it reports.
                if (run.output[i].find(" \"") != std::string::npos) {
                    EXPECT_NE(run.output[i].find("\" intact "), std::string::npos)
                        << shown(run.output[i]);
                }
            }
            const std::string start = std::string(entry.name) + row.traced;
            expectedTrace.push_back("[C_S] " + start);
            expectedTrace.push_back("[C_E] " + start + "; ret = " + std::to_string(row.status));
            if (!row.journal.empty()) {
                expectedJournal.push_back(row.journal);
            }
        }
        EXPECT_TRUE(trace == expectedTrace)
            << "trace lines:" << shown(trace) << "\nexpected:" << shown(expectedTrace);
        // Hostile arguments are refused quietly: no error line from the first
        // call on (start-up has its own, a first start's missing hw.ini).
        Lines calls;
        for (const std::string& body : bodies) {
            if (!calls.empty() || body.rfind("[C_S] ", 0) == 0) {
                calls.push_back(body);
            }
        }
        const Lines errors = linesTagged(calls, {"[Err]"});
        EXPECT_TRUE(errors.empty()) << shown(errors);
        // What reaches the bill printer driver arrives unchanged.
        const Lines journal = kiosk.journal("bill_printer");
        EXPECT_TRUE(journal == expectedJournal)
            << "journal:" << shown(journal) << "\nexpected:" << shown(expectedJournal);
    }
    std::cout << "hostile input: " << cases << " cases tried, " << callsMade << " calls made, "
              << crashes << " crashes" << std::endl;
    EXPECT_EQ(crashes, 0);
}

}  // namespace
