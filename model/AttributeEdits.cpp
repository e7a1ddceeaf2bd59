/*
 * Applies one attribute value to whatever is selected, using a pointer to the element setter so
 * that four public functions share the same selection and undo handling.
 */
#include "AttributeEdits.h"

#include <algorithm>

#include "Frame.h"
#include "State.h"
#include "Undo.h"

namespace {

void applyToSelection(void (elemento::*set)(uint16_t), uint16_t value) {
    DrawingState& d = drawing;
    const InteractionState& in = interaction;
    if (in.selectionActive) {
        // A negative count becomes 0 and a count beyond the list is cut to its size, so both
        // branches index within bounds.
        const size_t count = std::min(static_cast<size_t>(std::max(d.elementCount, 0)), d.elementList.size());
        if (in.multipleSelection) {
            // Records 1 and 2 are the sheet's references and never take attributes.
            for (size_t i = 2; i < count; ++i)
                if (d.elementList[i].selected()) (d.elementList[i].*set)(value);
            setUndoKind(UndoKind::none);
        } else if (in.selectedIndex >= 3 && static_cast<size_t>(in.selectedIndex) <= count) {
            // selectedIndex counts from 1: index 3 is list position 2, the first that may change.
            elemento& e = d.elementList[static_cast<size_t>(in.selectedIndex - 1)];
            // The copy must precede the setter, or Undo would restore the new value.
            d.undoElement = e;
            d.undoElementIndex = in.selectedIndex;
            setUndoKind(UndoKind::modifyElement);
            (e.*set)(value);
        }
    }
    documentWindow()->invalidateView();
}

} // namespace

void applyLinePattern(uint16_t patternId) { applyToSelection(&elemento::setLinePattern, patternId); }
void applyFillPattern(uint16_t patternId) { applyToSelection(&elemento::setFillPattern, patternId); }
void applyColor(uint16_t colorIndex) { applyToSelection(&elemento::setColor, colorIndex); }
void applyThickness(uint16_t width) { applyToSelection(&elemento::setThickness, width); }
