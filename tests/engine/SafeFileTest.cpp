/*
 * Checks that a save either puts the complete new file in place or leaves the old one as it was,
 * with no temporary file beside it. The saves are broken off by signals, by an exception, by a
 * link swapped in during the save, by a folder in the way and by a missing folder.
 * ExpectSafeWrites runs its own set of faults on three ways of saving: bytes, a stream and the
 * settings file. The signal and link tests fork, because one process must die or run as another
 * user while the parent looks at the folder.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/io/MemoryStream.h"
#include "engine/io/SafeFile.h"
#include "engine/settings/LastFolder.h"
#include "platform/SignalCleanup.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WriteFaults.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;
using testing::CannotCreate;
using testing::Entries;
using testing::ExpectSafeWrites;
using testing::ReadFileBytes;

const std::string kLargeText(100000, 'x');

TEST(SafeFile, ASignalDuringASaveLeavesNoTemporaryFileAndTheOldFile) {
    testing::TempFolder folder;
    const std::string target = folder.write("Result.txt", "old");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // The signal ends the process that receives it, so the save runs in a child and the test
        // goes on in the parent.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Installed in the child only, so the test program's own signal handling stays as it
            // was.
            InstallSignalCleanup();
            SafeFileWriter writer(target);
            writer.write(kLargeText);
            std::raise(signal);
            // If the signal failed to kill the child, this exit shows as a normal end and the
            // WIFSIGNALED check fails. It also skips destructors, so the child can't remove the
            // folder the parent still needs.
            std::_Exit(0);  // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Cleaning up must not swallow the signal: the parent still has to see the process end by
        // that same signal.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        EXPECT_EQ(Entries(folder.path()), std::set<std::string>{"Result.txt"}) << signal;
        EXPECT_EQ(ReadFileBytes(target), "old") << signal;
    }
}

// Another user swaps a link to the writer's own file in and out of a shared
// sticky folder while the superuser saves there: the file behind the link is
// never written (the older writer, which followed links itself, wrote it
// within a few hundred saves).
TEST(SafeFile, ALinkRacedIntoASharedFolderNeverRedirectsTheSave) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser and another user";
    if (!testing::SharedFolderProtectionsOn()) GTEST_SKIP() << "the system's protections of shared folders are off";
    testing::TempFolder folder;
    const fs::path shared = fs::path(folder.path()) / "shared";
    // Creation gives no sticky bit and is subject to the umask, so the exact mode is set in a
    // second step. 01777 lets everyone create files there but remove only their own.
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const std::string victim = folder.write("victim.txt", "the superuser's own bytes");
    const std::string target = (shared / "x").string();
    const pid_t racer = ::fork();
    ASSERT_GE(racer, 0);
    if (racer == 0) {
        // The group goes first, since after setuid the process no longer has the right to change
        // it.
        if (::setgid(testing::kNobody) != 0 || ::setuid(testing::kNobody) != 0) std::_Exit(1);
        for (;;) {
            ::symlink(victim.c_str(), target.c_str());
            ::unlink(target.c_str());
        }
    }
    int saved = 0;
    // A loaded machine may let the racer win every one of the first rounds:
    // rounds go on until one save got through.
    for (int run = 0; run < 600 || (saved == 0 && run < 60000); ++run) {
        try {
            WriteFileSafely(target, "the result\n");
            ++saved;
        } catch (const StreamError&) {
            // Refused, as the shell's ">" would be: the link was there.
        }
        // The saved file is the superuser's: the racer can't remove it.
        if (fs::is_regular_file(fs::symlink_status(target))) fs::remove(target);
    }
    ::kill(racer, SIGKILL);
    ::waitpid(racer, nullptr, 0);
    // Read after the racer has been killed and waited for, so nothing changes the folder during
    // the check.
    EXPECT_EQ(ReadFileBytes(victim), "the superuser's own bytes");
    // Without one successful save the check above would prove little, as refusing every save also
    // leaves the victim whole.
    EXPECT_GT(saved, 0);
}

TEST(SafeFile, BytesWriterHoldsInEveryFaultCase) {
    ExpectSafeWrites([](const std::string& target) { WriteFileSafely(target, kLargeText); }, "Result.txt",
                     CannotCreate);
}

TEST(SafeFile, StreamSaveHoldsInEveryFaultCase) {
    ExpectSafeWrites(
        [](const std::string& target) {
            // The stream is made anew for each call, so a repeated save writes the same bytes and
            // not a growing text.
            MemoryStream stream;
            stream.write(kLargeText);
            stream.saveToFile(target);
        },
        "saved.bin", CannotCreate);
}

TEST(SafeFile, SettingsFileHoldsInEveryFaultCase) {
    // No real folder can have a name of 100000 letters: the path is just text to be stored, long
    // enough to make a large write.
    ExpectSafeWrites([](const std::string& target) { WriteLastDir(target, "/" + kLargeText + "/"); }, "last_dir.txt",
                     CannotCreate);
}

TEST(SafeFile, DisplayNameNamesTheFileInMessages) {
    const fs::path folder = fs::path(quillmark::testing::PrivateTempDir()) / "safe_display";
    // A folder with something in it stands at the target's place, so putting a file there has to
    // fail.
    fs::create_directories(folder / "blocked" / "inner");
    try {
        WriteFileSafely((folder / "blocked").string(), "x", "Result.txt");
        ADD_FAILURE() << "a folder can't be replaced by a file";
    } catch (const StreamError& error) {
        // The message carries the third argument in place of the path, so neither "blocked" nor
        // the temporary folder shows in it.
        EXPECT_STREQ(error.what(), "Cannot create file Result.txt");
    }
    EXPECT_TRUE(fs::is_directory(folder / "blocked" / "inner"));
    EXPECT_EQ(Entries(folder), std::set<std::string>{"blocked"});
    fs::remove_all(folder);
}

TEST(SafeFile, AWriterThatGivesUpLeavesTheOldFileAndNoTemporary) {
    const fs::path folder = fs::path(quillmark::testing::PrivateTempDir()) / "safe_giveup";
    // Leftovers of an earlier run that broke off would spoil the exact list of entries below.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string target = (folder / "out.csv").string();
    WriteFileSafely(target, "old");
    try {
        // The writer lives inside the try block, so its destructor has already run when the
        // handler is entered and the folder is looked at afterwards.
        SafeFileWriter writer(target);
        writer.write("half of the new ");
        throw std::runtime_error("the writer gave up");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(Entries(folder), std::set<std::string>{"out.csv"});
    fs::remove_all(folder);
}

TEST(SafeFile, MissingFolderIsCannotCreate) {
    const std::string target =
        (fs::path(quillmark::testing::PrivateTempDir()) / "no" / "such" / "dir" / "out.csv").string();
    try {
        WriteFileSafely(target, "x");
        ADD_FAILURE();
    } catch (const StreamError& error) {
        EXPECT_EQ(error.what(), CannotCreate(target));
        // The system's reason is kept apart from the message, which stays the same fixed text
        // whatever went wrong.
        EXPECT_FALSE(error.reason().empty());
    }
}

}  // namespace
}  // namespace quillmark
