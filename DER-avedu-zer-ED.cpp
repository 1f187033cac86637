// Tavelin configurateur wifi: finds a Tavelin indoor-air-quality sensor on a serial port and
// hands it the Wi-Fi network, password and data-update period it is to use.

#include <QApplication>
#include <QIcon>
#include <cstdlib>

#include "ui/configurator.h"
#include "ui/core_dumps.h"

int main(int argc, char* argv[]) {
    // Before anything else: the password is to end up in no core dump.
    tavelin::disable_core_dumps();

    // One name ties the windows to the desktop entry tavelin-configurateur.desktop and its icon:
    // the application name is the class of X11's WM_CLASS (the entry's StartupWMClass), the
    // desktop file name is the Wayland app id. No display name: Qt would append it to the title
    // of every pop-up window.
    QApplication::setApplicationName(QStringLiteral("tavelin-configurateur"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tavelin-configurateur"));
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tavelin-configurateur.png")));

    int status = 0;
    bool probesLeft = false;
    {
        tavelin::Configurator configurator;
        configurator.start();
        status = app.exec();
        probesLeft = configurator.probesRunning() > 0;
    }
    // A probe stuck in the system's open() may come back at any moment, into a library being
    // torn down: the program ends without tearing down (the sensor's port is closed already).
    if (probesLeft) std::_Exit(status);
    return status;
}
