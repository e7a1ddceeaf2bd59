#include "Application.h"

#include <QMainWindow>

#include "Document.h"

QMainWindow* createMainWindow() {
    auto* frame = new QMainWindow;
    frame->setWindowTitle(QStringLiteral("Vellumo_3D"));
    theDocument().OnNewDocument();
    return frame;
}
