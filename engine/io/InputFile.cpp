#include "engine/io/InputFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/io/StreamError.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#else
#include <io.h>
#endif

namespace quillmark {

namespace {

#ifndef _WIN32
using FileStatus = struct stat;
int statusOf(int fd, FileStatus& status) { return ::fstat(fd, &status); }
int statusOf(const char* name, FileStatus& status) { return ::stat(name, &status); }
int openForReading(const char* name, bool blocking) {
    return ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | (blocking ? 0 : O_NONBLOCK));
}
#else
using FileStatus = struct _stat64;
int statusOf(int fd, FileStatus& status) { return ::_fstat64(fd, &status); }
int statusOf(const char* name, FileStatus& status) { return ::_stat64(name, &status); }
int openForReading(const char* name, bool) { return ::_open(name, _O_RDONLY | _O_BINARY); }
#endif

std::optional<FileIdentity> identityOf(int result, const FileStatus& status) {
    if (result != 0 || (status.st_mode & S_IFMT) != S_IFREG) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

std::optional<FileIdentity> RegularFileIdentity(const std::string& name) {
    FileStatus status{};
    return identityOf(statusOf(name.c_str(), status), status);
}

std::optional<FileIdentity> RegularFileIdentity(int fd) {
    FileStatus status{};
    return identityOf(statusOf(fd, status), status);
}

std::optional<InputFile> InputFile::open(const std::string& name, bool listed) {
    if (name == "-") return InputFile(name, 0);
    const int fd = openForReading(name.c_str(), !listed);
    if (fd < 0) throw StreamError(name, std::strerror(errno));
    InputFile input(name, fd);
    if (listed && !input.regular_) return std::nullopt;
    return input;
}

InputFile::InputFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {
    FileStatus status{};
    if (statusOf(fd_, status) == 0 && (status.st_mode & S_IFMT) == S_IFREG) {
        regular_ = true;
        size_ = static_cast<std::uint64_t>(status.st_size);
        identity_ = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    }
}

InputFile::InputFile(InputFile&& other) noexcept
    : name_(std::move(other.name_)),
      fd_(std::exchange(other.fd_, -1)),
      regular_(other.regular_),
      size_(other.size_),
      identity_(other.identity_) {}

InputFile::~InputFile() {
    if (fd_ > 0) {
#ifndef _WIN32
        ::close(fd_);
#else
        ::_close(fd_);
#endif
    }
}

std::size_t InputFile::read(std::uint8_t* into, std::size_t max) const {
    for (;;) {
#ifndef _WIN32
        const ssize_t got = ::read(fd_, into, max);
#else
        const int got = ::_read(fd_, into, static_cast<unsigned>(std::min<std::size_t>(max, 1 << 30)));
#endif
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw StreamError(name_, std::strerror(errno));
    }
}

}  // namespace quillmark
