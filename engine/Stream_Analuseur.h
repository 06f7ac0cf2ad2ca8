#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/io/MemoryStream.h"

namespace quillmark {

// What a position study finds: Positions[0] is the number of matches (not
// capped), Positions[1..1500] the offsets of the first 1500 matches;
// PositionText lists every offset as "<offset>", in ascending order.
struct Result_of_studies_of_stream {
    std::array<std::int32_t, 1501> Positions{};
    std::string PositionText;
};

// Number of offsets at which `pattern` starts in `stream` (matches may
// overlap). Returns 0 at once, position untouched, for an empty stream or
// pattern; otherwise leaves the position at 0. The bytes are not changed.
std::int32_t CountOccurrences(MemoryStream& stream, std::string_view pattern);

// Fills `result` with the matches of a non-empty `pattern`: clears
// Positions[0..400] first (elements above 400 keep what the caller left
// there unless a match is stored), then records as documented on the record.
// Leaves the position at the end of the stream.
void StudyStream(MemoryStream& stream, std::string_view pattern, Result_of_studies_of_stream& result);

// The characters after the first `open` (which may not be the last character
// of `text`) up to the next `close`, with any further `open` left out.
// Empty when `text` has no such `open`; when no `close` follows, whatever was
// collected up to the end of `text`.
std::string TextBetween(char open, char close, std::string_view text);

}  // namespace quillmark
