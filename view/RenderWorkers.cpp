/*
 * Hands the renderer's parallel loops straight to the platform worker pool and keeps no state
 * here.
 */
#include "RenderWorkers.h"

#include "WorkerPool.h"

// Defined in Renderer.cpp, which clamps the result to 1..16.
int renderThreadCount();

IndexWorkers renderIndexWorkers() {
    return {renderThreadCount(),
            [](int parts, const std::function<void(int)>& task) { runOnRenderWorkers(parts, task); }};
}

void runOnRenderWorkers(int count, const std::function<void(int)>& task) {
    platform::runOnWorkers(count, task);
}

void shareOnRenderWorkers(int count, int threads, const std::function<void(int)>& task) {
    platform::shareOnWorkers(count, threads, task);
}
