// Options > Layers Parameters: the active layer, the six display flags and the visibility of each of
// the 100 layers, edited in a working copy that OK puts in force.
#pragma once
#include <QDialog>

#include "State.h"

class QCheckBox;
class QSpinBox;

class CParametriLucidiDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CParametriLucidiDlg(QWidget* parent = nullptr);
    // The dialog, modal; true when it was closed with OK (the drawing and the layer button are then
    // drawn again).
    static bool RunLayersDialog(QWidget* parent);

    void OnInitDialog();
    void OnOK();

    QSpinBox* activeLayerEdit() const { return activeLayer_; }
    QCheckBox* layerCheck(int k) const { return layers_[k]; } // 0..99

    // The working copy of layerSettings the dialog edits, and whether it was closed with OK.
    layerSettingsBlock layerSettingsEdit{};
    int32_t layersChanged = 0;

  private:
    QSpinBox* activeLayer_;
    QCheckBox* flags_[6];
    QCheckBox* layers_[100];
};
