// The operations that change existing elements as a whole: move, delete, bring to front and send to
// back, the conversions of curves to polygons and of polygons to segments, the attribute and layer
// changes of the selection, and the element clipboard. They act on the selection (the selected
// flags and the summary words of InteractionState) and record or clear the undo slot (Undo.h).
//
// Element numbers are 1-based; records 1 and 2 are the reference records and are never edited here.
// A polygon (header and its vertex records) is always handled as one block.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Sheet coordinates an element may take: the drawing is shown, printed and exported through 32-bit
// integer pixels and sheet units, so a move or paste that would carry a point beyond this is refused.
inline constexpr double kSheetCoordinateLimit = 2147483647.0;

// Adds interaction.moveVector to a point.
void translatePoint(double& x, double& y, double& z);

// Moves the selection by interaction.moveVector and records undo kind 5 (which turns moveVector into
// the move back). Nothing happens without a selection. A move that would carry a point beyond
// kSheetCoordinateLimit is refused whole with a message; the result is then false.
bool moveSelection();
// Moves every user element by moveVector; no undo. Refused whole (false, with a message) as above.
bool moveAllElements();
// Moves the selected mesh (selectionKind 7 origin, 8 destination) by moveVector's dx, dy.
void moveMesh();

// Edit > Delete: the selected records go behind the count (undo kind 1).
void deleteSelection();
// Edit > Bring to front (true) and Send to back (false); clears the undo slot.
void reorderSelection(bool front);

// Edit > Convert to Polygon: every selected circle and arc gets a polygon of circleSegments steps
// beside it. `askSegments` runs the segments dialog (false on Cancel). Beeps when nothing was
// converted. True when polygons were added (undo kind 6).
bool convertSelectionToPolygons(const std::function<bool()>& askSegments);
// One circle or arc (0-based array index) as a polygon appended to the store.
void convertCurveToPolygon(size_t index);
// Edit > Convert to Segments: every selected polygon's edges as segments (undo kind 6).
bool convertSelectionToSegments();
void convertPolygonToSegments(size_t index);
// The largest number of steps a curve may be cut into: the polygon's vertex count is 16 bits.
inline constexpr int32_t kMaxCurveSegments = 32766;

// Attribute changes of the selection (kind 7 for one element, 0 for several).
void applyLinePattern(uint16_t value);
void applyFillPattern(uint16_t value);
void applyColor(uint16_t value);
void applyThickness(uint16_t value);

// Edit > Change Layer's OK: every selected element takes `layer` (0..99). False (with a beep) when
// no element changed.
bool changeSelectionLayer(int32_t layer);
inline constexpr int32_t kLayerCount = 100;

// Options > Category and Options > Set: `mode` 1 category, 2 set. With nothing selected the value
// new elements take; otherwise every selected element but a text (a polygon with its vertices).
// False (with a beep) when only texts were selected.
bool changeSelectionClass(int mode, uint16_t value);
// The reference code of one element type (segment, marker, polygon, circle or arc): with nothing
// selected the default code new elements of the type take, otherwise every selected element of
// the type. At most 13 bytes are kept. False (with a beep) when no selected element has the type.
bool changeSelectionCode(int32_t type, const std::string& code);
inline constexpr size_t kCodeLength = 13;
// The hatching of the selected polygons: spacing in centimetres on the sheet, angle in radians;
// cross-hatching implies hatching. False (with a beep) when a selection holds no polygon; with
// nothing selected nothing changes. The undo slot is cleared.
bool changeSelectionHatching(bool hatched, bool crossHatched, double angle, double spacing);
// Draw > Font: the selected texts take the face, height, weight, italic, underline and strike-out
// of `textFont` and are measured again. False (with a beep) when a selection holds no text; with
// nothing selected nothing changes.
bool applyTextFont();

// The element clipboard. copySelectionRecords gives the selected elements (polygons with their
// vertices, picture elements with their pictures) in the program's own clipboard layout; empty
// without a selection, and for a picture selected alone, which the picture clipboard carries.
// pasteRecords adds such a payload behind the drawing at the same places and selects what it added
// (undo kind 6), each pasted picture element with a picture of its own. A payload that is not in
// that layout is ignored (false, nothing said); one that does not fit in the store or in memory, or
// carries a point beyond kSheetCoordinateLimit, is refused whole with a message (false).
std::vector<uint8_t> copySelectionRecords();
bool pasteRecords(std::span<const uint8_t> payload);
// The clipboard's format name.
inline constexpr const char* kElementClipboardFormat = "application/x-vellumo3d-elements";

// Whether the drawing differs from what was last read from or written to its file (or from the
// empty drawing, for a drawing never saved). The zoom, the scroll and the selection are not part of
// it. markDrawingUnmodified takes the drawing as it is now as the saved one.
bool drawingModified();
void markDrawingUnmodified();
