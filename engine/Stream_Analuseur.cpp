/*
 * Searches a stream's bytes for a pattern, either counting the matches or recording their offsets,
 * and picks delimited text out of a string. Both searches accept overlapping matches and move the
 * stream's position when done, one to the start and the other to the end.
 */
#include "engine/Stream_Analuseur.h"

#include <algorithm>
#include <cstring>

#include "engine/scan/ByteCount.h"

namespace quillmark {

namespace {

// Calls onMatch(offset) for every offset of `pattern` in data[0, size), in
// ascending order, overlapping matches included.
template <class OnMatch>
void forEachMatch(const std::uint8_t* data, std::size_t size, std::string_view pattern, OnMatch&& onMatch) {
    const std::size_t length = pattern.size();
    if (length == 0 || length > size) return;
    const std::uint8_t first = static_cast<std::uint8_t>(pattern[0]);
    // Can't wrap below zero, as longer patterns have returned above. With 5 bytes and a pattern of
    // 2, the last start is 3.
    const std::size_t lastStart = size - length;
    std::size_t offset = 0;
    while (offset <= lastStart) {
        // Looks for the first byte only where a whole match still fits, so the comparison below
        // never reads past the data.
        const void* hit = std::memchr(data + offset, first, lastStart - offset + 1);
        if (hit == nullptr) return;
        offset = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        if (std::memcmp(data + offset, pattern.data(), length) == 0) onMatch(offset);
        // Moves on by one byte, not by the pattern's length: "aa" in "aaa" matches at 0 and at 1.
        ++offset;
    }
}

}  // namespace

std::int32_t CountOccurrences(MemoryStream& stream, std::string_view pattern) {
    if (stream.size() <= 0 || pattern.empty()) return 0;
    const auto size = static_cast<std::size_t>(stream.size());
    std::uint64_t count = 0;
    if (pattern.size() == 1) {
        count = CountByte(stream.data(), size, static_cast<std::uint8_t>(pattern[0]));
    } else {
        forEachMatch(stream.data(), size, pattern, [&](std::size_t) { ++count; });
    }
    stream.setPosition(0);
    return static_cast<std::int32_t>(count);
}

void StudyStream(MemoryStream& stream, std::string_view pattern, Result_of_studies_of_stream& result) {
    std::fill(result.Positions.begin(), result.Positions.begin() + 401, 0);
    result.PositionText.clear();
    std::int32_t found = 0;
    forEachMatch(stream.data(), static_cast<std::size_t>(stream.size()), pattern, [&](std::size_t offset) {
        ++found;
        const auto offset32 = static_cast<std::int32_t>(offset);
        // Matches past 1500 are still counted and listed in the text; the bound keeps the index
        // inside the array's 1501 elements.
        if (found <= 1500) result.Positions[static_cast<std::size_t>(found)] = offset32;
        result.PositionText.append("<").append(std::to_string(offset32)).append(">");
    });
    result.Positions[0] = found;
    stream.setPosition(stream.size());
}

std::string TextBetween(char open, char close, std::string_view text) {
    std::string collected;
    if (text.size() < 2) return collected;
    // The last character is left out of the search, as nothing could follow an opening delimiter
    // there.
    const auto start = text.substr(0, text.size() - 1).find(open);
    if (start == std::string_view::npos) return collected;
    // Collecting starts on the opening delimiter itself, which a same-character
    // closing delimiter then ends at once.
    for (const char c : text.substr(start)) {
        // Tested before `open`, so equal delimiters give an empty text. With "(" and ")", "a((b)c"
        // gives "b".
        if (c == close) break;
        if (c != open) collected.push_back(c);
    }
    return collected;
}

}  // namespace quillmark
