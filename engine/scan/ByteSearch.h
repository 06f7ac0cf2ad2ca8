#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmark {

// Calls onMatch(offset) for every `first` or `second` byte in data[0, size),
// in ascending order. Sixteen bytes are compared at a time, so dense matches
// (line ends) cost far less than a memchr call each.
template <class OnMatch>
void ForEachOfTwoBytes(const std::uint8_t* data, std::size_t size, std::uint8_t first, std::uint8_t second,
                       OnMatch&& onMatch) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i firstNeedle = _mm_set1_epi8(static_cast<char>(first));
    const __m128i secondNeedle = _mm_set1_epi8(static_cast<char>(second));
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(chunk, firstNeedle), _mm_cmpeq_epi8(chunk, secondNeedle));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        while (mask != 0) {
            onMatch(i + static_cast<std::size_t>(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i)
        if (data[i] == first || data[i] == second) onMatch(i);
}

// Calls onMatch(offset) for every `byte` in data[0, size), in ascending order.
template <class OnMatch>
void ForEachByte(const std::uint8_t* data, std::size_t size, std::uint8_t byte, OnMatch&& onMatch) {
    ForEachOfTwoBytes(data, size, byte, byte, onMatch);
}

}  // namespace quillmark
