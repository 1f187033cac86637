// Tavelin configurateur wifi: finds a Tavelin indoor-air-quality sensor on a serial port and
// hands it the Wi-Fi network, password and data-update period it is to use.

#include <QApplication>

#include "ui/configurator.h"
#include "ui/core_dumps.h"

int main(int argc, char* argv[]) {
    // Before anything else: the password is to end up in no core dump.
    tavelin::disable_core_dumps();

    QApplication app(argc, argv);
    tavelin::Configurator configurator;
    configurator.start();
    return app.exec();
}
