/*
 * Serves the bytes of files, or of another source whose head was read ahead, block by block, with
 * an empty block marking the end. Blocks read from files point into the pull's own buffer, so the
 * next call overwrites them. FilePull moves the stdio file's position, while descriptor reads pass
 * offsets of their own.
 */
#include "engine/decode/walk/Pull.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/io/StreamError.h"
#include "platform/Files.h"
#include "platform/TempFile.h"

namespace quillmark::decode {

PeekedPull::PeekedPull(Pull& source) : source_(source) {
    while (head_.size() < kHeadBytes) {
        const Bytes block = source_.next();
        if (block.empty()) break;
        // Copied, since the source may reuse its buffer for the next block.
        head_.insert(head_.end(), block.begin(), block.end());
    }
}

Bytes PeekedPull::next() {
    if (!headGiven_) {
        headGiven_ = true;
        if (!head_.empty()) return head_;
    }
    return source_.next();
}

Bytes FileRangePull::next() {
    if (at_ >= end_) return {};
    const std::int64_t got = ReadFileAt(descriptor_, at_, buffer_.data(),
                                        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - at_)));
    if (got < 0) throw StreamError::FromSystem(place_, errno);
    // A file shorter than the range ends the range here, so later calls return empty without
    // reading.
    if (got == 0) end_ = at_;
    at_ += static_cast<std::uint64_t>(got);
    return {buffer_.data(), static_cast<std::size_t>(got)};
}

ReadAt FileReadAt(int descriptor) {
    return [descriptor](std::uint64_t offset, std::uint8_t* into, std::size_t length) {
        for (std::size_t done = 0; done < length;) {
            const std::int64_t got = ReadFileAt(descriptor, offset + done, into + done, length - done);
            // Reads may come back short, so the loop goes on; an error or the file's end fails,
            // with `into` perhaps partly filled.
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    };
}

FilePull::FilePull(std::FILE* file, bool owned) : file_(file), owned_(owned ? file : nullptr), buffer_(kBlock) {
    // Captures the handle, not `this`, so the seeker survives a move of the FilePull.
    seeker_ = [file](std::int64_t offset, int whence) { return SeekStdioFile(file, offset, whence); };
}

Bytes FilePull::next() {
    const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (got == 0 && std::ferror(file_) != 0) throw StreamError::FromSystem("cannot read a temporary file", errno);
    return {buffer_.data(), got};
}

FilePull TemporaryFile() {
    std::FILE* file = OpenAnonymousTempFile();
    if (file == nullptr) throw StreamError::FromSystem("cannot make a temporary file", errno);
    return FilePull(file, true);
}

void SpoolInto(Pull& source, FilePull& file) {
    for (Bytes block = source.next(); !block.empty(); block = source.next()) {
        if (std::fwrite(block.data(), 1, block.size(), file.file()) != block.size())
            throw StreamError::FromSystem("cannot write a temporary file", errno);
    }
    // Stdio needs a reposition between writing and reading. An exception above skips it, so
    // Walker::spool rewinds for itself.
    std::rewind(file.file());
}

}  // namespace quillmark::decode
