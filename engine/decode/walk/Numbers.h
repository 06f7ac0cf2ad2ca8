#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmark::decode {

// An unsigned number of `Size` bytes at `bytes`, least significant first, as
// the formats of Windows and its tools store them.
template <std::size_t Size>
std::uint64_t LittleEndian(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = Size; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

// The same, most significant first, as rpm stores them.
template <std::size_t Size>
std::uint64_t BigEndian(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < Size; ++i) value = value << 8 | bytes[i];
    return value;
}

inline std::uint32_t Little32(const std::uint8_t* bytes) { return static_cast<std::uint32_t>(LittleEndian<4>(bytes)); }

}  // namespace quillmark::decode
