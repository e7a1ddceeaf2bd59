// The File menu's point-list, cadastral and join commands: File > Import > XYZ and CXF, File >
// Export > XYZ, and the three items of File > Join. Each asks for its file, runs the reader or writer
// of the exchange and model layers and reports a refused file by name. They return true when the
// drawing changed (the caller repaints).
#pragma once
#include <string>

#include "CommandTable.h"
#include "JoinDrawing.h"

class CMainFrame;
class QDialog;

bool onFileImportXyz();
bool onFileExportXyz();
bool onFileImportCxf();
bool onFileJoin(JoinKind kind);

// An .xyz or .cxf file opened by path (command line, recent files, a dropped file) into the new,
// empty drawing the document has just made. `ending` is the path's last three characters. False when
// the file was refused (reported) or is of another kind.
bool isExchangeEnding(const std::string& ending);
// Connects File > XYZ Setup, Import > XYZ and CXF, Export > XYZ and the Join items. The two XYZ items
// are enabled while at least one column of the format carries something.
void addExchangeCommands(CommandHandlers& handlers, CMainFrame* frame);
bool importExchangeByPath(const std::string& path, const std::string& ending);
// Before the drawing is given up: an .xyz file is read and parsed as the new drawing will take it,
// a .cxf file is checked (false when refused, reported by name); importExchangeByPath then adds
// what was read. Cancel drops it.
bool prepareExchangeByPath(const std::string& path, const std::string& ending);
void cancelPreparedExchange();
