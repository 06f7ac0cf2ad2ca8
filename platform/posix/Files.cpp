#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmark {

namespace {

std::optional<FileStatus> statusFrom(int result, const struct stat& status) {
    if (result != 0) return std::nullopt;
    FileStatus out;
    out.regular = S_ISREG(status.st_mode);
    out.size = out.regular ? static_cast<std::uint64_t>(status.st_size) : 0;
    out.device = static_cast<std::uint64_t>(status.st_dev);
    out.inode = static_cast<std::uint64_t>(status.st_ino);
    return out;
}

}  // namespace

int OpenForReading(const char* name, bool blocking) {
    return ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | (blocking ? 0 : O_NONBLOCK));
}

void CloseFile(int fd) { ::close(fd); }

std::int64_t ReadFile(int fd, std::uint8_t* into, std::size_t max) { return ::read(fd, into, max); }

std::int64_t ReadFileAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t max) {
    return ::pread(fd, into, max, static_cast<off_t>(offset));
}

std::int64_t SeekFile(int fd, std::int64_t offset, int whence) { return ::lseek(fd, offset, whence); }

std::optional<FileStatus> StatusOf(int fd) {
    struct stat status {};
    return statusFrom(::fstat(fd, &status), status);
}

std::optional<FileStatus> StatusOf(const char* name) {
    struct stat status {};
    return statusFrom(::stat(name, &status), status);
}

}  // namespace quillmark
