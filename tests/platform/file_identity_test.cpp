// The file operations of the log's rotation: whether an open file is still
// the one at its path (the size check relies on it to see that another
// program rotated the log away), and the move of the log to its backup.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/foreign_handle.h"
#include "support/test_support.h"

namespace {

namespace platform = tavrel::platform;

// ASSERT_EQ may only be used in a function returning void. When it fails it leaves this helper,
// not the calling test, which runs on but is marked as failed.
void writeFile(const std::string& path, const std::string& content) {
    std::string failure;
    ASSERT_EQ(platform::replaceFile(path, content, failure), platform::Replaced::Yes) << failure;
}

// Each row opens a file, changes what lies at its path while it stays open, and then asks the same
// open file about both paths. The answer has to follow the file itself and not the name it was
// opened under.
TEST(FileIdentity, TellsTheOpenFileFromAnotherAtItsPath) {
    struct Case {
        const char* name;
        // What happens to the open file's path after it was opened; false
        // when the platform does not allow it.
        bool (*change)(const std::string& path, const std::string& elsewhere);
        // The answers expected from isFileAt for the original path and for the other one. Both are
        // false once the open file has lost its name to another file.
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
             // The second file is made under the other name first, so that the rename puts it over
             // the open one. After that the path exists again but holds a different file, which a
             // mere check for existence would not notice.
             writeFile(elsewhere, "other\n");
             // Windows does not replace a file that is open.
             const bool moved = platform::renameFile(elsewhere, path);
             // A refused rename is accepted on Windows only. Elsewhere it has to succeed, or the
             // row would be skipped without testing anything.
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
        // The path was cleared just before, so opening for append also has to create the file.
        ASSERT_EQ(file.open(path, platform::File::Mode::Append), platform::File::Opened::Yes);
        ASSERT_TRUE(file.write("line\n", 5));
        // Where the platform refused the change, the row's expected answers do not apply, so it
        // ends here.
        if (!c.change(path, elsewhere)) {
            continue;
        }
        EXPECT_EQ(file.isFileAt(path), c.atPath);
        EXPECT_EQ(file.isFileAt(elsewhere), c.atElsewhere);
        EXPECT_TRUE(file.close());
    }
}

// The return value tells whether a log was moved. The rows cover each combination of log and
// backup being there, and the two files get different contents so that the surviving backup shows
// which one it is.
TEST(RotateFile, MovesTheLogOverItsBackup) {
    struct Case {
        const char* name;
        bool logThere;
        bool backupThere;
        bool moved;
        const char* backupAfter;  // nullptr: no backup
    };
    // The third row matters most: with no log to move, the old backup must survive. A rotation
    // that deleted the backup before trying the move would lose it here.
    const Case cases[] = {
        {"log and backup", true, true, true, "log\n"},
        {"no backup yet", true, false, true, "log\n"},
        {"no log: the backup stays", false, true, false, "old\n"},
        {"neither", false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = qtest::scratchFolder();
        const std::string log = folder + "hw_common.log";
        const std::string backup = folder + "hw_common_bak.log";
        (void)platform::removeFile(log);
        (void)platform::removeFile(backup);
        if (c.logThere) {
            writeFile(log, "log\n");
        }
        if (c.backupThere) {
            writeFile(backup, "old\n");
        }
        EXPECT_EQ(platform::rotateFile(log, backup), c.moved);
        // Holds for every row, since the log was either moved away or never there.
        EXPECT_FALSE(qtest::fileExists(log));
        if (c.backupAfter == nullptr) {
            EXPECT_FALSE(qtest::fileExists(backup));
        } else {
            EXPECT_EQ(qtest::readFile(backup), c.backupAfter);
        }
    }
}

// A failed rotation must leave both files as they were, so the old backup may not be given up
// before the move has succeeded.
TEST(RotateFile, KeepsTheBackupWhileTheLogCannotMove) {
    if (!qtest::ForeignHandle::sharingIsEnforced()) {
        GTEST_SKIP() << "no program can hold a file from moving here";
    }
    const std::string folder = qtest::scratchFolder();
    const std::string log = folder + "hw_common.log";
    const std::string backup = folder + "hw_common_bak.log";
    writeFile(log, "log\n");
    writeFile(backup, "old\n");
    // Has to stay open until the end of the test, as it is what blocks the move. It shares reading
    // and writing, so the log can still be read back below.
    const qtest::ForeignHandle editor(log, qtest::ForeignHandle::Sharing::ReadWrite);
    ASSERT_TRUE(editor.isOpen());
    EXPECT_FALSE(platform::rotateFile(log, backup));
    EXPECT_EQ(qtest::readFile(log), "log\n");
    EXPECT_EQ(qtest::readFile(backup), "old\n");
}

// The form in which the platform layer hands paths to the system: from
// CreateDirectoryW's limit (248 characters) on, Windows takes long paths only
// in their extended form, which the system does not complete, so it is
// given full, with "\\" and without "." or ".." folders.
TEST(LongPaths, TakeTheExtendedFormOnWindows) {
    // 241 characters: two names of 120 and the separator. With "C:\" in front and "\hw.ini"
    // behind, the path has 251 and so is past the limit of 248.
    const std::string deep = std::string(120, 'a') + "\\" + std::string(120, 'b');
    struct Case {
        const char* name;
        std::string path;
        std::string windows;  // what Windows is given; elsewhere the path itself
    };
    // The two rows at the limit count the three characters of "C:\": 3 + 244 gives 247, which
    // stays as it is, and 3 + 245 gives 248, which takes the prefix. A network share gets
    // "\\?\UNC\" in place of its leading "\\", and a path that already has the prefix must not get
    // a second one.
    const Case cases[] = {
        {"short", "C:\\kiosk\\hw.ini", "C:\\kiosk\\hw.ini"},
        {"just below the limit", "C:\\" + std::string(244, 'x'), "C:\\" + std::string(244, 'x')},
        {"at the limit", "C:\\" + std::string(245, 'x'), "\\\\?\\C:\\" + std::string(245, 'x')},
        {"long", "C:\\" + deep + "\\hw.ini", "\\\\?\\C:\\" + deep + "\\hw.ini"},
        {"forward slashes", "C:/" + std::string(120, 'a') + "/" + std::string(120, 'b') + "/hw.ini",
         "\\\\?\\C:\\" + deep + "\\hw.ini"},
        {"dot folders", "C:\\" + deep + "\\.\\x\\..\\hw.ini", "\\\\?\\C:\\" + deep + "\\hw.ini"},
        {"network share", "\\\\server\\share\\" + deep, "\\\\?\\UNC\\server\\share\\" + deep},
        {"already extended", "\\\\?\\C:\\" + deep, "\\\\?\\C:\\" + deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Off Windows every path has to come back unchanged, even those with backslashes or dot
        // folders.
        EXPECT_EQ(platform::longPathForm(c.path), qtest::onWindows() ? c.windows : c.path);
    }
}

// Runs the file operations on a real deep folder, where the test above only compares strings. The
// two names and their separators add 242 characters to the scratch folder, while each name alone
// stays below the usual limit of 255 for a single name.
TEST(LongPaths, FoldersFilesAndMovesWorkPastMaxPath) {
    const std::string deep = qtest::scratchFolder() + std::string(120, 'a') +
                             platform::pathSeparator() + std::string(120, 'b') +
                             platform::pathSeparator();
    std::string message;
    ASSERT_TRUE(platform::createFolders(deep, message)) << message;
    EXPECT_TRUE(platform::isFolder(deep));
    const std::string file = deep + "hw.ini";
    writeFile(file, "[scanner]\n");
    EXPECT_TRUE(platform::pathExists(file));
    EXPECT_TRUE(platform::renameFile(file, deep + "moved.ini"));
    // Comparing the whole list shows that the old name is gone, and that filesIn gives bare names
    // without the folder.
    EXPECT_EQ(platform::filesIn(deep), std::vector<std::string>{"moved.ini"});
    EXPECT_TRUE(platform::removeFile(deep + "moved.ini"));
    EXPECT_FALSE(platform::pathExists(deep + "moved.ini"));
}

// Missing and Failed are kept apart, so a caller can tell a file that is not there from something
// that is there but cannot be opened. On POSIX systems a plain open() for reading accepts a
// folder, so that row needs a check beyond the call itself.
TEST(FileOpen, OnlyARegularFileIsOpened) {
    const std::string folder = qtest::scratchFolder();
    const std::string file = folder + "hw.ini";
    writeFile(file, "0123456789");
    std::string message;
    ASSERT_TRUE(platform::createFolders(folder + "inside" + platform::pathSeparator(), message))
        << message;
    struct Case {
        const char* name;
        std::string path;
        platform::File::Mode mode;
        platform::File::Opened opened;
    };
    const Case cases[] = {
        {"a file, to read", file, platform::File::Mode::Read, platform::File::Opened::Yes},
        {"a file, to append to", file, platform::File::Mode::Append, platform::File::Opened::Yes},
        {"a folder, to read", folder + "inside", platform::File::Mode::Read,
         platform::File::Opened::Failed},
        {"a folder, to append to", folder + "inside", platform::File::Mode::Append,
         platform::File::Opened::Failed},
        {"nothing", folder + "missing", platform::File::Mode::Read,
         platform::File::Opened::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::File opened;
        EXPECT_EQ(opened.open(c.path, c.mode), c.opened);
        // isOpen has to agree with the result: after Failed or Missing the object must not count
        // as open.
        EXPECT_EQ(opened.isOpen(), c.opened == platform::File::Opened::Yes);
    }
}

// A range reaching past the end of the file is cut short and still succeeds, and one starting
// exactly at the end gives no bytes but is no failure. Only a path that is not a readable file
// returns false.
TEST(FileOpen, ReadFileBytesReadsTheRangeAsked) {
    const std::string folder = qtest::scratchFolder();
    const std::string file = folder + "hw_common.log";
    writeFile(file, "0123456789");
    struct Case {
        const char* name;
        std::string path;
        std::uint64_t from;
        // A number of bytes and not an end position: from 3 with limit 4 gives "3456". UINT64_MAX
        // asks for everything.
        std::uint64_t limit;
        bool read;
        std::string bytes;
    };
    const Case cases[] = {
        {"whole", file, 0, UINT64_MAX, true, "0123456789"},
        {"a range", file, 3, 4, true, "3456"},
        {"past the end", file, 8, 10, true, "89"},
        {"from the end", file, 10, 10, true, ""},
        {"a folder", folder, 0, UINT64_MAX, false, ""},
        {"nothing", folder + "missing", 0, UINT64_MAX, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand to show that the call replaces old content instead of appending to it,
        // and that it leaves the string empty when it fails.
        std::string bytes = "stale";
        EXPECT_EQ(platform::readFileBytes(c.path, bytes, c.from, c.limit), c.read);
        EXPECT_EQ(bytes, c.bytes);
    }
}

}  // namespace
