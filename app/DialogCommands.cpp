#include "DialogCommands.h"

#include "CalculatorDialog.h"
#include "CoordinateDialogs.h"
#include "DrawingView.h"
#include "ElementDialogs.h"
#include "Feedback.h"
#include "FileDrop.h"
#include "Frame.h"
#include "PointInput.h"
#include "PropertyDialogs.h"
#include "State.h"

void addDialogCommands(CommandHandlers& h, QWidget* frame) {
    (void)frame;
    // The toolbar's coordinate buttons offer typed input only where a typed point has a meaning.
    h[cmd::toolCartesian].run = [] {
        if (coordinateInputOffered()) showInsertVertexDialog();
    };
    h[cmd::toolPolar].run = [] {
        if (coordinateInputOffered()) showPolarCoordinatesDialog();
    };
    h[cmd::drawInsertVertex].run = [] { showInsertVertexDialog(); };
    h[cmd::drawInsertMarker].run = [] { showInsertMarkerDialog(); };
    h[cmd::gridSetup].run = [] { showGridDialog(); };

    // Draw > Text changes the selected texts, or enters a new one at the current point.
    h[cmd::drawText].run = [] { showTextDialog(1); };
    // Draw > Marker places a marker of the current type at the current point.
    h[cmd::drawMarker].run = [] {
        NullCanvas canvas; // the full repaint below shows it
        insertMarker(drawingView()->interactionSession(),
                     {interaction.currentPoint, ClickKind::marker, false}, canvas);
        documentWindow()->invalidateView();
    };
    h[cmd::drawMarkerType].run = [] { showMarkerTypeDialog(); };
    h[cmd::drawZCoordinate].run = [] { showZCoordinateDialog(); };
    h[cmd::calculator].run = [] { openCalculator(); };
    h[cmd::category].run = [] { showCategoryDialog(1); };
    h[cmd::set].run = [] { showCategoryDialog(2); };
    const struct {
        int id;
        int32_t type;
    } codes[] = {{cmd::tolvSegments, typeSegment},
                 {cmd::tolvPolygons, typePolygonHeader},
                 {cmd::tolvCircles, typeCircle},
                 {cmd::tolvArcs, typeArc},
                 {cmd::tolvMarkers, typeMarker}};
    for (const auto& c : codes)
        h[c.id].run = [type = c.type] { showCodeDialog(type); };
    h[cmd::drawHatching].run = [] { showHatchingDialog(); };
    h[cmd::drawFont].run = [] { chooseTextFont(); };
    h[cmd::helpGuide].run = [] { openHelpGuide(); };
}
