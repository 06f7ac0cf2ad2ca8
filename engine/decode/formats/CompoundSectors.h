#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decode/walk/Pull.h"

namespace quillmark::decode {

// An OLE2 compound file's signature (Outlook .msg, Word .doc, Excel .xls, ...).
inline constexpr std::string_view kCompoundSignature("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8);

// Storages inside storages, as far as they are followed: an attachment
// holding a message holding attachments...
inline constexpr unsigned kDeepestStorage = 64;

// A storage or a stream of a compound file's tree.
struct CompoundEntry {
    std::string name;  // as UTF-8, as libgsf reads it
    bool storage = false;
    // A storage's entries, as indexes into CompoundTree::entries, in the
    // order libgsf gives them: none below kDeepestStorage storages.
    std::vector<std::size_t> children;
    std::uint64_t size = 0;  // a stream's size, as its entry claims it
    // The byte ranges of the file that hold a stream's data, in order, up to
    // its size: fewer bytes than its size when its chain ends early.
    std::vector<ByteRange> ranges;
    // Whether the stream's data may be taken out of the file's own bytes:
    // the tree reached no entry twice and no other stream has its path.
    bool sole = false;

    // Whether the ranges hold the stream's every byte.
    bool whole() const;
};

// The storages and streams of a compound file; entries[0] is the root storage.
struct CompoundTree {
    std::vector<CompoundEntry> entries;
    // The directory's links reached some entry twice (a loop, or entries
    // shared): it was followed the first time only, and no stream is sole.
    bool tangled = false;
};

// The tree of storages of a compound file of `size` bytes, from the root's,
// with each stream's byte ranges: what no stream's ranges cover (the header,
// sector tables, the directory, free sectors and slack) is the file's own.
// Nothing when the file's tables can't be followed, or when its streams claim
// more sectors than the file holds. Its cost is bounded by the file's size.
std::optional<CompoundTree> ReadCompoundTree(const ReadAt& read, std::uint64_t size);

}  // namespace quillmark::decode
