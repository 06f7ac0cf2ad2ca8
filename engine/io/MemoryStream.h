#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "engine/io/StreamError.h"

namespace quillmark {

// A growable in-memory byte stream with a position, in the manner of a memory
// stream: writes at the position overwrite and extend, reads stop at the end.
// Capacity grows geometrically in 8 KiB blocks, so appends are amortised O(1).
class MemoryStream {
public:
    MemoryStream() = default;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    ~MemoryStream();

    std::int64_t size() const noexcept { return static_cast<std::int64_t>(size_); }
    std::int64_t position() const noexcept { return static_cast<std::int64_t>(position_); }
    std::size_t capacity() const noexcept { return capacity_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::uint8_t* data() noexcept { return data_; }
    std::string_view view() const noexcept { return {reinterpret_cast<const char*>(data_), size_}; }

    // Moves the position; a position past the end is allowed (a later write
    // fills the gap with zero bytes), a negative one is clamped to 0.
    void setPosition(std::int64_t position) noexcept;

    // Copies up to `count` bytes from the position into `buffer`, advances the
    // position by the number copied and returns it (0 at the end).
    std::size_t read(void* buffer, std::size_t count) noexcept;

    // Like read(), but raises "Stream read error" unless all `count` bytes are there.
    void readExact(void* buffer, std::size_t count);

    // Writes `count` bytes at the position, extending the stream as needed, and
    // advances the position. Raises the out-of-memory error when growth fails.
    void write(const void* buffer, std::size_t count) {
        if (count == 0) return;
        const std::size_t end = position_ + count;
        if (end > capacity_) grow(end);
        if (position_ > size_) std::memset(data_ + size_, 0, position_ - size_);
        std::memcpy(data_ + position_, buffer, count);
        position_ = end;
        if (end > size_) size_ = end;
    }
    void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }

    // For writers that fill memory in place: returns room for up to
    // `maxBytes` at the position, to be followed by commitWrite(n) with the n
    // bytes actually written (n <= maxBytes). Bytes past n are not kept.
    std::uint8_t* prepareWrite(std::size_t maxBytes) {
        const std::size_t end = position_ + maxBytes;
        if (end > capacity_) grow(end);
        if (position_ > size_) std::memset(data_ + size_, 0, position_ - size_);
        return data_ + position_;
    }
    void commitWrite(std::size_t count) noexcept {
        position_ += count;
        if (position_ > size_) size_ = position_;
    }

    // Exchanges the contents, sizes and positions of two streams.
    void swap(MemoryStream& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(position_, other.position_);
        std::swap(capacity_, other.capacity_);
    }

    // Empties the stream and sets the position to 0; keeps no memory.
    void clear() noexcept;

    // Makes room for at least `bytes` bytes without changing size or position.
    void reserve(std::size_t bytes);

    // Sets the size; the position is kept unless it would lie past the new end.
    void setSize(std::size_t newSize);

    // Appends the whole content of `other` at the end of this stream and moves
    // this stream's position to its end; `other` is unchanged.
    void appendFrom(const MemoryStream& other);

    // Replaces the content with the bytes of the regular file `fileName` and
    // sets the position to 0, keeping the memory it already has. Raises
    // "Cannot open file %s" when the file can't be opened (the stream is then
    // unchanged) or read (it is then empty), or is not a regular file (a FIFO
    // would block for ever). `afterChunk`, when given, runs after each piece
    // of `chunkSize` bytes is in, with size() counting the bytes loaded so far.
    void loadFromFile(const std::string& fileName, const std::function<void()>& afterChunk = {},
                      std::size_t chunkSize = kLoadChunk);
    static constexpr std::size_t kLoadChunk = 1 << 20;

    // Writes the whole content, whatever the position, to `fileName` through
    // the safe writer (SafeFile.h). Raises "Cannot create file %s".
    void saveToFile(const std::string& fileName) const;

private:
    void grow(std::size_t needed);

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t position_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace quillmark
