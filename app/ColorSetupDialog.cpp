/*
 * Edits the colour table in the menuColor arrays of the shared drawing state, which act as a
 * working copy. showColorSetupDialog loads them from colorTable before the dialog exists, the
 * handlers work on the entry at activeColorIndex, and FillControls brings the controls back in
 * line with the arrays. OK and Save pass the copy on through CommitColors. Cancel just closes the
 * dialog, so what an earlier Save put in force stays.
 */
#include "ColorSetupDialog.h"

#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include "AboutDialog.h"
#include "ButtonFaces.h"
#include "Cp1252.h"
#include "MainFrame.h"
#include "ParameterFiles.h"
#include "Services.h"
#include "State.h"
#include "StringTable.h"

namespace {

QString fromFileText(const std::string& s) {
    return QString::fromStdString(cp1252::toUtf8(s));
}

// Whether every character of `text` has a code page 1252 byte.
bool fitsCodePage(const QString& text) {
    // fromUnicode answers '?' for a character without a byte, so a typed '?' has to be let through
    // on its own: "Rosso?" passes, a Greek omega fails. toUcs4 joins surrogate pairs into one
    // character, and an empty name fits.
    for (const char32_t c : text.toUcs4())
        if (c != U'?' && cp1252::fromUnicode(c) == '?') return false;
    return true;
}

} // namespace

CSceltaColoriDlg::CSceltaColoriDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("colorSetupDialog"));
    setWindowTitle(QStringLiteral("Color Setup"));
    colorButton_ = new CColorButton(this);
    colorButton_->setObjectName(QStringLiteral("colorButton"));
    colorButton_->setMinimumSize(60, 28);
    nameEdit_ = new QLineEdit(this);
    nameEdit_->setObjectName(QStringLiteral("nameEdit"));
    colorList_ = new QComboBox(this);
    colorList_->setObjectName(QStringLiteral("colorList"));
    numberList_ = new QComboBox(this);
    numberList_->setObjectName(QStringLiteral("numberList"));
    // The position in this list is the pen number itself: OnSelectNumber stores the index and
    // FillControls selects by it.
    for (int i = 0; i <= 16; ++i)
        numberList_->addItem(QString::number(i));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Color:"), this), 0, 0);
    grid->addWidget(colorList_, 0, 1);
    grid->addWidget(colorButton_, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Name:"), this), 1, 0);
    grid->addWidget(nameEdit_, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Pen"), this), 2, 0);
    grid->addWidget(numberList_, 2, 1);

    auto button = [this](const char* text, const char* name) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromUtf8(name));
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* ok = button("OK", "okButton");
    QPushButton* cancel = button("Cancel", "cancelButton");
    QPushButton* add = button("Add", "addButton");
    QPushButton* del = button("Delete", "deleteButton");
    QPushButton* save = button("Save", "saveButton");
    QPushButton* restore = button("Restore", "restoreButton");
    ok->setDefault(true);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {ok, cancel, add, del, save, restore})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* top = new QHBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &CSceltaColoriDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &CSceltaColoriDlg::OnAdd);
    connect(del, &QPushButton::clicked, this, &CSceltaColoriDlg::OnDelete);
    connect(save, &QPushButton::clicked, this, &CSceltaColoriDlg::OnSave);
    connect(restore, &QPushButton::clicked, this, &CSceltaColoriDlg::OnRestore);
    connect(colorButton_, &QPushButton::clicked, this, &CSceltaColoriDlg::OnPickColor);
    // activated is sent only for a choice by the user, so the clear and setCurrentIndex calls in
    // FillControls do not come back into these slots.
    connect(colorList_, QOverload<int>::of(&QComboBox::activated), this, &CSceltaColoriDlg::OnSelectColor);
    connect(numberList_, QOverload<int>::of(&QComboBox::activated), this, &CSceltaColoriDlg::OnSelectNumber);

    pickColor = [this](uint32_t& colorRef) {
        const QColor c = QColorDialog::getColor(faces::fromColorRef(colorRef), this);
        // An invalid colour means the picker was cancelled; colorRef is then left as it was.
        if (!c.isValid()) return false;
        // Red goes in the low byte, then green, then blue: red 255, green 128, blue 0 gives 255 +
        // 128 * 256 = 33023.
        colorRef = static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
                   static_cast<uint32_t>(c.blue()) << 16;
        return true;
    };
    OnInitDialog();
}

void CSceltaColoriDlg::OnInitDialog() {
    FillControls();
}

void CSceltaColoriDlg::FillControls() {
    DrawingState& d = drawing;
    const int count = std::clamp<int>(d.menuColorCount, 0, kMaxColors);
    // The entry shown must exist, so an index outside the table falls back to the first: with 11
    // colours, index 11 becomes 0. The handlers index the arrays without a check of their own and
    // rely on this.
    if (d.activeColorIndex < 0 || d.activeColorIndex >= count) d.activeColorIndex = 0;
    const int k = d.activeColorIndex;
    colorList_->clear();
    for (int i = 0; i < count; ++i)
        colorList_->addItem(fromFileText(d.menuColorNames[i]));
    colorList_->setCurrentIndex(k);
    colorButton_->setColorRef(d.menuColorValues[k]);
    // A pen number above 16 has no item, so the list shows none selected; the stored number stays
    // until the user picks another.
    numberList_->setCurrentIndex(d.menuColorNumbers[k] <= 16 ? d.menuColorNumbers[k] : -1);
    nameEdit_->setText(fromFileText(d.menuColorNames[k]));
}

void CSceltaColoriDlg::OnSelectColor(int index) {
    if (index < 0 || index >= drawing.menuColorCount) return;
    drawing.activeColorIndex = static_cast<int16_t>(index);
    FillControls();
}

void CSceltaColoriDlg::OnSelectNumber(int index) {
    if (index >= 0) drawing.menuColorNumbers[drawing.activeColorIndex] = static_cast<uint16_t>(index);
}

void CSceltaColoriDlg::OnPickColor() {
    uint32_t c = drawing.menuColorValues[drawing.activeColorIndex];
    if (!pickColor || !pickColor(c)) return;
    drawing.menuColorValues[drawing.activeColorIndex] = c;
    colorButton_->setColorRef(c);
}

// Has to run before FillControls, which overwrites the field with the stored name. On failure the
// entry keeps its old name and the caller stops there.
bool CSceltaColoriDlg::CommitName() {
    const QString name = nameEdit_->text();
    if (!fitsCodePage(name)) {
        platform::messageBox("The colour name holds characters that the colour file cannot store.",
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    drawing.menuColorNames[drawing.activeColorIndex] = cp1252::fromUtf8(name.toStdString());
    return true;
}

bool CSceltaColoriDlg::CommitColors() {
    if (!CommitName()) return false;
    commitColorWorkingCopy();
    return true;
}

void CSceltaColoriDlg::OnOK() {
    lastAction = 1;
    if (!CommitColors()) return;
    if (CMainFrame* frame = theMainFrame()) frame->RefreshToolbarButton(cmd::toolColor);
    accept();
}

void CSceltaColoriDlg::OnSave() {
    lastAction = 2;
    if (!CommitColors()) return;
    std::string problem;
    // By now the colours are already in force, whether or not the file can be written.
    if (!writeColorFile(problem))
        platform::messageBox(problem.empty() ? std::string("ParamColor could not be written.") : problem,
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
    FillControls();
}

void CSceltaColoriDlg::OnRestore() {
    readColorFile();
    FillControls();
}

void CSceltaColoriDlg::OnAdd() {
    lastAction = 14;
    // The typed name goes to the entry that is active before the new one is added.
    if (!CommitName()) return;
    if (!addWorkingColor()) {
        platform::beep(400, 30);
        return;
    }
    FillControls();
}

void CSceltaColoriDlg::OnDelete() {
    lastAction = 15;
    if (!CommitName()) return;
    // Entries 0 to 6 cannot be deleted; index 7 is the first that gets the question. A changed
    // name is kept even when the deletion is refused.
    if (drawing.activeColorIndex < 7) {
        platform::messageBox("Errore", platform::MB_OK);
    } else if (platform::messageBox(196, platform::MB_OKCANCEL | platform::MB_ICONQUESTION) ==
               platform::IDOK) {
        deleteWorkingColor();
    }
    FillControls();
}

void showColorSetupDialog(bool fromFile, QWidget* parent) {
    DrawingState& d = drawing;
    d.activeColorIndex = static_cast<int16_t>(d.currentColor);
    if (fromFile) {
        setupColorTableFromFile();
        return;
    }
    // A negative count becomes 0 and one above kMaxColors is cut, which keeps the loop within that
    // many entries.
    const int count = std::clamp<int>(d.colorCount, 0, kMaxColors);
    d.menuColorCount = static_cast<int16_t>(count);
    for (int i = 0; i < count; ++i) {
        d.menuColorNames[i] = d.colorTable[i].name;
        d.menuColorValues[i] = d.colorTable[i].rgb;
        d.menuColorNumbers[i] = d.colorTable[i].number;
    }
    // The working copy starts again from the table in force: deletions of an earlier run that was
    // cancelled are forgotten with it.
    d.pendingColorDeletes.clear();
    // Built only after the copy is complete, because the constructor already fills the controls
    // from it.
    CSceltaColoriDlg dialog(parent);
    appDialogs()->runModal(dialog);
}
