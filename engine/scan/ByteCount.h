#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmark {

// Number of `byte` values in data[0, size), counted at memory speed.
std::uint64_t CountByte(const std::uint8_t* data, std::size_t size, std::uint8_t byte);

}  // namespace quillmark
