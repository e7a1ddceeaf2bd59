#include "RenderWorkers.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

namespace {

thread_local bool onWorker = false;

class Workers {
  public:
    // Never destroyed: the threads wait for work until the process ends, and their per-thread caches
    // (Qt's among them) are never torn down after the application object is gone.
    static Workers& instance() {
        static Workers* workers = new Workers;
        return *workers;
    }

    bool tryRun(int count, const std::function<void(int)>& task) {
        std::unique_lock<std::mutex> busy(runMutex_, std::try_to_lock);
        if (!busy.owns_lock()) return false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (; started_ < count - 1; ++started_) std::thread([this, index = started_ + 1] { loop(index); }).detach();
            task_ = &task;
            count_ = count;
            pending_ = count - 1;
            ++generation_;
        }
        wake_.notify_all();
        // The workers hold the task until they are done, so even a failing task(0) waits for them.
        std::exception_ptr failure;
        onWorker = true;
        try {
            task(0);
        } catch (...) {
            failure = std::current_exception();
        }
        onWorker = false;
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        task_ = nullptr;
        if (failure) std::rethrow_exception(failure);
        return true;
    }

  private:
    void loop(int index) {
        onWorker = true;
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            if (index >= count_) continue;
            const std::function<void(int)>* task = task_;
            lock.unlock();
            (*task)(index);
            lock.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex runMutex_; // one call at a time
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    int started_ = 0;
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0, pending_ = 0;
    uint64_t generation_ = 0;
};

} // namespace

int renderThreadCount();

IndexWorkers renderIndexWorkers() {
    return {renderThreadCount(), [](int parts, const std::function<void(int)>& task) { runOnRenderWorkers(parts, task); }};
}

void runOnRenderWorkers(int count, const std::function<void(int)>& task) {
    if (count <= 0) return;
    if (count > 1 && !onWorker && Workers::instance().tryRun(count, task)) return;
    for (int i = 0; i < count; ++i) task(i);
}
