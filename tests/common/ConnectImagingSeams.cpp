// Test programs of the picture layer: the real attach engine, connected as the start-up connects
// it, and recording doubles for the view and the window.
#include "AttachEngine.h"
#include "ImagingSeamList.h"
#include "ImagingSeams.h"
#include "ModelSeams.h"

namespace {
AttachEngineService engine;
RecordingAttachPointView attachPoints;
RecordingProgress progress;
NoMetafilePlayer metafiles;
} // namespace

RecordingAttachPointView& testAttachPointView() {
    return attachPoints;
}
RecordingProgress& testProgress() {
    return progress;
}

void connectTestSeams() {
    ImagingSeamTargets t;
    static_cast<ModelSeamTargets&>(t) = modelSeams().targets();
    t.attachTransformEngine = &engine;
    t.attachPointView = &attachPoints;
    t.progressDisplay = &progress;
    t.metafileRasterizer = &metafiles;
    platform::connectSeams(t);
}
