/*
 * Frees and regrows buffers on the C heap, so data must come from malloc or realloc.
 */
#include "platform/Memory.h"

#include <cstdlib>

namespace quillmark {

void ReleaseBuffer(void* data, std::size_t) noexcept { std::free(data); }

void* RegrowBuffer(void* data, std::size_t, std::size_t, std::size_t newCapacity) {
    return std::realloc(data, newCapacity);
}

}  // namespace quillmark
