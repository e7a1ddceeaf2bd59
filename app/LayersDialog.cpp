/*
 * Lets the user set the active layer, six display flags and which of 100 layers are shown. The
 * constructor builds the controls and ends in OnInitDialog, which copies the drawing's settings
 * into a working block and from there into the controls. OnOK runs the other way, from controls to
 * block to drawing, and sets layersChanged. RunLayersDialog reads that mark once the modal run is
 * over and redraws only if it is set.
 */
#include "LayersDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "AboutDialog.h"
#include "DialogBars.h"
#include "DrawingView.h"
#include "Frame.h"
#include "MainFrame.h"
#include "Undo.h"

namespace {
// The order has to match kFlagTexts, because check box i edits field i: index 2 is
// hatchingsVisible here and the hatchings text there. The index is not checked and must be 0 to 5.
int32_t* flagField(layerSettingsBlock& b, int i) {
    int32_t* fields[6] = {&b.dimOtherLayers, &b.activeLayerOnly,  &b.hatchingsVisible,
                          &b.textsVisible,   &b.tolvCodesVisible, &b.selectActiveLayerOnly};
    return fields[i];
}
} // namespace

CParametriLucidiDlg::CParametriLucidiDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("layersDialog"));
    setWindowTitle(QStringLiteral("Visible Layers"));
    auto* top = new QVBoxLayout(this);
    auto* activeRow = new QHBoxLayout;
    activeRow->addWidget(new QLabel(QStringLiteral("Active Layer"), this));
    activeLayer_ = new QSpinBox(this);
    activeLayer_->setObjectName(QStringLiteral("activeLayer"));
    // The spin box holds the value to 0..99, so an active layer outside the layers cannot be entered.
    activeLayer_->setRange(0, 99);
    activeRow->addWidget(activeLayer_);
    activeRow->addStretch();
    top->addLayout(activeRow);
    static const char* const kFlagTexts[6] = {"Non-Active Layers Attenuated",
                                              "Only Active Layer Visible",
                                              "Hatchings Visible",
                                              "Testi visibili",
                                              "TOLV Code Visible",
                                              "Select Only Active Layer"};
    for (int i = 0; i < 6; ++i) {
        flags_[i] = new QCheckBox(QString::fromUtf8(kFlagTexts[i]), this);
        flags_[i]->setObjectName(QStringLiteral("flag%1").arg(i));
        top->addWidget(flags_[i]);
    }
    auto* box = new QGroupBox(QStringLiteral("Visible Layers:"), this);
    auto* grid = new QGridLayout(box);
    grid->setSpacing(2);
    // Layer k sits in row k / 10 and column k % 10; the digits along two edges name rows and columns.
    for (int i = 0; i < 10; ++i) {
        grid->addWidget(new QLabel(QString::number(i), box), 0, i + 1, Qt::AlignCenter);
        grid->addWidget(new QLabel(QString::number(i), box), i + 1, 0, Qt::AlignCenter);
    }
    for (int k = 0; k < 100; ++k) {
        layers_[k] = new QCheckBox(box);
        layers_[k]->setObjectName(QStringLiteral("layer%1").arg(k));
        layers_[k]->setToolTip(QString::number(k));
        // Row 0 and column 0 hold the digit labels, so both are shifted by one: layer 37 goes into
        // grid row 4, column 8.
        grid->addWidget(layers_[k], k / 10 + 1, k % 10 + 1);
    }
    top->addWidget(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CParametriLucidiDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
    // Comes last because it writes into the spin box and check boxes made above.
    OnInitDialog();
}

void CParametriLucidiDlg::OnInitDialog() {
    // The whole block is copied, so any field without a control here goes back unchanged on OK.
    layerSettingsEdit = drawing.layerSettings;
    // A stored active layer outside 0..99 shows as the nearest layer.
    activeLayer_->setValue(std::clamp<int32_t>(layerSettingsEdit.activeLayer, 0, 99));
    for (int i = 0; i < 6; ++i)
        flags_[i]->setChecked(*flagField(layerSettingsEdit, i) != 0);
    for (int k = 0; k < 100; ++k)
        layers_[k]->setChecked(layerSettingsEdit.layerVisible[k] != 0);
}

void CParametriLucidiDlg::OnOK() {
    // The value comes from the spin box, not from the stored one: a stored 120 is shown as 99 and
    // saved as 99 on OK, even if the user never touched it.
    layerSettingsEdit.activeLayer = activeLayer_->value();
    for (int i = 0; i < 6; ++i)
        *flagField(layerSettingsEdit, i) = flags_[i]->isChecked() ? 1 : 0;
    for (int k = 0; k < 100; ++k)
        layerSettingsEdit.layerVisible[k] = layers_[k]->isChecked() ? 1 : 0;
    setUndoKind(UndoKind::none);
    drawing.layerSettings = layerSettingsEdit;
    // Stays 0 on Cancel, which is how RunLayersDialog tells the two ways of closing apart.
    layersChanged = 1;
    accept();
}

bool CParametriLucidiDlg::RunLayersDialog(QWidget* parent) {
    CParametriLucidiDlg dialog(parent);
    appDialogs()->runModal(dialog);
    if (!dialog.layersChanged) return false;
    documentWindow()->invalidateView();
    if (CMainFrame* frame = theMainFrame()) frame->leftBar()->update();
    return true;
}
