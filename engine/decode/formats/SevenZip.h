#pragma once

#include <cstdint>
#include <vector>

#include "engine/decode/walk/Pull.h"

namespace quillmark::decode {

// The ranges of a 7z archive of `size` bytes that hold its members' packed
// data, as its header names them (decompressing the header when it is
// packed with LZMA). Everything else (the start header, the header itself,
// what lies between or after) is the archive's own. Nothing when the header
// can't be read.
std::vector<ByteRange> SevenZipPacked(const ReadAt& read, std::uint64_t size);

}  // namespace quillmark::decode
