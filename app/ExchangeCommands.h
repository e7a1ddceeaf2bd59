// The File menu's point-list, cadastral and join commands: File > Import > XYZ and CXF, File >
// Export > XYZ, and the three items of File > Join. Each asks for its file, runs the reader or writer
// of the exchange and model layers and reports a refused file by name. They return true when the
// drawing changed (the caller repaints).
#pragma once
#include <optional>
#include <string>

#include "CommandTable.h"
#include "FileKinds.h"
#include "JoinDrawing.h"
#include "XyzFile.h"

class CMainFrame;
class QDialog;

bool onFileImportXyz();
bool onFileExportXyz();
bool onFileImportCxf();
bool onFileJoin(JoinKind kind);

// Connects File > XYZ Setup, Import > XYZ and CXF, Export > XYZ and the Join items. The two XYZ items
// are enabled while at least one column of the format carries something.
void addExchangeCommands(CommandHandlers& handlers, CMainFrame* frame);
// The points of an XYZ file opened by path, read before the drawing is given up, in the column
// format and with the room the new drawing will have.
struct PreparedXyz {
    std::string path;
    XyzPoints points;
};

// An XYZ or CXF file given by path (command line, recent files, a dropped file) into the drawing:
// the new, empty one the document has just made, or the open one for a drop. The points read ahead
// of the new drawing are taken when they are of this path and fit; otherwise the file is read now.
// False when the file was refused (reported) or is of another kind.
bool importExchangeByPath(const std::string& path, FileKind kind, std::optional<PreparedXyz> prepared = {});
// Before the drawing is given up: an .xyz file is read and parsed as the new drawing will take it,
// into `prepared`; a .cxf file is checked. False when refused, reported by name.
bool prepareExchangeByPath(const std::string& path, FileKind kind, std::optional<PreparedXyz>& prepared);
