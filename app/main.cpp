#include <QApplication>
#include <QMainWindow>

#include "Application.h"
#include "QtServices.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vellumo"));
    QApplication::setApplicationName(QStringLiteral("Vellumo_3D"));
    platform::QtServices services;
    platform::setServices(&services);
    QMainWindow* frame = createMainWindow();
    services.parentWidget = frame;
    frame->showMaximized();
    const int rc = app.exec();
    delete frame;
    platform::setServices(nullptr);
    return rc;
}
