// Loading and unloading the library as a kiosk application does: the files
// that start-up writes, the log it leaves, and what the two configuration
// files change. The test host runs in a fresh kiosk folder per case.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/startup_lines.h"
#include "support/test_support.h"

namespace {

using qtest::commonIniAsWritten;
using qtest::endBanner;
using qtest::hwIniAsWritten;
using qtest::hwListing;
using qtest::joined;
using qtest::kAnyErrorNumber;
using qtest::kAnyWebAddress;
using qtest::kMakerPrefix;
using qtest::Lines;
using qtest::masked;
using qtest::startBanner;

// The four driver libraries, in the order the library loads them: ID card
// reader, QR code scanner, bill printer, laser printer.
const char* const kDriverFiles[] = {
    "library\\IDCardReader\\IDCardReader_TV.dll",
    "library\\QRCodeScanner\\QRCodeScanner_TV.dll",
    "library\\quorbel\\printer\\Tavrel_TV4410Q\\Quorbel.dll",
    "library\\LaserPrinter\\LaserPrinter_TV.dll",
};
// The same path as the third entry of kDriverFiles; the two must stay equal, or the case without a
// bill printer driver would remove a file that loadErrors() doesn't look for.
const char* const kBillPrinterFile = "library\\quorbel\\printer\\Tavrel_TV4410Q\\Quorbel.dll";

// A fresh kiosk folder with no configuration and no log, whatever the
// build's template holds.
class StartKiosk : public qtest::KioskFolder {
  public:
    // The backup log goes too, because hasLog() counts it as a log and a leftover would make the
    // tests of disabled logging fail.
    StartKiosk() {
        for (const char* file : {"hw_common.ini", "hw.ini", "hw_common.log", "hw_common_bak.log"}) {
            replaceFile(std::string("library\\quorbel\\") + file, "");
        }
    }

    // dataFolder() ends with a separator, so the file name is simply appended.
    std::string commonIniPath() const { return dataFolder() + "hw_common.ini"; }
    std::string hwIniPath() const { return dataFolder() + "hw.ini"; }
    std::string commonIni() const { return qtest::readFile(commonIniPath()); }
    std::string hwIni() const { return qtest::readFile(hwIniPath()); }
    // The tests of line ends and of the byte order mark need these bytes to reach the file
    // unchanged.
    void writeCommonIni(const std::string& bytes) const {
        qtest::writeFile(commonIniPath(), bytes);
    }
    void writeHwIni(const std::string& bytes) const { qtest::writeFile(hwIniPath(), bytes); }
    // A log that has been moved to the backup file still counts as written, so "no log" means that
    // neither file exists.
    bool hasLog() const {
        return qtest::fileExists(logPath()) ||
               qtest::fileExists(dataFolder() + "hw_common_bak.log");
    }

    void removeAllDrivers() const {
        for (const char* file : kDriverFiles) {
            replaceFile(file, "");
        }
    }

    // The load failure lines, masked, that start-up gives this kiosk: one per
    // driver file missing from it, in loading order.
    Lines loadErrors() const {
        // Worked out from the files present at the moment of the call, so a test has to remove
        // drivers before it asks for the expected lines. A template without some driver changes
        // the expectation along with the log.
        Lines lines;
        for (const char* file : kDriverFiles) {
            const std::string path = root() + qtest::native(file);
            if (!qtest::fileExists(path)) {
                // The error number is given in its masked form, so this line can be compared with
                // maskedLog() but not with the raw log.
                lines.push_back("[Err] can't LoadLibraryEx " + path + ", last win err " +
                                kAnyErrorNumber);
            }
        }
        return lines;
    }

    // Banner, maker line and base folder line.
    Lines startLines() const {
        // Five lines in all: three of the banner, then the maker line with its web address masked,
        // then the base folder. IsEnableSpellings relies on that count.
        return joined({startBanner(),
                       {kMakerPrefix + std::string(kAnyWebAddress), "[Msg] curr url: " + root()}});
    }

    // Loads and unloads the library with no call in between.
    void loadAndUnload() const {
        // Runs the host with an empty call list, so whatever files and log lines appear come from
        // start-up and unloading. The checks here are EXPECTs: a failure is reported, but the
        // calling test goes on.
        const Run run = host({});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, Lines{});
    }

    // The form in which logs are compared with startLines() and loadErrors(): without the line
    // prefixes, and with the parts that vary masked.
    Lines maskedLog() const { return masked(logBodies()); }
};

using qtest::calls;

// Missing drivers must not keep start-up from finishing: in all three cases both configuration
// files are written with their defaults, COM5 and 3 trays, and the log runs through to its end
// banner.
TEST(FirstStart, WritesBothFilesAndTheStartLog) {
    struct Case {
        const char* name;
        std::vector<const char*> removed;
    };
    const Case cases[] = {
        {"the kiosk's drivers", {}},
        {"no bill printer driver", {kBillPrinterFile}},
        {"no driver at all", {kDriverFiles[0], kDriverFiles[1], kDriverFiles[2], kDriverFiles[3]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartKiosk kiosk;
        for (const char* file : c.removed) {
            kiosk.replaceFile(file, "");
        }
        kiosk.loadAndUnload();

        EXPECT_EQ(kiosk.commonIni(), commonIniAsWritten("true"));
        EXPECT_EQ(kiosk.hwIni(), hwIniAsWritten("COM5", "3"));

        // The read failure of the missing hw.ini, and no value listing.
        const Lines expected = joined({kiosk.startLines(),
                                       kiosk.loadErrors(),
                                       {"[Err] can't open file by read: " + kiosk.hwIniPath()},
                                       endBanner()});
        // Compares the whole log, so the order counts as well: driver load failures come before
        // the reading of hw.ini, and nothing else may be logged in between.
        EXPECT_EQ(kiosk.maskedLog(), expected);
        // The expected lines come from loadErrors() itself, so an empty result there would go
        // unnoticed if the log lacked them too. The case that removes all four drivers pins the
        // number.
        if (c.removed.size() == 4) {
            EXPECT_EQ(kiosk.loadErrors().size(), 4u);
        }

        // Banners at the left margin, every other line with the prefix of the
        // loading thread, every line with the platform's line end.
        const std::string log = kiosk.logText();
        // Splitting the log and joining it again with the platform's line end must give the same
        // bytes; a different line end, or a last line without one, would break the equality.
        const Lines raw = qtest::splitLines(log);
        std::string rebuilt;
        for (const std::string& line : raw) {
            rebuilt += line + qtest::eol();
        }
        EXPECT_EQ(log, rebuilt);
        // Has to hold before the loop, which indexes both lists with the same i, and before raw[3]
        // is read.
        ASSERT_EQ(raw.size(), expected.size());
        // Index 3 is the first line after the three-line start banner, and its thread is the one
        // that all the other prefixed lines must share.
        const std::string thread = qtest::lineThread(raw[3]);
        EXPECT_FALSE(thread.empty());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // With all drivers present the log has 9 lines: 3 of banner, maker, base folder, read
            // failure, 3 of banner. Indexes 0 to 2 and 6 to 8 are then banners, and 3 to 5 carry
            // the prefix.
            const bool banner = i < 3 || i + 3 >= raw.size();
            EXPECT_EQ(qtest::lineThread(raw[i]), banner ? "" : thread) << raw[i];
            if (banner) {
                EXPECT_EQ(raw[i].size(), 89u);
                EXPECT_EQ(raw[i], expected[i]);
            }
        }
    }
}

// The library still loads and the host exits normally when none of the four drivers is there; the
// type 0 printer calls then report it through their status.
TEST(FirstStart, WithoutAnyDriverPrinterCallsAnswerMinusOne) {
    StartKiosk kiosk;
    kiosk.removeAllDrivers();
    const auto run = kiosk.host(calls({{"TicketNumScan", "0", "B"},
                                       {"IsPrintOK", "B", "0"},
                                       {"GetPrinterStatus", "B", "0"},
                                       {"ClearPrinterJob", "B", "0"},
                                       {"PaperMove", "0", "B", "0", "0"}}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, (Lines{"TicketNumScan -> -1", "IsPrintOK -> -1", "GetPrinterStatus -> -1",
                                 "ClearPrinterJob -> -1", "PaperMove -> -1"}));
}

// The first start writes hw.ini, so the second one finds it and logs a listing of its values where
// the first logged a read failure. Both files must come through the second start unchanged.
TEST(LaterStart, ListsHwIniValuesAndAppendsToTheLog) {
    StartKiosk kiosk;
    kiosk.loadAndUnload();
    // Taken before the second start, to show afterwards that its lines were added behind these and
    // replaced none of them.
    const Lines first = kiosk.maskedLog();
    kiosk.loadAndUnload();

    EXPECT_EQ(kiosk.commonIni(), commonIniAsWritten("true"));
    EXPECT_EQ(kiosk.hwIni(), hwIniAsWritten("COM5", "3"));
    EXPECT_EQ(kiosk.maskedLog(), joined({first, kiosk.startLines(), kiosk.loadErrors(),
                                         hwListing("COM5", "3"), endBanner()}));
}

// A value counts only when it is spelled exactly as one of the first six rows. "True" and "False"
// are not recognised, and neither is a value with a space or a comment after it, nor a key with a
// space before the equals sign.
TEST(CommonIni, IsEnableSpellings) {
    struct Case {
        const char* lines;      // of hw_common.ini, after "[log]"
        const char* writtenAs;  // the value written back
        bool logged;
    };
    // In the last row 0 switches logging off and the unrecognised "off" after it changes nothing,
    // so false is written. A lone unrecognised value leaves the default, true.
    const Case cases[] = {
        {"is_enable=true", "true", true},
        {"is_enable=TRUE", "true", true},
        {"is_enable=1", "true", true},
        {"is_enable=false", "false", false},
        {"is_enable=FALSE", "false", false},
        {"is_enable=0", "false", false},
        // Not recognised: logging stays on, the value in force is written.
        {"is_enable=yes", "true", true},
        {"is_enable=True", "true", true},
        {"is_enable=False", "true", true},
        {"is_enable = false", "true", true},
        {"is_enable=false ", "true", true},
        {"is_enable=false ; off", "true", true},
        {"is_enable=", "true", true},
        // The last recognised value wins.
        {"is_enable=1\nis_enable=0", "false", false},
        {"is_enable=0\nis_enable=off", "false", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        StartKiosk kiosk;
        kiosk.writeCommonIni(std::string("[log]\n") + c.lines + "\n");
        kiosk.loadAndUnload();
        EXPECT_EQ(kiosk.commonIni(), commonIniAsWritten(c.writtenAs));
        EXPECT_EQ(kiosk.hasLog(), c.logged);
        // hw.ini is read and written whether or not the log is on.
        EXPECT_EQ(kiosk.hwIni(), hwIniAsWritten("COM5", "3"));
        if (c.logged) {
            const Lines log = kiosk.maskedLog();
            // Guards the iterator range below, which would run past the end of a shorter log.
            ASSERT_GE(log.size(), 5u);
            // Compares just the opening lines, enough to show that this start was logged; the rest
            // of the log is checked in other tests.
            EXPECT_EQ(Lines(log.begin(), log.begin() + 5), kiosk.startLines());
        }
    }
}

// What a host sees of a list of calls in a fresh kiosk folder, with or
// without logging.
struct Outcome {
    // Starts as a failure, so an outcome that was never filled in cannot pass for a run that
    // exited with 0.
    int exitCode = -1;
    Lines output;
    Lines journal;
    bool hasLog = false;
    std::string commonIni;
};

// Builds its own kiosk folder on each call, so the logged and the silent run share no files and
// can be compared with each other.
Outcome runCalls(bool logging, const std::string& billPrinter,
                 const std::vector<std::vector<std::string>>& list) {
    StartKiosk kiosk;
    // Five different answers, so a status that comes from the wrong function would be noticed.
    kiosk.writeScenario(R"({"bill_printer": {
        "TicketNumScan": {"ret": 7}, "IsPrintOK": {"ret": 3}, "GetPrinterStatus": {"ret": -1},
        "ClearPrinterJob": {"ret": 5}, "PaperMove": {"ret": 12}}})");
    kiosk.writeCommonIni(logging ? "[log]\nis_enable=true\n" : "[log]\nis_enable=false\n");
    // Done in every case, even for the ordinary driver, whose file is copied in from the template;
    // an empty path removes the file instead.
    kiosk.replaceFile(kBillPrinterFile, billPrinter);
    const auto run = kiosk.host(calls(list));
    Outcome outcome;
    outcome.exitCode = run.exitCode;
    outcome.output = run.output;
    // The journal is the simulated driver's own record, not part of the library's log, so it is
    // there to compare when logging is off.
    outcome.journal = kiosk.journal("bill_printer");
    outcome.hasLog = kiosk.hasLog();
    outcome.commonIni = kiosk.commonIni();
    return outcome;
}

// Switching the log off may change nothing that the host or the driver can see. Each driver state
// is run once with logging and once without, and both runs must give the listed output.
TEST(LoggingDisabled, NoLogFileAndTheSameStatuses) {
    const std::vector<std::vector<std::string>> list{
        {"TicketNumScan", "0x10", "BILL01"},
        {"IsPrintOK", "BILL01", "0"},
        {"GetPrinterStatus", "BILL01", "0"},
        {"ClearPrinterJob", "BILL01", "0"},
        {"PaperMove", "1", "BILL01", "0", "5"},
        {"ClearPrinterJob", "LASER", "1"},
        {"IsPrintOK", "X", "2"},
    };
    struct Case {
        const char* name;
        std::string billPrinter;  // driver file to put in place; empty removes it
        Lines output;
    };
    // The first five statuses depend on the driver: its own answers, -2 for the lacking function,
    // -1 when the file is missing. The last two calls, of types 1 and 2, answer 0 and -11 in all
    // three cases.
    const Case cases[] = {
        {"simulated driver",
         qtest::kioskTemplate() + qtest::native(kBillPrinterFile),
         {"TicketNumScan -> 7", "IsPrintOK -> 3", "GetPrinterStatus -> -1", "ClearPrinterJob -> 5",
          "PaperMove -> 12", "ClearPrinterJob -> 0", "IsPrintOK -> -11"}},
        {"driver lacking ClearPrinterJob",
         qtest::simVariant("bill_printer", "ClearPrinterJob", "Quorbel.dll"),
         {"TicketNumScan -> 7", "IsPrintOK -> 3", "GetPrinterStatus -> -1", "ClearPrinterJob -> -2",
          "PaperMove -> 12", "ClearPrinterJob -> 0", "IsPrintOK -> -11"}},
        {"no driver",
         "",
         {"TicketNumScan -> -1", "IsPrintOK -> -1", "GetPrinterStatus -> -1",
          "ClearPrinterJob -> -1", "PaperMove -> -1", "ClearPrinterJob -> 0", "IsPrintOK -> -11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome logged = runCalls(true, c.billPrinter, list);
        const Outcome silent = runCalls(false, c.billPrinter, list);
        EXPECT_EQ(logged.exitCode, 0);
        EXPECT_EQ(silent.exitCode, 0);
        EXPECT_EQ(logged.output, c.output);
        EXPECT_EQ(silent.output, c.output);
        // The journals are compared with each other, not with a fixed list: logging must not
        // change which calls reach the driver or the arguments they carry.
        EXPECT_EQ(silent.journal, logged.journal);
        EXPECT_TRUE(logged.hasLog);
        EXPECT_FALSE(silent.hasLog);
        EXPECT_EQ(logged.commonIni, commonIniAsWritten("true"));
        EXPECT_EQ(silent.commonIni, commonIniAsWritten("false"));
    }
}

// The order of the two silent runs matters. The first finds no hw.ini and writes a new one; the
// second then has values to read, so both kinds of hw.ini line get their chance to appear in the
// log.
TEST(LoggingDisabled, AnEarlierLogStaysUntouched) {
    StartKiosk kiosk;
    kiosk.loadAndUnload();
    const std::string before = kiosk.logText();
    ASSERT_FALSE(before.empty());

    kiosk.writeCommonIni("[log]\nis_enable=0\n");
    // Nothing of hw.ini may be logged either: neither its read failure...
    kiosk.replaceFile("library\\quorbel\\hw.ini", "");
    EXPECT_EQ(kiosk.host(calls({{"IsPrintOK", "B", "0"}})).exitCode, 0);
    // ...nor its values.
    EXPECT_EQ(kiosk.host(calls({{"IsPrintOK", "B", "0"}})).exitCode, 0);
    // The text must be identical to the last character, so neither banners nor call lines of the
    // two silent runs may have been added.
    EXPECT_EQ(kiosk.logText(), before);
    EXPECT_FALSE(qtest::fileExists(kiosk.dataFolder() + "hw_common_bak.log"));
    EXPECT_EQ(kiosk.hwIni(), hwIniAsWritten("COM5", "3"));
}

TEST(ConfigFiles, LineEndsAndByteOrderMark) {
    const std::string bom = "\xEF\xBB\xBF";
    // These values all differ from the defaults (logging on, COM5, 3 trays), so a file that was
    // not understood shows up as defaults written back.
    const std::string common = "[log]\nis_enable=0\n";
    const std::string hw = "[scanner]\nport_name=COM9\n[laser_printer]\ntray_size=2\n";
    struct Case {
        const char* name;
        std::string prefix;
        std::string lineEnd;
    };
    const Case cases[] = {
        {"LF", "", "\n"},          {"CR LF", "", "\r\n"},          {"CR", "", "\r"},
        {"BOM and LF", bom, "\n"}, {"BOM and CR LF", bom, "\r\n"}, {"BOM and CR", bom, "\r"},
    };
    // Puts the prefix in front once and swaps each LF for the case's line end: with CR LF,
    // "[log]\nis_enable=0\n" becomes "[log]\r\nis_enable=0\r\n".
    const auto spelled = [](const std::string& lfText, const Case& c) {
        std::string text = c.prefix;
        for (char ch : lfText) {
            text += ch == '\n' ? c.lineEnd : std::string(1, ch);
        }
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartKiosk kiosk;
        kiosk.writeCommonIni(spelled(common, c));
        kiosk.writeHwIni(spelled(hw, c));
        kiosk.loadAndUnload();
        // Both files read (the values differ from the defaults) and written
        // back with the platform's line ends and without the mark.
        EXPECT_EQ(kiosk.commonIni(), commonIniAsWritten("false"));
        EXPECT_EQ(kiosk.hwIni(), hwIniAsWritten("COM9", "2"));
        // Shows that the value was already in force during this start, not just written back: if
        // is_enable=0 had been missed, a log file would exist.
        EXPECT_FALSE(kiosk.hasLog());
    }
}

// A key counts only in its own section. The later is_enable=0 under [extra] must not switch the
// log off, and COM8 under [other] must not replace COM7. Comments, unknown keys and unknown
// sections are dropped when the files are written back.
TEST(ConfigFiles, UnboundLinesAreGoneAfterAStart) {
    StartKiosk kiosk;
    kiosk.writeCommonIni(
        "; my own note\n"
        "# kiosk 12, east wing\n"
        "[log]\n"
        "level=debug\n"
        "is_enable=1\n"
        "[extra]\n"
        "is_enable=0\n");
    kiosk.writeHwIni(
        "# set up by the vendor\n"
        "[laser_printer]\n"
        "; two trays on this one\n"
        "paper=A4\n"
        "tray_size=2\n"
        "\n"
        "[scanner]\n"
        "baud=9600\n"
        "port_name=COM7\n"
        "[other]\n"
        "port_name=COM8\n");
    kiosk.loadAndUnload();
    EXPECT_EQ(kiosk.commonIni(), commonIniAsWritten("true"));
    EXPECT_EQ(kiosk.hwIni(), hwIniAsWritten("COM7", "2"));
    EXPECT_EQ(kiosk.maskedLog(), joined({kiosk.startLines(), kiosk.loadErrors(),
                                         hwListing("COM7", "2"), endBanner()}));
}

// Each value is checked twice, in the rewritten file and in the log's listing, which must agree. A
// tray size that is no number falls back to 3, whereas an empty port name is a valid value and
// stays empty.
TEST(HwIni, ValuesInForceAreListedAndWrittenBack) {
    struct Case {
        const char* file;
        const char* portName;
        const char* traySize;
    };
    // In the last row the file holds \\.\COM12: backslashes are plain characters in a value, not
    // escapes.
    const Case cases[] = {
        {"[scanner]\nport_name=COM1\n[laser_printer]\ntray_size=2\n", "COM1", "2"},
        // Kept as given, although the laser printer knows only 2 or 3 trays.
        {"[laser_printer]\ntray_size=4\n", "COM5", "4"},
        {"[laser_printer]\ntray_size=two\n", "COM5", "3"},
        {"[laser_printer]\ntray_size=\n", "COM5", "3"},
        {"[scanner]\nport_name=\n", "", "3"},
        {"[scanner]\nport_name = COM1\n", "COM5", "3"},
        {"[scanner]\nport_name=\\\\.\\COM12\n", "\\\\.\\COM12", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        StartKiosk kiosk;
        kiosk.writeHwIni(c.file);
        kiosk.loadAndUnload();
        EXPECT_EQ(kiosk.hwIni(), hwIniAsWritten(c.portName, c.traySize));
        EXPECT_EQ(kiosk.maskedLog(), joined({kiosk.startLines(), kiosk.loadErrors(),
                                             hwListing(c.portName, c.traySize), endBanner()}));
    }
}

// The first start only prepares hw.ini, so that the second one lists its values. The calls must
// then stand between that listing and the end banner.
TEST(ShutDown, EndBannerComesLastAfterTheCalls) {
    StartKiosk kiosk;
    kiosk.loadAndUnload();
    const Lines first = kiosk.maskedLog();
    const auto run = kiosk.host(calls({{"IsPrintOK", "B", "0"}, {"ClearPrinterJob", "B", "1"}}));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(kiosk.maskedLog(),
              joined({first,
                      kiosk.startLines(),
                      kiosk.loadErrors(),
                      hwListing("COM5", "3"),
                      {"[C_S] IsPrintOK printerName = B, printerType = 0",
                       "[C_E] IsPrintOK printerName = B, printerType = 0; ret = 0",
                       "[C_S] ClearPrinterJob printerName = B, printerType = 1",
                       "[C_E] ClearPrinterJob printerName = B, printerType = 1; ret = 0"},
                      endBanner()}));
    // Uses the raw text, because the comparison by lines would not show whether the final line is
    // properly ended.
    const std::string log = kiosk.logText();
    const std::string last = endBanner().back() + qtest::eol();
    // Without this a log shorter than the banner line would make the unsigned subtraction below
    // wrap around, and substr would throw instead of the check failing.
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
}

}  // namespace
