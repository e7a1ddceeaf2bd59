// Work shared between the calling thread and helper threads, with the progress told by the caller.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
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

// The last step of a warp: each of the `pixels` result pixels that a sample reached (a stamp that
// is not 0, the colour in its low 32 bits) takes its colour; the others keep what the result held.
// Split into `threads` equal runs.
inline void keepStampedPixels(const uint64_t* stamps, uint32_t* out, size_t pixels, int threads) {
    auto copy = [&](int t) {
        const size_t low = pixels * static_cast<size_t>(t) / static_cast<size_t>(threads);
        const size_t high = pixels * static_cast<size_t>(t + 1) / static_cast<size_t>(threads);
        for (size_t k = low; k < high; ++k)
            if (stamps[k] != 0) out[k] = static_cast<uint32_t>(stamps[k]);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(copy, t);
    copy(0);
    for (std::thread& th : pool) th.join();
}
