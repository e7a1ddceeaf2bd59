// Test programs of the view and the application: the engines connected as the start-up connects
// them (EngineServices), recording doubles for the main frame. A started application connects its
// own frame over these for its lifetime.
#include "AttachEngine.h"
#include "AttachView.h"
#include "ElementDialogsDouble.h"
#include "ImagingSeams.h"
#include "KeysAndWheel.h"
#include "ModelSeams.h"
#include "PictureRender.h"
#include "ViewInput.h"
#include "ViewSeamList.h"
#include "ViewSeams.h"

namespace {
AttachEngineService engine;
EngineRenderServices render;
RenderSettings renderSettingsOfTests;
ViewAttachPoints attachPoints;
ViewMetafileRasterizer metafiles;
ViewUndoFeedback undoFeedbackOfView;
RecordingProgress progress;
RecordingViewFrame viewFrameDouble;
AnsweringResolutionDialog resolution;
CancellingElementDialogs elementDialogsDouble;
// Tests that click in the view without a frame: nothing to place, nothing to repaint.
class QuietPointInput final : public PointInputServices {
  public:
    void setOriginAttachPoint(int) override {}
    void setDestinationAttachPoint(int) override {}
    void invalidateView() override {}
} pointInput;
class QuietViewCommands final : public ViewCommands {
  public:
    void run(ViewCommand, int) override {}
    void inputModeChanged() override {}
    void scrollLine(bool, bool) override {}
    void zoomAbout(bool, double, double) override {}
} viewCommandsDouble;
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
    ViewSeamTargets t;
    static_cast<ModelSeamTargets&>(t) = modelSeams().targets();
    t.attachTransformEngine = &engine;
    t.renderServices = &render;
    t.renderSettings = &renderSettingsOfTests;
    t.attachPointView = &attachPoints;
    t.metafileRasterizer = &metafiles;
    t.undoFeedback = &undoFeedbackOfView;
    t.progressDisplay = &progress;
    t.viewFrame = &viewFrameDouble;
    t.pictureImportDialogs = &resolution;
    t.pointInputServices = &pointInput;
    t.viewCommands = &viewCommandsDouble;
    t.elementDialogs = &elementDialogsDouble;
    platform::connectSeams(t);
}
