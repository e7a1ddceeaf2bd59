// Work shared between the calling thread and helper threads, with the progress told by the caller.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Runs work(false) on threads - 1 new threads and work(true) on the calling thread, which then
// calls progress() every 20 ms until the others are done: the progress text belongs to it.
template <class Work, class Progress> void runSharedWork(int threads, Work&& work, Progress&& progress) {
    std::mutex m;
    std::condition_variable finished;
    int running = threads - 1;
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back([&] {
            work(false);
            std::lock_guard<std::mutex> lock(m);
            --running;
            finished.notify_one();
        });
    work(true);
    {
        std::unique_lock<std::mutex> lock(m);
        while (!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return running == 0; })) {
            lock.unlock();
            progress();
            lock.lock();
        }
    }
    for (std::thread& th : pool) th.join();
}
