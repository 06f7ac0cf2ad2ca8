/*
 * Counts one byte value by tallying matches in sixteen byte-wide lanes, folding them into a 64-bit
 * total before they can wrap, then finishing byte by byte.
 */
#include "engine/scan/ByteCount.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmark {

std::uint64_t CountByte(const std::uint8_t* data, std::size_t size, std::uint8_t byte) {
    std::uint64_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(static_cast<char>(byte));
    const __m128i zero = _mm_setzero_si128();
    while (size - i >= 16) {
        // Byte counters overflow after 255 rounds; fold them before that.
        const std::size_t rounds = std::min<std::size_t>((size - i) / 16, 255);
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t r = 0; r < rounds; ++r, i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            // A match compares as 0xFF, which is -1, so subtracting it adds one to that lane.
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(chunk, needle));
        }
        // Adds up each half's eight lanes into a 64-bit sum; both halves then join the total.
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; i < size; ++i) count += data[i] == byte;
    return count;
}

}  // namespace quillmark
