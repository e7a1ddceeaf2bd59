/*
 * Edits how the columns of an XYZ file are read as fields, and whether a line holds one value or
 * one point. The dialog works on its own copy: OnInitDialog fills it from the drawing, the lists
 * change it, and ApplyFormat writes it back. OK and Save both apply; Save also writes the format
 * file and leaves the dialog open. Restore reads that file and then fills the dialog again.
 */
#include "XyzFormatDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "ParameterFiles.h"
#include "Services.h"
#include "State.h"
#include "StringTable.h"
#include "Undo.h"

namespace {

// The items of each column's list, in code order (X, Y, Z, reference code, nothing).
QStringList fieldItems() {
    auto text = [](int id, const char* fallback) {
        // A missing or empty table string gives the fallback, so no item of the list is blank.
        const char* t = stringText(id);
        return QString::fromLatin1(t && *t ? t : fallback);
    };
    return {QStringLiteral("    X    "), QStringLiteral("    Y    "), QStringLiteral("    Z    "),
            text(61451, "  Ref.  "), text(61452, "  Null    ")};
}

} // namespace

CFormatoXYZ::CFormatoXYZ(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("XYZ Format"));
    auto* layout = new QVBoxLayout(this);

    // The two layouts, each with a small picture of how a file looks.
    auto* modes = new QGroupBox(this);
    auto* modeGrid = new QGridLayout(modes);
    oneValuePerLine = new QRadioButton(modes);
    onePointPerLine = new QRadioButton(modes);
    auto* picture11 = new QLabel(QStringLiteral("X\nY\nZ\nX\nY\nZ"), modes);
    auto* picture13 = new QLabel(QStringLiteral("X  \u2192  Y  \u2192  Z\nX  \u2192  Y  \u2192  Z"), modes);
    picture11->setFrameShape(QFrame::Box);
    picture13->setFrameShape(QFrame::Box);
    modeGrid->addWidget(oneValuePerLine, 0, 0);
    modeGrid->addWidget(picture11, 0, 1);
    modeGrid->addWidget(onePointPerLine, 0, 2);
    modeGrid->addWidget(picture13, 0, 3);
    layout->addWidget(modes);

    auto* columns = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        columns->addWidget(new QLabel(QStringLiteral("Data %1").arg(i + 1), this), 0, i);
        data[i] = new QComboBox(this);
        data[i]->addItems(fieldItems());
        columns->addWidget(data[i], 1, i);
        // The item index is itself the field code. An index of -1, when no item is current, is
        // ignored because it would become 65535 as a 16-bit code.
        connect(data[i], &QComboBox::currentIndexChanged, this, [this, i](int index) {
            if (index >= 0) xyzFieldCodesEdit[i] = static_cast<uint16_t>(index);
        });
    }
    layout->addLayout(columns);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* save = box->addButton(QStringLiteral("Save"), QDialogButtonBox::ActionRole);
    QPushButton* restore = box->addButton(QStringLiteral("Restore"), QDialogButtonBox::ResetRole);
    save->setObjectName(QStringLiteral("save"));
    restore->setObjectName(QStringLiteral("restore"));
    connect(box, &QDialogButtonBox::accepted, this, &CFormatoXYZ::OnOK);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &CFormatoXYZ::OnSave);
    connect(restore, &QPushButton::clicked, this, &CFormatoXYZ::OnRestore);
    layout->addWidget(box);
    OnInitDialog();
}

void CFormatoXYZ::OnInitDialog() {
    std::copy(std::begin(drawing.xyzFieldCodes), std::end(drawing.xyzFieldCodes), xyzFieldCodesEdit);
    // Mode 13 selects one point per line; each other value is shown as one value per line.
    xyzFormatModeEdit = drawing.xyzFormatMode;
    (xyzFormatModeEdit == 13 ? onePointPerLine : oneValuePerLine)->setChecked(true);
    for (int i = 0; i < 4; ++i) {
        // A code above 4 has no item in the list and is taken as 4, so 7 becomes the empty column.
        // The drawing gets the corrected code only when the format is applied.
        const uint16_t code = std::min<uint16_t>(xyzFieldCodesEdit[i], 4);
        xyzFieldCodesEdit[i] = code;
        data[i]->setCurrentIndex(code);
    }
}

void CFormatoXYZ::ApplyFormat() {
    setUndoKind(UndoKind::none);
    std::copy(std::begin(xyzFieldCodesEdit), std::end(xyzFieldCodesEdit), drawing.xyzFieldCodes);
    // The radio buttons have no handler that keeps the copy up to date, unlike the lists, so the
    // mode is read from them here.
    xyzFormatModeEdit = onePointPerLine->isChecked() ? 13 : 11;
    drawing.xyzFormatMode = xyzFormatModeEdit;
}

void CFormatoXYZ::OnOK() {
    ApplyFormat();
    accept();
}

void CFormatoXYZ::OnSave() {
    // The format is applied to the drawing before the file is written, and a later Cancel does not
    // take it back.
    ApplyFormat();
    std::string problem;
    if (!writeXyzFormatFile(problem))
        platform::messageBox("The XYZ format file \"" + std::string(kXyzFormatFileName) +
                                 "\" cannot be saved: " + problem + ".",
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void CFormatoXYZ::OnRestore() {
    readXyzFormatFile();
    // The fields are refilled from the drawing, so edits not yet applied are lost.
    OnInitDialog();
}

bool runXyzSetupDialog(QWidget* parent, const std::function<int(QDialog&)>& run) {
    CFormatoXYZ dialog(parent);
    run(dialog);
    // The answer depends on the drawing and not on the button pressed: codes 0, 1, 2, 4 give true
    // even after Cancel, while four times 4 gives false, as no column holds anything.
    return std::any_of(std::begin(drawing.xyzFieldCodes), std::end(drawing.xyzFieldCodes),
                       [](uint16_t c) { return c != 4; });
}
