#include "engine/scan/BufferedScan.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quillmark {

void ScanBuffer::reserve(std::size_t size, std::size_t keep) {
    if (size <= capacity_) return;
    // Not zeroed: only bytes handed over are judged.
    std::unique_ptr<std::uint8_t[], Release> grown(
        static_cast<std::uint8_t*>(::operator new[](size, std::align_val_t{kAlignment})));
    if (keep != 0) std::memcpy(grown.get(), bytes_.get(), keep);
    bytes_ = std::move(grown);
    capacity_ = size;
}

template class BasicBufferedScan<ScanSink>;

}  // namespace quillmark
