// The drawing document: new-document handling and the file commands. The drawing itself is
// program-wide data (State.h); the document only carries the commands and the path last used.
#pragma once
#include <string>

#include "FileKinds.h"
#include "Seam.h"

class ArchiveReader;
class ArchiveWriter;
struct DrawingFileRead;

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

    // File menu.
    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    void OnFileSaveAs();
    // Opens a file by path (command line, recent files, File > Open), by its kind (FileKinds.h).
    // False when the file could not be read or is of no kind the program reads.
    bool OnOpenDocument(const std::string& path);
    // A drawing file dropped on the frame: it replaces the open drawing without a save prompt,
    // otherwise as OnOpenDocument opens it. A file that cannot be read is reported and leaves the
    // drawing as it was. False then.
    bool OnDropDrawing(const std::string& path);
    // Edit > Undo.
    void OnEditUndo();
    // Makes a drawing read whole (readDrawingFile) the open drawing under `path`, as File > Open
    // does: names, undo, georeference, selection, the stored attributes in the frame, the drawing
    // parameters, the title. When a picture of it could not be rebuilt, the program closes.
    void takeDrawingRead(const std::string& path, DrawingFileRead&& read);

    // Whether giving up the drawing needs the save prompt: it changed since it was read or written.
    static bool needsSaving();
    // The text of the save prompt for the drawing in memory.
    static std::string savePromptText();
    // Writes the drawing to its file or, without a name, to a file chosen in a Save dialog.
    // Returns false when nothing was written (dialog cancelled or the write failed; a failure has
    // been reported). `cancelled` tells the two apart.
    bool saveBeforeDiscard(bool& cancelled);
    // Frees the pictures of elements 3..elementCount and of the records kept for Undo.
    static void releaseAllPictures();

    // The part of a path after its last backslash; empty when there is none.
    static std::string ExtractFileName(const std::string& path);
    // The file name of a path after its last '/' or '\'.
    static std::string fileNameOf(const std::string& path);

    std::string documentPath; // the path of the last drawing opened or saved through the document
    std::string picturePath;  // the picture file chosen last (import, export, dropped file)

  private:
    // The save prompt of New and Open. False when the user cancelled (or a save failed).
    bool askToSaveAndEmpty();
    // Reads a drawing file whole without touching the open drawing; a failure is reported by name.
    bool readDrawingFileReporting(const std::string& path, DrawingFileRead& read);
    // The one way a drawing file becomes the open drawing, however it was given: the file is read
    // and checked whole, then (with `askToSave`) the save prompt, then takeDrawingRead. False when
    // the file could not be read (reported); true also when the user kept the open drawing.
    bool openDrawing(const std::string& path, bool askToSave);
    bool writeDrawingTo(const std::string& path);
    void adoptFile(const std::string& path);
    void forgetFile();
};

// The one document of the program.
CVellumo_3DDoc& theDocument();

// Files that are not drawings, opened by path: pictures, DWG/DXF, XYZ and CXF, by their kind
// (fileKindOf). The start-up connects the importers the program has.
class FileImporter {
  public:
    virtual ~FileImporter() = default;
    // Imports the file into the new, empty drawing. Returns false when nothing could be imported.
    virtual bool importByPath(const std::string& path, FileKind kind) = 0;
    // Reads and checks the file before the drawing is given up for it; false when it was refused
    // (reported here). What was read waits for importByPath, or for cancelImportByPath when the
    // user keeps the drawing.
    virtual bool prepareImportByPath(const std::string& path, FileKind kind) = 0;
    virtual void cancelImportByPath() = 0;
};
platform::Seam<FileImporter>& fileImporter();
