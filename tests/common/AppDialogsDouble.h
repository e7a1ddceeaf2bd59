// The application's dialogs answered at once, for tests and benchmarks that run the program.
#pragma once
#include <QDialog>
#include <QWidget>

#include "AboutDialog.h"

// Counts the About boxes and rejects every settings dialog (a test answers them by overriding
// runModal).
class AnsweringAppDialogs : public AppDialogs {
  public:
    int aboutCount = 0;
    bool frameVisibleAtFirstAbout = false;
    void runAbout(QWidget* parent) override {
        if (aboutCount == 0) frameVisibleAtFirstAbout = parent && parent->window()->isVisible();
        ++aboutCount;
    }
    int runModal(QDialog&) override { return QDialog::Rejected; }
};
