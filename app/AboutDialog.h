// The About box, and the seam through which the shell runs its modal dialogs (the About box and the
// settings dialogs), so that tests and the start-up benchmark can answer them.
#pragma once
#include <QDialog>
#include <QString>

#include "Seam.h"

class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    QString versionText() const { return versionText_; }

  protected:
    // The box has no buttons: a click anywhere on it (or Esc) closes it.
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QString versionText_;
    QLabel* versionLabel_ = nullptr;
};

// The version line: string "Version" followed by " RELEASE 9.02 ".
QString aboutVersionText();

class AppDialogs {
  public:
    virtual ~AppDialogs() = default;
    // Runs the About box modally.
    virtual void runAbout(QWidget* parent) = 0;
    // Runs a settings dialog modally: QDialog::Accepted or QDialog::Rejected.
    virtual int runModal(QDialog& dialog) = 0;
};

// The dialogs in force.
platform::Seam<AppDialogs>& appDialogs();

// The program's own: each dialog runs modally over `parent`.
class QtAppDialogs final : public AppDialogs {
  public:
    void runAbout(QWidget* parent) override;
    int runModal(QDialog& dialog) override;
};
