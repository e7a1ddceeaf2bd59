// Work shared between the calling thread and helper threads, with the progress told by the caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "WorkerPool.h"

// Runs work(false) on threads - 1 workers and work(true) on the calling thread, which then calls
// progress() every 20 ms until the others are done: the progress text belongs to it. Work takes its
// pieces from a shared count, so where no worker is free the caller's work(true) does it all.
template <class Work, class Progress> void runSharedWork(int threads, Work&& work, Progress&& progress) {
    if (threads <= 1 || !platform::runOnWorkersTelling(
                            threads, [&](int t) { work(t == 0); }, [&] { progress(); }))
        work(true);
}

// The last step of a warp: each of the `pixels` result pixels that a sample reached (a stamp that
// is not 0, the colour in its low 32 bits) takes its colour; the others keep what the result held.
// Split into `threads` equal runs.
inline void keepStampedPixels(const uint64_t* stamps, uint32_t* out, size_t pixels, int threads) {
    platform::runOnWorkers(threads, [&](int t) {
        const size_t low = pixels * static_cast<size_t>(t) / static_cast<size_t>(threads);
        const size_t high = pixels * static_cast<size_t>(t + 1) / static_cast<size_t>(threads);
        for (size_t k = low; k < high; ++k)
            if (stamps[k] != 0) out[k] = static_cast<uint32_t>(stamps[k]);
    });
}
