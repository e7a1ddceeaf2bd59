// Pictures made from the drawing: File > Export > Image and Selected image (BMP and EMF), and Edit >
// Cut, Copy and Paste, which carry one bitmap on the clipboard.
//
// Every picture is drawn by the renderer into an off-screen image at a fixed export scale (72 pixels
// per inch, or the resolution chosen for a BMP), with the view's zoom and scroll put back afterwards.
// Pictures in an export keep their exact pixels (they are not averaged as the screen shows them
// reduced). An enhanced metafile of the drawing holds the drawing as it is shown at 72 pixels per
// inch, as drawing records.
#pragma once
#include <QImage>
#include <cstdint>

class QWidget;

#include "CommandTable.h"

class CMainFrame;

// File > Export > Image > BMP (viewMode 41) and Selected image > BMP (42), by viewMode. A picture
// that would pass 2^31 bytes, the largest side or row of a picture, or the memory that can be had is
// refused before anything is made, with the largest resolution that fits.
void exportBmp();
// The bytes of the rows a picture is rendered in at a time (16 MiB): the picture itself is the only
// full-size memory an export takes. A picture of more than one band shows its progress.
int64_t& pictureBandBytes();
// File > Export > Image > EMF (43) and Selected image > EMF (44), by viewMode.
void exportEmf();

// The selected picture, the selection box or the whole sheet as a bitmap; with clipboardCut set, a
// selected picture also leaves the drawing. Null when its memory cannot be had (reported).
QImage copySelectionAsImage();

void onEditCut();
void onEditCopy();
// Adds the clipboard's bitmap as a picture at the current point; nothing when the clipboard holds
// no picture. True when an element was added.
bool onEditPaste();
// The clipboard holds a picture.
bool canPaste();

// Edit > Image from selection: the selected elements drawn at a resolution the user chooses, over
// the selection box, as a new bitmap element. Beeps without a selection or while the zoom is
// locked. True when an element was added.
bool imageFromSelection(QWidget* parent);

// Connects the four export items and Image from selection.
void addPictureExportCommands(CommandHandlers& handlers, CMainFrame* frame);
// Edit > Cut and Copy also put the picture of the selection (or of the sheet) on the clipboard, beside
// the element records the editing commands already connected put there; Paste takes those records
// when there are any, else a picture. Connect after the editing commands.
void addPictureClipboardCommands(CommandHandlers& handlers);
