// Tavelin configurateur wifi: finds a Tavelin indoor-air-quality sensor on a serial port and
// hands it the Wi-Fi network, password and data-update period it is to use.

#include <QApplication>
#include <QIcon>

#include "device/core_dumps.h"
#include "device/end_signals.h"
#include "device/program_end.h"
#include "ui/configurator.h"

int main(int argc, char* argv[]) {
    // Before anything else: the password is to end up in no core dump.
    tavelin::disable_core_dumps();
    tavelin::remove_lock_files_at_exit();

    // One name ties the windows to the desktop entry tavelin-configurateur.desktop and its icon:
    // the application name is the class of X11's WM_CLASS (the entry's StartupWMClass), the
    // desktop file name is the Wayland app id. No display name: Qt would append it to the title
    // of every pop-up window.
    QApplication::setApplicationName(QStringLiteral("tavelin-configurateur"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tavelin-configurateur"));
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tavelin-configurateur.png")));
    // Asked to end (logging out, kill), the program ends as when its window is closed.
    tavelin::quit_on_end_signals(app, 0);

    int status = 0;
    int stuck = 0;
    {
        tavelin::Configurator configurator;
        configurator.start();
        status = app.exec();
        stuck = configurator.shutdown();
    }
    // Every port it could close is closed by now.
    return tavelin::end_process(status, stuck);
}
