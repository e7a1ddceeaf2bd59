// The attribute menus of the frame: Draw > Color, Thickness, Line pattern and Fill pattern, the
// popups of their toolbar buttons, and the setters they run (CMainFrame::OnDrawColor and its twins).
#pragma once
#include <QWidgetAction>

#include "CommandTable.h"

class CMainFrame;

// Thickness and pattern items, and the four toolbar buttons, as commands. The colour items are made
// with the colour table (CMainFrame::rebuildColorMenu) and carry their colour index themselves.
void addAttributeCommands(CommandHandlers& h, CMainFrame* frame);

// The 40 pattern items of a pattern menu as a grid of five columns of eight, in each menu that shows
// it; each button of the grid shows and triggers one item.
class PatternGridAction : public QWidgetAction {
    Q_OBJECT
  public:
    PatternGridAction(QList<QAction*> items, QObject* parent);
    const QList<QAction*>& items() const { return items_; }

  protected:
    QWidget* createWidget(QWidget* parent) override;

  private:
    QList<QAction*> items_;
};
