#include "engine/scan/BufferedScan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace quillmark {

void ScanBuffer::reserve(std::size_t size, std::size_t keep) {
    if (size <= capacity_) return;
    // Not zeroed: only bytes handed over are judged. Aligned by hand, since
    // an aligned operator new is not to be relied on with every runtime.
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[size + kAlignment]);
    const auto address = reinterpret_cast<std::uintptr_t>(grown.get());
    std::uint8_t* const aligned = grown.get() + (kAlignment - address % kAlignment) % kAlignment;
    if (keep != 0) std::memcpy(aligned, data_, keep);
    bytes_ = std::move(grown);
    data_ = aligned;
    capacity_ = size;
}

template class BasicBufferedScan<ScanSink>;

}  // namespace quillmark
