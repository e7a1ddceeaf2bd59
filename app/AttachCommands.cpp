/*
 * Fills the command table with the handlers for attach points, georeference and image warps.
 * Registration only stores lambdas, and the selection, zoom lock and attach state are consulted
 * when a command runs. Some handlers prepare the view for a later click, some open a dialog
 * through the appDialogs() seam, and others call the engine or picture functions directly.
 */
#include "AttachCommands.h"

#include <QApplication>

#include "AboutDialog.h"
#include "AttachDialogs.h"
#include "AttachEngine.h"
#include "AttachPoints.h"
#include "PictureDialogs.h"
#include "Services.h"
#include "State.h"

namespace {
// The next click places the attach point of `command`.
void placeWithNextClick(DrawCommand command) {
    // The command says which point is meant; the input mode makes the next click place it instead
    // of drawing.
    setDrawCommand(command);
    setInputMode(InputMode::attachPoint);
}

int runModal(QDialog& d) {
    return appDialogs()->runModal(d);
}
} // namespace

void addAttachCommands(CommandHandlers& h) {
    for (int n = 1; n <= 5; ++n) {
        // Relies on consecutive command ids: n = 1 gives originPoint1 and n = 5 gives originPoint1
        // + 4. The lambda copies n because it outlives the loop.
        h[cmd::originPoint1 - 1 + n].run = [n] { placeWithNextClick(originPointCommand(n)); };
        h[cmd::destinationPoint1 - 1 + n].run = [n] { placeWithNextClick(destinationPointCommand(n)); };
    }
    h[cmd::verifyOriginPoints].run = [] { verifyAttachPoints(); };
    h[cmd::verifyDestinationPoints].run = [] { CAttaccoDinamicoDlg().VerifyDestinationPoints(); };
    h[cmd::selectionToOriginPoints].run = [] { selectionToAttachPoints(); };
    h[cmd::selectionToDestinationPoints].run = [] {
        // Refused with a beep while the zoom is locked.
        if (viewState.zoomLocked)
            platform::beep(400, 30);
        else
            CAttaccoDinamicoDlg().SelectionToDestinationPoints();
    };
    h[cmd::addSelectionToDestination].run = [] {
        // A missing selection or a cancelled dialog reaches the engine as layer -1.
        CAttaccoDinamicoDlg().AddSelectedToDestination(AskDestinationLayer());
    };
    h[cmd::destinationCoordinates].run = [] {
        DestinationPointsDialog d(QApplication::activeWindow());
        runModal(d);
    };
    for (int i = 0; i < 5; ++i)
        h[cmd::originCoordinates1 + i].run = [i] {
            // The ids count from 0 but the points from 1, so i = 4 opens the dialog for point 5.
            CIntroduzionePtiAttaccoDlg d(QApplication::activeWindow(), i + 1);
            runModal(d);
        };
    h[cmd::attachParameters].run = [] {
        CParametriAttaccoDlg d(QApplication::activeWindow());
        runModal(d);
    };
    h[cmd::georeference].run = [] { editGeoreference(); };
    h[cmd::transformByAttachPoints].run = [] { transformImage(1); };
    h[cmd::transformByMesh].run = [] { transformImage(2); };
    h[cmd::createOriginMesh].run = [] { showCreateMeshDialog(0); };
    h[cmd::createDestinationMesh].run = [] { showCreateMeshDialog(1); };
    h[cmd::rotateImage].run = [] { rotateModifyImage(); };
    h[cmd::opticalCorrection].run = [] { correctImageOptics(); };
    h[cmd::editScaleImage].run = [] { scaleSelectedImage(); };

    // The view's context menu: the attach point at the current point, where the cursor was when
    // the menu was asked for. The menu offers points 1 to 4 of each.
    for (int n = 1; n <= 4; ++n) {
        h[cmd::contextOriginAttach1 - 1 + n].run = [n] { setOriginAttachPoint(static_cast<int16_t>(n)); };
        h[cmd::contextDestinationAttach1 - 1 + n].run = [n] {
            setDestinationAttachPoint(static_cast<int16_t>(n));
        };
    }
    // The check mark reads the same flag that DestinationPointsDialog::OnOk flips, so the menu
    // follows the dialog too.
    h[cmd::contextModifiedDrawing] = {[] { toggleModifiedDrawingShown(); },
                                      [] { return attachState.modifiedDrawingShown != 0; }};
}
