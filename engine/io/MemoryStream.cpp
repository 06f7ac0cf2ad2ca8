/*
 * Moves bytes between one growable buffer and callers, other streams and files. Growth ends in
 * reserve(), which rounds up to whole blocks; writes reach it through grow(), which adds the
 * geometric step. Growth may move the buffer, so a pointer taken from data() or view() holds only
 * until then. Bytes between size and capacity are leftovers, so they are zeroed or overwritten
 * before the size takes them in.
 */
#include "engine/io/MemoryStream.h"

#include "engine/io/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/Files.h"
#include "platform/Memory.h"

namespace quillmark {

namespace {

constexpr std::size_t kBlock = 8192;

// 1 and 8192 both give 8192, 8193 gives 16384, and 0 stays 0.
std::size_t roundUpToBlock(std::size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

std::string systemReason(int error) { return std::generic_category().message(error); }

[[noreturn]] void raiseCannotOpen(const std::string& fileName, std::string reason, int error = 0) {
    throw StreamError(formatMessage(kCannotOpenFile, fileName), std::move(reason), error);
}

}  // namespace

MemoryStream::~MemoryStream() { ReleaseBuffer(data_, capacity_); }

void MemoryStream::setPosition(std::int64_t position) noexcept {
    position_ = position < 0 ? 0 : static_cast<std::size_t>(position);
}

std::size_t MemoryStream::read(void* buffer, std::size_t count) noexcept {
    // The position may lie past the end; returning here keeps the subtraction below from wrapping.
    if (position_ >= size_) return 0;
    const std::size_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
}

void MemoryStream::readExact(void* buffer, std::size_t count) {
    // On a short read the bytes that were there are already copied and the position has moved past
    // them.
    if (read(buffer, count) != count) throw StreamError(std::string(kStreamReadError));
}

void MemoryStream::clear() noexcept {
    ReleaseBuffer(data_, capacity_);
    data_ = nullptr;
    size_ = position_ = capacity_ = 0;
}

void MemoryStream::reserve(std::size_t bytes) {
    if (bytes <= capacity_) return;
    const std::size_t newCapacity = roundUpToBlock(bytes);
    if (newCapacity < bytes) throw StreamError(std::string(kOutOfMemory));
    // The members change only after the null check, so a failed growth leaves pointer and capacity
    // as they were.
    void* grown = RegrowBuffer(data_, capacity_, size_, newCapacity);
    if (grown == nullptr) throw StreamError(std::string(kOutOfMemory));
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = newCapacity;
}

void MemoryStream::grow(std::size_t needed) {
    if (needed < position_) throw StreamError(std::string(kOutOfMemory));  // overflow
    // With a capacity of 8192 and 8193 bytes needed, this asks for 12288, which reserve() rounds
    // to 16384.
    reserve(std::max(needed, capacity_ + capacity_ / 2));
}

void MemoryStream::setSize(std::size_t newSize) {
    reserve(newSize);
    if (newSize > size_) std::memset(data_ + size_, 0, newSize - size_);
    size_ = newSize;
    position_ = std::min(position_, size_);
}

void MemoryStream::appendFrom(const MemoryStream& other) {
    position_ = size_;
    if (&other == this) {
        const std::size_t n = size_;
        // The source is this very buffer, so it must grow before data_ is passed on; write() then
        // has room and does not move it.
        reserve(size_ + n);
        write(data_, n);
    } else {
        write(other.data_, other.size_);
    }
}

void MemoryStream::loadFromFile(const std::string& fileName, const std::function<void()>& afterChunk,
                                std::size_t chunkSize) {
    const std::size_t chunk = std::max<std::size_t>(chunkSize, 1);
    std::error_code error;
    const auto status = std::filesystem::status(FileSystemPath(fileName), error);
    if (error) raiseCannotOpen(fileName, error.message(), error.value());
    if (!std::filesystem::is_regular_file(status)) raiseCannotOpen(fileName, "Not a regular file");

    std::FILE* file = OpenStdioFile(fileName, "rb");
    if (file == nullptr) raiseCannotOpen(fileName, systemReason(errno), errno);
    const auto expected = std::filesystem::file_size(FileSystemPath(fileName), error);

    // The old content is given up only now, after the open has succeeded.
    size_ = position_ = 0;
    try {
        // A short append after loading, such as a scanner's padding, must not
        // move the loaded bytes: keep a block of headroom past the end.
        reserve((error ? 0 : static_cast<std::size_t>(expected)) + kBlock);
        for (;;) {
            // Keeps the request to fread above zero, so that a result of 0 means end of file or an
            // error, never a full buffer.
            if (size_ == capacity_) reserve(capacity_ + capacity_ / 2);
            const std::size_t got = std::fread(data_ + size_, 1, std::min(chunk, capacity_ - size_), file);
            size_ += got;
            if (got == 0) break;
            if (afterChunk) afterChunk();
        }
        if (std::ferror(file)) raiseCannotOpen(fileName, systemReason(errno), errno);
    } catch (...) {
        std::fclose(file);
        size_ = position_ = 0;
        throw;
    }
    std::fclose(file);
    position_ = 0;
}

void MemoryStream::saveToFile(const std::string& fileName) const { WriteFileSafely(fileName, view()); }

}  // namespace quillmark
