// Worker threads kept for the life of the program. Making a thread costs about a millisecond a round
// of eight on a virtual machine, and a fresh thread also meets its stack and memory arena for the
// first time; work split many times a second (frames) or over a few big steps (a picture's warp)
// runs on threads that already exist.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>

namespace platform {

class WorkerPool {
  public:
    WorkerPool();
    ~WorkerPool() = delete; // pools are made with new and live until the process ends
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Calls task(i) for every i in [0, count): i = 0 on the calling thread, the others each on its
    // own worker (task i always on the same worker, so its caches stay warm from call to call).
    // Returns true when all are done; returns false at once, running nothing, when called from a
    // task of any pool or while another call on this pool runs.
    bool run(int count, const std::function<void(int)>& task);

    // Calls task(i) for every i in [0, count) on up to `threads` threads, the calling thread among
    // them: each takes the lowest i no other has taken, so a thread that gets no processor for a
    // while holds up no more than the one task it has started. Returns true when all are done,
    // without waiting for workers that wake only after every task has been taken; returns false as
    // run() does.
    bool share(int count, int threads, const std::function<void(int)>& task);

    // Runs task on the pool's background thread after the tasks posted before it, and returns at
    // once: work that no one waits for (the reduced copies of a large picture). The thread is made
    // at the first post; a system that gives none throws std::system_error, with nothing queued.
    // The task must not throw. Like a worker's, its calls of run() and share() run everything on
    // that thread, so it never holds up the calls of the interface thread.
    void post(std::function<void()> task);

  private:
    struct State;
    State* state_;
};

// The program's workers, shared by the renderer's bands, the spatial index and the picture warps
// (all called from the main thread, one after another): whichever runs first makes the threads,
// and the others find them ready.
WorkerPool& workers();

// The threads a big step (a picture's import or warp, the records of an old drawing) is split over:
// one per processor, at most 8.
int stepThreads();

// Calls task(i) for every i in [0, count) through workers().run(), or one after another on the
// calling thread where that refuses (a call from a task, or beside another call).
void runOnWorkers(int count, const std::function<void(int)>& task);
// The same through workers().share() on up to `threads` threads.
void shareOnWorkers(int count, int threads, const std::function<void(int)>& task);

// Calls task(i) for every i in [0, count) through workers().run(); the calling thread, once its own
// task 0 is done, calls progress() every 20 ms until the workers' tasks are done too (the progress
// belongs to the calling thread). Returns false, running nothing, where workers().run() refuses.
bool runOnWorkersTelling(int count, const std::function<void(int)>& task,
                         const std::function<void()>& progress);

// Calls part(low, high) for `parts` equal runs [low, high) of rows [0, rows), through runOnWorkers;
// never more runs than rows.
template <class Part> void onRowParts(int32_t rows, int parts, Part&& part) {
    parts = std::max(1, std::min(parts, rows));
    runOnWorkers(parts, [&](int t) {
        part(static_cast<int32_t>(int64_t{rows} * t / parts),
             static_cast<int32_t>(int64_t{rows} * (t + 1) / parts));
    });
}

} // namespace platform
