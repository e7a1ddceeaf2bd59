// What the program keeps from one command to the next besides the drawing and the program-wide
// state of the model: the page of prints, the export's options, a file read ahead of the drawing it
// goes into. The start-up owns one for the run and hands each part to the commands that use it.
#pragma once
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <memory>
#include <optional>

#include "DwgDxfExport.h"
#include "ExchangeCommands.h"
#include "PictureImport.h"

// A file opened by path (command line, recent files, Open with all files) is read and checked
// before the open drawing is given up; what was read waits here for the new drawing, one file at
// a time.
struct PreparedImports {
    std::optional<pictures::PreparedPicture> picture;
    std::unique_ptr<kit::Database> dwgDxf;
    std::optional<PreparedXyz> xyz;
    void clear() {
        picture.reset();
        dwgDxf.reset();
        xyz.reset();
    }
};

struct AppState {
    // The page every print and preview uses: A4 landscape, margins of 10 mm, until Page Setup or the
    // preview changes it.
    QPageLayout printLayout{QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                            QPageLayout::Millimeter};
    // What the export options dialog chose last.
    dwgexport::ExportOptions exportOptions;
    PreparedImports prepared;
};
