// The workers' background thread: work posted there runs after the work posted before it, while the
// poster goes on, and a task of it that splits its own work over the workers is done whole beside a
// call that holds them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "WorkerPool.h"

namespace {

// Waits until `ready` is true, a few seconds at most (a failing test, not a hanging one).
bool waitFor(const std::atomic<bool>& ready) {
    for (int i = 0; i < 5000 && !ready.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ready.load();
}

TEST(WorkerPoolTest, PostedWorkRunsInOrderAwayFromThePosterAndDoesNotHoldItUp) {
    std::mutex m;
    std::condition_variable opened;
    bool open = false;
    std::vector<int> order;
    std::atomic<bool> last{false};
    std::thread::id ranOn;
    // The first task waits until the poster opens it: post must come back before it has run.
    platform::workers().post([&] {
        std::unique_lock<std::mutex> lock(m);
        opened.wait(lock, [&] { return open; });
        order.push_back(1);
        ranOn = std::this_thread::get_id();
    });
    platform::workers().post([&] {
        std::lock_guard<std::mutex> lock(m);
        order.push_back(2);
        last = true;
    });
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_TRUE(order.empty());
        open = true;
    }
    opened.notify_all();
    ASSERT_TRUE(waitFor(last));
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(WorkerPoolTest, APostedTaskThatSplitsItsWorkDoesItWholeBesideACallThatHoldsTheWorkers) {
    std::atomic<bool> holding{false}, release{false}, finished{false};
    std::atomic<int> parts{0};
    std::thread other([&] {
        platform::workers().run(2, [&](int t) {
            if (t == 0) {
                holding = true;
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    });
    ASSERT_TRUE(waitFor(holding));
    platform::workers().post([&] {
        platform::runOnWorkers(4, [&](int) { parts.fetch_add(1); });
        finished = true;
    });
    // The posted task does not wait for the workers another call holds.
    EXPECT_TRUE(waitFor(finished));
    EXPECT_EQ(parts.load(), 4);
    release = true;
    other.join();
}

} // namespace
