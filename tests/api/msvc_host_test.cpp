// A host built as Visual C++ builds one (clang in MSVC mode, lld-link) runs in
// a kiosk folder, linked against lib/Quorbel.lib and against an import library
// an integrator makes from lib/quorbel.def as README.txt says: each binds
// every call it makes to the DLL's exports, with the callee cleaning the stack
// as the DLL expects.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// The host linked against lib/Quorbel.lib (msvc_host) and against the import
// library made from lib/quorbel.def (msvc_def_host).
class MsvcHost : public testing::TestWithParam<const char*> {};

TEST_P(MsvcHost, CallsTheLibraryThroughItsImportLibrary) {
    if (!qtest::onWindows()) {
        GTEST_SKIP() << "Quorbel.lib, the MSVC import library, belongs to the Windows DLL";
    }
    const std::string host = GetParam();
    const qtest::KioskFolder kiosk;
    std::filesystem::copy_file(std::filesystem::u8path(qtest::testsFolder() + host + ".exe"),
                               std::filesystem::u8path(kiosk.root() + host + ".exe"));

    const qtest::KioskFolder::Run run = kiosk.program(host, {});
    EXPECT_EQ(run.output, std::vector<std::string>{"msvc host: 0 unexpected answers"});
    EXPECT_EQ(run.exitCode, 0);

    // The calls reached the library (their start lines) and, through it,
    // the drivers.
    const std::vector<std::string> log = kiosk.logBodies();
    for (const char* call : {"IsPrintOK", "QrScan", "ReadIDCard", "EndOper", "EndQrScan"}) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& body) {
            const std::string start = std::string("[C_S] ") + call;
            return body == start || body.rfind(start + " ", 0) == 0;
        }));
    }
    EXPECT_FALSE(kiosk.journal("qr_scanner").empty());
    EXPECT_FALSE(kiosk.journal("id_card").empty());
}

INSTANTIATE_TEST_SUITE_P(ImportLibraries, MsvcHost, testing::Values("msvc_host", "msvc_def_host"));

}  // namespace
