// The base folder rule in the test program itself: QUORBEL_HOME, then the
// library's own folder, then the program's folder. The test program's folder
// (build/NAME/tests/) has no library folder, so rule 2 applies whenever the
// library folder given has one. The end-to-end cases (outside_host_test)
// check the same through real hosts.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devices/base_folder.h"
#include "platform/host_platform.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

using tavrel::BaseFolder;
using tavrel::BaseRule;

struct HomeCase {
    const char* name;
    std::string home;           // QUORBEL_HOME, relative to the scratch folder ("" unset)
    std::string libraryFolder;  // relative to the scratch folder
    std::string path;           // the base expected, relative to the scratch folder
    BaseRule rule;
};

TEST(BaseFolder, FollowsTheRulesInOrder) {
    const std::string scratch = qtest::scratchFolder();
    const std::string program = qtest::testsFolder();
    ASSERT_FALSE(tavrel::platform::isFolder(program + "library"))
        << "the test program's folder must have no library folder";
    // kiosk/ is laid out (it has library/), bare/ has no library/, file is a file.
    std::filesystem::create_directories(
        std::filesystem::u8path(scratch + qtest::native("kiosk\\library")));
    std::filesystem::create_directories(std::filesystem::u8path(scratch + "bare"));
    qtest::writeFile(scratch + "file", "not a folder\n");
    const std::string kiosk = qtest::native("kiosk\\");
    const std::string bare = qtest::native("bare\\");
    const std::vector<HomeCase> cases{
        {"HomeWithoutSeparatorGetsOne", "bare", kiosk, bare, BaseRule::Home},
        {"HomeWithItsSeparatorKeepsOne", bare, kiosk, bare, BaseRule::Home},
        {"HomeNeedNotHoldALibraryFolder", "bare", bare, bare, BaseRule::Home},
        {"MissingHomeFallsThrough", "missing", kiosk, kiosk, BaseRule::LibraryFolder},
        {"HomeThatIsAFileFallsThrough", "file", kiosk, kiosk, BaseRule::LibraryFolder},
        {"NoHomeLibraryFolderWithLibrary", "", kiosk, kiosk, BaseRule::LibraryFolder},
        {"NoHomeLibraryFolderWithoutLibrary", "", bare, "", BaseRule::ProgramFolder},
    };
    for (const HomeCase& row : cases) {
        SCOPED_TRACE(row.name);
        tavrel::platform::setEnvironment("QUORBEL_HOME",
                                         row.home.empty() ? "" : scratch + row.home);
        const BaseFolder base = tavrel::chooseBaseFolder(scratch + row.libraryFolder);
        EXPECT_EQ(base.path, row.rule == BaseRule::ProgramFolder ? program : scratch + row.path);
        EXPECT_EQ(base.rule, row.rule);
    }
    tavrel::platform::setEnvironment("QUORBEL_HOME", "");
}

TEST(BaseFolder, KioskFolderOfADriverIsAboveItsLibraryFolder) {
    struct Row {
        const char* driver;  // written with "\\"
        const char* kiosk;
    };
    const std::vector<Row> rows{
        {"k\\library\\IDCardReader\\IDCardReader_TV.dll", "k\\"},
        {"k\\library\\quorbel\\printer\\Tavrel_TV4410Q\\Quorbel.dll", "k\\"},
        // The nearest library folder counts, not one higher up.
        {"library\\k\\library\\LaserPrinter\\LaserPrinter_TV.dll", "library\\k\\"},
        // No library folder above it: the driver's own folder.
        {"k\\drivers\\QRCodeScanner_TV.dll", "k\\drivers\\"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.driver);
        EXPECT_EQ(tavrel::kioskFolderOfDriver(qtest::native(std::string("\\") + row.driver)),
                  qtest::native(std::string("\\") + row.kiosk));
    }
}

}  // namespace
