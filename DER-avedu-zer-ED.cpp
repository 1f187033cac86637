// Tavelin configurateur wifi: finds a Tavelin indoor-air-quality sensor on a serial port and
// hands it the Wi-Fi network, password and data-update period it is to use.

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "device/core_dumps.h"
#include "device/end_signals.h"
#include "device/program_end.h"
#include "ui/configurator.h"
#include "ui/texts.h"

namespace {
// While the application object is made: a fatal error there is Qt finding no display it can
// open (no graphical session, over SSH say), which it would end with an abort and the advice
// to reinstall. Qt's warnings before it, which say what it tried, go to standard error as Qt
// writes them.
void no_display(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')),
                   stderr);
        return;
    }
    std::fputs(qPrintable(tavelin::TXT_NO_DISPLAY + QLatin1Char('\n')), stderr);
    // No port is open yet, and nothing is to be saved.
    std::_Exit(1);
}
}  // namespace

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
    const QtMessageHandler qt_handler = qInstallMessageHandler(no_display);
    QApplication app(argc, argv);
    qInstallMessageHandler(qt_handler);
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
