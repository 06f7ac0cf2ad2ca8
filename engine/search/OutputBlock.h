#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace quillmark::search {

// Output bytes handed from a worker to the printer. Grown with realloc, and
// new room is not zeroed: a block that doubles up to a megabyte costs about
// its own pages, where a vector zeroed each step and copied it into fresh
// memory, whose page faults came to a tenth of a plain scan's time.
class OutputBlock {
public:
    OutputBlock() = default;
    explicit OutputBlock(std::string_view text) { append(text); }
    OutputBlock(OutputBlock&& other) noexcept
        : bytes_(std::move(other.bytes_)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    OutputBlock& operator=(OutputBlock&& other) noexcept {
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }

    const char* data() const noexcept { return bytes_.get(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return capacity_; }
    std::string_view view() const noexcept { return {bytes_.get(), size_}; }

    // Room for `capacity` bytes in all; what is there is kept.
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        void* grown = std::realloc(bytes_.get(), capacity);
        if (grown == nullptr) throw std::bad_alloc();
        (void)bytes_.release();
        bytes_.reset(static_cast<char*>(grown));
        capacity_ = capacity;
    }
    // Where the next bytes go: capacity() - size() of them may be written,
    // then taken in with grow().
    char* end() noexcept { return bytes_.get() + size_; }
    void grow(std::size_t length) noexcept { size_ += length; }

    void append(std::string_view text) {
        if (text.empty()) return;
        reserve(size_ + text.size());
        std::memcpy(end(), text.data(), text.size());
        grow(text.size());
    }

private:
    struct Free {
        void operator()(char* bytes) const noexcept { std::free(bytes); }
    };
    std::unique_ptr<char, Free> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace quillmark::search
