// The About box, and the seam through which the shell runs its modal dialogs (the About box and the
// settings dialogs), so that tests and the start-up benchmark can answer them.
#pragma once
#include <QDialog>
#include <QString>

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

// The dialogs in force (the real ones until others are installed).
AppDialogs& appDialogs();
// Installs `d` (not owned); nullptr restores the real dialogs. Returns the previous ones.
AppDialogs* setAppDialogs(AppDialogs* d);

// Answers every dialog at once and counts what was asked.
class AnsweringAppDialogs : public AppDialogs {
  public:
    int aboutCount = 0;
    bool frameVisibleAtFirstAbout = false;
    void runAbout(QWidget* parent) override;
    // Rejects every settings dialog unless a test answers it (tests override this).
    int runModal(QDialog&) override { return QDialog::Rejected; }
};
