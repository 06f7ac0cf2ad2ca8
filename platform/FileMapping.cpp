/*
 * Moves hand a mapping from view to view so that one view at a time owns it and unmaps it.
 */
#include "platform/FileMapping.h"

#include <utility>

namespace quillmark {

MappedView::MappedView(MappedView&& other) noexcept
    : start_(std::exchange(other.start_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

// The mapping held before passes to `other`, whose destructor unmaps it.
MappedView& MappedView::operator=(MappedView&& other) noexcept {
    std::swap(start_, other.start_);
    std::swap(mapped_, other.mapped_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
}

MappedView::~MappedView() {
    if (start_ != nullptr) unmap();
}

}  // namespace quillmark
