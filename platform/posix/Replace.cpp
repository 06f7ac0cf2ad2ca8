#include "platform/Replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/Paths.h"

namespace quillmark {

namespace {

// `name` with every symbolic link along its last component followed. Only
// to find the folder: what the system opened is checked against it.
std::string followLinks(std::string name) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(name.c_str(), link.data(), link.size());
        if (length < 0) return name;
        link.resize(static_cast<std::size_t>(length));
        const auto slash = name.find_last_of('/');
        name = (link.front() == '/' || slash == std::string::npos) ? link : name.substr(0, slash + 1) + link;
    }
    return name;
}

#ifdef O_PATH
constexpr int kFolderOpen = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

int OpenWriteTarget(const std::string& name, WriteTarget& target) {
    constexpr int kWrite = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    // O_CREAT as the shell's ">" has it, so that the system's protections of
    // shared folders apply; without O_EXCL first, to know what was created.
    target.fd = ::open(name.c_str(), kWrite | O_CREAT | O_EXCL, 0666);
    target.created = target.fd >= 0;
    if (target.fd < 0 && errno == EEXIST) target.fd = ::open(name.c_str(), kWrite | O_CREAT, 0666);
    if (target.fd < 0) return errno;
    struct stat opened {};
    if (::fstat(target.fd, &opened) != 0) return errno;
    target.regular = S_ISREG(opened.st_mode);
    target.writable = (opened.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    target.mode = static_cast<std::uint32_t>(opened.st_mode);
    target.owner = static_cast<std::uint32_t>(opened.st_uid);
    target.group = static_cast<std::uint32_t>(opened.st_gid);
    if (!target.regular) return 0;
    const std::string path = followLinks(name);
    target.folder = FolderOf(path);
    target.name = BaseOf(path);
    target.folderHandle = ::open(target.folder.empty() ? "." : target.folder.c_str(), kFolderOpen);
    if (target.folderHandle < 0) return errno;
    // The name in that folder must still be the file opened: a link swapped
    // in between is refused, never followed by this program.
    struct stat named {};
    if (::fstatat(target.folderHandle, target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        target.created = false;
        return kTargetMoved;
    }
    return 0;
}

void ReleaseWriteTarget(WriteTarget& target) {
    if (target.fd >= 0) ::close(target.fd);
    if (target.folderHandle >= 0) ::close(target.folderHandle);
    target.fd = target.folderHandle = -1;
}

int DescriptorNamed(const std::string& name) {
    int number = -1;
    if (name == "/dev/stdout") number = STDOUT_FILENO;
    if (name == "/dev/stderr") number = STDERR_FILENO;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!name.starts_with(prefix)) continue;
        const char* digits = name.data() + prefix.size();
        const auto [end, error] = std::from_chars(digits, name.data() + name.size(), number);
        if (error != std::errc() || end != name.data() + name.size()) number = -1;
    }
    return number < 0 ? -1 : ::fcntl(number, F_DUPFD_CLOEXEC, 0);
}

std::string PathBeside(const WriteTarget& target, const std::string& name) { return target.folder + name; }

int CreateBeside(const WriteTarget& target, const std::string& name) {
    // 0666 lets the umask decide the mode.
    return ::openat(target.folderHandle, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int ReplaceWithBeside(const WriteTarget& target, const std::string& name) {
    return ::renameat(target.folderHandle, name.c_str(), target.folderHandle, target.name.c_str()) != 0 ? errno : 0;
}

void RemoveBeside(const WriteTarget& target, const std::string& name) {
    ::unlinkat(target.folderHandle, name.c_str(), 0);
}

void RemoveCreatedTarget(WriteTarget& target) {
    struct stat opened {};
    struct stat named {};
    if (target.created && ::fstat(target.fd, &opened) == 0 &&
        ::fstatat(target.folderHandle, target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        ::unlinkat(target.folderHandle, target.name.c_str(), 0);
    target.created = false;
}

std::uint64_t ProcessNumber() { return static_cast<std::uint64_t>(::getpid()); }

int TakeOwnerAndMode(int fd, const WriteTarget& like) {
    // Owner first: a change of owner clears set-id bits that the mode then restores.
    // An owner we may not give the file back to leaves it ours.
    if ((like.owner != ::geteuid() || like.group != ::getegid()) && ::fchown(fd, like.owner, like.group) != 0) {
    }
    return ::fchmod(fd, like.mode & 07777) != 0 ? errno : 0;
}

std::int64_t WriteSome(int fd, const void* bytes, std::size_t length) { return ::write(fd, bytes, length); }

int FlushAndClose(int fd) {
    // Devices and pipes can't be synced; anything else must reach the disk.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    return ::close(fd) != 0 ? errno : 0;
}

void CloseQuietly(int fd) { ::close(fd); }

}  // namespace quillmark
