// File > Print, Print Preview and Page Setup. A drawing can always be printed to a PDF file, whether
// or not a printer is installed; with no printer that is what Print offers first. The page (paper
// size and orientation) chosen in Page Setup or in the preview holds for the rest of the run.
#pragma once
#include <QDialog>
#include <QPageLayout>

#include "CommandTable.h"

class QComboBox;
class QRadioButton;

void addPrintCommands(CommandHandlers& handlers, QWidget* frame);

// The page every print and preview uses: A4 landscape until Page Setup changes it.
QPageLayout& printPageLayout();
void resetPrintPageLayout();

// The Print dialog: where the drawing goes, a printer or a PDF file.
class PrintDestinationDialog : public QDialog {
  public:
    explicit PrintDestinationDialog(QWidget* parent);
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
    QPageLayout chosenLayout() const;
};
