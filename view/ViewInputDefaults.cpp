// The view's context menu is offered only while digitizing with nothing being drawn, and only
// inside the view; its items are the frame's commands.
#include "DrawingView.h"
#include "State.h"
#include "ViewInput.h"
#include "Zoom.h"

bool viewContextMenuOffered(const QPoint& globalPosition) {
    const CVellumo_3DView* view = shownView();
    if (!view || interaction.inputMode != InputMode::digitize || interaction.drawState != DrawState::idle)
        return false;
    return view->rect().contains(view->mapFromGlobal(globalPosition));
}

bool handleViewContextMenu(const QPoint& globalPosition) {
    if (!viewContextMenuOffered(globalPosition)) return false;
    viewFrame()->showContextMenu(globalPosition.x(), globalPosition.y());
    return true;
}
