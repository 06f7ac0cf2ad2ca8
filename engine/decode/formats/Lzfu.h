#pragma once

#include <string>

#include "engine/decode/walk/Pull.h"

namespace quillmark::decode {

// The name of the stream in which Outlook keeps a message's body as compressed RTF.
inline constexpr const char* kCompressedRtfStream = "__substg1.0_10090102";

// Decompresses a compressed RTF body ("LZFu", or "MELA" stored as it is)
// into `rtf`; false when `compressed` is neither. A body cut short gives
// what came before the cut. `read`, when given, is set to how many bytes of
// `compressed` the header and body took: what follows is not the body's.
bool DecompressRtf(Bytes compressed, std::string& rtf, std::size_t* read = nullptr);

}  // namespace quillmark::decode
