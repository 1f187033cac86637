// The end of the program, by its window or by a signal: every port it opened is closed before
// it ends, so no lock file is left to keep the port from the next run, whoever starts it.

#include <signal.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "device/end_signals.h"
#include "fake_sensor.h"
#include "quiet_check.h"
#include "ui/configurator.h"

using namespace tavelin;

class ProgramEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        quiet_check::install();
        QVERIFY(dir.isValid());
        if (!QFileInfo(QStringLiteral("/var/lock")).isWritable())
            QSKIP("no lock files on this machine: /var/lock cannot be written");
        // Asked to end, the event loop returns 3.
        quit_on_end_signals(*qApp, 3);
    }
    void cleanup() { QUIET_CHECK(); }

    void noLockFileIsLeftBehind_data() {
        QTest::addColumn<bool>("sensorFound");
        QTest::addColumn<bool>("bySignal");
        for (const bool found : {false, true})
            for (const bool signal : {false, true})
                QTest::addRow("%s, ended by %s", found ? "sensor found" : "probing silent ports",
                              signal ? "SIGTERM" : "closing the window")
                    << found << signal;
    }
    void noLockFileIsLeftBehind() {
        QFETCH(bool, sensorFound);
        QFETCH(bool, bySignal);
        std::vector<std::unique_ptr<FakeSensor>> ports;
        for (int i = 0; i < 4; ++i)
            ports.push_back(
                std::make_unique<FakeSensor>(dir.path(), QStringLiteral("tty.port%1").arg(i)));
        if (sensorFound) ports.back()->answer(0x08, "\x09");
        const auto locked = [&] {
            QStringList files;
            for (const auto& port : ports)
                if (QFile::exists(port->lockFile())) files << port->lockFile();
            return files;
        };

        auto app = std::make_unique<Configurator>(PortSearch{Platform::Other, dir.path()});
        app->start();
        if (sensorFound)
            QTRY_VERIFY_WITH_TIMEOUT(app->hasSensor(), 5000);
        else  // a probe has a port open right now
            QVERIFY(QTest::qWaitFor([&] { return !locked().isEmpty(); }, 5000));
        QVERIFY(!locked().isEmpty());

        if (bySignal) {
            QTimer::singleShot(0, [] { raise(SIGTERM); });
            QCOMPARE(QCoreApplication::exec(), 3);
        } else {
            app->window()->close();
        }
        QCOMPARE(app->shutdown(), 0);
        // At once: nothing is left to close later.
        QCOMPARE(locked(), QStringList());
        for (const auto& port : ports) QVERIFY(!port->isOpenByHost());
    }

    void noLockFileIsLeftByAnEndThatClosesNothing_data() {
        QTest::addColumn<QString>("how");
        // Qt's X11 layer calls exit() when the display goes (a logout).
        QTest::newRow("exit()") << QStringLiteral("exit");
        // A thread stuck opening a port: the process ends without tearing down.
        QTest::newRow("with a thread stuck in the system") << QStringLiteral("stuck");
    }
    void noLockFileIsLeftByAnEndThatClosesNothing() {
        QFETCH(QString, how);
        FakeSensor sensor(dir.path());
        QProcess helper;
        helper.start(QStringLiteral(LOCK_EXIT_HELPER), {sensor.link(), how});
        QVERIFY(helper.waitForFinished(10000));
        QCOMPARE(helper.readAllStandardOutput(), QByteArray("open\n"));
        QCOMPARE(helper.exitCode(), 1);
        QVERIFY(!QFile::exists(sensor.lockFile()));
    }
};

QTEST_MAIN(ProgramEndTest)
#include "program_end_test.moc"
