// The dialogs that the interaction code opens on elements: the text dialog of a click in text
// mode, and the coordinate and curve dialogs of a selected element. The window provides them; the
// start-up connects them, tests connect their own.
#pragma once
#include <cstdint>

#include "Seam.h"

class ElementDialogs {
  public:
    virtual ~ElementDialogs() = default;
    // The text dialog: modify 0 enters a new text at currentPoint; 1 changes the selected texts
    // (or enters one when nothing is selected).
    virtual void showTextDialog(int modify) = 0;
    // The coordinate dialog on one point (sheet units); true when OK changed it. Its OK records
    // undo kind 7, so the caller fills undoElement and undoElementIndex first.
    virtual bool editPointCoordinates(double& x, double& y, double& z) = 0;
    // The circle (circle true) or arc dialog on element `number`; true when OK changed it.
    virtual bool editCurveByDialog(int32_t number, bool circle) = 0;
};
platform::Seam<ElementDialogs>& elementDialogs();
