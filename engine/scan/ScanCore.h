#pragma once

#include <cstdint>

#include "engine/scan/AddressRule.h"
#include "engine/scan/ByteCount.h"

namespace quillmark {

// The one walk over a byte source, whatever brings its bytes: a loaded
// stream, a read loop, a memory map, a decoder. A source shows the scanner
// views of its bytes in order; the scanner judges each "@" once, as soon as
// a view holds kReach bytes on each side of it (or the source's start or
// end), so the addresses come out exactly as the window rule gives them for
// the whole source, with fill bytes before its first byte and after its last.
class ScanCore {
public:
    // With `wide`, "@" bytes are also judged as UTF-16 units, which makes
    // the scanner look kWideReach bytes to each side instead of kReach.
    explicit ScanCore(bool wide = false) noexcept : wide_(wide) {}

    // How many bytes around an "@" a view must show for it to be judged.
    std::size_t reach() const noexcept { return wide_ ? kWideReach : kReach; }

    // Judges the "@" bytes that `view` lets it. The view holds the source's
    // bytes [base, base + length); `last` tells that the source ends there.
    // It must start at or before judgedTo() - reach() (or at the source's
    // start, or where it restarts) and reach past judgedTo() unless it is the last. Calls
    // emit(AddressSpan) with spans relative to `view`, in source order, and
    // emitWide(narrowed text, AddressSpan) for UTF-16 addresses.
    template <class Emit, class EmitWide>
    void feed(const std::uint8_t* view, std::uint64_t base, std::size_t length, bool last, Emit&& emit,
              EmitWide&& emitWide) {
        const std::uint64_t end = base + length;
        const std::size_t from = static_cast<std::size_t>(judgedTo_ - base);
        if (last && end <= static_cast<std::uint64_t>(kSizeGuard)) {
            // Sources this short are counted, not scanned.
            ats_ += CountByte(view + from, length - from, '@');
            judgedTo_ = end;
            return;
        }
        // Until the end is known, an "@" needs reach() real bytes after it.
        const std::size_t reach = this->reach();
        if (!last && length < from + reach) return;
        const std::size_t to = last ? length : length - reach;
        if (to <= from) return;
        ats_ += forEachAddress(view, length, from, to, emit, wide_, (base & 1U) != 0, emitWide);
        judgedTo_ = base + to;
    }

    template <class Emit>
    void feed(const std::uint8_t* view, std::uint64_t base, std::size_t length, bool last, Emit&& emit) {
        feed(view, base, length, last, emit, [](const char*, AddressSpan) {});
    }

    // The source goes on at `offset`, after a gap left out: the next view
    // starts there, its first bytes judged as a source's first are.
    void restartAt(std::uint64_t offset) noexcept { judgedTo_ = offset; }

    // The source offset before which every "@" was judged. Views after this
    // one need only the bytes from judgedTo() - kReach on.
    std::uint64_t judgedTo() const noexcept { return judgedTo_; }
    // The number of "@" bytes judged (or counted) so far.
    std::uint64_t ats() const noexcept { return ats_; }

private:
    bool wide_;
    std::uint64_t judgedTo_ = 0;
    std::uint64_t ats_ = 0;
};

}  // namespace quillmark
