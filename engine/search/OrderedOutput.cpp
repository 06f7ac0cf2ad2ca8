/*
 * Passes blocks from many workers to one consumer under a single lock. A worker claims an item,
 * pushes its blocks and finishes it; the consumer calls next() until it gives false, then
 * release(), which opens room for another claim. Two conditions keep the sides apart, and stop()
 * wakes both.
 */
#include "engine/search/OrderedOutput.h"

#include <utility>

namespace quillmark::search {

OrderedOutput::OrderedOutput(std::size_t items, std::size_t ahead, std::size_t maxHeldBytes)
    : items_(items), ahead_(ahead == 0 ? 1 : ahead), maxHeldBytes_(maxHeldBytes) {}

std::optional<std::size_t> OrderedOutput::claim() {
    std::unique_lock guard(lock_);
    ++workersWaiting_;
    // With ahead_ 4 and consumed_ 10, items up to 13 can be claimed; 14 waits until release()
    // moves consumed_ to 11.
    workersMayGo_.wait(guard, [&] { return stopped_ || claimed_ >= items_ || claimed_ < consumed_ + ahead_; });
    --workersWaiting_;
    if (stopped_ || claimed_ >= items_) return std::nullopt;
    // The slot is added under the same lock that raises claimed_, so slot() finds each item from
    // consumed_ to claimed_ - 1.
    slots_.emplace_back();
    return claimed_++;
}

void OrderedOutput::push(std::size_t item, OutputBlock block) {
    std::unique_lock guard(lock_);
    // The item being consumed may pass the bound only with nothing queued,
    // which the consumer is about to take.
    ++workersWaiting_;
    workersMayGo_.wait(guard, [&] {
        return stopped_ || heldBytes_ + block.size() <= maxHeldBytes_ ||
               (item == consumed_ && slot(item).blocks.empty());
    });
    --workersWaiting_;
    if (stopped_) throw OutputStopped{};
    heldBytes_ += block.size();
    slot(item).blocks.push_back(std::move(block));
    // Output of a later item wakes nobody, as the consumer waits on the consumed item alone.
    if (item == consumed_) consumerMayGo_.notify_one();
}

void OrderedOutput::finish(std::size_t item, ItemSummary summary) {
    std::lock_guard guard(lock_);
    slot(item).done = true;
    slot(item).summary = std::move(summary);
    if (item == consumed_) consumerMayGo_.notify_one();
}

bool OrderedOutput::next(std::size_t item, OutputBlock& block) {
    std::unique_lock guard(lock_);
    consumerMayGo_.wait(
        guard, [&] { return stopped_ || (item < claimed_ && (!slot(item).blocks.empty() || slot(item).done)); });
    // After stop() the item may never have been claimed, and then it has no slot to read.
    if (item >= claimed_) return false;
    Slot& current = slot(item);
    if (current.blocks.empty()) return false;
    block = std::move(current.blocks.front());
    current.blocks.pop_front();
    heldBytes_ -= block.size();
    if (workersWaiting_ > 0) workersMayGo_.notify_all();
    return true;
}

ItemSummary OrderedOutput::release(std::size_t item) {
    std::lock_guard guard(lock_);
    if (item >= claimed_) return {};
    ItemSummary summary = std::move(slot(item).summary);
    // The pop and the new consumed_ belong together, since slot() indexes by their difference.
    slots_.pop_front();
    ++consumed_;
    if (workersWaiting_ > 0) workersMayGo_.notify_all();
    return summary;
}

void OrderedOutput::stop() {
    std::lock_guard guard(lock_);
    stopped_ = true;
    workersMayGo_.notify_all();
    consumerMayGo_.notify_all();
}

}  // namespace quillmark::search
