#include <QApplication>

#include "Application.h"
#include "qt/QtFileDialogs.h"
#include "qt/QtServices.h"

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vellumo"));
    QApplication::setApplicationName(QStringLiteral("Vellumo_3D"));
    platform::QtServices services;
    platform::setServices(&services);
    platform::QtFileDialogs fileDialogs;
    platform::setFileDialogs(&fileDialogs);
    int rc = 1;
    {
        CVellumo_3DApp app;
        QStringList arguments = QApplication::arguments();
        arguments.removeFirst();
        if (app.InitInstance(arguments)) rc = qtApp.exec();
    }
    platform::setFileDialogs(nullptr);
    platform::setServices(nullptr);
    return rc;
}
