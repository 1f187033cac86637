#pragma once

// A configurator that has found the fake sensor and shows its controls.

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <ctime>
#include <memory>

#include "fake_sensor.h"
#include "ui/configurator.h"
#include "ui/main_window.h"
#include "window_parts.h"

struct ReadyApp {
    FakeSensor sensor;
    std::unique_ptr<tavelin::Configurator> app;

    explicit ReadyApp(const QString& folder, tavelin::DeviceSession::Timing timing = {})
        : sensor(folder) {
        sensor.answer(0x08, "\x09");
        app = std::make_unique<tavelin::Configurator>(
            tavelin::PortSearch{tavelin::Platform::Other, folder}, tavelin::PortScanner::Probe{},
            timing);
        app->start();
    }
    // Waits for a sensor to be found (again); false if none is.
    bool found() {
        return QTest::qWaitFor(
            [this] {
                return app->hasSensor() && part<QPushButton>(*app, "btnScan") &&
                       part<QPushButton>(*app, "btnScan")->isEnabled();
            },
            5000);
    }

    // Presses "Scan" and waits for the exchange to end.
    bool scan() {
        QTest::mouseClick(part<QPushButton>(*app, "btnScan"), Qt::LeftButton);
        return QTest::qWaitFor([this] { return !app->scanRunning(); }, 15000);
    }

    QList<QByteArray> rows() const {
        const QListWidget* list = part<QListWidget>(*app, "listbox");
        QList<QByteArray> names;
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->data(tavelin::MainWindow::kNameBytesRole).toByteArray();
        return names;
    }

    // Whether the program leaves the processor alone for a while, events flowing: a port
    // that keeps waking the event loop would take about all of it. (Load on the machine can
    // only lower the share measured.)
    static bool idle() {
        const std::clock_t before = std::clock();
        QTest::qWait(500);
        return double(std::clock() - before) / CLOCKS_PER_SEC < 0.25;
    }

    void select(int row) {
        QListWidget* list = part<QListWidget>(*app, "listbox");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
};
