// The seams a fuzz target reaches, connected before the first input: the real attach engine (as the
// start-up connects it) and a window, view and progress readout that show nothing.
#pragma once
#include "AttachEngine.h"
#include "HeadlessFrame.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static AttachEngineService engine;
    static HeadlessFrame nothing;
    ImagingSeamTargets targets = nothing.targets();
    targets.attachTransformEngine = &engine;
    platform::connectSeams(targets);
    return 0;
}
