#include "engine/scan/BufferedScan.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quillmark {

void ScanBuffer::reserve(std::size_t size, std::size_t keep) {
    if (size <= capacity_) return;
    // Not zeroed: only bytes handed over are judged.
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[size]);
    if (keep != 0) std::memcpy(grown.get(), bytes_.get(), keep);
    bytes_ = std::move(grown);
    capacity_ = size;
}

BufferedScan::BufferedScan(ScanSink& sink, std::string place, bool wide, std::size_t batch, ScanBuffer* buffer)
    : sink_(sink),
      place_(std::move(place)),
      core_(wide),
      batch_(std::max(batch, 2 * core_.reach() + 1)),
      buffer_(buffer != nullptr ? *buffer : own_) {}

void BufferedScan::emit(const char* text, std::size_t length, std::uint64_t offset, std::size_t readable) {
    if (readable >= length + kCopyPiece) {
        sink_.address(place_, {text, length}, offset);
        return;
    }
    // Near the end of a piece that is not ours: the sink gets a copy with room after it.
    char copy[kNarrowedRoom + kCopyPiece];
    std::memcpy(copy, text, length);
    sink_.address(place_, {copy, length}, offset);
}

void BufferedScan::feed(const std::uint8_t* view, std::uint64_t base, std::size_t length, std::size_t readable,
                        bool last) {
    core_.feed(
        view, base, length, last,
        [&](AddressSpan span) {
            emit(reinterpret_cast<const char*>(view) + span.begin, span.length, base + span.begin,
                 readable - span.begin);
        },
        [&](const char* narrowed, AddressSpan span) {
            emit(narrowed, span.length, base + span.begin, span.length + kCopyPiece);
        });
}

void BufferedScan::push(const std::uint8_t* bytes, std::size_t length) {
    if (length < std::min(kDirect, batch_)) {
        gather(bytes, length);
        return;
    }
    // The piece's first bytes join the buffer, so that everything before the
    // piece is judged and the piece's own view can start where it lies.
    const std::size_t stitch = 2 * core_.reach();
    gather(bytes, stitch);
    judge(false);
    const std::uint64_t pieceBase = base_ + held_ - stitch;
    feed(bytes, pieceBase, length, length, false);
    const std::uint64_t keepOffset = core_.judgedTo() - core_.reach();
    const auto keepFrom = static_cast<std::size_t>(keepOffset - pieceBase);
    base_ = keepOffset;
    held_ = 0;
    gather(bytes + keepFrom, length - keepFrom);
}

void BufferedScan::readAll(const Read& read, const Progress& afterBatch) {
    for (;;) {
        const std::size_t capacity = batch_ + 2 * core_.reach();
        buffer_.reserve(capacity + kCopyPiece, held_);
        bool atEnd = false;
        while (held_ < capacity && !atEnd) {
            const std::size_t got = read(buffer_.data() + held_, capacity - held_);
            atEnd = got == 0;
            held_ += got;
        }
        if (atEnd) return;
        judge(false);
        if (afterBatch) afterBatch(bytes());
    }
}

void BufferedScan::finish() {
    buffer_.reserve(held_ + kCopyPiece, held_);
    judge(true);
}

void BufferedScan::gather(const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        buffer_.reserve(batch_ + kCopyPiece, held_);
        const std::size_t room = batch_ - std::min(held_, batch_);
        const std::size_t taken = std::min(length, room);
        std::memcpy(buffer_.data() + held_, bytes, taken);
        held_ += taken, bytes += taken, length -= taken;
        if (held_ >= batch_) judge(false);
    }
}

void BufferedScan::judge(bool last) {
    std::uint8_t* const data = buffer_.data();
    feed(data, base_, held_, buffer_.capacity(), last);
    if (last) return;
    const std::uint64_t keepOffset = core_.judgedTo() > core_.reach() ? core_.judgedTo() - core_.reach() : 0;
    const auto keepFrom = static_cast<std::size_t>(keepOffset - base_);
    std::memmove(data, data + keepFrom, held_ - keepFrom);
    base_ += keepFrom;
    held_ -= keepFrom;
}

}  // namespace quillmark
