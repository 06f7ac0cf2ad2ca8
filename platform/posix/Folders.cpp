/*
 * Reads folders through open descriptors and answers a few questions about limits, glob patterns
 * and the settings path. A HeldFolder owns one descriptor, and its listing, child opening and
 * status calls all work relative to it, so they stay with the same folder even if its path is
 * renamed. ForEachFolderEntry opens such a holder for a single listing. Failures come back as
 * errno values or empty optionals, not exceptions.
 */
#include "platform/Folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/posix/StatusFromStat.h"

namespace quillmark {

int ForEachFolderEntry(const std::string& folder, const std::function<void(const char* name)>& onName) {
    int error = 0;
    const std::optional<HeldFolder> held = HeldFolder::Open(folder, error);
    return held ? held->forEachEntry(onName) : error;
}

std::optional<HeldFolder> HeldFolder::Open(const std::string& path, int& error) {
    constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = ::open(path.empty() ? "." : path.c_str(), kFolder);
    // A path too long for one open call is reached in two steps: its parent is opened first, then
    // the last component relative to that.
    if (fd < 0 && errno == ENAMETOOLONG) {
        std::string last;
        const int parent = OpenFolderOfLongName(path, last);
        fd = parent < 0 ? -1 : ::openat(parent, last.c_str(), kFolder);
        if (parent >= 0) ::close(parent);
    }
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    return HeldFolder(fd, path);
}

// The child is found from this folder's descriptor and gets an empty path, so its full path can't
// be read back from it.
std::optional<HeldFolder> HeldFolder::openChild(const std::string& name, int& error) const {
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    return HeldFolder(fd, {});
}

// The source is left with -1, so just one of the two destructors closes the descriptor.
HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) ::close(fd_);
}

int HeldFolder::list(std::vector<std::string>& names) const {
    return forEachEntry([&](const char* name) { names.emplace_back(name); });
}

int HeldFolder::forEachEntry(const std::function<void(const char* name)>& onName) const {
    // A description of its own, so that listing starts at the first entry.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Once fdopendir succeeds the stream owns fd and closedir closes it; if it fails, fd must be
    // closed here.
    DIR* directory = fd < 0 ? nullptr : ::fdopendir(fd);
    if (directory == nullptr) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        return error;
    }
    int readError = 0;
    for (;;) {
        // readdir returns null both at the end and on failure, so errno is cleared before each
        // call to tell them apart.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            readError = errno;
            break;
        }
        // Names are passed on unfiltered, "." and ".." included.
        onName(entry->d_name);
    }
    ::closedir(directory);
    return readError;
}

std::optional<FileStatus> HeldFolder::statusOf(const std::string& name, bool followLinks) const {
    struct stat status {};
    return StatusFromStat(::fstatat(fd_, name.c_str(), &status, followLinks ? 0 : AT_SYMLINK_NOFOLLOW), status);
}

std::optional<FileStatus> HeldFolder::status() const { return StatusOf(fd_); }

void AllowMostOpenFiles() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // A process may raise its soft limit up to the hard one without privileges.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

bool MatchesGlob(const std::string& glob, const std::string& name) {
    // With no flags set, "*" also matches slashes and a leading dot.
    return ::fnmatch(glob.c_str(), name.c_str(), 0) == 0;
}

std::string SettingsRoot() {
    // A relative XDG_CONFIG_HOME is ignored and HOME is tried next.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home) + "/.config";
    return {};
}

std::string FormerSettingsRoot() { return {}; }

}  // namespace quillmark
