/*
 * Passes batches of findings from a scanning thread to a reader through a bounded queue. One lock
 * guards the state, and each change wakes the waiters on both sides to check their own condition
 * again.
 */
#include "python/Findings.h"

#include <utility>

namespace quillmark::python {

void FindingsQueue::push(Findings&& found) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return stopped_ || waiting_.size() < most_; });
    // Tested after the wait, because stop() also wakes a push that was waiting for room.
    if (stopped_) throw ReadingStopped{};
    waiting_.push_back(std::move(found));
    changed_.notify_all();
}

void FindingsQueue::finish() {
    std::lock_guard guard(lock_);
    finished_ = true;
    changed_.notify_all();
}

std::optional<Findings> FindingsQueue::pop() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return !waiting_.empty() || finished_; });
    // Batches queued before finish() are still handed out; nullopt comes only after the last.
    if (waiting_.empty()) return std::nullopt;
    Findings found = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    return found;
}

void FindingsQueue::stop() {
    std::lock_guard guard(lock_);
    stopped_ = true;
    waiting_.clear();
    changed_.notify_all();
}

bool FindingsQueue::stopped() {
    std::lock_guard guard(lock_);
    return stopped_;
}

}  // namespace quillmark::python
