#pragma once

#include <cstddef>

namespace quillmark {

// Growable byte buffers. Where the system allows it, large buffers are
// mapped memory of their own, so that growing one remaps its pages instead of
// copying them, and ask for huge pages, which fault in per 2 MiB instead of
// per 4 KiB. Whether a buffer is mapped follows from its capacity alone.

// A buffer of `newCapacity` bytes holding the first `used` bytes of `data`
// (of `capacity` bytes, or nullptr), which it replaces; nullptr, with `data`
// kept, when there is no memory.
void* RegrowBuffer(void* data, std::size_t capacity, std::size_t used, std::size_t newCapacity);

// Frees a buffer of `capacity` bytes.
void ReleaseBuffer(void* data, std::size_t capacity) noexcept;

}  // namespace quillmark
