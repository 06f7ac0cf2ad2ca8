#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillmark {

// How far the scanner looks on each side of an "@". A side needs a
// non-address byte within this many bytes, so a local part or a domain can be
// up to kReach - 1 characters long: 69 covers the 64-character local part of
// the mail standards with room to spare, and 70 is the most the padding of
// kPaddingLength fill bytes lets the last "@" of a buffer see.
inline constexpr std::size_t kReach = 70;

// Fill bytes appended to a scanned source; they also stand before its first byte.
inline constexpr std::size_t kPaddingLength = 70;
inline constexpr std::uint8_t kFillByte = '%';

// Sources of this many bytes or fewer are not scanned.
inline constexpr std::int64_t kSizeGuard = 10;

// A kept address text must be longer than this.
inline constexpr std::size_t kShortestRejected = 7;

static_assert(kReach >= 5 && kReach <= kPaddingLength);

namespace detail {
constexpr std::array<bool, 256> makeAddressTable() {
    std::array<bool, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
    table['-'] = table['.'] = table['_'] = true;
    return table;
}
inline constexpr std::array<bool, 256> kAddressTable = makeAddressTable();
}  // namespace detail

// True for the 65 address characters: "-", ".", "0"-"9", "A"-"Z", "_", "a"-"z".
constexpr bool isAddressByte(std::uint8_t byte) { return detail::kAddressTable[byte]; }

// An address found in a buffer: `length` bytes from offset `begin`.
struct AddressSpan {
    std::size_t begin;
    std::size_t length;
};

// Judges the "@" at data[at] by the window rule. Bytes outside [0, size) read
// as fill bytes, which is what the window holds before the first byte and the
// padding holds after the last. Returns the address when one is kept.
inline bool judgeAt(const std::uint8_t* data, std::size_t size, std::size_t at, AddressSpan& out) {
    const std::size_t backLimit = at < kReach ? at : kReach;
    std::size_t back = 1;
    while (back <= backLimit && isAddressByte(data[at - back])) ++back;
    if (back > kReach || back == 1) return false;

    const std::size_t after = size - 1 - at;
    const std::size_t forwardLimit = after < kReach ? after : kReach;
    std::size_t forward = 1;
    while (forward <= forwardLimit && isAddressByte(data[at + forward])) ++forward;
    if (forward > kReach || forward == 1) return false;

    const std::uint8_t* domain = data + at + 1;
    const std::size_t domainLength = forward - 1;
    if (std::memchr(domain, '.', domainLength) == nullptr) return false;

    std::size_t length = (back - 1) + 1 + domainLength;
    if (domain[domainLength - 1] == '.') --length;
    if (length <= kShortestRejected) return false;
    out = {at - (back - 1), length};
    return true;
}

// Copies an address-sized text in whole 16-byte pieces, which beats a general
// memcpy for texts this short. Both sides must have room for `length` rounded
// up to 16 bytes; the bytes copied past `length` are to be overwritten or dropped.
inline constexpr std::size_t kCopyPiece = 16;
inline void copyInPieces(void* to, const void* from, std::size_t length) {
    auto* out = static_cast<std::uint8_t*>(to);
    const auto* in = static_cast<const std::uint8_t*>(from);
    for (std::size_t done = 0; done < length; done += kCopyPiece) std::memcpy(out + done, in + done, kCopyPiece);
}

// Calls emit(AddressSpan) for every address kept around the "@" bytes in
// data[from, to), in source order, and returns the number of "@" bytes there.
// data[0, size) is all the scanner may see; beyond it lie fill bytes. The
// span always lies inside data[0, size).
template <class Emit>
std::size_t forEachAddress(const std::uint8_t* data, std::size_t size, std::size_t from, std::size_t to, Emit&& emit) {
    std::size_t ats = 0;
    const std::uint8_t* cursor = data + from;
    const std::uint8_t* const end = data + to;
    while (cursor < end) {
        const void* hit = std::memchr(cursor, '@', static_cast<std::size_t>(end - cursor));
        if (hit == nullptr) break;
        ++ats;
        const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        AddressSpan span;
        if (judgeAt(data, size, at, span)) emit(span);
        cursor = data + at + 1;
    }
    return ats;
}

}  // namespace quillmark
