// The drawing document: new-document handling and the file commands. The drawing itself is
// program-wide data (State.h); the document only carries the commands and the path last used.
#pragma once
#include <functional>
#include <string>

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

    // File menu.
    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    void OnFileSaveAs();
    // Opens a file by path (command line, recent files, a dropped file), by its extension. False
    // when the file could not be read.
    bool OnOpenDocument(const std::string& path);
    // Edit > Undo.
    void OnEditUndo();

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
    std::string picturePath; // the picture file chosen last (import, export, dropped file)

  private:
    // The save prompt of New and Open. False when the user cancelled (or a save failed).
    bool askToSaveAndEmpty();
    bool readDrawingFrom(const std::string& path);
    bool writeDrawingTo(const std::string& path);
    void adoptFile(const std::string& path);
    void forgetFile();
};

// The one document of the program.
CVellumo_3DDoc& theDocument();

// The drawing file is read and written by the drawing-file layer; the window layer shows the
// effects. Each hook is optional.
struct DocumentHooks {
    // Reads the drawing file into the program-wide drawing; reports its own errors and returns false
    // when the file was refused (the drawing is then a new, empty one).
    std::function<bool(const std::string& path)> readDrawing;
    // Writes the drawing; returns false when the file could not be written (reported by the caller).
    std::function<bool(const std::string& path)> writeDrawing;
    // Files that are not drawings: pictures, DWG/DXF, XYZ and CXF, by the path's last three characters.
    // Returns false when nothing could be imported; unset means the kind is not handled yet.
    std::function<bool(const std::string& path, const std::string& extension)> importByPath;
    // Reads an exchange file before the drawing is given up for it; false when it was refused
    // (reported by the hook). What was read waits for importByPath, or for cancelImportByPath
    // when the user keeps the drawing.
    std::function<bool(const std::string& path, const std::string& extension)> prepareImportByPath;
    std::function<void()> cancelImportByPath;
    std::function<void()> invalidateView;
    std::function<void()> invalidateBars;
    std::function<void()> updateFrameTitle;
    std::function<void(const std::string&)> setWindowText;
    std::function<void(bool on)> waitCursor;
    std::function<void()> emptyClipboard;
    std::function<void()> closeMainFrame;
    std::function<void()> applyStoredAttributes;  // the frame's attribute setters, by value
    std::function<void(const std::string& path)> addRecentFile;
};
DocumentHooks& documentHooks();
