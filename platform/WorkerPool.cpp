#include "WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace platform {

namespace {
thread_local bool onWorker = false;
// Room for a task's row buffers (a row of 16,384 32-bit pixels) in each worker's own memory.
constexpr size_t kArenaBlock = 64 * 1024;
} // namespace

struct WorkerPool::State {
    // `threads` threads (the caller's among them) run the tasks; `shared`: each takes the next task
    // no thread has taken yet, else thread i runs task i.
    bool tryRun(int count, int threads, bool shared, const std::function<void(int)>& task) {
        if (onWorker) return false;
        std::unique_lock<std::mutex> busy(runMutex_, std::try_to_lock);
        if (!busy.owns_lock()) return false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (; started_ < threads - 1; ++started_)
                std::thread([this, index = started_ + 1] { loop(index); }).detach();
            task_ = &task;
            count_ = count;
            threads_ = threads;
            shared_ = shared;
            open_ = true;
            next_.store(0, std::memory_order_relaxed);
            pending_ = shared ? 0 : threads - 1;
            ++generation_;
        }
        wake_.notify_all();
        // The workers hold the task until they are done, so even a failing task waits for them.
        std::exception_ptr failure;
        onWorker = true;
        try {
            if (shared)
                runShared(task, count);
            else
                task(0);
        } catch (...) {
            failure = std::current_exception();
            next_.store(count, std::memory_order_relaxed); // what no thread has taken is left undone
        }
        onWorker = false;
        std::unique_lock<std::mutex> lock(mutex_);
        // Shared tasks are all taken once the caller runs out of them: a worker that has not woken
        // yet has nothing left to do, and is not waited for.
        open_ = false;
        done_.wait(lock, [this] { return pending_ == 0; });
        task_ = nullptr;
        if (failure) std::rethrow_exception(failure);
        return true;
    }

    void runShared(const std::function<void(int)>& task, int count) {
        for (int i = next_.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next_.fetch_add(1, std::memory_order_relaxed))
            task(i);
    }

    void loop(int index) {
        onWorker = true;
        // A thread's first allocation makes its memory arena, and fresh memory costs a page fault per
        // page (dear on virtual machines): both are paid here, once, rather than in the thread's first
        // task, where its row buffers would wait for them. The block stays with the arena when freed.
        char* volatile arena = static_cast<char*>(std::malloc(kArenaBlock));
        if (arena) std::memset(arena, 0, kArenaBlock);
        std::free(arena);
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            if (index >= threads_ || (shared_ && !open_)) continue;
            const std::function<void(int)>* task = task_;
            const bool shared = shared_;
            const int count = count_;
            if (shared) ++pending_;
            lock.unlock();
            if (shared)
                runShared(*task, count);
            else
                (*task)(index);
            lock.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    void post(std::function<void()> task) {
        std::lock_guard<std::mutex> lock(postedMutex_);
        if (!background_) {
            std::thread([this] { backgroundLoop(); }).detach();
            background_ = true;
        }
        posted_.push_back(std::move(task));
        postedReady_.notify_one();
    }

    void backgroundLoop() {
        onWorker = true;
        std::unique_lock<std::mutex> lock(postedMutex_);
        for (;;) {
            postedReady_.wait(lock, [this] { return !posted_.empty(); });
            std::function<void()> task = std::move(posted_.front());
            posted_.pop_front();
            lock.unlock();
            task();
            task = nullptr; // what it holds goes before the next task starts
            lock.lock();
        }
    }

    std::mutex runMutex_; // one call at a time
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    int started_ = 0;
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0, threads_ = 0;
    int pending_ = 0; // workers yet to finish their task, or running shared ones
    bool shared_ = false;
    bool open_ = false; // workers may still join the run
    std::atomic<int> next_{0};
    uint64_t generation_ = 0;

    std::mutex postedMutex_;
    std::condition_variable postedReady_;
    std::deque<std::function<void()>> posted_;
    bool background_ = false; // the background thread has been made
};

WorkerPool::WorkerPool() : state_(new State) {}

WorkerPool& workers() {
    // Never destroyed: the threads wait for work until the process ends, and their per-thread caches
    // (Qt's fonts among them) are never torn down after the application object is gone.
    static WorkerPool* pool = new WorkerPool;
    return *pool;
}

bool WorkerPool::run(int count, const std::function<void(int)>& task) {
    return count > 0 && state_->tryRun(count, count, false, task);
}

bool WorkerPool::share(int count, int threads, const std::function<void(int)>& task) {
    return count > 0 && threads > 0 && state_->tryRun(count, std::min(threads, count), true, task);
}

void WorkerPool::post(std::function<void()> task) {
    state_->post(std::move(task));
}

int stepThreads() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

void runOnWorkers(int count, const std::function<void(int)>& task) {
    if (count <= 0) return;
    if (count > 1 && workers().run(count, task)) return;
    for (int i = 0; i < count; ++i)
        task(i);
}

void shareOnWorkers(int count, int threads, const std::function<void(int)>& task) {
    if (count <= 0) return;
    threads = std::min(threads, count);
    if (threads > 1 && workers().share(count, threads, task)) return;
    for (int i = 0; i < count; ++i)
        task(i);
}

bool runOnWorkersTelling(int count, const std::function<void(int)>& task,
                         const std::function<void()>& progress) {
    std::mutex m;
    std::condition_variable finished;
    int running = count - 1;
    return workers().run(count, [&](int t) {
        if (t > 0) {
            task(t);
            std::lock_guard<std::mutex> lock(m);
            --running;
            finished.notify_one();
            return;
        }
        task(0);
        std::unique_lock<std::mutex> lock(m);
        while (!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return running == 0; })) {
            lock.unlock();
            progress();
            lock.lock();
        }
    });
}

} // namespace platform
