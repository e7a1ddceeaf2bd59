// The warps' threads are the program's workers, which the renderer's bands use too. Work started
// from a worker's task, or while another call holds the workers, must still be done whole, on the
// calling thread, and never wait for workers that will not come.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "SharedWork.h"
#include "WorkerPool.h"

namespace {

// Shared work as the warps do it: pieces taken from one count until none are left.
int sharedPieces(int threads) {
    std::atomic<int> next{0}, done{0};
    runSharedWork(
        threads,
        [&](bool) {
            while (next.fetch_add(1) < 1000)
                done.fetch_add(1);
        },
        [] {});
    return done.load();
}

TEST(SharedWorkTest, WorkIsDoneWholeFromTheMainThreadFromAWorkerAndBesideAnotherCall) {
    EXPECT_EQ(sharedPieces(8), 1000);
    // From inside a task of the workers: everything on the calling worker.
    std::vector<int> inside(4, 0);
    platform::runOnWorkers(4, [&](int t) { inside[size_t(t)] = sharedPieces(8); });
    EXPECT_EQ(inside, std::vector<int>(4, 1000));
    // While another thread's call holds the workers.
    std::atomic<bool> holding{false}, release{false};
    std::thread other([&] {
        platform::workers().run(2, [&](int t) {
            if (t == 0) {
                holding = true;
                while (!release)
                    std::this_thread::yield();
            }
        });
    });
    while (!holding)
        std::this_thread::yield();
    std::vector<int> parts(6, 0);
    platform::runOnWorkers(6, [&](int t) { parts[size_t(t)] = t + 1; });
    EXPECT_EQ(parts, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(sharedPieces(8), 1000);
    release = true;
    other.join();
}

} // namespace
