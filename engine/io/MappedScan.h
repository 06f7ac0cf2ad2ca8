#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/io/StreamError.h"
#include "engine/scan/BufferedScan.h"

namespace quillmark {

inline constexpr const char* kTruncatedWhileRead = "the file was truncated while it was read";

// A guard that sees no truncation, for callers that need none.
struct NoTruncationGuard {
    NoTruncationGuard(const void*, std::size_t) noexcept {}
    bool truncated() const noexcept { return false; }
};

// Hands the `size` bytes of a file to `scan` (a BasicBufferedScan) through `mapper` (a FileMapper,
// or a stand-in), one view of `window` bytes (rounded to the mapper's
// granularity) at a time, so its pages are not copied and resident memory
// stays small whatever its size. `Guard(view, length)` watches each view
// while it is read and tells whether the file was truncated meanwhile.
// `afterWindow(bytes)` runs after each view with the bytes handed over so
// far. Returns false, having handed over nothing, when the first view can't
// be mapped. Raises StreamError(name, reason) when a later view can't be
// mapped or the file was truncated while it was read.
template <class Guard = NoTruncationGuard, class Mapper, class Scan>
bool PushMapped(const Mapper& mapper, std::uint64_t size, const std::string& name, Scan& scan, std::uint64_t window,
                const ScanProgress& afterWindow = {}) {
    const std::uint64_t granule = mapper.granularity();
    window = std::max(granule, window / granule * granule);
    for (std::uint64_t from = 0; from < size; from += window) {
        const auto length = static_cast<std::size_t>(std::min(window, size - from));
        const auto view = mapper.map(from, length);
        if (view.data() == nullptr) {
            if (from == 0) return false;
            throw StreamError::FromSystem(name, errno);
        }
        const Guard guard(view.data(), view.size());
        scan.push(view.data(), view.size());
        if (guard.truncated()) throw StreamError(name, kTruncatedWhileRead);
        if (afterWindow) afterWindow(from + length);
    }
    return true;
}

}  // namespace quillmark
