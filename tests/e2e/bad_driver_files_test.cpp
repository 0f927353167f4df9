// A file at a driver's path that is no driver this kiosk can load: a text
// file, an empty file, a library of another format or class, a header with
// nothing behind it. Start-up logs the load failure with the loader's error
// number, that device's calls answer as for a missing driver, and the other
// devices work.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "support/driver_headers.h"
#include "support/test_support.h"

namespace {

using Lines = std::vector<std::string>;

const char* const IdCardReaderFile = "library\\IDCardReader\\IDCardReader_TV.dll";
const char* const BillPrinterFile = "library\\quorbel\\printer\\Tavrel_TV4410Q\\Quorbel.dll";

// The loader's error number for a file that is not a loadable library:
// ERROR_BAD_EXE_FORMAT on Windows, ENOEXEC here (dlopen sets no errno of
// its own; dlerror's text follows the number in parentheses).
const std::string BadFormat = qtest::onWindows() ? "193" : "8 (";

struct Case {
    const char* name;
    const char* file;  // the driver's kiosk path, written with "\\"
    std::string bytes;
    Lines calls;     // test host arguments: the broken device's call, then others
    Lines outcomes;  // the host's lines, without durations
    Lines callLog;   // the log's bodies from the first call on, without the end banner
};

std::vector<Case> cases() {
    const Lines cardThenOthers = qtest::calls({{"ReadIDCard", "1", "5"},
                                               {"QrScan", "5"},
                                               {"IsPrintOK", "P", "0"},
                                               {"ReadIDCard", "1", "5"}});
    const Lines cardOutcomes{"ReadIDCard -> -1 \"\" intact", "QrScan -> 4 \"CODE\" intact",
                             "IsPrintOK -> 0", "ReadIDCard -> -1 \"\" intact"};
    const Lines cardLog{"[C_S] ReadIDCard type = 1, secTimeout = 5",
                        "[Err] RetCode::Err_LoadLib",
                        "[C_E] ReadIDCard type = 1, secTimeout = 5; ret = -1",
                        "[C_S] QrScan secTimeout = 5",
                        "[C_E] QrScan secTimeout = 5; ret = 4",
                        "[C_S] IsPrintOK printerName = P, printerType = 0",
                        "[C_E] IsPrintOK printerName = P, printerType = 0; ret = 0",
                        "[C_S] ReadIDCard type = 1, secTimeout = 5",
                        "[Err] RetCode::Err_LoadLib",
                        "[C_E] ReadIDCard type = 1, secTimeout = 5; ret = -1"};
    std::vector<Case> list{
        {"text file", IdCardReaderFile, "this is not a library\r\n", cardThenOthers, cardOutcomes,
         cardLog},
        {"empty file", IdCardReaderFile, "", cardThenOthers, cardOutcomes, cardLog},
        // Wrong here either way: natively a PE file, under Wine a 64-bit DLL.
        {"64-bit DLL", IdCardReaderFile, qtest::sixtyFourBitDll(), cardThenOthers, cardOutcomes,
         cardLog},
        // Natively of the other class, under Wine not a PE file.
        {"32-bit shared object", IdCardReaderFile, qtest::thirtyTwoBitSharedObject(),
         cardThenOthers, cardOutcomes, cardLog},
        {"header of the right kind, nothing behind it", IdCardReaderFile,
         qtest::headerWithoutBody(), cardThenOthers, cardOutcomes, cardLog},
        // The bill printer answers -1 with no error line of the call's own.
        {"text file for the bill printer",
         BillPrinterFile,
         "MZ but nothing more",
         qtest::calls({{"IsPrintOK", "P", "0"}, {"IsPrintOK", "P", "1"}, {"IsPrintOK", "P", "0"}}),
         {"IsPrintOK -> -1", "IsPrintOK -> 0", "IsPrintOK -> -1"},
         {}},
    };
    return list;
}

// The log's bodies from the first call's start line on, up to the end banner.
Lines callLog(const Lines& bodies) {
    Lines lines;
    bool calling = false;
    for (const std::string& body : bodies) {
        calling = calling || body.rfind("[C_S] ", 0) == 0;
        if (calling && body == std::string(89, '>')) {
            break;
        }
        if (calling) {
            lines.push_back(body);
        }
    }
    return lines;
}

TEST(BadDriverFiles, LoadFailureLoggedAndTheOtherDevicesWork) {
    int tried = 0;
    int callsMade = 0;
    int crashes = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        qtest::KioskFolder kiosk;
        kiosk.writeScenario(R"({"qr_scanner": {"code": "CODE"}})");
        const std::string replacement = kiosk.root() + "replacement.bin";
        qtest::writeFile(replacement, c.bytes);
        kiosk.replaceFile(c.file, replacement);

        const qtest::KioskFolder::Run run = kiosk.host(c.calls);
        ++tried;
        callsMade += static_cast<int>(run.output.size());
        // A host that dies early (a signal, a sanitizer's report) is a crash.
        crashes += run.exitCode != 0 || run.output.size() != c.outcomes.size() ? 1 : 0;
        EXPECT_EQ(run.exitCode, 0);
        Lines outcomes;
        for (const std::string& line : run.output) {
            outcomes.push_back(qtest::withoutDuration(line));
        }
        EXPECT_EQ(outcomes, c.outcomes);

        // Start-up names the file and the loader's number, once; nothing is
        // bound from it.
        const std::string loadError = "[Err] can't LoadLibraryEx " + kiosk.root() +
                                      qtest::native(c.file) + ", last win err " + BadFormat;
        const Lines bodies = kiosk.logBodies();
        int loadErrors = 0;
        for (const std::string& body : bodies) {
            if (body.rfind(loadError, 0) == 0) {
                ++loadErrors;
            }
            EXPECT_EQ(body.find("can't AssignProcAddr"), std::string::npos) << body;
        }
        EXPECT_EQ(loadErrors, 1) << "no line starting " << loadError;
        Lines expectedLog = c.callLog;
        if (expectedLog.empty()) {
            const Lines calls = callLog(bodies);
            for (const std::string& body : calls) {
                EXPECT_EQ(body.rfind("[Err]", 0), std::string::npos) << body;
            }
        } else {
            EXPECT_EQ(callLog(bodies), expectedLog);
        }
    }
    std::cout << "bad driver files: " << tried << " cases tried, " << callsMade << " calls made, "
              << crashes << " crashes" << std::endl;
}

}  // namespace
