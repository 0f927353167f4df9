// Whether an open file is still the one at its path: the log's size check
// relies on it to see that another program rotated the log away.

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

namespace platform = tavrel::platform;

void writeFile(const std::string& path, const std::string& content) {
    std::string failure;
    ASSERT_EQ(platform::replaceFile(path, content, failure), platform::Replaced::Yes) << failure;
}

TEST(FileIdentity, TellsTheOpenFileFromAnotherAtItsPath) {
    struct Case {
        const char* name;
        // What happens to the open file's path after it was opened; false
        // when the platform does not allow it.
        bool (*change)(const std::string& path, const std::string& elsewhere);
        bool atPath;
        bool atElsewhere;
    };
    const Case cases[] = {
        {"left alone", [](const std::string&, const std::string&) { return true; }, true, false},
        {"renamed away, a new file in its place",
         [](const std::string& path, const std::string& elsewhere) {
             EXPECT_TRUE(platform::renameFile(path, elsewhere));
             writeFile(path, "new\n");
             return true;
         },
         false, true},
        {"renamed away, nothing in its place",
         [](const std::string& path, const std::string& elsewhere) {
             EXPECT_TRUE(platform::renameFile(path, elsewhere));
             return true;
         },
         false, true},
        {"another file renamed over it",
         [](const std::string& path, const std::string& elsewhere) {
             writeFile(elsewhere, "other\n");
             // Windows does not replace a file that is open.
             const bool moved = platform::renameFile(elsewhere, path);
             EXPECT_TRUE(moved || qtest::onWindows());
             return moved;
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = qtest::scratchFolder();
        const std::string path = folder + "hw_common.log";
        const std::string elsewhere = folder + "hw_common_bak.log";
        (void)platform::removeFile(path);
        (void)platform::removeFile(elsewhere);
        platform::File file;
        ASSERT_EQ(file.open(path, platform::File::Mode::Append), platform::File::Opened::Yes);
        ASSERT_TRUE(file.write("line\n", 5));
        if (!c.change(path, elsewhere)) {
            continue;
        }
        EXPECT_EQ(file.isFileAt(path), c.atPath);
        EXPECT_EQ(file.isFileAt(elsewhere), c.atElsewhere);
        EXPECT_TRUE(file.close());
    }
}

}  // namespace
