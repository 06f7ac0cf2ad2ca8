/*
 * Each case follows the same path. ExpectSafeWrites makes a fresh folder and plants what the case
 * needs, then RunWriterInChild forks, applies the case's limits in the child and calls the writer
 * there. The child's exit status and a pipe carry the outcome back as a ChildWrite, and the parent
 * then checks the error text, the bytes, the mode and the folder's entries. The entry check is
 * what catches temporary files left behind. Cases that need a second user or a mount run only when
 * the tests run as superuser.
 */
#pragma once

// Runs one file writer through the cases where a careless writer loses or
// exposes data: each case prepares a folder, runs the writer in a child
// process (so umask, file-size limits and user changes stay there), and checks
// what is left on disk and what the writer said.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/MemoryStream.h"
#include "tests/support/TempFolder.h"

namespace quillmark::testing {

namespace fs = std::filesystem;

// The inner braces close the stream before chmod, so the bytes are on file even when the mode
// asked for is read-only. Setting the mode afterwards also makes it exact, whatever the umask is.
inline void WriteFileBytes(const std::string& name, const std::string& bytes, mode_t mode) {
    { std::ofstream(name, std::ios::binary) << bytes; }
    ::chmod(name.c_str(), mode);
}

// Follows symbolic links, so a link reports the mode of the file it points at.
inline mode_t ModeOf(const std::string& name) {
    // Zeroed first, so a missing file gives mode 0 and not stray memory.
    struct stat info {};
    ::stat(name.c_str(), &info);
    // Drops the file type bits but keeps setuid, setgid and sticky along with the permissions.
    return info.st_mode & 07777;
}

// What a child process's write did.
struct ChildWrite {
    // True only for a child that exited by itself with status 0; one ended by a signal counts as
    // failed.
    bool succeeded = false;
    std::string message;  // the error's text when it failed
};

// The unprivileged user a superuser's child becomes, so permission cases hold.
inline constexpr uid_t kNobody = 65534;

// Turns on the system's protections of shared folders that Debian turns on
// by default (fs.protected_regular, _fifos, _symlinks), where the test may,
// and leaves them on: tests that run at once in other processes rely on
// them. Tells whether they are on.
inline bool SharedFolderProtectionsOn() {
    bool on = true;
    for (const char* name : {"protected_regular", "protected_fifos", "protected_symlinks"}) {
        const std::string path = std::string("/proc/sys/fs/") + name;
        // Reads the setting anew at each call, so the check after the write sees what the system
        // really took. A setting that can't be read gives an empty string, which counts as off.
        const auto setting = [&] {
            std::ifstream in(path);
            std::string value;
            std::getline(in, value);
            return value;
        };
        // Only a 0 is overwritten, so a stricter value such as 2 stays as it is.
        if (setting().starts_with('0')) std::ofstream(path) << "1\n";
        on = on && !setting().empty() && !setting().starts_with('0');
    }
    if (!on) std::fprintf(stderr, "note: the system's protections of shared folders can't be turned on here\n");
    return on;
}

// Runs `write(target)` in a child after `prepare()`; a StreamError's text comes back.
inline ChildWrite RunWriterInChild(const std::function<void(const std::string&)>& write, const std::string& target,
                                   const std::function<void()>& prepare) {
    int channel[2];
    if (::pipe(channel) != 0) return {false, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // Runs after the fork, so a umask, limit or user change made here ends with the child.
        prepare();
        // Exit codes: 0 for success, 1 for a StreamError, 2 for another exception, 3 when the
        // message couldn't be sent. The child leaves through _exit, so it neither flushes output
        // buffers copied from the parent nor runs the parent's exit handlers.
        int status = 0;
        std::string message;
        try {
            write(target);
        } catch (const StreamError& error) {
            message = error.what();
            status = 1;
        } catch (const std::exception& error) {
            message = std::string("other error: ") + error.what();
            status = 2;
        }
        if (!message.empty() && ::write(channel[1], message.data(), message.size()) < 0) status = 3;
        ::_exit(status);
    }
    ::close(channel[1]);
    ChildWrite result;
    char buffer[4096];
    // Reads until end of file, which comes only because the parent has closed its own writing end.
    // Reading before waitpid matters too: a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        result.message.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // An exception of the wrong type fails the test even in cases that expect a refusal.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) ADD_FAILURE() << result.message;
    return result;
}

// Runs every fault case against `write`, which writes a file of more than
// 64 KiB to the name it is given. `fileName` is the target's name inside
// each case's folder; `message` turns the target's full name into the
// expected error text (or its start, where a reason follows).
inline void ExpectSafeWrites(const std::function<void(const std::string&)>& write, const std::string& fileName,
                             const std::function<std::string(const std::string&)>& message) {
    const fs::path root = fs::path(quillmark::testing::PrivateTempDir()) /
                          ("writes_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    const bool superuser = ::geteuid() == 0;
    const std::string old = "old bytes, kept\r\n";
    const auto noChange = [] {};
    // The group goes first, because a process that has given up its superuser id may no longer
    // change it. If setuid fails the child exits with 4 and no message, so the check of the error
    // text keeps that from passing as a refusal. Without superuser rights this does nothing, as
    // permissions already bind the child.
    const auto asNobody = [superuser] {
        if (superuser && ::setgid(kNobody) == 0 && ::setuid(kNobody) != 0) ::_exit(4);
    };

    int number = 0;
    // The running number keeps folders apart when a name recurs: the two umask cases get "1_new"
    // and "2_new". The chmod is needed because the umask narrows what create_directories makes,
    // and kNobody must be able to add files here.
    const auto freshFolder = [&](const char* name) {
        const fs::path folder = root / (std::to_string(++number) + "_" + name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0777);
        return folder;
    };

    for (const mode_t mask : {mode_t{077}, mode_t{022}}) {
        // The trace shows the mask in decimal: 077 appears as 63 and 022 as 18.
        SCOPED_TRACE("a new file under umask " + std::to_string(mask));
        const fs::path folder = freshFolder("new");
        const std::string target = (folder / fileName).string();
        const ChildWrite done = RunWriterInChild(write, target, [mask] { ::umask(mask); });
        EXPECT_TRUE(done.succeeded) << done.message;
        // 0666 under 077 gives 0600, and under 022 gives 0644. A writer that makes a private
        // temporary file and forgets to widen its mode fails the second.
        EXPECT_EQ(ModeOf(target), 0666 & ~mask);
        EXPECT_EQ(Entries(folder), std::set<std::string>{fileName});
    }
    {
        SCOPED_TRACE("a replaced file keeps its mode");
        const fs::path folder = freshFolder("replace");
        const std::string target = (folder / fileName).string();
        WriteFileBytes(target, old, 0640);
        // With no umask a newly created file could come out as 0666, so 0640 below shows the old
        // mode was carried over.
        const ChildWrite done = RunWriterInChild(write, target, [] { ::umask(0); });
        EXPECT_TRUE(done.succeeded) << done.message;
        EXPECT_TRUE(ReadFileBytes(target) != old) << "the new bytes were not written";
        EXPECT_EQ(ModeOf(target), 0640u);
        EXPECT_EQ(Entries(folder), std::set<std::string>{fileName});
    }
    {
        SCOPED_TRACE("a read-only target is refused");
        const fs::path folder = freshFolder("readonly");
        const std::string target = (folder / fileName).string();
        WriteFileBytes(target, old, 0444);
        // The child keeps its user. A superuser may open a 0444 file for writing, so there the
        // writer has to heed the mode bits itself.
        const ChildWrite done = RunWriterInChild(write, target, noChange);
        EXPECT_FALSE(done.succeeded);
        // Compares only the start, since a reason may follow; a message that is too short simply
        // compares unequal.
        EXPECT_EQ(done.message.substr(0, message(target).size()), message(target));
        EXPECT_TRUE(ReadFileBytes(target) == old) << "the old bytes changed";
        EXPECT_EQ(ModeOf(target), 0444u);
        EXPECT_EQ(Entries(folder), std::set<std::string>{fileName});
    }
    if (superuser) {
        SCOPED_TRACE("someone else's file without write permission is refused");
        const fs::path folder = freshFolder("others");
        const std::string target = (folder / fileName).string();
        WriteFileBytes(target, old, 0644);
        // The folder is open to all, so kNobody could rename a new file over this one; only the
        // target's own permissions speak against it.
        const ChildWrite done = RunWriterInChild(write, target, asNobody);
        EXPECT_FALSE(done.succeeded);
        EXPECT_EQ(done.message.substr(0, message(target).size()), message(target));
        EXPECT_TRUE(ReadFileBytes(target) == old) << "the old bytes changed";
        EXPECT_EQ(Entries(folder), std::set<std::string>{fileName});
    }
    {
        SCOPED_TRACE("a symbolic link is written through");
        const fs::path folder = freshFolder("link");
        const std::string real = (folder / ("real_" + fileName)).string();
        const std::string target = (folder / fileName).string();
        WriteFileBytes(real, old, 0600);
        // The link's text is relative, so it resolves inside the link's own folder.
        fs::create_symlink("real_" + fileName, target);
        const ChildWrite done = RunWriterInChild(write, target, noChange);
        EXPECT_TRUE(done.succeeded) << done.message;
        // Renaming a finished file onto the link's name would turn the link into a regular file
        // and leave the real one old.
        EXPECT_TRUE(fs::is_symlink(target));
        EXPECT_TRUE(ReadFileBytes(real) != old) << "the new bytes were not written";
        EXPECT_EQ(ModeOf(real), 0600u);
        EXPECT_EQ(Entries(folder), (std::set<std::string>{fileName, "real_" + fileName}));
    }
    {
        SCOPED_TRACE("a writable target in a folder that is not is refused, never written in place");
        const fs::path folder = freshFolder("lockedfolder");
        const std::string target = (folder / fileName).string();
        WriteFileBytes(target, old, 0666);
        ::chmod(folder.c_str(), 0555);
        // The 0666 file could be opened and overwritten, but no new file can be made beside it in
        // a 0555 folder. The superuser ignores that folder mode, hence the change of user. The
        // folder is opened again afterwards so that it can be cleared.
        const ChildWrite done = RunWriterInChild(write, target, asNobody);
        ::chmod(folder.c_str(), 0777);
        EXPECT_FALSE(done.succeeded);
        EXPECT_EQ(done.message.substr(0, message(target).size()), message(target));
        EXPECT_TRUE(ReadFileBytes(target) == old) << "the old bytes changed";
        EXPECT_EQ(Entries(folder), std::set<std::string>{fileName});
    }
    if (superuser) {
        const bool protectedFolders = SharedFolderProtectionsOn();
        // What another user planted in a shared sticky folder, which the shell's ">" refuses too.
        struct Planted {
            const char* name;
            std::function<void(const std::string& target, const std::string& victim)> plant;
        };
        const std::vector<Planted> planted = {
            {"a file",
             [&](const std::string& target, const std::string&) {
                 WriteFileBytes(target, old, 0666), ::chown(target.c_str(), kNobody, kNobody);
             }},
            {"a FIFO",
             [](const std::string& target, const std::string&) {
                 ::mkfifo(target.c_str(), 0666), ::chown(target.c_str(), kNobody, kNobody);
             }},
            {"a link to a file of the writer's", [](const std::string& target, const std::string& victim) {
                 ::symlink(victim.c_str(), target.c_str());
                 ::lchown(target.c_str(), kNobody, kNobody);
             }}};
        for (const Planted& plant : planted) {
            // Without the system's protections the kernel would not refuse these opens, so none of
            // the three cases runs.
            if (!protectedFolders) break;
            SCOPED_TRACE(std::string(plant.name) + " another user planted in a shared sticky folder is refused");
            const fs::path folder = freshFolder("sticky");
            ::chmod(folder.c_str(), 01777);
            // Named with the number freshFolder has just used, and kept in the root so that the
            // sticky folder holds the planted entry alone.
            const std::string victim = (root / ("victim_" + std::to_string(number))).string();
            WriteFileBytes(victim, old, 0644);
            const std::string target = (folder / fileName).string();
            plant.plant(target, victim);
            // A FIFO that were opened would wait for a reader: the alarm ends that child.
            const ChildWrite done = RunWriterInChild(write, target, [] { ::alarm(10); });
            EXPECT_FALSE(done.succeeded);
            EXPECT_EQ(done.message.substr(0, message(target).size()), message(target));
            EXPECT_TRUE(ReadFileBytes(victim) == old) << "the file the link points at changed";
            // symlink_status doesn't follow links, so the link and the FIFO are passed over;
            // reading a FIFO here could block the parent.
            if (fs::is_regular_file(fs::symlink_status(target))) {
                EXPECT_TRUE(ReadFileBytes(target) == old) << "the planted file changed";
            }
            EXPECT_EQ(Entries(folder), std::set<std::string>{fileName});
        }
    }
    {
        SCOPED_TRACE("a write that fails part way (file size limit) leaves the old file");
        const fs::path folder = freshFolder("partway");
        const std::string target = (folder / fileName).string();
        WriteFileBytes(target, old, 0640);
        const ChildWrite done = RunWriterInChild(write, target, [] {
            // By default this signal would kill the child; ignored, it lets the write fail with an
            // error the writer can report.
            std::signal(SIGXFSZ, SIG_IGN);
            // In bytes: a writer of more than 64 KiB gets 4 KiB into a file before it fails.
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_FALSE(done.succeeded);
        EXPECT_EQ(done.message.substr(0, message(target).size()), message(target));
        EXPECT_TRUE(ReadFileBytes(target) == old) << "the old bytes changed";
        EXPECT_EQ(ModeOf(target), 0640u);
        EXPECT_EQ(Entries(folder), std::set<std::string>{fileName});
    }
    if (superuser) {
        const fs::path folder = freshFolder("fulldisk");
        // 48 KiB holds the 17 old bytes but not the more than 64 KiB to come. Where mounting isn't
        // permitted, the case is skipped. The unmount must come before the final remove_all, which
        // can't remove a folder that is still a mount point.
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=48k") == 0) {
            SCOPED_TRACE("a disk that fills up leaves the old file");
            const std::string target = (folder / fileName).string();
            WriteFileBytes(target, old, 0640);
            const ChildWrite done = RunWriterInChild(write, target, noChange);
            EXPECT_FALSE(done.succeeded);
            EXPECT_EQ(done.message.substr(0, message(target).size()), message(target));
            EXPECT_TRUE(ReadFileBytes(target) == old) << "the old bytes changed";
            EXPECT_EQ(Entries(folder), std::set<std::string>{fileName});
            ::umount(folder.c_str());
        }
    }
    // Reached even after failed checks, since EXPECT macros record a failure and carry on.
    fs::remove_all(root);
}

// The usual error text: "Cannot create file <target>".
inline std::string CannotCreate(const std::string& target) { return "Cannot create file " + target; }

}  // namespace quillmark::testing
