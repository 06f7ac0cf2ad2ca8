// What a thread owns lives as long as the thread, once per thread, and is
// freed when it ends, while other threads go on allocating.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/files/FileScan.h"
#include "platform/ThreadOwned.h"

namespace quillmark {
namespace {

// Atomic because the threads of a round construct and destroy their values at the same time.
std::atomic<int> made{0};
std::atomic<int> destroyed{0};

struct Counted {
    Counted() { ++made; }
    ~Counted() {
        // Reading the text on destruction shows whether its heap memory was still intact at that
        // moment.
        EXPECT_EQ(text, "a text long enough to sit on the heap, not in the string");
        ++destroyed;
    }
    std::string text = "a text long enough to sit on the heap, not in the string";
};

// One static holder serves all threads; get() picks the value of the calling thread.
Counted& ThreadCounted() {
    static PerThread<Counted> values;
    return values.get();
}

TEST(ThreadOwned, EachThreadHasItsOwnValueFreedOnceWhenTheThreadEnds) {
    // Starts from zero even when the test is repeated in one process.
    made = destroyed = 0;
    constexpr int kRounds = 16, kThreads = 8;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<const void*> values(kThreads);
        // Keeps all eight threads alive until each has its value. Without it an early thread could
        // end and its memory be reused by a later one, and the addresses would no longer be
        // distinct.
        std::latch allHoldTheirs(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&values, &allHoldTheirs, i] {
                Counted& first = ThreadCounted();
                // Other threads' allocations, made while values are freed.
                std::vector<std::string> churn;
                for (int n = 0; n < 200; ++n) churn.push_back(std::string(40 + n % 50, 'x') + "@example.org");
                EXPECT_EQ(&ThreadCounted(), &first);
                values[i] = &first;
                allHoldTheirs.arrive_and_wait();
            });
        // After the joins the addresses can be read without a race, and each thread's value must
        // already be destroyed.
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(std::set<const void*>(values.begin(), values.end()).size(), std::size_t{kThreads});
        EXPECT_EQ(destroyed.load(), made.load()) << "round " << round;
    }
    // 16 rounds of 8 threads make 128 values: the second call in each thread must not construct
    // another.
    EXPECT_EQ(made.load(), kRounds * kThreads);
}

TEST(ThreadOwned, TheScanBufferOfEndedThreadsIsFreedWhileOthersScan) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 32; ++i)
        threads.emplace_back([i] {
            ScanBuffer& buffer = ThreadScanBuffer();
            // Sizes run from 4096 to 524288, each used by four of the 32 threads. Growing the
            // buffer must not change which object the thread gets.
            buffer.reserve(4096u << (i % 8), 0);
            std::vector<std::string> churn(100, std::string(64, 'y'));
            EXPECT_EQ(&ThreadScanBuffer(), &buffer);
        });
    for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace quillmark
