// The printer calls as a kiosk application sees them: the test host runs in a
// fresh kiosk folder with the simulated bill printer driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using Lines = std::vector<std::string>;

// Relative to the kiosk folder and spelled with backslashes. The path in the expected load error
// goes through native(), because the log shows the platform's separators.
const char* const BillPrinterFile = "library\\quorbel\\printer\\Tavrel_TV4410Q\\Quorbel.dll";

// The log from the first call on: start-up lines are tested elsewhere.
Lines callLines(const qtest::KioskFolder& kiosk) {
    // Held in a named variable because both iterators below must point into one and the same
    // vector.
    Lines bodies = kiosk.logBodies();
    const auto first = std::find_if(bodies.begin(), bodies.end(), [](const std::string& body) {
        return body.rfind("[C_S] ", 0) == 0;
    });
    // Everything from the first "[C_S] " line on is kept, so the end banner is part of the result.
    // With no call in the log the result is empty, and a loop over it would check nothing.
    return Lines(first, bodies.end());
}

using qtest::calls;

// All sixteen calls go through one host process and the output is compared as one list, so an
// answer that is missing, repeated or out of turn fails the test as well as a wrong status.
TEST(PrinterCalls, StatusesByPrinterType) {
    qtest::KioskFolder kiosk;
    // Five different values, so that an answer taken from the wrong driver function shows up. -1
    // and -2 are also what the library answers for a missing driver and a missing function (see
    // the tests below); here the journal shows that the driver was really called.
    kiosk.writeScenario(R"({"bill_printer": {
        "TicketNumScan": {"ret": 7}, "IsPrintOK": {"ret": 3}, "GetPrinterStatus": {"ret": -1},
        "ClearPrinterJob": {"ret": -2}, "PaperMove": {"ret": 12}}})");
    struct Case {
        std::vector<std::string> call;
        const char* status;
    };
    const Case cases[] = {
        // Type 0: the driver's own answer, negative ones included.
        {{"TicketNumScan", "0x1234", "BILL01"}, "7"},
        {{"IsPrintOK", "BILL01", "0"}, "3"},
        {{"GetPrinterStatus", "BILL01", "0"}, "-1"},
        {{"ClearPrinterJob", "BILL01", "0"}, "-2"},
        {{"PaperMove", "1", "BILL01", "0", "5"}, "12"},
        // Type 1 without a laser printer answer yet, and types nobody handles.
        {{"ClearPrinterJob", "LASER", "1"}, "0"},
        {{"PaperMove", "1", "LASER", "1", "5"}, "-11"},
        {{"IsPrintOK", "X", "2"}, "-11"},
        {{"GetPrinterStatus", "X", "-1"}, "-11"},
        {{"ClearPrinterJob", "X", "2"}, "-11"},
        {{"PaperMove", "1", "X", "-1", "5"}, "-11"},
        // A null printer name is refused before any driver is called.
        {{"TicketNumScan", "0x1", "@null"}, "-11"},
        {{"IsPrintOK", "@null", "0"}, "-11"},
        {{"GetPrinterStatus", "@null", "0"}, "-11"},
        {{"ClearPrinterJob", "@null", "0"}, "-11"},
        {{"PaperMove", "1", "@null", "0", "5"}, "-11"},
    };
    std::vector<std::vector<std::string>> list;
    Lines expected;
    // The host prints the function's name and its status without the arguments: the PaperMove call
    // with status "12" gives the expected line "PaperMove -> 12".
    for (const Case& c : cases) {
        list.push_back(c.call);
        expected.push_back(c.call[0] + " -> " + c.status);
    }
    const qtest::KioskFolder::Run run = kiosk.host(calls(list));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, expected);

    // Only type 0 with a name reached the driver, with the arguments unchanged.
    EXPECT_EQ(kiosk.journal("bill_printer"),
              (Lines{"TicketNumScan ticketArg=0x1234 printerName=BILL01",
                     "IsPrintOK printerName=BILL01 printerType=0",
                     "GetPrinterStatus printerName=BILL01 printerType=0",
                     "ClearPrinterJob printerName=BILL01 printerType=0",
                     "PaperMove type=1 printerName=BILL01 printerType=0 size=5"}));
}

TEST(PrinterCalls, TraceLines) {
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(R"({"bill_printer": {"IsPrintOK": {"ret": 3}}})");
    const std::time_t before = std::time(nullptr);
    const auto run = kiosk.host(calls({{"TicketNumScan", "0x4d2", "BILL01"},
                                       {"IsPrintOK", "A", "0"},
                                       {"GetPrinterStatus", "BILL01", "2"},
                                       {"ClearPrinterJob", "BILL01", "1"},
                                       {"PaperMove", "3", "BILL01", "0", "-40"},
                                       {"IsPrintOK", "@null", "0"}}));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(callLines(kiosk),
              (Lines{"[C_S] TicketNumScan printerName = BILL01",
                     "[C_E] TicketNumScan printerName = BILL01; ret = 0",
                     "[C_S] IsPrintOK printerName = A, printerType = 0",
                     "[C_E] IsPrintOK printerName = A, printerType = 0; ret = 3",
                     "[C_S] GetPrinterStatus printerName = BILL01, printerType = 2",
                     "[C_E] GetPrinterStatus printerName = BILL01, printerType = 2; ret = -11",
                     "[C_S] ClearPrinterJob printerName = BILL01, printerType = 1",
                     "[C_E] ClearPrinterJob printerName = BILL01, printerType = 1; ret = 0",
                     "[C_S] PaperMove type = 3, printerName = BILL01, printerType = 0, size = -40",
                     "[C_E] PaperMove type = 3, printerName = BILL01, printerType = 0, size = -40; "
                     "ret = 0",
                     "[C_S] IsPrintOK printerName = , printerType = 0",
                     "[C_E] IsPrintOK printerName = , printerType = 0; ret = -11",
                     // Unloading the library ends the log with its banner.
                     std::string(89, '>'),
                     ">>" + std::string(39, ' ') + "Lib End" + std::string(39, ' ') + "<<",
                     std::string(89, '<')}));
    // The whole bytes of a call's two lines: the local date and time, " _",
    // the host thread's id in decimal, " [", the tag, "] ", the items.
    const std::time_t after = std::time(nullptr);
    const std::vector<std::string> stamps = qtest::localStamps(before, after);
    const Lines lines = qtest::splitLines(kiosk.logText());
    const auto start = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("[C_S] TicketNumScan") != std::string::npos;
    });
    ASSERT_TRUE(start != lines.end() && start + 1 != lines.end());
    const std::size_t threadAt = std::string("2026-03-04 05:06:07 _").size();
    const std::string thread = start->substr(threadAt, start->find(' ', threadAt) - threadAt);
    EXPECT_FALSE(thread.empty());
    EXPECT_EQ(thread.find_first_not_of("0123456789"), std::string::npos) << *start;
    EXPECT_TRUE(qtest::isLineOf(*start, stamps, thread, "[C_S] TicketNumScan printerName = BILL01"))
        << *start;
    EXPECT_TRUE(qtest::isLineOf(*(start + 1), stamps, thread,
                                "[C_E] TicketNumScan printerName = BILL01; ret = 0"))
        << *(start + 1);
    // ticketArg is the driver's business: never written to the log.
    const std::string log = kiosk.logText();
    EXPECT_EQ(log.find("4d2"), std::string::npos);
    EXPECT_EQ(log.find("1234"), std::string::npos);
}

// A missing driver library must not stop the host: type 0 calls answer -1, while type 2 still gets
// -11, so the two cases stay distinguishable to the caller.
TEST(PrinterCalls, WithoutTheDriverLibraryType0Answers1) {
    qtest::KioskFolder kiosk;
    // The empty source takes the driver file away, so loading it fails when the library starts.
    kiosk.replaceFile(BillPrinterFile, "");
    const auto run = kiosk.host(calls({{"TicketNumScan", "0", "B"},
                                       {"IsPrintOK", "B", "0"},
                                       {"GetPrinterStatus", "B", "0"},
                                       {"ClearPrinterJob", "B", "0"},
                                       {"PaperMove", "0", "B", "0", "0"},
                                       {"IsPrintOK", "B", "2"}}));
    EXPECT_EQ(run.output, (Lines{"TicketNumScan -> -1", "IsPrintOK -> -1", "GetPrinterStatus -> -1",
                                 "ClearPrinterJob -> -1", "PaperMove -> -1", "IsPrintOK -> -11"}));
    const Lines bodies = kiosk.logBodies();
    // Ends just before the error number, which depends on the system; the lines are therefore
    // compared by this prefix.
    const std::string loadError = "[Err] can't LoadLibraryEx " + kiosk.dataFolder() +
                                  qtest::native("printer\\Tavrel_TV4410Q\\Quorbel.dll") +
                                  ", last win err ";
    // Exactly one failure line for five type 0 calls: the failed load is not logged again by each
    // call.
    EXPECT_EQ(std::count_if(bodies.begin(), bodies.end(),
                            [&](const std::string& b) { return b.rfind(loadError, 0) == 0; }),
              1);
    // The calls themselves write no error line.
    for (const std::string& line : callLines(kiosk)) {
        EXPECT_EQ(line.rfind("[Err]", 0), std::string::npos) << line;
    }
}

// A driver that loads but lacks one function answers -2 for that function, as opposed to -1 for a
// driver that did not load, and its other functions keep working.
TEST(PrinterCalls, DriverLackingOneFunction) {
    qtest::KioskFolder kiosk;
    kiosk.replaceFile(BillPrinterFile,
                      qtest::simVariant("bill_printer", "ClearPrinterJob", "Quorbel.dll"));
    const auto run = kiosk.host(calls({{"ClearPrinterJob", "B", "0"},
                                       {"TicketNumScan", "0", "B"},
                                       {"IsPrintOK", "B", "0"},
                                       {"GetPrinterStatus", "B", "0"},
                                       {"PaperMove", "0", "B", "0", "0"}}));
    EXPECT_EQ(run.output, (Lines{"ClearPrinterJob -> -2", "TicketNumScan -> 0", "IsPrintOK -> 0",
                                 "GetPrinterStatus -> 0", "PaperMove -> 0"}));
    const Lines bodies = kiosk.logBodies();
    // Searched for in the whole log, since callLines() would cut off whatever was logged before
    // the first call.
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), "[Err] can't AssignProcAddr ClearPrinterJob"),
              bodies.end());
    const Lines lines = callLines(kiosk);
    // Must stop the test when it fails, as the next lines index the first three entries.
    // ClearPrinterJob is called first so that those three are its own.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[C_S] ClearPrinterJob printerName = B, printerType = 0");
    EXPECT_EQ(lines[1], "[Err] ClearPrinterJob == nullptr");
    EXPECT_EQ(lines[2], "[C_E] ClearPrinterJob printerName = B, printerType = 0; ret = -2");
    // Five calls were made and four reached the driver; the one to the lacking function leaves no
    // journal entry.
    EXPECT_EQ(kiosk.journal("bill_printer").size(), 4u);
}

}  // namespace
