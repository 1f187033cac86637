// The end of the program, by its window or by a signal: every port it opened is closed before
// it ends, so no lock file is left to keep the port from the next run, whoever starts it.

#include <signal.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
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

namespace {
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}
}  // namespace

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

    void ownLockFileGoesAtAnEndThatClosesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signal");  // that it dies of; with none, it exits with 1
        // Whose the lock files are made to look: its own, or its lock file rewritten to name
        // another "program" or "host" along with its process id, or "another port"'s lock file
        // naming its process id and another program (a process with the same id in another pid
        // namespace).
        QTest::addColumn<QString>("foreign");
        // Qt's X11 layer calls exit() when the display goes (a logout).
        QTest::newRow("exit()") << QStringLiteral("exit") << 0 << QString();
        // A thread stuck opening a port: the process ends without tearing down.
        QTest::newRow("with a thread stuck in the system")
            << QStringLiteral("stuck") << 0 << QString();
        QTest::newRow("SIGQUIT") << QStringLiteral("wait") << int(SIGQUIT) << QString();
        QTest::newRow("abort()") << QStringLiteral("abort") << int(SIGABRT) << QString();
        QTest::newRow("abort(), with a SIGABRT handler of its own")
            << QStringLiteral("abort-handled") << 0 << QString();
        QTest::newRow("SIGSEGV, a bad write")
            << QStringLiteral("fault") << int(SIGSEGV) << QString();
        QTest::newRow("SIGBUS, a mapped file cut short")
            << QStringLiteral("bus") << int(SIGBUS) << QString();
        QTest::newRow("exit(), its lock naming another program")
            << QStringLiteral("exit") << 0 << QStringLiteral("program");
        QTest::newRow("SIGSEGV, its lock naming another host")
            << QStringLiteral("fault") << int(SIGSEGV) << QStringLiteral("host");
        QTest::newRow("exit(), another port's lock naming its process id")
            << QStringLiteral("exit") << 0 << QStringLiteral("another port");
    }
    void ownLockFileGoesAtAnEndThatClosesNothing() {
        QFETCH(QString, how);
        QFETCH(int, signal);
        QFETCH(QString, foreign);
        FakeSensor sensor(dir.path());
        const QString otherLock =
            QFileInfo(sensor.lockFile()).path() + QStringLiteral("/LCK..ttyS-tavelin-test");
        const auto removeLocks = qScopeGuard([&] {
            QFile::remove(sensor.lockFile());
            QFile::remove(otherLock);
        });
        QProcess helper;
        // Under the sanitizers the helper dies of its fault as a release build does, rather than
        // in the sanitizer's report (which the handler hands the fault on to).
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) +
                       QStringLiteral(":handle_segv=0:handle_sigbus=0:handle_abort=0"));
        helper.setProcessEnvironment(env);
        helper.start(QStringLiteral(LOCK_EXIT_HELPER), {sensor.link(), how});
        QVERIFY(helper.waitForReadyRead(10000));
        QCOMPARE(helper.readAllStandardOutput(), QByteArray("open\n"));

        // Qt's lock file: the process id, the program's name, the host's, more.
        QList<QByteArray> lines = read_file(sensor.lockFile()).split('\n');
        QVERIFY(lines.size() > 3);
        QCOMPARE(lines[0], QByteArray::number(helper.processId()));
        if (foreign == QLatin1String("program")) lines[1] = "minicom";
        if (foreign == QLatin1String("host")) lines[2] = "another-host";
        QVERIFY(write_file(sensor.lockFile(), lines.join('\n')));
        if (foreign == QLatin1String("another port"))
            QVERIFY(write_file(otherLock, lines[0] + "\nminicom\n" + lines[2] + '\n'));

        if (signal == SIGQUIT)
            ::kill(pid_t(helper.processId()), SIGQUIT);  // Ctrl-\ in its terminal
        else
            helper.write("\n");
        QVERIFY(helper.waitForFinished(10000));
        QCOMPARE(helper.exitStatus(), signal ? QProcess::CrashExit : QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), signal ? signal : 1);
        const bool ownNamed =
            foreign != QLatin1String("program") && foreign != QLatin1String("host");
        QCOMPARE(QFile::exists(sensor.lockFile()), !ownNamed);
        QCOMPARE(QFile::exists(otherLock), foreign == QLatin1String("another port"));
    }
};

QTEST_MAIN(ProgramEndTest)
#include "program_end_test.moc"
