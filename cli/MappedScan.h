#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "AddressRule.h"
#include "InputFile.h"
#include "MemoryStream.h"
#include "PieceScan.h"
#include "TruncationGuard.h"

#ifndef _WIN32
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quillmark::cli {

// Regular files below this size are read: mapping costs more than copying.
inline constexpr std::uint64_t kSmallestMapped = 1 << 20;

// Scans the regular file `input` through memory maps of a bounded window, so
// its pages are not copied and resident memory stays small whatever its
// size; the same results as ScanInPieces, with emit(text, length, offset,
// readable), where `readable` bytes from `text` on may be read. Returns
// false, having done nothing, when the file can't be mapped. Raises
// StreamError(name, reason) when a window can't be mapped or the file was
// truncated while it was scanned.
template <class Emit>
bool ScanMapped(const InputFile& input, const std::string& name, Emit&& emit, PieceScanTotals& totals) {
#ifdef _WIN32
    (void)input, (void)name, (void)emit, (void)totals;
    return false;
#else
    constexpr std::uint64_t kWindow = 16 << 20;
    const std::uint64_t size = input.size();
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    totals = {};
    totals.bytes = size;
    for (std::uint64_t judgeFrom = 0; judgeFrom < size; judgeFrom += kWindow) {
        const std::uint64_t judgeTo = std::min(size, judgeFrom + kWindow);
        // Map kReach bytes on each side of the judged range, page-aligned.
        const std::uint64_t mapFrom = (judgeFrom > kReach ? judgeFrom - kReach : 0) / page * page;
        const std::uint64_t mapTo = std::min(size, judgeTo + kReach);
        const std::size_t mapped = static_cast<std::size_t>(mapTo - mapFrom);
        void* view = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_POPULATE, input.descriptor(),
                            static_cast<off_t>(mapFrom));
        if (view == MAP_FAILED) {
            if (judgeFrom == 0) return false;
            throw StreamError(name, std::strerror(errno));
        }
        const struct Unmap {
            void* view;
            std::size_t length;
            ~Unmap() { ::munmap(view, length); }
        } unmap{view, mapped};
        ::madvise(view, mapped, MADV_SEQUENTIAL);
        const auto* data = static_cast<const std::uint8_t*>(view);
        const TruncationGuard guard(view, mapped);
        totals.ats += forEachAddress(data, mapped, static_cast<std::size_t>(judgeFrom - mapFrom),
                                     static_cast<std::size_t>(judgeTo - mapFrom), [&](AddressSpan span) {
                                         emit(reinterpret_cast<const char*>(data) + span.begin, span.length,
                                              mapFrom + span.begin, mapped - span.begin);
                                     });
        if (guard.truncated()) throw StreamError(name, "the file was truncated while it was read");
    }
    return true;
#endif
}

}  // namespace quillmark::cli
