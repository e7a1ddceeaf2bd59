/*
 * Starts the application object under Qt and enters the event loop only if its start-up succeeds.
 */
#include <QApplication>

#include "Application.h"

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vellumo"));
    QApplication::setApplicationName(QStringLiteral("Vellumo_3D"));
    CVellumo_3DApp app;
    QStringList arguments = QApplication::arguments();
    // The first entry is the program's own name.
    arguments.removeFirst();
    return app.InitInstance(arguments) ? qtApp.exec() : 1;
}
