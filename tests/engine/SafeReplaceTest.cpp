// The writer's promises that hold on every system: a save replaces the file
// whole, leaves nothing beside it, and a file that may not be written is
// refused and kept. (The fault cases that need fork, users and file modes
// are in SafeFileTest, on POSIX systems.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "engine/io/SafeFile.h"
#include "engine/io/StreamError.h"
#include "engine/settings/LastFolder.h"
#include "platform/Files.h"
#include "tests/support/TempFolder.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;

using testing::Entries;
using testing::ReadFileBytes;

TEST(SafeReplace, ASaveReplacesTheFileWholeAndLeavesNothingBeside) {
    testing::TempFolder folder;
    const std::string target = folder.write("Result.txt", std::string(100000, 'o'));
    WriteFileSafely(target, "new\r\n");
    EXPECT_EQ(ReadFileBytes(target), "new\r\n");
    WriteFileSafely(folder.file("Fresh.csv"), "a;b\r\n");
    EXPECT_EQ(ReadFileBytes(folder.file("Fresh.csv")), "a;b\r\n");
    EXPECT_EQ(Entries(folder.path()), (std::set<std::string>{"Fresh.csv", "Result.txt"}));
}

TEST(SafeReplace, AReadOnlyFileIsRefusedAndKept) {
    testing::TempFolder folder;
    const std::string target = folder.write("Result.txt", "kept");
    // On Windows this sets the read-only attribute.
    fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    try {
        WriteFileSafely(target, "lost");
        ADD_FAILURE() << "a read-only file was written";
    } catch (const StreamError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + target);
    }
    EXPECT_EQ(ReadFileBytes(target), "kept");
    EXPECT_EQ(Entries(folder.path()), std::set<std::string>{"Result.txt"});
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
}

TEST(SafeReplace, AMissingFolderIsACannotCreateAndMakesNothing) {
    testing::TempFolder folder;
    const std::string target = folder.file("no-such-folder") + "/Result.txt";
    try {
        WriteFileSafely(target, "x");
        ADD_FAILURE() << "a file was written into a missing folder";
    } catch (const StreamError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + target);
    }
    EXPECT_TRUE(Entries(folder.path()).empty());
}

TEST(SafeReplace, TheSettingsFileIsWrittenWithItsFolderAndReadBack) {
    testing::TempFolder folder;
    const std::string root = WithTrailingSeparator(folder.path().string());
    const std::string settings = LastDirFileNameFor(root);
    WriteLastDir(settings, "C:\\Mail exports\\");
    EXPECT_EQ(ReadFileBytes(settings), "C:\\Mail exports\\\r\n");
    EXPECT_EQ(ReadRememberedFolder(settings), "C:\\Mail exports\\");
}

// On Windows the settings were kept under the program-files folder, which a
// user may not write: they are written under the user's application data,
// and the old file is still read when there is no new one.
TEST(SafeReplace, TheSettingsFileLeftWhereItWasKeptBeforeIsStillRead) {
    const std::string former = FormerSettingsRoot();
    if (former.empty()) GTEST_SKIP() << "this system kept its settings nowhere else";
    const std::string old = LastDirFileNameFor(WithTrailingSeparator(former));
    std::error_code error;
    if (fs::exists(old, error)) GTEST_SKIP() << "a settings file is there already";
    try {
        WriteLastDir(old, "D:\\Old exports\\");
    } catch (const StreamError&) {
        GTEST_SKIP() << "the program-files folder is not writable here";
    }
    testing::TempFolder folder;
    const std::string current = LastDirFileNameFor(WithTrailingSeparator(folder.path().string()));
    EXPECT_EQ(ReadRememberedFolder(current), "D:\\Old exports\\");
    WriteLastDir(current, "E:\\New\\");
    EXPECT_EQ(ReadRememberedFolder(current), "E:\\New\\");
    fs::remove_all(FileSystemPath(former) / "Norvale", error);
}

}  // namespace
}  // namespace quillmark
