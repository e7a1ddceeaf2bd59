// File > Print, Print Preview and Page Setup. A drawing can always be printed to a PDF file, whether
// or not a printer is installed; with no printer that is what Print offers first. The page (paper
// size and orientation) chosen in Page Setup or in the preview holds for the rest of the run.
#pragma once
#include <QDialog>
#include <QPageLayout>

#include "CommandTable.h"

class QComboBox;
class QRadioButton;

// File > Print, Print Preview and Page Setup on the page `layout`, which Page Setup and the preview
// change.
void addPrintCommands(CommandHandlers& handlers, QWidget* frame, QPageLayout& layout);

// The Print dialog: where the drawing goes, a printer or a PDF file; it names the page.
class PrintDestinationDialog : public QDialog {
  public:
    PrintDestinationDialog(QWidget* parent, const QPageLayout& page);
    // The entry of the list that prints to a PDF file.
    static QString pdfEntry();
    QComboBox* destinations = nullptr;
    bool toFile() const;
    QString printerName() const;
};

// Page Setup for a printer Qt has no native setup dialog for (the PDF printer): paper and orientation.
class PageSetupDialog : public QDialog {
  public:
    PageSetupDialog(QWidget* parent, const QPageLayout& layout);
    QComboBox* paper = nullptr;
    QRadioButton* portrait = nullptr;
    QRadioButton* landscape = nullptr;
    // The layout given with the paper and orientation chosen (its margins and units kept).
    QPageLayout chosenLayout() const;

  private:
    QPageLayout given_;
};
