/*
 * Builds the colour, thickness, line-pattern and fill-pattern menus with their toolbar popups, and
 * turns a pick into the drawing's current attribute. A pick reaches one of the OnDraw setters,
 * which records the menu index and the value in drawing, hands it to the selection if one is being
 * edited, and then repaints the toolbar button. The setters share drawing.attributeSettersByValue,
 * which says whether to work from a command id or a stored value, so it must be set correctly
 * before a call. Thickness and pattern actions are made once and shared by menu and popup, while
 * colour items are remade because the colour table can change.
 */
#include "AttributeMenus.h"

#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "ButtonFaces.h"
#include "Cp1252.h"
#include "DrawingView.h"
#include "Editing.h"
#include "Frame.h"
#include "MainFrame.h"
#include "PatternTable.h"
#include "State.h"
#include "StringTable.h"
#include "Undo.h"

namespace {

// An attribute change shows at once: the drawing, and the rubber band of an element being drawn
// (drawn again from the construction state with the new attribute).
bool applyToSelection() {
    // Both conditions matter: while an element is being drawn, a new attribute belongs to that
    // element, even if a selection is still active.
    return interaction.selectionActive && interaction.drawState == DrawState::idle;
}

// Closes the innermost popup first and works outwards, so a submenu and the menus that opened it
// all go.
void closeMenus() {
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

} // namespace

// Holds the actions without owning them: the frame is their parent, and two grids can show the
// same list.
PatternGridAction::PatternGridAction(QList<QAction*> items, QObject* parent)
    : QWidgetAction(parent), items_(std::move(items)) {}

// Qt calls this for each menu that hosts the action, so a grid must be built from scratch here and
// keep no pointer in the object.
QWidget* PatternGridAction::createWidget(QWidget* parent) {
    auto* grid = new QWidget(parent);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(1);
    for (int i = 0; i < items_.size(); ++i) {
        auto* button = new QToolButton(grid);
        // The default action gives the button its icon, tooltip and enabled state, and a click
        // triggers that action. A state change on the action therefore shows in both grids that
        // use it.
        button->setDefaultAction(items_[i]);
        button->setAutoRaise(true);
        // Same size as the face painted by faces::patternItemIcon, so the pattern pixels are not
        // rescaled.
        button->setIconSize(QSize(28, 20));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setObjectName(QStringLiteral("pattern%1").arg(i));
        // Five columns of eight: the no-pattern items head the first two columns.
        layout->addWidget(button, i % 8, i / 8);
        // A click on a widget embedded in a menu does not close the menu as a plain item would, so
        // the popups are closed by hand.
        connect(button, &QToolButton::triggered, grid, [] { closeMenus(); });
    }
    return grid;
}

// Each item gets a function that runs it and one that tells whether its index is the one in force.
// The lambdas copy k and the frame pointer, so the frame must outlive the handler table. They pass
// command ids, which the setters decode only while attributeSettersByValue is false.
void addAttributeCommands(CommandHandlers& h, CMainFrame* frame) {
    for (int k = 0; k < cmd::kThicknessCount; ++k)
        h[cmd::thicknessFirst + k] = {[frame, k] { frame->OnDrawThickness(cmd::thicknessFirst + k); },
                                      [frame, k] { return frame->thicknessMenuIndex == k; }};
    for (int k = 0; k < cmd::kPatternPositions; ++k) {
        h[cmd::linePatternFirst + k] = {[frame, k] { frame->OnDrawLinePattern(cmd::linePatternFirst + k); },
                                        [frame, k] { return frame->linePatternMenuIndex == k; }};
        h[cmd::fillPatternFirst + k] = {[frame, k] { frame->OnDrawFillPattern(cmd::fillPatternFirst + k); },
                                        [frame, k] { return frame->fillPatternMenuIndex == k; }};
    }
    h[cmd::toolColor].run = [frame] { frame->OnColorButton(); };
    h[cmd::toolThickness].run = [frame] { frame->OnThicknessButton(); };
    h[cmd::toolLinePattern].run = [frame] { frame->OnLinePatternButton(); };
    h[cmd::toolFillPattern].run = [frame] { frame->OnFillPatternButton(); };
}

void CMainFrame::buildAttributeMenus() {
    // Looks a submenu up by its path, ampersands included, and enables it now that it is about to
    // receive items.
    auto submenu = [this](const char* path) {
        QMenu* m = menu(QString::fromUtf8(path));
        m->setEnabled(true);
        return m;
    };
    QMenu* thickness = submenu("&Draw/T&hickness");
    thicknessPopup_ = new QMenu(this);
    thicknessPopup_->setObjectName(QStringLiteral("thicknessPopup"));
    for (int k = 0; k < cmd::kThicknessCount; ++k) {
        // Item k stands for width k + 1: the first item shows and sets width 1, the ninth width 9.
        QAction* a = thickness->addAction(faces::thicknessItemIcon(k + 1), QString::number(k + 1));
        a->setData(cmd::thicknessFirst + k);
        a->setEnabled(false);
        actions_.insert(cmd::thicknessFirst + k, a);
        // The popup shows the same action as the menu, so its enabled and checked states need
        // setting only once.
        thicknessPopup_->addAction(a);
    }
    connect(thicknessPopup_, &QMenu::aboutToShow, this, &CMainFrame::updateCommandUi);

    // Serves both pattern kinds; popup is a reference to the frame's pointer member, which is
    // filled in here.
    auto patternMenu = [this](QMenu* m, int first, bool fill, QMenu*& popup, const char* name) {
        QList<QAction*> items;
        for (int k = 0; k < cmd::kPatternPositions; ++k) {
            QAction* a = new QAction(faces::patternItemIcon(k, fill), QString(), this);
            // A bitmap id of 0 marks a position without a pattern. Its tooltip is a text from the
            // string table, while the other positions show their number.
            const int id = patternBitmapId(k);
            a->setToolTip(id ? QStringLiteral("%1").arg(k) : QString::fromUtf8(stringText(fill ? 228 : 227)));
            a->setData(first + k);
            a->setEnabled(false);
            actions_.insert(first + k, a);
            items << a;
        }
        // Menu and popup need a grid action each, but both are built over the same items, so there
        // is one action per pattern position.
        m->addAction(new PatternGridAction(items, m));
        popup = new QMenu(this);
        popup->setObjectName(QString::fromUtf8(name));
        popup->addAction(new PatternGridAction(items, popup));
        connect(popup, &QMenu::aboutToShow, this, &CMainFrame::updateCommandUi);
    };
    patternMenu(submenu("&Draw/&Line pattern"), cmd::linePatternFirst, false, linePatternPopup_,
                "linePatternPopup");
    patternMenu(submenu("&Draw/&Fill pattern"), cmd::fillPatternFirst, true, fillPatternPopup_,
                "fillPatternPopup");

    QMenu* colors = menu(QStringLiteral("&Draw/C&olor"));
    // OnDrawColor changes only checkedColorIndex, so the ticks are brought into line with it each
    // time the menu opens.
    connect(colors, &QMenu::aboutToShow, this, [this] {
        for (int i = 0; i < colorActions_.size(); ++i)
            colorActions_[i]->setChecked(i == checkedColorIndex);
    });
    colorPopup_ = new QMenu(this);
    colorPopup_->setObjectName(QStringLiteral("colorPopup"));
}

// Gives null for an index without an item, including any index before the menu is first filled.
QAction* CMainFrame::colorAction(int index) const {
    return index >= 0 && index < colorActions_.size() ? colorActions_[index] : nullptr;
}

void CMainFrame::rebuildColorMenu(const std::vector<std::string>& names) {
    QMenu* colors = menu(QStringLiteral("&Draw/C&olor"));
    if (!colors) return;
    // These actions have the frame as parent, so clear() only takes them out of the menu; the loop
    // below deletes them. Deletion is deferred because a rebuild could run while one of them is
    // still delivering its signal.
    colors->clear();
    for (QAction* a : colorActions_)
        a->deleteLater();
    colorActions_.clear();
    // Names past kMaxColors get no item, which also bounds the index into menuColorValues below.
    const int count = std::min<int>(static_cast<int>(names.size()), kMaxColors);
    for (int i = 0; i < count; ++i) {
        // The items show the colour dialog's working copy, which Add and Delete change at once.
        QAction* a = new QAction(faces::colorItemIcon(drawing.menuColorValues[i]),
                                 QString::fromStdString(cp1252::toUtf8(names[i])), this);
        a->setData(cmd::colorFirst + i); // ids run on past the thirty colour commands: the index decides
        a->setProperty("colorIndex", i);
        a->setCheckable(true);
        a->setChecked(i == checkedColorIndex);
        connect(a, &QAction::triggered, this, [this, i] { OnDrawColor(cmd::colorFirst + i); });
        colors->addAction(a);
        colorActions_ << a;
    }
    colors->setEnabled(count > 0);
    // The colour in force may have changed with the table.
    if (drawing.currentColor < drawing.colorCount) {
        // The ticks above were set from the earlier index; the menu's aboutToShow handler sets
        // them again from this one. If the current colour lies beyond the table, both values stay
        // as they were.
        currentColorRef = drawing.colorTable[drawing.currentColor].rgb;
        checkedColorIndex = static_cast<int16_t>(drawing.currentColor);
    }
    RefreshToolbarButton(cmd::toolColor);
}

// With attributeSettersByValue the argument is the colour index itself, otherwise a command id:
// cmd::colorFirst + 4 gives index 4.
void CMainFrame::OnDrawColor(int idOrIndex) {
    // A colour item carries its index; ids run on past the first thirty colours (cmd::colorFirst + i).
    int k = drawing.attributeSettersByValue ? idOrIndex : idOrIndex - cmd::colorFirst;
    // A colour index from a file that the table does not hold shows as colour 0.
    if (k < 0 || k >= kMaxColors) k = 0;
    drawing.activeColorIndex = static_cast<int16_t>(k);
    checkedColorIndex = static_cast<int16_t>(k);
    // An index the table in force does not hold yet takes its colour from the dialog's working
    // copy.
    currentColorRef = k < drawing.colorCount ? drawing.colorTable[k].rgb : drawing.menuColorValues[k];
    if (applyToSelection()) {
        // At this point drawing.currentColor still holds the previous colour; it changes only
        // after the call.
        applyColor(static_cast<uint16_t>(k));
        drawing.currentColor = static_cast<uint16_t>(k);
    } else {
        drawing.currentColor = static_cast<uint16_t>(k);
        // No element was changed, only the attribute for new ones, so there is nothing to undo.
        setUndoKind(UndoKind::none);
    }
    RefreshToolbarButton(cmd::toolColor);
}

// By value, width 3 gives k = 2, hence menu index 2 and thickness 3. Width 12 gives k = 11, which
// is out of range and falls back to index 0 and thickness 1. A command id out of range leaves the
// current thickness as it was.
void CMainFrame::OnDrawThickness(int idOrWidth) {
    const int k = drawing.attributeSettersByValue ? idOrWidth - 1 : idOrWidth - cmd::thicknessFirst;
    if (k >= 0 && k < cmd::kThicknessCount) {
        thicknessMenuIndex = static_cast<int16_t>(k);
        drawing.currentThickness = static_cast<uint16_t>(k + 1);
    } else if (drawing.attributeSettersByValue) {
        // A width outside 1..9 read from a file: new elements get the thinnest line.
        thicknessMenuIndex = 0;
        drawing.currentThickness = 1;
    }
    if (applyToSelection()) {
        applyThickness(drawing.currentThickness);
    } else {
        // Redraws so that an element under construction shows the new width at once.
        documentWindow()->invalidateView();
        setUndoKind(UndoKind::none);
    }
    RefreshToolbarButton(cmd::toolThickness);
}

// By value the argument is ignored and the position is read from interaction.linePatternIndex,
// which must be filled in first. Otherwise the argument is a command id and must lie in the
// line-pattern range, because the position taken from it is not checked.
void CMainFrame::OnDrawLinePattern(int idOrPosition) {
    InteractionState& in = interaction;
    if (drawing.attributeSettersByValue) {
        // The pattern position stored with the drawing; one outside the menus gives the solid line.
        if (in.linePatternIndex < 0 || in.linePatternIndex >= cmd::kPatternPositions)
            in.linePatternIndex = 16;
        linePatternMenuIndex = static_cast<int16_t>(in.linePatternIndex);
    } else {
        linePatternMenuIndex = static_cast<int16_t>(idOrPosition - cmd::linePatternFirst);
        in.linePatternIndex = linePatternMenuIndex;
    }
    // The drawing keeps the bitmap id, not the menu position; the two are different numbers and
    // only patternBitmapId links them.
    drawing.currentLinePattern = static_cast<uint16_t>(patternBitmapId(in.linePatternIndex));
    if (applyToSelection()) {
        applyLinePattern(drawing.currentLinePattern);
    } else {
        documentWindow()->invalidateView();
        setUndoKind(UndoKind::none);
    }
    RefreshToolbarButton(cmd::toolLinePattern);
}

// Works like OnDrawLinePattern on the fill fields, with the same demands on its argument. A stored
// position outside the menus falls back to 0, the head of the grid's first column, where the line
// setter uses 16.
void CMainFrame::OnDrawFillPattern(int idOrPosition) {
    InteractionState& in = interaction;
    if (drawing.attributeSettersByValue) {
        if (in.fillPatternIndex < 0 || in.fillPatternIndex >= cmd::kPatternPositions) in.fillPatternIndex = 0;
        fillPatternMenuIndex = static_cast<int16_t>(in.fillPatternIndex);
    } else {
        fillPatternMenuIndex = static_cast<int16_t>(idOrPosition - cmd::fillPatternFirst);
        in.fillPatternIndex = fillPatternMenuIndex;
    }
    drawing.currentFillPattern = static_cast<uint16_t>(patternBitmapId(in.fillPatternIndex));
    if (applyToSelection()) {
        applyFillPattern(drawing.currentFillPattern);
    } else {
        documentWindow()->invalidateView();
        setUndoKind(UndoKind::none);
    }
    RefreshToolbarButton(cmd::toolFillPattern);
}

// The button faces are fixed pictures of the current value, so a setter must call this after
// changing its index or colour. Without a toolbar action for the id nothing happens.
void CMainFrame::RefreshToolbarButton(int id) {
    QAction* a = toolbarAction(id);
    if (!a) return;
    switch (id) {
    case cmd::toolColor:
        a->setIcon(faces::colorButtonIcon(currentColorRef));
        break;
    case cmd::toolThickness:
        // The menu index counts from 0, the width from 1.
        a->setIcon(faces::thicknessButtonIcon(thicknessMenuIndex + 1));
        break;
    case cmd::toolLinePattern:
        a->setIcon(faces::patternButtonIcon(linePatternMenuIndex));
        break;
    case cmd::toolFillPattern:
        a->setIcon(faces::patternButtonIcon(fillPatternMenuIndex));
        break;
    default:
        break;
    }
}

// The update comes first because the colour popup, unlike the other three, has no aboutToShow
// connection for it. popup() returns at once, so the choice arrives later through the action's
// signal.
void CMainFrame::popupAt(QMenu* m) {
    updateCommandUi();
    m->popup(QCursor::pos());
}

void CMainFrame::OnColorButton() {
    // A toolbar button's action carries no event: Alt is read as it is held at the click.
    if (QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier)) {
        runCommand(cmd::colorSetup);
        return;
    }
    // The colours in force, one item each.
    colorPopup_->clear();
    // The clamp keeps a negative or oversized count from indexing outside the table.
    const int count = std::clamp<int>(drawing.colorCount, 0, kMaxColors);
    for (int i = 0; i < count; ++i) {
        const colorEntry& c = drawing.colorTable[i];
        // The popup owns these items, so its clear() on the next click deletes them. They stay out
        // of colorActions_, which lists only the menu's items.
        QAction* a = colorPopup_->addAction(faces::colorItemIcon(c.rgb),
                                            QString::fromStdString(cp1252::toUtf8(c.name)));
        a->setData(cmd::colorFirst + i); // ids run on past the thirty colour commands: the index decides
        a->setProperty("colorIndex", i);
        a->setCheckable(true);
        a->setChecked(i == checkedColorIndex);
        connect(a, &QAction::triggered, this, [this, i] { OnDrawColor(cmd::colorFirst + i); });
    }
    popupAt(colorPopup_);
}

// This popup and the two pattern popups were filled when the menus were built, so they only need
// showing.
void CMainFrame::OnThicknessButton() {
    popupAt(thicknessPopup_);
}
void CMainFrame::OnLinePatternButton() {
    popupAt(linePatternPopup_);
}
void CMainFrame::OnFillPatternButton() {
    popupAt(fillPatternPopup_);
}

// Ids without a text give an empty string. Texts 227 and 228 also serve as tooltips of the
// no-pattern items.
QString CMainFrame::toolTipText(int id) {
    switch (id) {
    case cmd::toolColor:
        return QString::fromUtf8(stringText(225));
    case cmd::toolThickness:
        return QString::fromUtf8(stringText(226));
    case cmd::toolLinePattern:
        return QString::fromUtf8(stringText(227));
    case cmd::toolFillPattern:
        return QString::fromUtf8(stringText(228));
    case cmd::toolCartesian:
        return QString::fromUtf8(stringText(250));
    case cmd::toolPolar:
        return QString::fromUtf8(stringText(249));
    default:
        return {};
    }
}
