// The drawing document: new-document handling. File commands grow here.
#pragma once

class CVellumo_3DDoc {
  public:
    // The new-document step: reset, then the silent parameter loaders. Returns false when the
    // framework's own step refuses (never, here).
    bool OnNewDocument();
    void resetDrawing();
};

// The one document of the program.
CVellumo_3DDoc& theDocument();
