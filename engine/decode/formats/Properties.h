#pragma once

#include <cstdint>
#include <string>

#include "engine/decode/walk/Walker.h"

namespace quillmark::decode {

// A MAPI property's value, `size` bytes read from `bytes`, walked as the
// member `place` one level below `depth`: a compressed RTF body
// (PR_RTF_COMPRESSED) decompressed, its header and what follows the body
// scanned as the value's own bytes; any other value (text in UTF-16 or 8-bit,
// binary data, an attachment) looked into as it is. The values of an Outlook
// .msg file's property streams (Compound.cpp) and of a TNEF stream (Tnef.cpp).
void WalkPropertyValue(Walker& walker, Pull& bytes, std::uint64_t size, const std::string& place, unsigned depth,
                       bool compressedRtf);

}  // namespace quillmark::decode
