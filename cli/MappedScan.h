#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "AddressRule.h"
#include "MemoryStream.h"
#include "PieceScan.h"

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmark::cli {

// Scans a regular file through memory maps of a bounded window, so its pages
// are not copied and resident memory stays small whatever its size; the same
// results as ScanInPieces, with emit(text, length, offset, readable), where
// `readable` bytes from `text` on may be read. Returns false, having done
// nothing, for files that are better read (small ones, FIFOs and the like).
// Raises StreamError(name, reason) when it can't be opened.
template <class Emit>
bool ScanMapped(const std::string& name, Emit&& emit, PieceScanTotals& totals) {
#ifdef _WIN32
    (void)name, (void)emit, (void)totals;
    return false;
#else
    constexpr std::uint64_t kWindow = 32 << 20;
    // Below this, mapping costs more than copying.
    constexpr std::uint64_t kSmallestMapped = 1 << 20;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) throw StreamError(name, std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) < kSmallestMapped) {
        ::close(fd);
        return false;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    totals = {};
    totals.bytes = size;
    for (std::uint64_t judgeFrom = 0; judgeFrom < size; judgeFrom += kWindow) {
        const std::uint64_t judgeTo = std::min(size, judgeFrom + kWindow);
        // Map kReach bytes on each side of the judged range, page-aligned.
        const std::uint64_t mapFrom = (judgeFrom > kReach ? judgeFrom - kReach : 0) / page * page;
        const std::uint64_t mapTo = std::min(size, judgeTo + kReach);
        const std::size_t mapped = static_cast<std::size_t>(mapTo - mapFrom);
        void* view = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(mapFrom));
        if (view == MAP_FAILED) {
            ::close(fd);
            if (judgeFrom == 0) return false;
            throw StreamError(name, std::strerror(errno));
        }
        ::madvise(view, mapped, MADV_SEQUENTIAL);
        const auto* data = static_cast<const std::uint8_t*>(view);
        totals.ats += forEachAddress(data, mapped, static_cast<std::size_t>(judgeFrom - mapFrom),
                                     static_cast<std::size_t>(judgeTo - mapFrom), [&](AddressSpan span) {
                                         emit(reinterpret_cast<const char*>(data) + span.begin, span.length,
                                              mapFrom + span.begin, mapped - span.begin);
                                     });
        ::munmap(view, mapped);
    }
    ::close(fd);
    return true;
#endif
}

}  // namespace quillmark::cli
