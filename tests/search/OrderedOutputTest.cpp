/*
 * Checks how OrderedOutput passes blocks from worker threads to one consumer. Workers claim an
 * item, push its blocks and finish it; the consumer calls next until it returns false, then
 * releases the item. The tests cover list order, the bound on held output, the limit on claiming
 * ahead, and stopping. Several let a thread block on purpose and then check what frees it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/search/OrderedOutput.h"

namespace quillmark::search {
namespace {

using namespace std::chrono_literals;

OutputBlock block(const std::string& text) { return OutputBlock(text); }

// Everything the consumer takes, item by item in list order.
std::string consumeAll(OrderedOutput& output, std::size_t items) {
    // Each item ends with "|", its error and ";", so a block delivered under the wrong item
    // changes the text.
    std::string taken;
    for (std::size_t item = 0; item < items; ++item) {
        OutputBlock next;
        while (output.next(item, next)) taken.append(next.view());
        taken.append("|").append(output.release(item).error).append(";");
    }
    return taken;
}

TEST(OrderedOutput, TheConsumerSeesItemsInListOrderWhateverOrderTheyFinish) {
    // Eight items ahead and a bound of 1 MiB are more than this test uses, so only the order is at
    // stake.
    OrderedOutput output(3, 8, 1 << 20);
    const auto first = *output.claim(), second = *output.claim(), third = *output.claim();
    std::thread late([&] {
        output.push(third, block("c"));
        output.finish(third, {"third", 0, 1, {}});
        output.push(second, block("b1"));
        output.push(second, block("b2"));
        output.finish(second, {});
        output.push(first, block("a"));
        output.finish(first, {});
    });
    EXPECT_EQ(consumeAll(output, 3), "a|;b1b2|;c|third;");
    late.join();
    // All three items have been claimed, so there is nothing left to hand out.
    EXPECT_FALSE(output.claim().has_value());
}

TEST(OrderedOutput, ItemsBehindTheConsumedOneWaitWhileTheHeldOutputIsOverTheBound) {
    OrderedOutput output(2, 8, 100);
    const auto first = *output.claim(), second = *output.claim();
    std::atomic<bool> pushedPastTheBound{false};
    std::thread behind([&] {
        // The two pushes add up to 120 bytes against a bound of 100, so the thread can't get
        // through both while the first item is still being consumed.
        output.push(second, block(std::string(60, 'x')));
        output.push(second, block(std::string(60, 'y')));
        pushedPastTheBound = true;
        output.finish(second, {});
    });
    // Gives the thread time to reach its wait. A slow thread leaves the flag false too, so a short
    // sleep can't fail the test wrongly.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(pushedPastTheBound);
    // The consumed item may pass the bound with nothing queued, so the list moves on.
    output.push(first, block(std::string(500, 'a')));
    // This thread is also the consumer: had the push above waited, nothing would have drained the
    // output and the test would hang.
    output.finish(first, {});
    const std::string taken = consumeAll(output, 2);
    behind.join();
    EXPECT_TRUE(pushedPastTheBound);
    EXPECT_EQ(taken, std::string(500, 'a') + "|;" + std::string(60, 'x') + std::string(60, 'y') + "|;");
}

TEST(OrderedOutput, WorkersTakeAtMostAheadItemsBeyondTheConsumedOne) {
    // With two items allowed, 0 and 1 can be claimed at once, while the claim of item 2 waits
    // until item 0 is released.
    OrderedOutput output(5, 2, 1 << 20);
    EXPECT_EQ(output.claim(), 0u);
    EXPECT_EQ(output.claim(), 1u);
    std::atomic<bool> claimedThird{false};
    std::thread worker([&] { claimedThird = output.claim().has_value(); });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(claimedThird);
    output.finish(0, {});
    OutputBlock none;
    // Item 0 finished without blocks, so next reports its end at once instead of waiting.
    EXPECT_FALSE(output.next(0, none));
    output.release(0);
    worker.join();
    EXPECT_TRUE(claimedThird);
}

TEST(OrderedOutput, StopEndsWaitingWorkers) {
    OrderedOutput output(3, 8, 10);
    const auto first = *output.claim(), second = *output.claim();
    std::atomic<bool> stopped{false};
    std::thread behind([&] {
        try {
            // Together the pushes far exceed the bound of 10, and nobody consumes, so only stop()
            // can end the wait.
            output.push(second, block(std::string(20, 'x')));
            output.push(second, block(std::string(20, 'y')));
        } catch (const OutputStopped&) {
            stopped = true;
        }
    });
    std::this_thread::sleep_for(50ms);
    output.stop();
    behind.join();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(output.claim().has_value());
    // After a stop even the first item, which could otherwise pass the bound, is refused.
    EXPECT_THROW(output.push(first, block("z")), OutputStopped);
}

}  // namespace
}  // namespace quillmark::search
