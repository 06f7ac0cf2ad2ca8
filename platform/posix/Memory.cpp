/*
 * Grows and frees raw buffers, on Linux with large ones in their own anonymous mappings and small
 * ones on the malloc heap. Nothing records which kind a buffer is: its capacity alone decides, so
 * callers must pass back the exact capacity it was last given.
 */
#include "platform/Memory.h"

#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace quillmark {

#ifdef __linux__
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// 4 * 2 MiB = 8 MiB, the smallest capacity that gets a mapping.
constexpr std::size_t kMappedCapacity = 4 * kHugePage;

bool isMapped(std::size_t capacity) { return capacity >= kMappedCapacity; }

}  // namespace

void ReleaseBuffer(void* data, std::size_t capacity) noexcept {
    if (isMapped(capacity)) {
        ::munmap(data, capacity);
        return;
    }
    std::free(data);
}

void* RegrowBuffer(void* data, std::size_t capacity, std::size_t used, std::size_t newCapacity) {
    if (!isMapped(newCapacity)) return std::realloc(data, newCapacity);
    void* grown = isMapped(capacity)
                      ? ::mremap(data, capacity, newCapacity, MREMAP_MAYMOVE)
                      : ::mmap(nullptr, newCapacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // As with realloc, null means the old buffer is untouched and still the caller's.
    if (grown == MAP_FAILED) return nullptr;
    // The whole mapping, so that it stays one region that can be remapped.
    ::madvise(grown, newCapacity, MADV_HUGEPAGE);
    // Moving from heap to mapping copies just the used bytes; mremap carries its contents over
    // itself.
    if (!isMapped(capacity)) {
        if (used != 0) std::memcpy(grown, data, used);
        std::free(data);
    }
    return grown;
}
#else
void ReleaseBuffer(void* data, std::size_t) noexcept { std::free(data); }

void* RegrowBuffer(void* data, std::size_t, std::size_t, std::size_t newCapacity) {
    return std::realloc(data, newCapacity);
}
#endif

}  // namespace quillmark
