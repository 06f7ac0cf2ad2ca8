#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/scan/AddressRule.h"
#include "engine/scan/ScanCore.h"

namespace quillmark {

// What a piecewise scan saw.
struct PieceScanTotals {
    std::uint64_t bytes = 0;
    std::uint64_t ats = 0;
};

// Scans a byte source piece by piece, keeping kReach bytes of overlap on each
// side of a piece, so memory stays bounded whatever the source's size. It
// reports exactly the addresses that ExtractToStream keeps for the whole
// source, in source order: emit(const char* text, size_t length, uint64_t offset)
// with the offset of the address's first byte; at least kCopyPiece bytes of
// the buffer follow the text. `read(uint8_t* into, size_t max)`
// returns the number of bytes read, 0 at the end, and raises on errors.
// `pieceSize` is the number of new bytes read per round (at least twice the
// reach). With `wide`, UTF-16 addresses are emitted too, as ASCII text.
template <class Read, class Emit>
PieceScanTotals ScanInPieces(Read&& read, std::vector<std::uint8_t>& buffer, std::size_t pieceSize, Emit&& emit,
                             bool wide = false) {
    ScanCore core(wide);
    const std::size_t kKeep = 2 * core.reach();
    if (pieceSize < kKeep) pieceSize = kKeep;
    // Slack past the bytes read lets emit() copy an address in whole pieces.
    buffer.resize(kKeep + pieceSize + kCopyPiece);
    std::uint8_t* const data = buffer.data();
    const std::size_t capacity = kKeep + pieceSize;

    std::uint64_t base = 0;  // source offset of data[0]
    std::size_t length = 0;  // valid bytes in data
    bool atEnd = false;
    for (;;) {
        while (length < capacity && !atEnd) {
            const std::size_t got = read(data + length, capacity - length);
            if (got == 0) atEnd = true;
            length += got;
        }
        core.feed(
            data, base, length, atEnd,
            [&](AddressSpan span) {
                emit(reinterpret_cast<const char*>(data) + span.begin, span.length, base + span.begin);
            },
            [&](const char* narrowed, AddressSpan span) { emit(narrowed, span.length, base + span.begin); });
        if (atEnd) return {base + length, core.ats()};
        // Keep what the next view needs: the reach before the first "@" not yet judged.
        const std::uint64_t keepOffset = core.judgedTo() > core.reach() ? core.judgedTo() - core.reach() : 0;
        const std::size_t keepFrom = static_cast<std::size_t>(keepOffset - base);
        std::memmove(data, data + keepFrom, length - keepFrom);
        base += keepFrom;
        length -= keepFrom;
    }
}

}  // namespace quillmark
