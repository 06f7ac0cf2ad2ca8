/*
 * Wraps the POSIX file calls. OpenForReading and StatusOf try the plain call first and, only on
 * ENAMETOOLONG, go through throughFolder, which has OpenFolderOfLongName walk to the last folder
 * and then works on the final component from there. Clean-up calls can overwrite errno, so it is
 * saved around them for the caller to read.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/posix/StatusFromStat.h"

namespace quillmark {

std::optional<FileStatus> StatusFromStat(int result, const struct stat& status) {
    if (result != 0) return std::nullopt;
    FileStatus out;
    out.regular = S_ISREG(status.st_mode);
    out.folder = S_ISDIR(status.st_mode);
    out.link = S_ISLNK(status.st_mode);
    // st_size means something else, or nothing, for folders and devices, so they report 0.
    out.size = out.regular ? static_cast<std::uint64_t>(status.st_size) : 0;
    out.device = static_cast<std::uint64_t>(status.st_dev);
    out.inode = static_cast<std::uint64_t>(status.st_ino);
    return out;
}

int OpenFolderOfLongName(const std::string& name, std::string& last) {
    // Trailing slashes go first, so that "/a/b/" yields the folder "/a" and the last name "b".
    std::string path = name;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t lastSlash = path.find_last_of('/');
    // A single component over the limit has no folder to step through.
    if (lastSlash == std::string::npos) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // O_PATH needs no read permission on the folders passed through, only the right to search
    // them.
    constexpr int kFolder = O_DIRECTORY | O_CLOEXEC | O_PATH;
    std::size_t begin = path[0] == '/' ? 1 : 0;
    int folder = ::open(path[0] == '/' ? "/" : ".", kFolder);
    while (folder >= 0 && begin < lastSlash) {
        std::size_t end = lastSlash;
        if (end - begin >= PATH_MAX) {
            // PATH_MAX counts the ending null, so a run stops at the last slash that keeps it to
            // PATH_MAX - 1 bytes. No slash past `begin` means one component is itself too long.
            end = path.rfind('/', begin + PATH_MAX - 1);
            if (end == std::string::npos || end <= begin) {
                ::close(folder);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        // Each run opens relative to the folder before it, which can then be closed: one
        // descriptor is held between steps.
        const int next = ::openat(folder, path.substr(begin, end - begin).c_str(), kFolder);
        const int error = errno;
        ::close(folder);
        errno = error;
        folder = next;
        begin = end + 1;
    }
    last = path.substr(lastSlash + 1);
    return folder;
}

namespace {

// Calls `at(folder, last)` with the folder that holds a long name's last
// component; -1, errno set, when it can't be reached.
template <class At>
auto throughFolder(const char* name, At&& at) -> decltype(at(0, "")) {
    std::string last;
    const int folder = OpenFolderOfLongName(name, last);
    // The -1 takes the type `at` returns, so callers see the failure as if the system call had
    // failed.
    if (folder < 0) return decltype(at(0, ""))(-1);
    const auto result = at(folder, last.c_str());
    const int error = errno;
    ::close(folder);
    errno = error;
    return result;
}

}  // namespace

int OpenForReading(const char* name, bool blocking) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (blocking ? 0 : O_NONBLOCK);
    const int fd = ::open(name, flags);
    if (fd >= 0 || errno != ENAMETOOLONG) return fd;
    return throughFolder(name, [&](int folder, const char* last) { return ::openat(folder, last, flags); });
}

void CloseFile(int fd) { ::close(fd); }

std::int64_t ReadFile(int fd, std::uint8_t* into, std::size_t max) { return ::read(fd, into, max); }

std::int64_t ReadFileAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t max) {
    return ::pread(fd, into, max, static_cast<off_t>(offset));
}

std::int64_t SeekFile(int fd, std::int64_t offset, int whence) { return ::lseek(fd, offset, whence); }

std::optional<FileStatus> StatusOf(int fd) {
    struct stat status {};
    // `status` is passed by reference, so fstat has filled it before it is read.
    return StatusFromStat(::fstat(fd, &status), status);
}

std::optional<FileStatus> StatusOf(const char* name) {
    struct stat status {};
    int result = ::stat(name, &status);
    if (result != 0 && errno == ENAMETOOLONG)
        result = throughFolder(name, [&](int folder, const char* last) { return ::fstatat(folder, last, &status, 0); });
    return StatusFromStat(result, status);
}

std::FILE* OpenStdioFile(const std::string& name, const char* mode) { return std::fopen(name.c_str(), mode); }

std::int64_t SeekStdioFile(std::FILE* file, std::int64_t offset, int whence) {
    if (::fseeko(file, static_cast<off_t>(offset), whence) != 0) return -1;
    return ::ftello(file);
}

int DescriptorOfStdioFile(std::FILE* file) { return ::fileno(file); }

std::FILE* StdioFileOfCopy(int fd, const char* mode) {
    const int copy = ::dup(fd);
    if (copy < 0) return nullptr;
    // On success the stream owns `copy` and fclose closes it; on failure it is still ours to
    // close.
    std::FILE* file = ::fdopen(copy, mode);
    if (file == nullptr) {
        const int error = errno;
        ::close(copy);
        errno = error;
        return nullptr;
    }
    // A duplicate shares its file position with `fd`, so this rewinds `fd` too. A pipe can't seek
    // and fails here.
    if (::fseeko(file, 0, SEEK_SET) != 0) {
        const int error = errno;
        std::fclose(file);
        errno = error;
        return nullptr;
    }
    return file;
}

std::filesystem::path FileSystemPath(const std::string& name) { return name; }

std::string NameOfPath(const std::filesystem::path& path) { return path.native(); }

std::string MakeUniqueFolder(const std::string& stem) {
    // mkdtemp writes the suffix over the six X's in place, so `pattern` becomes the folder's name.
    std::string pattern = stem + "XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

const bool kFifosAmongFiles = true;

int MakeFifo(const std::string& name) { return ::mkfifo(name.c_str(), 0600); }

}  // namespace quillmark
