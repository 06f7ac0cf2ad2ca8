#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "engine/io/MemoryStream.h"
#include "engine/scan/AddressRule.h"
#include "engine/scan/PieceScan.h"
#include "engine/scan/ScanCore.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace quillmark {

// A guard that sees no truncation, for callers that need none.
struct NoTruncationGuard {
    NoTruncationGuard(const void*, std::size_t) noexcept {}
    bool truncated() const noexcept { return false; }
};

// Scans the `size` bytes of the regular file open as `fd` through memory maps
// of a bounded window, so its pages are not copied and resident memory stays
// small whatever its size: the same results as ScanInPieces, with
// emit(text, length, offset, readable), where `readable` bytes from `text` on
// may be read. With `wide`, UTF-16 addresses are emitted too, as ASCII text.
// A view of `window` bytes (at least twice the reach, plus one) is judged
// at a time, its mapping page-aligned. `Guard(view, length)` watches each
// mapping while it is read and tells whether the file was truncated meanwhile.
// `afterWindow(judgedTo)`, when given, runs after each view is judged, with
// the number of bytes judged so far. Returns false, having done nothing, when
// the file can't be mapped. Raises StreamError(name, reason) when a later
// window can't be mapped or the file was truncated while it was read.
template <class Guard = NoTruncationGuard, class Emit>
bool ScanMapped(int fd, std::uint64_t size, const std::string& name, Emit&& emit, PieceScanTotals& totals,
                std::uint64_t window, bool wide = false, const std::function<void(std::uint64_t)>& afterWindow = {}) {
#ifdef _WIN32
    (void)fd, (void)size, (void)name, (void)emit, (void)totals, (void)window, (void)wide, (void)afterWindow;
    return false;
#else
    ScanCore core(wide);
    window = std::max<std::uint64_t>(window, 2 * core.reach() + 1);
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    for (bool first = true;; first = false) {
        const std::uint64_t viewFrom = core.judgedTo() > core.reach() ? core.judgedTo() - core.reach() : 0;
        const std::uint64_t viewTo = std::min(size, viewFrom + window);
        const std::uint64_t mapFrom = viewFrom / page * page;
        const auto mapped = static_cast<std::size_t>(viewTo - mapFrom);
        void* start = mapped == 0 ? MAP_FAILED
                                  : ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd,
                                           static_cast<off_t>(mapFrom));
        if (start == MAP_FAILED) {
            if (first) return false;
            throw StreamError(name, std::strerror(errno));
        }
        const struct Unmap {
            void* start;
            std::size_t length;
            ~Unmap() { ::munmap(start, length); }
        } unmap{start, mapped};
        ::madvise(start, mapped, MADV_SEQUENTIAL);
        const auto* view = static_cast<const std::uint8_t*>(start) + (viewFrom - mapFrom);
        const auto viewLength = static_cast<std::size_t>(viewTo - viewFrom);
        const Guard guard(start, mapped);
        core.feed(
            view, viewFrom, viewLength, viewTo == size,
            [&](AddressSpan span) {
                emit(reinterpret_cast<const char*>(view) + span.begin, span.length, viewFrom + span.begin,
                     viewLength - span.begin);
            },
            [&](const char* narrowed, AddressSpan span) {
                emit(narrowed, span.length, viewFrom + span.begin, span.length + kCopyPiece);
            });
        if (guard.truncated()) throw StreamError(name, "the file was truncated while it was read");
        if (afterWindow) afterWindow(viewTo == size ? size : core.judgedTo());
        if (viewTo == size) break;
    }
    totals = {size, core.ats()};
    return true;
#endif
}

}  // namespace quillmark
