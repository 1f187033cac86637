// Tavelin configurateur wifi: finds a Tavelin indoor-air-quality sensor on a serial port and
// hands it the Wi-Fi network, password and data-update period it is to use.

#include <QApplication>

#include "ui/configurator.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    tavelin::Configurator configurator;
    configurator.start();
    return app.exec();
}
