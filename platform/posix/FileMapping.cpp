#include "platform/FileMapping.h"

#include <sys/mman.h>
#include <unistd.h>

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
    if (start_ != nullptr) ::munmap(start_, mapped_);
}

std::uint64_t FileMapper::granularity() noexcept { return static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)); }

MappedView FileMapper::map(std::uint64_t offset, std::size_t length) const {
    MappedView view;
    const std::uint64_t mapFrom = offset / granularity() * granularity();
    const auto mapped = static_cast<std::size_t>(offset + length - mapFrom);
    if (length == 0) return view;
    void* start = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, static_cast<off_t>(mapFrom));
    if (start == MAP_FAILED) return view;
    ::madvise(start, mapped, MADV_SEQUENTIAL);
    view.start_ = start;
    view.mapped_ = mapped;
    view.data_ = static_cast<const std::uint8_t*>(start) + (offset - mapFrom);
    view.size_ = length;
    return view;
}

}  // namespace quillmark
