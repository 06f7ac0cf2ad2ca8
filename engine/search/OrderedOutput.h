#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/search/OutputBlock.h"

namespace quillmark::search {

// A place inside an item skipped or damaged.
struct ItemWarning {
    std::string line;  // "NAME!PLACE: reason"
    bool damaged = false;
};

// How the scan of one item ended.
struct ItemSummary {
    std::string error;  // empty when the item was read in full
    std::uint64_t ats = 0;
    std::uint64_t addresses = 0;
    std::vector<ItemWarning> warnings;
    bool damaged = false;  // a warning told of damage: the run fails at its end
};

// Raised to a worker that pushes output after stop().
struct OutputStopped {};

// Hands the output of a list's items from the workers that scan them to the
// one consumer that prints them, in list order, with bounded memory: workers
// take items at most `ahead` beyond the one being consumed, and hold at most
// `maxHeldBytes` of output between them. The item being consumed is never
// held back, so the list always moves on.
class OrderedOutput {
public:
    OrderedOutput(std::size_t items, std::size_t ahead, std::size_t maxHeldBytes);

    // Worker side: the next item to scan, nothing when none is left.
    std::optional<std::size_t> claim();
    // Adds a block of `item`'s output; waits while the held output is over
    // the bound. Raises OutputStopped after stop().
    void push(std::size_t item, OutputBlock block);
    void finish(std::size_t item, ItemSummary summary);

    // Consumer side, for items in list order: waits for the next block of
    // `item`; false when the item is finished and every block was taken.
    bool next(std::size_t item, OutputBlock& block);
    // Once next() gave false: the item's summary; its place is freed.
    ItemSummary release(std::size_t item);

    // Ends the run: claim() gives nothing and push() raises from now on.
    void stop();

private:
    struct Slot {
        std::deque<OutputBlock> blocks;
        bool done = false;
        ItemSummary summary;
    };
    Slot& slot(std::size_t item) { return slots_[item - consumed_]; }

    std::mutex lock_;
    std::condition_variable workersMayGo_;   // room to claim or to push
    std::condition_variable consumerMayGo_;  // the consumed item has output or is done
    std::size_t workersWaiting_ = 0;
    std::deque<Slot> slots_;  // items consumed_ .. claimed_ - 1
    const std::size_t items_;
    const std::size_t ahead_;
    const std::size_t maxHeldBytes_;
    std::size_t consumed_ = 0;
    std::size_t claimed_ = 0;
    std::size_t heldBytes_ = 0;
    bool stopped_ = false;
};

}  // namespace quillmark::search
