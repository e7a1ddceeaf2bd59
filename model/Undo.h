// The drawing's single undo slot: the kind of the last undoable operation plus the few values needed
// to take it back (all in DrawingState, InteractionState and AttachState). Most kinds toggle: Undo
// turns the slot into the inverse operation, so a second Undo redoes. There is no history.
//
// Kinds (UndoKind in State.h): 0 none, 1 delete, 5 move, 6 add, 7 modify one element,
// 8 origin mesh, 9 destination mesh, 10 scale picture. Kinds 2, 3 and 4 (paste, cut, modify) have
// menu texts but nothing records them.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "Seam.h"
#include "State.h"

struct elemento;

// Records `kind` and renames Edit > Undo after it. Leaving kind 1 releases the pictures of the
// deleted records kept past elementCount. Kind 5 negates interaction.moveVector, so that it then
// holds the displacement that takes the move back. Callers of kind 7 fill undoElement and
// undoElementIndex first; callers of kind 10 fill scaledImageIndex and imageScaleX/Y; callers of
// kind 5 set moveVector to the displacement they applied.
//
// With `quietly` the kind is only stored: nothing is released, moveVector and the menu stay. Two
// steps record their kind so: adding an element empties the slot, and Undo of a delete turns it
// into kind 6 and names the menu item itself.
void setUndoKind(UndoKind kind, bool quietly = false);

// The Edit menu's first item for `kind`, or nullptr for a kind above 10 (the text is then kept).
const char* undoMenuText(UndoKind kind);

// Edit > Undo: takes the last operation back (see Undo.cpp for the order of the steps).
void performUndo();

// What Undo asks of the drawing view's interaction; the view implements it.
class UndoFeedback {
  public:
    virtual ~UndoFeedback() = default;
    // The XOR cursor feedback, around the undo: the first call erases it, the second shows it again
    // at the new state.
    virtual void drawCursorFeedback() = 0;
    // The measuring chain lost its last point: its figures are measured again.
    virtual void measuringChainChanged() = 0;
};
platform::Seam<UndoFeedback>& undoFeedback();

// Whether Edit > Undo has anything to take back: a kind in the slot, a chain being drawn, or points
// of the measuring chain.
bool undoAvailable();

// Frees the picture a picture record owns; other records are left.
void releaseElementPicture(const elemento& e);

// Clears every selected flag and the selection's state words, and empties the selection box.
void clearSelectionForUndo();
