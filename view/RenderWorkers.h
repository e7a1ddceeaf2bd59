// Worker threads for the renderer, kept for the life of the program. A band painted on a fresh thread
// would rebuild that thread's fonts, shaped glyphs and pattern textures on every frame (Qt keeps its
// font cache per thread), which at a deep zoom costs more than the painting itself.
#pragma once
#include <functional>

#include "ElementIndex.h"

// Calls task(i) for every i in [0, count): i = 0 on the calling thread, the others each on its own
// worker (task i always on the same worker, so its caches stay warm from frame to frame). Returns
// when all are done. Called from a task, or while another thread's call runs, it runs the tasks one
// after another on the calling thread instead.
void runOnRenderWorkers(int count, const std::function<void(int)>& task);

// Calls task(i) for every i in [0, count) on up to `threads` threads, the calling thread among them:
// each takes the lowest i no other has taken, so a thread that gets no processor for a while holds up
// no more than the one task it has started. Returns when all are done, without waiting for workers
// that wake only after every task has been taken; nested or concurrent calls run the tasks one after
// another on the calling thread, as runOnRenderWorkers does.
void shareOnRenderWorkers(int count, int threads, const std::function<void(int)>& task);

// The render workers as the spatial index's rebuild takes them: as many parts as the renderer's
// threads.
IndexWorkers renderIndexWorkers();
