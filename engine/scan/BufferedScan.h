#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/scan/ScanCore.h"
#include "engine/scan/Sink.h"

namespace quillmark {

// Told the number of source bytes handed over so far.
using ScanProgress = std::function<void(std::uint64_t)>;

// A scan's working bytes, which a caller may keep from one source to the
// next (a worker's, say), so that a file costs no allocation.
// Its bytes start on a page, so that reads into it at page offsets copy
// from the page cache at matching alignment (a misaligned destination costs
// the kernel's copy a third more).
class ScanBuffer {
public:
    static constexpr std::size_t kAlignment = 4096;

    std::uint8_t* data() noexcept { return data_; }
    std::size_t capacity() const noexcept { return capacity_; }
    // Room for at least `size` bytes, the first `keep` kept.
    void reserve(std::size_t size, std::size_t keep);

private:
    std::unique_ptr<std::uint8_t[]> bytes_;  // data_ lies within, on a page
    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// The one driver of the scan kernel, whatever brings a source's bytes: a
// read loop, a file loading, a whole buffer, mapped windows, a decoder. The
// source is handed over in order, in pieces of any size; each address found
// goes to the sink exactly as the window rule gives it for the whole source.
// Memory stays bounded: only a batch and the reach around it are held.
// `Sink` is ScanSink or a final class of its, whose calls then need no
// dispatch; BufferedScan is the driver for any sink.
template <class Sink>
class BasicBufferedScan {
public:
    // Pulls up to `max` bytes into `into`; 0 at the source's end. Raises on errors.
    using Read = std::function<std::size_t(std::uint8_t* into, std::size_t max)>;

    static constexpr std::size_t kDefaultBatch = 1 << 20;

    // `place` is handed to the sink with each address. With `wide`, UTF-16
    // addresses are found too, as ASCII text. `batch` is the number of bytes
    // gathered before they are judged, and read at a time by readAll (at
    // least twice the reach, plus one). `buffer`, when given, is used
    // instead of one of the scan's own.
    explicit BasicBufferedScan(Sink& sink, std::string place = {}, bool wide = false, std::size_t batch = kDefaultBatch,
                               ScanBuffer* buffer = nullptr)
        : sink_(sink),
          place_(std::move(place)),
          core_(wide),
          batch_(std::max(batch, 2 * core_.reach() + 1)),
          buffer_(buffer != nullptr ? *buffer : own_),
          wholeLocalParts_(sink.wantsWholeLocalParts()) {}

    // The next piece of the source. Pieces of a batch or 64 KiB are judged
    // where they lie (only the bytes around their edges are copied), so a
    // piece needs to stay valid only during the call.
    void push(const std::uint8_t* bytes, std::size_t length);

    // Reads the rest of the source straight into the batch buffer; calls
    // `afterBatch` after each batch is judged.
    void readAll(const Read& read, const ScanProgress& afterBatch = {});

    // Judges what is held now, but for the reach at its end, which waits for
    // what follows: addresses found so far reach the sink before a caller
    // turns to other output.
    void judgeHeld() {
        if (held_ > 0) judge(false);
    }

    // Judges the rest: the source ends here.
    void finish();

    // Leaves out the source's next `length` bytes: what comes before the gap
    // is judged as a source's end is, what follows as a source's start, so an
    // "@" within reach of the gap may be judged short or not at all. For
    // callers that drop every address near the gap anyway.
    void skip(std::uint64_t length);

    std::uint64_t ats() const noexcept { return core_.ats(); }
    // Source bytes handed over so far.
    std::uint64_t bytes() const noexcept { return base_ + held_; }

private:
    static constexpr std::size_t kDirect = 64 << 10;
    // readAll reads each batch to this offset of the buffer, a page, with
    // the bytes kept from the last batch just before it.
    static constexpr std::size_t kReadFront = ScanBuffer::kAlignment;

    void gather(const std::uint8_t* bytes, std::size_t length);
    // Judges what the buffer holds, then keeps only the reach before the
    // first "@" not yet judged: the one place where a source slides.
    void judge(bool last);
    // Judges `length` bytes lying at `view`, source offset `base`.
    void feed(const std::uint8_t* view, std::uint64_t base, std::size_t length, std::size_t readable, bool last);
    void emit(const char* text, std::size_t length, std::uint64_t offset, std::size_t readable);

    Sink& sink_;
    std::string place_;
    ScanCore core_;
    std::size_t batch_;
    ScanBuffer own_;
    ScanBuffer& buffer_;
    bool wholeLocalParts_;
    std::uint64_t base_ = 0;  // source offset of buffer_[0]
    std::size_t start_ = 0;   // where in buffer_ the held bytes start
    std::size_t held_ = 0;
};

template <class Sink>
void BasicBufferedScan<Sink>::emit(const char* text, std::size_t length, std::uint64_t offset, std::size_t readable) {
    if (readable >= length + kCopyPiece) {
        sink_.address(place_, {text, length}, offset);
        return;
    }
    // Near the end of a piece that is not ours: the sink gets a copy with room after it.
    char copy[kNarrowedRoom + kCopyPiece];
    std::memcpy(copy, text, length);
    sink_.address(place_, {copy, length}, offset);
}

template <class Sink>
void BasicBufferedScan<Sink>::feed(const std::uint8_t* view, std::uint64_t base, std::size_t length,
                                   std::size_t readable, bool last) {
    core_.feed(
        view, base, length, last,
        [&](AddressSpan span) {
            if (wholeLocalParts_) {
                const auto* text = view + span.begin;
                const auto at =
                    span.begin + static_cast<std::size_t>(
                                     static_cast<const std::uint8_t*>(std::memchr(text, '@', span.length)) - text);
                const std::size_t start = wholeLocalPartStart(view, span.begin, at);
                span.length += span.begin - start;
                span.begin = start;
            }
            emit(reinterpret_cast<const char*>(view) + span.begin, span.length, base + span.begin,
                 readable - span.begin);
        },
        [&](const char* narrowed, AddressSpan span) {
            emit(narrowed, span.length, base + span.begin, span.length + kCopyPiece);
        });
}

template <class Sink>
void BasicBufferedScan<Sink>::push(const std::uint8_t* bytes, std::size_t length) {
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
    // Nothing before a restart is kept.
    const std::uint64_t keepOffset =
        std::max(core_.judgedTo() - std::min(core_.judgedTo(), std::uint64_t{core_.reach()}), pieceBase);
    const auto keepFrom = static_cast<std::size_t>(keepOffset - pieceBase);
    base_ = keepOffset;
    held_ = 0;
    gather(bytes + keepFrom, length - keepFrom);
}

template <class Sink>
void BasicBufferedScan<Sink>::readAll(const Read& read, const ScanProgress& afterBatch) {
    for (;;) {
        // The bytes kept end where the batch's read starts, a page in.
        const std::size_t front = std::max(kReadFront, held_);
        buffer_.reserve(front + batch_ + kCopyPiece, start_ + held_);
        std::memmove(buffer_.data() + front - held_, buffer_.data() + start_, held_);
        start_ = front - held_;
        bool atEnd = false;
        for (std::size_t fresh = 0; fresh < batch_ && !atEnd;) {
            const std::size_t got = read(buffer_.data() + front + fresh, batch_ - fresh);
            atEnd = got == 0;
            fresh += got;
            held_ += got;
        }
        if (atEnd) return;
        judge(false);
        if (afterBatch) afterBatch(bytes());
    }
}

template <class Sink>
void BasicBufferedScan<Sink>::finish() {
    buffer_.reserve(start_ + held_ + kCopyPiece, start_ + held_);
    judge(true);
}

template <class Sink>
void BasicBufferedScan<Sink>::skip(std::uint64_t length) {
    if (length == 0) return;
    buffer_.reserve(start_ + held_ + kCopyPiece, start_ + held_);
    feed(buffer_.data() + start_, base_, held_, buffer_.capacity() - start_, true);
    base_ += held_ + length;
    held_ = 0;
    core_.restartAt(base_);
}

template <class Sink>
void BasicBufferedScan<Sink>::gather(const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        buffer_.reserve(start_ + batch_ + kCopyPiece, start_ + held_);
        const std::size_t room = batch_ - std::min(held_, batch_);
        const std::size_t taken = std::min(length, room);
        std::memcpy(buffer_.data() + start_ + held_, bytes, taken);
        held_ += taken, bytes += taken, length -= taken;
        if (held_ >= batch_) judge(false);
    }
}

template <class Sink>
void BasicBufferedScan<Sink>::judge(bool last) {
    std::uint8_t* const data = buffer_.data() + start_;
    feed(data, base_, held_, buffer_.capacity() - start_, last);
    if (last) return;
    const std::uint64_t keepOffset =
        std::max(core_.judgedTo() - std::min(core_.judgedTo(), std::uint64_t{core_.reach()}), base_);
    const auto keepFrom = static_cast<std::size_t>(keepOffset - base_);
    std::memmove(data, data + keepFrom, held_ - keepFrom);
    base_ += keepFrom;
    held_ -= keepFrom;
}

using BufferedScan = BasicBufferedScan<ScanSink>;
extern template class BasicBufferedScan<ScanSink>;

}  // namespace quillmark
