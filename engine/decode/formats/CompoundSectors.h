#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/decode/walk/Pull.h"

namespace quillmark::decode {

// An OLE2 compound file's signature (Outlook .msg, Word .doc, Excel .xls, ...).
inline constexpr std::string_view kCompoundSignature("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8);

// Storages inside storages, as far as they are followed: an attachment
// holding a message holding attachments...
inline constexpr unsigned kDeepestStorage = 64;

// A stream's path of names from the root storage, as UTF-8, each name
// followed by a zero byte: the key of CompoundStreams.
std::string StreamPath(const std::vector<std::string>& names);

// The byte ranges of a compound file of `size` bytes that hold each stream's
// data, up to its size, by the stream's path, for the streams the root's
// tree of storages reaches (a path that names two streams is left out):
// what no stream's ranges cover (the header, sector tables, the directory,
// free sectors and slack) is the file's own. Nothing when the file's tables
// can't be followed.
std::optional<std::map<std::string, std::vector<ByteRange>>> CompoundStreams(const ReadAt& read, std::uint64_t size);

}  // namespace quillmark::decode
