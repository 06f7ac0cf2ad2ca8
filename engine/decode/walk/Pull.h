#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/decode/LookInside.h"

namespace quillmark::decode {

using Bytes = std::span<const std::uint8_t>;

// A range of bytes, [first, second).
using ByteRange = std::pair<std::uint64_t, std::uint64_t>;

// Reads `length` bytes at `offset` into `into`; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, std::uint8_t* into, std::size_t length)>;

// A source of decoded bytes, a block at a time; an empty block at the end.
class Pull {
public:
    virtual ~Pull() = default;
    virtual Bytes next() = 0;
};

// How many first bytes tell what bytes are: enough for the signature of an
// ISO 9660 image, the deepest one.
inline constexpr std::size_t kHeadBytes = 40 << 10;

// Plain bytes' first block is read ahead to tell what they are, then given again.
class PeekedPull final : public Pull {
public:
    explicit PeekedPull(Pull& source);
    // The first bytes, at most kHeadBytes of them.
    Bytes head() const { return Bytes(head_).first(std::min(head_.size(), kHeadBytes)); }
    // The head is not to be given again: the source was rewound.
    void forgetHead() { headGiven_ = true; }
    Bytes next() override;

private:
    // The blocks read for the head, given again whole.
    Pull& source_;
    std::vector<std::uint8_t> head_;
    bool headGiven_ = false;
};

// Bytes held in memory, given whole.
class BytesPull final : public Pull {
public:
    explicit BytesPull(Bytes bytes) : bytes_(bytes) {}
    Bytes next() override { return std::exchange(bytes_, Bytes()); }

private:
    Bytes bytes_;
};

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The bytes of a file from where it stands; seekable for readers that seek.
class FilePull final : public Pull {
public:
    // Takes `file` over when `owned`.
    FilePull(std::FILE* file, bool owned);
    Bytes next() override;
    std::FILE* file() const { return file_; }
    const SeekSource& seeker() const { return seeker_; }

private:
    static constexpr std::size_t kBlock = 256 << 10;
    std::FILE* file_;
    std::unique_ptr<std::FILE, FileClose> owned_;
    std::vector<std::uint8_t> buffer_;
    SeekSource seeker_;
};

// An empty anonymous temporary file.
FilePull TemporaryFile();
// Copies what is left of `source` to `file`, then rewinds it.
void SpoolInto(Pull& source, FilePull& file);

// Bytes [begin, end) of a regular file, read at offsets of their own (the
// file's position is left alone), up to the file's end. Raises StreamError
// naming `place` when the file can't be read.
class FileRangePull final : public Pull {
public:
    FileRangePull(int descriptor, std::uint64_t begin, std::uint64_t end, std::string place)
        : descriptor_(descriptor), at_(begin), end_(end), place_(std::move(place)), buffer_(kBlock) {}
    Bytes next() override;

private:
    static constexpr std::size_t kBlock = 256 << 10;
    int descriptor_;
    std::uint64_t at_;
    std::uint64_t end_;
    std::string place_;
    std::vector<std::uint8_t> buffer_;
};

// Reads a regular file at offsets of its own.
ReadAt FileReadAt(int descriptor);

// Pieces of the caller's source, read into a buffer of our own.
class SourcePull final : public Pull {
public:
    explicit SourcePull(const ReadSource& read) : read_(read), buffer_(kBlock) {}
    Bytes next() override { return {buffer_.data(), read_(buffer_.data(), buffer_.size())}; }

private:
    static constexpr std::size_t kBlock = 256 << 10;
    const ReadSource& read_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace quillmark::decode
