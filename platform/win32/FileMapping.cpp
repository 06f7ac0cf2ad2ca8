/*
 * Maps read-only ranges of an open file into memory. Windows accepts only view offsets at
 * multiples of its allocation granularity, so map starts earlier and MappedView remembers how far
 * in the wanted bytes lie.
 */
#include "platform/FileMapping.h"

#include <io.h>
#include <windows.h>

#include <cerrno>

namespace quillmark {

// Needs the view's true start, not the address of the wanted bytes.
void MappedView::unmap() noexcept { ::UnmapViewOfFile(start_); }

std::uint64_t FileMapper::granularity() noexcept {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwAllocationGranularity;
}

MappedView FileMapper::map(std::uint64_t offset, std::size_t length) const {
    if (length == 0) return {};
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    const HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        errno = EACCES;
        return {};
    }
    // With a granularity of 65536, offset 70000 and length 100 map 4564 bytes from 65536, and the
    // data begins 4464 bytes in.
    const std::uint64_t mapFrom = offset / granularity() * granularity();
    const auto mapped = static_cast<std::size_t>(offset + length - mapFrom);
    void* start = ::MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(mapFrom >> 32),
                                  static_cast<DWORD>(mapFrom & 0xFFFFFFFFu), mapped);
    // The view keeps the mapping object alive.
    ::CloseHandle(mapping);
    if (start == nullptr) {
        errno = EACCES;
        return {};
    }
    return MappedView(start, mapped, static_cast<std::size_t>(offset - mapFrom), length);
}

const bool kMappedFilesCanShrink = false;

}  // namespace quillmark
