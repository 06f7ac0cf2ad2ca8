/*
 * Opens an input and records its kind, size and identity once, from the open descriptor. Later
 * reads and seeks don't refresh them, so the size stays that of the opening even if the file
 * changes. System failures on opening or reading become StreamError, while a failed seek is left
 * to the caller.
 */
#include "engine/io/InputFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/io/StreamError.h"
#include "platform/Files.h"

namespace quillmark {

namespace {

std::optional<FileIdentity> identityOf(const std::optional<FileStatus>& status) {
    if (!status || !status->regular) return std::nullopt;
    return FileIdentity{status->device, status->inode};
}

}  // namespace

std::optional<FileIdentity> RegularFileIdentity(const std::string& name) { return identityOf(StatusOf(name.c_str())); }

std::optional<FileIdentity> RegularFileIdentity(int fd) { return identityOf(StatusOf(fd)); }

std::optional<InputFile> InputFile::open(const std::string& name, bool listed) {
    if (name == "-") return InputFile(name, 0);
    const int fd = OpenForReading(name.c_str(), !listed);
    if (fd < 0) throw StreamError::FromSystem(name, errno);
    InputFile input(name, fd);
    // Judged on the descriptor, so an entry replaced since the listing is caught; returning here
    // also closes it.
    if (listed && !input.regular_) return std::nullopt;
    return input;
}

InputFile::InputFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {
    if (const std::optional<FileStatus> status = StatusOf(fd_); status && status->regular) {
        regular_ = true;
        size_ = status->size;
        identity_ = {status->device, status->inode};
    }
}

// The source is left with -1, so its destructor doesn't close the descriptor now owned here.
InputFile::InputFile(InputFile&& other) noexcept
    : name_(std::move(other.name_)),
      fd_(std::exchange(other.fd_, -1)),
      regular_(other.regular_),
      size_(other.size_),
      identity_(other.identity_) {}

InputFile::~InputFile() {
    if (fd_ > 0) CloseFile(fd_);
}

std::size_t InputFile::read(std::uint8_t* into, std::size_t max) const {
    for (;;) {
        const std::int64_t got = ReadFile(fd_, into, max);
        if (got >= 0) return static_cast<std::size_t>(got);
        // A read interrupted by a signal is retried; a short read is returned as it is.
        if (errno != EINTR) throw StreamError::FromSystem(name_, errno);
    }
}

std::int64_t InputFile::seek(std::int64_t offset, int whence) const { return SeekFile(fd_, offset, whence); }

}  // namespace quillmark
