#pragma once

#include <cstddef>

namespace quillmark {

// A mapped file that another program truncates makes reads past its new end
// raise SIGBUS. While a guard is alive on a thread, such a fault inside the
// guarded range is answered by mapping a page of zeros there, so the scan
// goes on over zeros and the guard reports the file as truncated. Faults
// anywhere else keep their usual, fatal effect.
class TruncationGuard {
public:
    // Installs the signal handler, once per process; call it before any guard is made.
    static void install();

    TruncationGuard(const void* begin, std::size_t length) noexcept;
    ~TruncationGuard();
    TruncationGuard(const TruncationGuard&) = delete;
    TruncationGuard& operator=(const TruncationGuard&) = delete;

    // True when a page of the range vanished while it was guarded.
    bool truncated() const noexcept;
};

}  // namespace quillmark
