// The view's context menu: the attach points at the current point and Modified Drawing Visible,
// offered only while digitizing with nothing being drawn.
#include <QMenu>

#include "AttachPoints.h"
#include "DrawingView.h"
#include "State.h"
#include "ViewInput.h"

QMenu* makeViewContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("viewContextMenu"));
    // The item ids are those of the attach commands: 33100.. origin points, 33105.. destination
    // points, 33110 Modified Drawing Visible.
    auto item = [menu](const QString& text, int id) {
        QAction* a = menu->addAction(text);
        a->setData(id);
        QObject::connect(a, &QAction::triggered, menu, [id] { onAttachCommand(id); });
        return a;
    };
    for (int n = 1; n <= 4; ++n) item(QStringLiteral("Origin Attach %1").arg(n), 33099 + n);
    menu->addSeparator();
    for (int n = 1; n <= 4; ++n) item(QStringLiteral("Destination Attach %1").arg(n), 33104 + n);
    menu->addSeparator();
    QAction* modified = item(QStringLiteral("Modified Drawing Visible"), 33110);
    modified->setCheckable(true);
    modified->setChecked(attachState.modifiedDrawingShown != 0);
    return menu;
}

bool viewContextMenuOffered(const QPoint& globalPosition) {
    if (!mainView || interaction.inputMode != InputMode::digitize || interaction.drawState != DrawState::idle)
        return false;
    return mainView->rect().contains(mainView->mapFromGlobal(globalPosition));
}

bool handleViewContextMenu(const QPoint& globalPosition) {
    if (!viewContextMenuOffered(globalPosition)) return false;
    QMenu* menu = makeViewContextMenu(mainView);
    menu->exec(globalPosition);
    menu->deleteLater();
    return true;
}
