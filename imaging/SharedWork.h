// Work shared between the calling thread and helper threads, with the progress told by the caller.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

// Runs task(t) for every t in [0, threads): t = 0 on the calling thread, the others on the program's
// worker threads (platform::workers()). Called from a worker's task, or while another
// call runs, it runs the tasks one after another on the calling thread instead.
void onWarpThreads(int threads, const std::function<void(int)>& task);

// As onWarpThreads, but returns false at once, running nothing, where that would run the tasks one
// after another.
bool tryOnWarpThreads(int threads, const std::function<void(int)>& task);

// Runs work(false) on threads - 1 workers and work(true) on the calling thread, which then calls
// progress() every 20 ms until the others are done: the progress text belongs to it. Work takes its
// pieces from a shared count, so where no worker is free the caller's work(true) does it all.
template <class Work, class Progress> void runSharedWork(int threads, Work&& work, Progress&& progress) {
    std::mutex m;
    std::condition_variable finished;
    int running = threads - 1;
    const auto task = [&](int t) {
        if (t > 0) {
            work(false);
            std::lock_guard<std::mutex> lock(m);
            --running;
            finished.notify_one();
            return;
        }
        work(true);
        std::unique_lock<std::mutex> lock(m);
        while (!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return running == 0; })) {
            lock.unlock();
            progress();
            lock.lock();
        }
    };
    if (threads <= 1 || !tryOnWarpThreads(threads, task)) work(true);
}

// The last step of a warp: each of the `pixels` result pixels that a sample reached (a stamp that
// is not 0, the colour in its low 32 bits) takes its colour; the others keep what the result held.
// Split into `threads` equal runs.
inline void keepStampedPixels(const uint64_t* stamps, uint32_t* out, size_t pixels, int threads) {
    onWarpThreads(threads, [&](int t) {
        const size_t low = pixels * static_cast<size_t>(t) / static_cast<size_t>(threads);
        const size_t high = pixels * static_cast<size_t>(t + 1) / static_cast<size_t>(threads);
        for (size_t k = low; k < high; ++k)
            if (stamps[k] != 0) out[k] = static_cast<uint32_t>(stamps[k]);
    });
}
