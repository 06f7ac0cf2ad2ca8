#pragma once

#include <cstdint>
#include <string>

#include "engine/decode/LookInside.h"

namespace quillmark::search {

// A positive decimal number of at most `most`, with a K, M or G suffix
// (counting 1024s) when `scaled`; 0 too when `zeroAllowed`. Raises
// std::invalid_argument("invalid WHAT: 'TEXT'") otherwise.
std::uint64_t ParseAmount(const std::string& text, const char* what, bool scaled, std::uint64_t most = UINT64_MAX,
                          bool zeroAllowed = false);

// The bounds of looking inside a front end may set, as quillmark-scan's
// --max-depth, --max-decoded, --max-ratio, --max-seconds and --max-memory.
enum class Limit { Depth, Decoded, Ratio, Seconds, Memory };

// Sets `limit` of `limits` from `text`, read as the command line reads its
// value. Raises std::invalid_argument with its message for a bad one.
void SetLimit(LookInsideLimits& limits, Limit limit, const std::string& text);

}  // namespace quillmark::search
