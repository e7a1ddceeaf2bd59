// The defaults of a new, empty drawing. The window steps of the reset go through FrameMenus.
#pragma once

// Sets every program-wide default in order (without the parameter files).
void resetDrawing();
// Empties the element store and writes the two reference records.
void initEmptyDrawing();
// The drawing emptied when the program shuts down with it: the pictures released, the element
// store down to reference record 1 and the selection cleared.
void emptyDrawingForShutdown();
