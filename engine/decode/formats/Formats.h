#pragma once

#include <span>

#include "engine/decode/walk/Walker.h"

namespace quillmark::decode {

// The formats the walk reads, in the order they bid; one this build reads
// without its library warns and leaves the bytes as they are.
std::span<const Format> Formats();

}  // namespace quillmark::decode
