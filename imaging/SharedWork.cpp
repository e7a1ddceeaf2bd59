/*
 * Hands tasks to the worker pool; tryOnWarpThreads declines, returning false, when threads is at
 * most 1.
 */
#include "SharedWork.h"

#include "WorkerPool.h"

bool tryOnWarpThreads(int threads, const std::function<void(int)>& task) {
    return threads > 1 && platform::workers().run(threads, task);
}

void onWarpThreads(int threads, const std::function<void(int)>& task) {
    platform::runOnWorkers(threads, task);
}
