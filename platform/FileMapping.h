#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmark {

// A read-only view of part of an open file, unmapped when it goes.
class MappedView {
public:
    MappedView() = default;
    MappedView(MappedView&& other) noexcept;
    MappedView& operator=(MappedView&& other) noexcept;
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;
    ~MappedView();

    // nullptr when the mapping failed.
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

private:
    friend class FileMapper;
    // A view of `length` bytes, `skip` bytes into the mapping at `start`.
    MappedView(void* start, std::size_t mapped, std::size_t skip, std::size_t length) noexcept
        : start_(start), mapped_(mapped), data_(static_cast<const std::uint8_t*>(start) + skip), size_(length) {}
    void unmap() noexcept;   // the system's side
    void* start_ = nullptr;  // the mapping, which starts at a granule
    std::size_t mapped_ = 0;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Maps parts of the regular file open as descriptor `fd`, which stays open
// while its views are used; read ahead in order.
class FileMapper {
public:
    explicit FileMapper(int fd) noexcept : fd_(fd) {}
    // The unit mapping offsets round down to.
    static std::uint64_t granularity() noexcept;
    // The file's bytes [offset, offset + length); an empty view, with the
    // system's reason in errno, when they can't be mapped.
    MappedView map(std::uint64_t offset, std::size_t length) const;

private:
    int fd_;
};

// Whether a mapped file can be shortened under its views (POSIX systems),
// or is refused (Windows).
extern const bool kMappedFilesCanShrink;

}  // namespace quillmark
