// The drawing document: new-document handling. File commands grow here.
#pragma once

class ArchiveReader;
class ArchiveWriter;

class CVellumo_3DDoc {
  public:
    // The new-document step: reset, then the silent parameter loaders. Returns false when the
    // framework's own step refuses (never, here).
    bool OnNewDocument();
    void resetDrawing();
    // The drawing file (DrawingFile.h): storing writes the current layout; loading dispatches by the
    // version word and returns false when there is nothing behind it. Loading throws on a file that
    // cannot be taken, leaving the drawing as it was.
    void Serialize(ArchiveWriter& ar);
    bool Serialize(ArchiveReader& ar);
};

// The one document of the program.
CVellumo_3DDoc& theDocument();
