// The toggles of the drawing constraints and the reference commands, shared by the menus, the
// toolbar and the view's keys.
#pragma once

// snapToPoints flips; snapToZ follows it.
void toggleSnapToPoints();
// snapToZ flips; switching it on switches snapToPoints on as well.
void toggleSnapToZ();
// Parallel and perpendicular are never both on.
void toggleParallelConstraint();
void togglePerpendicularConstraint();
// Horizontal and vertical are never both on: switching one on while the other is on swaps them.
// While a segment or polygon is being drawn, the current point moves onto the constraint line.
void toggleHorizontalConstraint();
void toggleVerticalConstraint();
void toggleSnapToGrid();

// Options > Global Reference: the reference origin stays at 0, 0.
void useGlobalReference();
// Options > Window Reference: the reference origin at the scrolled corner of the view.
void useWindowReference();
