// Test programs of the view and the application: the engines connected as the start-up connects
// them (EngineServices), recording doubles for the main frame. A started application connects its
// own frame over these for its lifetime.
#include "AttachEngine.h"
#include "AttachView.h"
#include "ElementDialogsDouble.h"
#include "ImagingSeams.h"
#include "ModelSeams.h"
#include "PictureRender.h"
#include "ViewInput.h"
#include "ViewSeams.h"

namespace {
AttachEngineService engine;
EngineRenderServices render;
ViewAttachPoints attachPoints;
ViewMetafileRasterizer metafiles;
ViewUndoFeedback undoFeedbackOfView;
RecordingProgress progress;
RecordingViewFrame viewFrameDouble;
AnsweringResolutionDialog resolution;
CancellingElementDialogs elementDialogsDouble;
} // namespace

RecordingProgress& testProgress() {
    return progress;
}
RecordingViewFrame& testViewFrame() {
    return viewFrameDouble;
}
AnsweringResolutionDialog& testResolutionDialog() {
    return resolution;
}

void ShiftedCopyRender::drawPicture(int32_t element, platform::DeviceContext& dc) {
    ++pictures;
    if (!countOnly) pictures::drawPictureElement(element, dc);
}

void connectTestSeams() {
    connectModelSeams(false);
    attachTransformEngine().connect(&engine);
    renderServices().connect(&render);
    attachPointView().connect(&attachPoints);
    metafileRasterizer().connect(&metafiles);
    undoFeedback().connect(&undoFeedbackOfView);
    progressDisplay().connect(&progress);
    viewFrame().connect(&viewFrameDouble);
    pictures::pictureImportDialogs().connect(&resolution);
    elementDialogs().connect(&elementDialogsDouble);
}
