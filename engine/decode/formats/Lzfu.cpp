// Compressed RTF: an LZ77 variant whose 4 KiB dictionary starts filled with
// common RTF words, and whose references name a dictionary position.
#include "engine/decode/formats/Lzfu.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "engine/decode/walk/Numbers.h"

namespace quillmark::decode {

namespace {

constexpr std::string_view kInitialDictionary =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n"
    "\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
static_assert(kInitialDictionary.size() == 207);

constexpr std::uint32_t kCompressed = 0x75465a4c;  // "LZFu"
constexpr std::uint32_t kStored = 0x414c454d;      // "MELA"
constexpr std::size_t kHeader = 16;
// A reference gives at most 17 bytes for 2, with a flag bit each.
constexpr std::size_t kMostExpansion = 9;

// Leaves in `at` the index just past the last byte it used. Only a short header or an unknown type
// returns false, and both leave `at` as it came.
bool Decompress(Bytes compressed, std::string& rtf, std::size_t& at) {
    if (compressed.size() < kHeader) return false;
    // The first field counts the bytes after itself.
    const std::size_t end = std::min<std::size_t>(compressed.size(), std::size_t{Little32(compressed.data())} + 4);
    const std::uint32_t rawSize = Little32(compressed.data() + 4);
    const std::uint32_t type = Little32(compressed.data() + 8);
    if (type == kStored) {
        // A size field that puts `end` inside the header gives an empty body here, where a plain
        // `end - kHeader` would wrap around.
        const Bytes stored = compressed.subspan(kHeader, std::min<std::size_t>(end - std::min(end, kHeader), rawSize));
        rtf.assign(stored.begin(), stored.end());
        at = kHeader + stored.size();
        return true;
    }
    if (type != kCompressed) return false;
    // The raw size is the input's own claim, so the reservation is also bounded by what `end`
    // bytes could expand to.
    rtf.reserve(std::min<std::size_t>(rawSize, end * kMostExpansion));
    std::array<char, 4096> dictionary{};
    std::copy(kInitialDictionary.begin(), kInitialDictionary.end(), dictionary.begin());
    // Output goes on right after the preset text, at position 207, and later wraps around to
    // overwrite it.
    std::size_t write = kInitialDictionary.size();
    const auto put = [&](char c) {
        rtf.push_back(c);
        dictionary[write] = c;
        write = (write + 1) % dictionary.size();
    };
    for (at = kHeader; at < end && rtf.size() < rawSize;) {
        const std::uint8_t flags = compressed[at++];
        // Flags are taken from the lowest bit up: 0 is a literal byte, 1 a two-byte reference.
        for (int bit = 0; bit < 8 && at < end; ++bit) {
            if ((flags & (1U << bit)) == 0) {
                put(static_cast<char>(compressed[at++]));
                continue;
            }
            if (at + 2 > end) return true;
            const auto reference = static_cast<unsigned>(BigEndian<2>(compressed.data() + at));
            at += 2;
            // The top 12 bits are the position and the low 4 the length less 2: 0x0004 at the
            // start copies 6 bytes from position 0, "{\rtf1".
            const std::size_t from = reference >> 4;
            // A reference to where the next byte goes ends the body.
            if (from == write) return true;
            const std::size_t length = (reference & 0xf) + 2;
            // One byte at a time, since a reference may run into bytes it is itself writing: from
            // `write - 1`, it repeats the last byte.
            for (std::size_t i = 0; i < length; ++i) put(dictionary[(from + i) % dictionary.size()]);
        }
    }
    // The raw size is checked only between flag bytes, so the last group may overshoot it.
    if (rtf.size() > rawSize) rtf.resize(rawSize);
    return true;
}

}  // namespace

bool DecompressRtf(Bytes compressed, std::string& rtf, std::size_t* read) {
    rtf.clear();
    std::size_t at = 0;
    const bool known = Decompress(compressed, rtf, at);
    if (read != nullptr) *read = known ? at : 0;
    return known;
}

}  // namespace quillmark::decode
