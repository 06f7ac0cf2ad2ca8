#include "platform/Replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quillmark {

namespace {

// `name` with every symbolic link along its last component followed, so the
// file a link points at is the one replaced. Stops at a name that does not
// exist (a new file) and after 40 links, as the system would.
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

}  // namespace

int InspectWriteTarget(const std::string& name, WriteTarget& target) {
    struct stat existing {};
    target.exists = ::stat(name.c_str(), &existing) == 0;
    if (!target.exists && errno != ENOENT) return errno;
    target.regular = target.exists && S_ISREG(existing.st_mode);
    target.folder = target.exists && S_ISDIR(existing.st_mode);
    // A device or pipe (such as /dev/stdout) is written through the name given;
    // a regular file is replaced at the end of its links.
    target.path = target.exists && !target.regular ? name : followLinks(name);
    target.mode = static_cast<std::uint32_t>(existing.st_mode);
    target.owner = static_cast<std::uint32_t>(existing.st_uid);
    target.group = static_cast<std::uint32_t>(existing.st_gid);
    if (target.exists && !target.folder) {
        if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
        // Read-only stays read-only for every user, the superuser included.
        target.writable = (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    }
    return 0;
}

std::uint64_t ProcessNumber() { return static_cast<std::uint64_t>(::getpid()); }

int CreateNewFile(const std::string& path) {
    // 0666 lets the umask decide the mode.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int OpenForWriting(const std::string& path, bool truncate) {
    return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
}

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

int ReplaceFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
}

}  // namespace quillmark
