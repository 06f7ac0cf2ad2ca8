#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark::decode {

// An OLE2 compound file's signature (Outlook .msg, Word .doc, Excel .xls, ...).
inline constexpr std::string_view kCompoundSignature("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8);

// Reads `length` bytes at `offset` into `into`; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, std::uint8_t* into, std::size_t length)>;

// The byte ranges [begin, end) of a compound file of `size` bytes that hold
// its streams' data, up to each stream's size, sorted and merged: what is
// left (the header, sector tables, the directory, free sectors and slack) is
// the file's own. Nothing when the file's tables can't be followed.
std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> StreamRanges(const ReadAt& read,
                                                                                 std::uint64_t size);

}  // namespace quillmark::decode
