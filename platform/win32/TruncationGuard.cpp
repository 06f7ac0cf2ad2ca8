#include "platform/TruncationGuard.h"

namespace quillmark {

// Windows refuses to truncate a file while a view of it is mapped, so a
// guarded range never loses its pages.
void TruncationGuard::install() {}

TruncationGuard::TruncationGuard(const void*, std::size_t) noexcept {}

TruncationGuard::~TruncationGuard() = default;

bool TruncationGuard::truncated() const noexcept { return false; }

}  // namespace quillmark
