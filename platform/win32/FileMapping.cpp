#include "platform/FileMapping.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <utility>

namespace quillmark {

MappedView::MappedView(MappedView&& other) noexcept
    : start_(std::exchange(other.start_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
    std::swap(start_, other.start_);
    std::swap(mapped_, other.mapped_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
}

MappedView::~MappedView() {
    if (start_ != nullptr) ::UnmapViewOfFile(start_);
}

std::uint64_t FileMapper::granularity() noexcept {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwAllocationGranularity;
}

MappedView FileMapper::map(std::uint64_t offset, std::size_t length) const {
    MappedView view;
    if (length == 0) return view;
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    const HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        errno = EACCES;
        return view;
    }
    const std::uint64_t mapFrom = offset / granularity() * granularity();
    const auto mapped = static_cast<std::size_t>(offset + length - mapFrom);
    void* start = ::MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(mapFrom >> 32),
                                  static_cast<DWORD>(mapFrom & 0xFFFFFFFFu), mapped);
    // The view keeps the mapping object alive.
    ::CloseHandle(mapping);
    if (start == nullptr) {
        errno = EACCES;
        return view;
    }
    view.start_ = start;
    view.mapped_ = mapped;
    view.data_ = static_cast<const std::uint8_t*>(start) + (offset - mapFrom);
    view.size_ = length;
    return view;
}

}  // namespace quillmark
