#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    for (std::size_t c = '0'; c <= '9'; ++c) table[c] = true;
    for (std::size_t c = 'A'; c <= 'Z'; ++c) table[c] = true;
    for (std::size_t c = 'a'; c <= 'z'; ++c) table[c] = true;
    table[std::size_t{'-'}] = table[std::size_t{'.'}] = table[std::size_t{'_'}] = true;
    return table;
}
inline constexpr std::array<bool, 256> kAddressTable = makeAddressTable();
}  // namespace detail

// True for the 65 address characters: "-", ".", "0"-"9", "A"-"Z", "_", "a"-"z".
constexpr bool isAddressByte(std::uint8_t byte) { return detail::kAddressTable[byte]; }

// Characters the mail standards allow in a local part besides the address
// characters, where the window rule cuts one: "+" (sub-addresses), "'"
// (O'Neil), "!", "$", "^" and "~". The standards' other ones, "/", "?", "=",
// "&", "%", "#", "*", "`", "|", "{" and "}", also join paths, queries,
// escapes and code to an address, so there they still end a local part.
constexpr bool isLocalPartJoiner(std::uint8_t byte) {
    switch (byte) {
        case '+':
        case '\'':
        case '!':
        case '$':
        case '^':
        case '~':
            return true;
        default:
            return false;
    }
}

// The start of the whole local part that ends at data[at - 1], when the
// window rule cut it at a joiner: `begin` is where the rule's address starts
// (begin < at), and bytes before data[0] are not looked at. The whole local
// part is the run of address characters and joiners before the "@", shorter
// than kReach, preceded by neither, without joiners or "." at its start;
// `begin` itself when there is no such longer run.
inline std::size_t wholeLocalPartStart(const std::uint8_t* data, std::size_t begin, std::size_t at) {
    if (begin == 0 || !isLocalPartJoiner(data[begin - 1])) return begin;
    const std::size_t limit = at >= kReach - 1 ? at - (kReach - 1) : 0;
    std::size_t start = begin;
    while (start > limit && (isAddressByte(data[start - 1]) || isLocalPartJoiner(data[start - 1]))) --start;
    // A run that reaches the limit has no known start.
    if (start > 0 && (isAddressByte(data[start - 1]) || isLocalPartJoiner(data[start - 1]))) return begin;
    while (start < begin && (isLocalPartJoiner(data[start]) || data[start] == '.')) ++start;
    return start;
}

namespace detail {

#if defined(__SSE2__)
// Bit i set when p[i] is an address byte, for p[0, 16).
inline unsigned addressBytesOf16(const std::uint8_t* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto within = [](__m128i x, char low, char high) {
        const __m128i above = _mm_sub_epi8(x, _mm_set1_epi8(low));
        return _mm_cmpeq_epi8(_mm_min_epu8(above, _mm_set1_epi8(static_cast<char>(high - low))), above);
    };
    // Setting bit 5 folds "A"-"Z" onto "a"-"z" and moves no other byte there.
    __m128i kept = _mm_or_si128(within(bytes, '0', '9'), within(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 'z'));
    kept = _mm_or_si128(kept, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')));
    kept = _mm_or_si128(kept, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')));
    kept = _mm_or_si128(kept, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')));
    return static_cast<unsigned>(_mm_movemask_epi8(kept));
}
#endif

// Sixteen bytes at a time as far as kReach, then byte by byte: the same
// counts either way, with one branch per piece instead of one per byte.
inline constexpr std::size_t kVectorReach = (kReach + 15) / 16 * 16;

// The address bytes right after data[at], kReach at most; data[at + 1,
// at + 1 + limit) may be read.
inline std::size_t addressRunAfter(const std::uint8_t* data, std::size_t at, std::size_t limit) {
    std::size_t run = 0;
#if defined(__SSE2__)
    if (limit >= kVectorReach) {
        for (; run < kReach; run += 16) {
            const unsigned others = ~addressBytesOf16(data + at + 1 + run) & 0xffffU;
            if (others != 0) return std::min(kReach, run + static_cast<std::size_t>(__builtin_ctz(others)));
        }
        return kReach;
    }
#endif
    const std::size_t most = std::min(limit, kReach);
    while (run < most && isAddressByte(data[at + 1 + run])) ++run;
    return run;
}

// The address bytes right before data[at], kReach at most; data[at - limit,
// at) may be read.
inline std::size_t addressRunBefore(const std::uint8_t* data, std::size_t at, std::size_t limit) {
    std::size_t run = 0;
#if defined(__SSE2__)
    if (limit >= kVectorReach) {
        for (; run < kReach; run += 16) {
            const unsigned others = ~addressBytesOf16(data + at - run - 16) & 0xffffU;
            if (others != 0) return std::min(kReach, run + static_cast<std::size_t>(__builtin_clz(others)) - 16);
        }
        return kReach;
    }
#endif
    const std::size_t most = std::min(limit, kReach);
    while (run < most && isAddressByte(data[at - 1 - run])) ++run;
    return run;
}

// Whether data[0, length) holds a "."; data[0, limit) may be read.
inline bool holdsDot(const std::uint8_t* data, std::size_t length, std::size_t limit) {
#if defined(__SSE2__)
    // A domain is shorter than kReach: a few loads, where memchr costs a call.
    if (limit >= kVectorReach) {
        for (std::size_t piece = 0; piece < length; piece += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + piece));
            auto dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
            if (length - piece < 16) dots &= (1U << (length - piece)) - 1;
            if (dots != 0) return true;
        }
        return false;
    }
#endif
    return std::memchr(data, '.', length) != nullptr;
}

}  // namespace detail

// An address found in a buffer: `length` bytes from offset `begin`.
struct AddressSpan {
    std::size_t begin;
    std::size_t length;
};

// Judges the "@" at data[at] by the window rule. Bytes outside [0, size) read
// as fill bytes, which is what the window holds before the first byte and the
// padding holds after the last. Returns the address when one is kept.
inline bool judgeAt(const std::uint8_t* data, std::size_t size, std::size_t at, AddressSpan& out) {
    // Most "@" bytes of text and binaries stand beside a byte no address
    // holds: one look at each neighbour settles them before any run is counted.
    // One branch for both looks: which one fails is no pattern to predict.
    if (at == 0 || at + 1 >= size) return false;
    if (!(isAddressByte(data[at - 1]) & isAddressByte(data[at + 1]))) return false;
    // A run of kReach bytes on either side reaches past the window.
    const std::size_t back = detail::addressRunBefore(data, at, at) + 1;
    if (back > kReach || back == 1) return false;

    const std::size_t forward = detail::addressRunAfter(data, at, size - 1 - at) + 1;
    if (forward > kReach || forward == 1) return false;

    const std::uint8_t* domain = data + at + 1;
    const std::size_t domainLength = forward - 1;
    if (!detail::holdsDot(domain, domainLength, size - 1 - at)) return false;

    std::size_t length = (back - 1) + 1 + domainLength;
    if (domain[domainLength - 1] == '.') --length;
    if (length <= kShortestRejected) return false;
    out = {at - (back - 1), length};
    return true;
}

// How far the scanner looks on each side of an "@" that may be a UTF-16 code
// unit: kReach units of two bytes, one more to see the run end, and the
// other byte of the "@" unit.
inline constexpr std::size_t kWideReach = 2 * kReach + 4;
// Room for a narrowed UTF-16 address and the slack that copying in pieces needs.
inline constexpr std::size_t kNarrowedRoom = 2 * kReach + 1 + 16;

// Judges the "@" at data[at] as a UTF-16 code unit, little-endian when a zero
// byte follows it, big-endian when one precedes it: the window rule over the
// 16-bit units around it, whose high bytes are zero. Text of this kind reads
// both ways, a byte apart, and the two readings differ only at the ends of a
// run: the one that sees the longer run is judged, or on a tie the one that
// puts units at even source offsets (`oddStart`: data[0] lies at an odd
// offset). Bytes outside [0, size) end a run. Writes the address as ASCII to
// `narrowed` (kNarrowedRoom bytes); `out.begin` is the offset of its first
// unit's first byte.
inline bool judgeWideAt(const std::uint8_t* data, std::size_t size, std::size_t at, bool oddStart, char* narrowed,
                        AddressSpan& out) {
    const auto offset = static_cast<std::ptrdiff_t>(at);
    const auto end = static_cast<std::ptrdiff_t>(size);
    struct Reading {
        bool bigEndian;
        std::size_t back = 0;  // address units before the "@", plus one; kReach + 1 at most
        std::size_t forward = 0;
    };
    // The unit `units` away from the "@" when it is an address character, else 0.
    const auto unitAt = [&](bool bigEndian, std::ptrdiff_t units) -> std::uint8_t {
        const std::ptrdiff_t low = offset + 2 * units;
        const std::ptrdiff_t high = bigEndian ? low - 1 : low + 1;
        if (std::min(low, high) < 0 || std::max(low, high) >= end || data[high] != 0) return 0;
        return isAddressByte(data[low]) ? data[low] : 0;
    };
    const auto read = [&](bool bigEndian) {
        Reading reading{bigEndian};
        const std::ptrdiff_t highOfAt = bigEndian ? offset - 1 : offset + 1;
        if (highOfAt < 0 || highOfAt >= end || data[highOfAt] != 0) return reading;
        reading.back = reading.forward = 1;
        while (reading.back <= kReach && unitAt(bigEndian, -static_cast<std::ptrdiff_t>(reading.back)) != 0)
            ++reading.back;
        while (reading.forward <= kReach && unitAt(bigEndian, static_cast<std::ptrdiff_t>(reading.forward)) != 0)
            ++reading.forward;
        return reading;
    };
    const bool evenIsBig = ((at & 1U) != 0) != oddStart;
    const Reading preferred = read(evenIsBig);
    const Reading other = read(!evenIsBig);
    const Reading& chosen = other.back + other.forward > preferred.back + preferred.forward ? other : preferred;
    const std::size_t back = chosen.back;
    const std::size_t forward = chosen.forward;
    if (back > kReach || back <= 1 || forward > kReach || forward <= 1) return false;

    std::size_t length = 0;
    for (auto units = -static_cast<std::ptrdiff_t>(back - 1); units < static_cast<std::ptrdiff_t>(forward); ++units)
        narrowed[length++] = units == 0 ? '@' : static_cast<char>(unitAt(chosen.bigEndian, units));
    if (std::memchr(narrowed + back, '.', forward - 1) == nullptr) return false;
    if (narrowed[length - 1] == '.') --length;
    if (length <= kShortestRejected) return false;
    out = {at - 2 * (back - 1) - (chosen.bigEndian ? 1 : 0), length};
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
//
// With `wide`, an "@" that the rule rejects and that stands beside a zero byte
// is also judged as a UTF-16 unit: emitWide(narrowed text, AddressSpan);
// `oddStart` tells that data[0] lies at an odd source offset.
template <class Emit, class EmitWide>
std::size_t forEachAddress(const std::uint8_t* data, std::size_t size, std::size_t from, std::size_t to, Emit&& emit,
                           bool wide, bool oddStart, EmitWide&& emitWide) {
    std::size_t ats = 0;
    char narrowed[kNarrowedRoom];
    const std::uint8_t* cursor = data + from;
    const std::uint8_t* const end = data + to;
    while (cursor < end) {
        const void* hit = std::memchr(cursor, '@', static_cast<std::size_t>(end - cursor));
        if (hit == nullptr) break;
        ++ats;
        const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        AddressSpan span;
        if (judgeAt(data, size, at, span))
            emit(span);
        else if (wide && judgeWideAt(data, size, at, oddStart, narrowed, span))
            emitWide(static_cast<const char*>(narrowed), span);
        cursor = data + at + 1;
    }
    return ats;
}

}  // namespace quillmark
