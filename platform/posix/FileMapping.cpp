/*
 * Maps file ranges with mmap, which takes only page-aligned offsets, so a view remembers both the
 * whole mapping and the part asked for.
 */
#include "platform/FileMapping.h"

#include <sys/mman.h>
#include <unistd.h>

namespace quillmark {

void MappedView::unmap() noexcept { ::munmap(start_, mapped_); }

std::uint64_t FileMapper::granularity() noexcept { return static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)); }

MappedView FileMapper::map(std::uint64_t offset, std::size_t length) const {
    // With 4096-byte pages, offset 5000 and length 100 map 1004 bytes from 4096, and the view
    // skips 904.
    const std::uint64_t mapFrom = offset / granularity() * granularity();
    const auto mapped = static_cast<std::size_t>(offset + length - mapFrom);
    if (length == 0) return {};
    void* start = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, static_cast<off_t>(mapFrom));
    if (start == MAP_FAILED) return {};
    ::madvise(start, mapped, MADV_SEQUENTIAL);
    return MappedView(start, mapped, static_cast<std::size_t>(offset - mapFrom), length);
}

const bool kMappedFilesCanShrink = true;

}  // namespace quillmark
