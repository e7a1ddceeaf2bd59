// The four parameter files and their silent loaders, which a new document runs in this order:
//   "PGraf56.vlq"     drawing parameters (68 bytes of binary fields)
//   "FormParD"        the XYZ column format (five u16)
//   "ParamColor"      the named colour table (archive form)
//   "ParamLenses.vlq" the lens parameter sets (archive form)
// The dialogs that edit them call the readers and writers here.
//
// Locations: "PGraf56.vlq", "FormParD" and "ParamColor" are bare names, so they live in the current
// folder. "ParamLenses.vlq" belongs beside the program; that folder is not writable on Linux, so it is
// read from the user's data folder first and then beside the program, and written to the user's data
// folder. Every writer replaces its file through a temporary file, so a failed save keeps the old one.
//
// A damaged file never leaves half-read values behind: a file that cannot be taken counts as missing
// and the missing-file defaults apply.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "State.h"

class ArchiveReader;
class ByteFile;

inline constexpr const char* kDrawingParameterFileName = "PGraf56.vlq";
inline constexpr const char* kColorFileName = "ParamColor";
inline constexpr const char* kLensFileName = "ParamLenses.vlq";
inline constexpr const char* kXyzFormatFileName = "FormParD";
inline constexpr size_t kDrawingParameterFileSize = 68;

// Where the files are looked for; an empty field takes its default.
struct ParameterFileLocations {
    std::string currentDir; // bare names resolve here; default: the process's current folder
    std::string userDir;    // default: $XDG_DATA_HOME/Vellumo_3D
    std::string programDir; // default: the folder of the running program
};
ParameterFileLocations& parameterFileLocations();

// The path of a bare-named file.
std::string bareParameterPath(const std::string& name);
// The paths where a file "in the program folder" is looked for, in order.
std::vector<std::string> programFolderReadPaths(const std::string& name);
// Where such a file is written (its folder is created when missing).
std::string programFolderWritePath(const std::string& name);

// The names of the colour menu's items: from colorTable (colorCount), or from the colour dialog's
// working copy (menuColorCount).
std::vector<std::string> colorTableNames();
std::vector<std::string> colorWorkingCopyNames();

// ---- "PGraf56.vlq" ----
struct DrawingParameterValues {
    int16_t unitIndex = 0;
    double unitFactor = 0;
    double designScale = 0;
    double spare = 0;
    double sheetWidthCm = 0;
    int16_t sheetWidth = 0; // low 16 bits
    double sheetHeightCm = 0;
    int16_t sheetHeight = 0;
    double fitWidthCm = 0;
    int16_t fitWidthBase = 0;
    double fitHeightCm = 0;
    int16_t fitHeightBase = 0;
    int16_t angleSystem = 0;
};
// Field by field; a field past the end of a short file reads as 1 (16-bit) or 2.2 (64-bit).
DrawingParameterValues readDrawingParameterFields(ByteFile& file);
void writeDrawingParameterFields(ByteFile& file, const DrawingParameterValues& v);
// True when the values can be used: a known unit, positive finite factor, scale and sheet sizes.
bool drawingParametersUsable(const DrawingParameterValues& v);
// CParametriGraficoDlg::ReadFromFile on the program state. Returns false when the file was missing or
// unusable; the missing-file defaults then apply (unit "other", angle system 1, sheet in sheet units
// from the centimetre values).
bool readDrawingParameterFile();
// CParametriGraficoDlg::WriteToFile from the program state.
bool writeDrawingParameterFile(std::string& problem);
// CParametriGraficoDlg::SetupDrawingParameters: reads the file at a new document (or runs the
// dialog outside one; nothing while a drawing loads), then derives the sheet values.
void setupDrawingParameters();
// The values that follow from the parameters in force: sheet and fit sizes in sheet units, world
// units per sheet unit (from the georeference when there is one) and per point, scroll extents.
void deriveDrawingParameters();

// ---- "FormParD" ----
// Five u16: mode, then the codes of columns 1 to 4. A value past the end of a short file reads as 1.
// Returns false (and the defaults 11; 0, 1, 2, 4) when the file is missing or holds a mode other
// than 11 or 13 or a code above 4.
bool readXyzFormatFile(ByteFile* file, uint16_t& mode, uint16_t codes[4]);
bool readXyzFormatFile(); // into xyzFormatMode and xyzFieldCodes
bool writeXyzFormatFile(std::string& problem);
// CFormatoXYZ::RunXyzSetup with flag 1: reads the file, then enables the XYZ menus when a column is used.
void runXyzSetupSilently();

// ---- "ParamColor" ----
// The entries of a colour file (u16 count, then name, rgb, number each). False for a count outside
// 1..300; throws ArchiveError when the file ends early.
bool parseColorFile(ArchiveReader& ar, std::vector<colorEntry>& entries);
// CSceltaColoriDlg::ReadColorFile into the working copy (menuColor*). A missing, truncated or
// over-long file (count 0 or above 300) gives the seven default colours.
bool readColorFile();
// CSceltaColoriDlg::WriteColorFile from colorTable.
bool writeColorFile(std::string& problem);
// CSceltaColoriDlg::CommitColors for the given action: working copy into colorTable, menu rebuilt,
// currentColor = activeColorIndex.
void commitColorWorkingCopy();
// Add in the colour dialog: a new entry "New", black, pen 1, at the end of the working copy, which
// becomes the active colour; the colour menu shows it at once. False (nothing added) when the
// working copy holds kMaxColors already.
bool addWorkingColor();
// Delete in the colour dialog: the active entry leaves the working copy (not one of the first seven:
// false). The elements' colour indexes follow at the next commit, together with the table, so a
// cancelled dialog leaves the drawing's colours as they are.
bool deleteWorkingColor();
// CSceltaColoriDlg::SetupColorTable(true): the file read and committed without a dialog.
void setupColorTableFromFile();

// ---- "ParamLenses.vlq" ----
// The sets of a lens file (u16 count, then six f64 and a name each). False for a count outside 1..50;
// throws ArchiveError when the file ends early.
bool parseLensFile(ArchiveReader& ar, std::vector<parametriOttica>& sets);
// Reads the sets into lensSetsEdit and lensNames (every working set first gets zeros and "Dist-Ang").
// Returns the set count read (1 when the file is missing, unreadable or holds a count outside 1..50);
// `read` tells whether the file was taken.
int readLensFile(bool* read = nullptr);
// Writes `count` sets taken from lensSets.
bool writeLensFile(int count, std::string& problem);
// editLensParameters(1): read the file and make its sets the ones in force.
void loadLensParametersSilently();

// The four silent loaders of a new document, in their fixed order.
void runSilentParameterLoaders();
