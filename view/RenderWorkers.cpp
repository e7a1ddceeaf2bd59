#include "RenderWorkers.h"

#include <algorithm>

#include "WorkerPool.h"

int renderThreadCount();

IndexWorkers renderIndexWorkers() {
    return {renderThreadCount(), [](int parts, const std::function<void(int)>& task) { runOnRenderWorkers(parts, task); }};
}

void runOnRenderWorkers(int count, const std::function<void(int)>& task) {
    if (count <= 0) return;
    if (count > 1 && platform::workers().run(count, task)) return;
    for (int i = 0; i < count; ++i) task(i);
}

void shareOnRenderWorkers(int count, int threads, const std::function<void(int)>& task) {
    if (count <= 0) return;
    threads = std::min(threads, count);
    if (threads > 1 && platform::workers().share(count, threads, task)) return;
    for (int i = 0; i < count; ++i) task(i);
}
