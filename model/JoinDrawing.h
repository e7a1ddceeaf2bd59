// File > Join: appending a second drawing file to the open one.
//
// Join 2 Points fits the other drawing onto this one by the two sheet reference points of each (a
// similarity: shift, rotation, uniform scale); Join 4 Points maps it by the projective map that takes
// the other drawing's four origin attach points onto this drawing's four; Add appends it through the
// two drawings' world georeference when both have one, or unchanged. Into an empty drawing every kind
// simply loads the file, as File > Open does. Files of the older layouts join too: their records and
// the settings their value block holds are taken as a current file's records and tail.
//
// The other drawing is read and checked whole before anything changes; a join that cannot be made
// (a damaged file, missing reference points, a full store, a picture that cannot be rebuilt) leaves
// the drawing and all settings as they were.
#pragma once
#include <cstdint>
#include <string>

#include "Geometry.h"

struct DrawingFileContents;

// The viewMode codes of the three commands.
enum class JoinKind : int16_t { twoPoints = 51, fourPoints = 52, add = 54 };
// viewMode holds the code of a join: a drawing read now is appended to the open one.
bool joinRunning();

enum class JoinOutcome {
    appended,      // the records were appended
    loadedInPlace, // the drawing was empty: the file was loaded as by File > Open
    refused,       // missing or degenerate reference data: beeped, nothing changed
};

// Appends `file` to the open, non-empty drawing. `reference` is this drawing's pair of sheet
// reference points for Join 2 Points (joinReferenceSegment). Throws DrawingFileError, before any
// change, when the appended records would not fit in the store.
JoinOutcome joinDrawingContents(DrawingFileContents&& file, JoinKind kind, const point2 reference[2]);

// The body of the three File > Join commands after the file was chosen: records countBeforeAdd and
// viewMode, reads the file (appending, or loading in place into an empty drawing as File > Open
// does, the file's name included) and records Undo Add when records were appended. Join 2 Points
// and Add then rebuild the georeference transforms and clear the selection. A file that cannot be
// read or joined whole gives false with `error` naming it and what could not be read; the drawing,
// countBeforeAdd and viewMode are then as they were, as after a refused join. `outcome` says what
// happened when the file was read.
bool joinDrawingFile(const std::string& path, JoinKind kind, JoinOutcome& outcome, std::string& error);
