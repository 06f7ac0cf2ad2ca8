#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/scan/AddressRule.h"
#include "engine/scan/ScanCore.h"

namespace quillmark {

// Scans a source whose bytes are handed over piece by piece (a decoder's
// output), with the results of ScanInPieces: emit(text, length, offset,
// readable) for each address in source order. Memory stays bounded: bytes
// are judged once a batch is gathered, and only the reach is kept.
template <class Emit>
class PushScan {
public:
    PushScan(bool wide, Emit emit) : core_(wide), emit_(std::move(emit)) {}

    void push(const std::uint8_t* bytes, std::size_t length) {
        const std::size_t stitch = 2 * core_.reach();
        if (length >= kDirect) {
            // Large pieces are judged where they lie: only the bytes around
            // their edges go through the buffer.
            gather(bytes, stitch);
            judge(false);
            const std::uint64_t pieceBase = base_ + held_ - stitch;
            core_.feed(
                bytes, pieceBase, length, false,
                [&](AddressSpan span) {
                    emit_(reinterpret_cast<const char*>(bytes) + span.begin, span.length, pieceBase + span.begin,
                          length - span.begin);
                },
                [&](const char* narrowed, AddressSpan span) {
                    emit_(narrowed, span.length, pieceBase + span.begin, span.length + kCopyPiece);
                });
            const std::uint64_t keepOffset = core_.judgedTo() - core_.reach();
            const auto keepFrom = static_cast<std::size_t>(keepOffset - pieceBase);
            base_ = keepOffset;
            held_ = 0;
            gather(bytes + keepFrom, length - keepFrom);
            return;
        }
        gather(bytes, length);
    }

    // Judges the rest: the source ends here.
    void finish() {
        buffer_.resize(held_ + kCopyPiece);
        judge(true);
    }

    std::uint64_t ats() const noexcept { return core_.ats(); }
    std::uint64_t bytes() const noexcept { return base_ + held_; }

private:
    static constexpr std::size_t kBatch = 1 << 20;
    static constexpr std::size_t kDirect = 64 << 10;

    void gather(const std::uint8_t* bytes, std::size_t length) {
        while (length > 0) {
            const std::size_t room = kBatch - held_;
            const std::size_t taken = length < room ? length : room;
            buffer_.resize(kBatch + kCopyPiece);
            std::memcpy(buffer_.data() + held_, bytes, taken);
            held_ += taken, bytes += taken, length -= taken;
            if (held_ == kBatch) judge(false);
        }
    }

    void judge(bool last) {
        std::uint8_t* const data = buffer_.data();
        core_.feed(
            data, base_, held_, last,
            [&](AddressSpan span) {
                emit_(reinterpret_cast<const char*>(data) + span.begin, span.length, base_ + span.begin,
                      held_ + kCopyPiece - span.begin);
            },
            [&](const char* narrowed, AddressSpan span) {
                emit_(narrowed, span.length, base_ + span.begin, span.length + kCopyPiece);
            });
        if (last) return;
        const std::uint64_t keepOffset = core_.judgedTo() > core_.reach() ? core_.judgedTo() - core_.reach() : 0;
        const auto keepFrom = static_cast<std::size_t>(keepOffset - base_);
        std::memmove(data, data + keepFrom, held_ - keepFrom);
        base_ += keepFrom;
        held_ -= keepFrom;
    }

    ScanCore core_;
    Emit emit_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t base_ = 0;  // source offset of buffer_[0]
    std::size_t held_ = 0;
};

}  // namespace quillmark
