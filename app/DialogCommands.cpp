#include "DialogCommands.h"

#include "CoordinateDialogs.h"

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
}
