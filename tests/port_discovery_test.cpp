// Finding the sensor: the presence probe through a real pseudo-terminal, the candidate ports of
// each platform, and detection passes over folders of good and bad candidates.

#include "device/port_discovery.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "device/device_session.h"
#include "fake_sensor.h"
#include "quiet_check.h"

using namespace tavelin;
using namespace std::chrono_literals;
using Bursts = std::vector<FakeSensor::Burst>;

Q_DECLARE_METATYPE(Bursts)

namespace {
// Runs one pass to its end, the event loop turning meanwhile.
PortScanner::Pass run_pass(PortScanner& scanner) {
    std::optional<PortScanner::Pass> result;
    scanner.scan_serial_ports([&](PortScanner::Pass pass) { result = std::move(pass); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 60000)) return {};
    return std::move(*result);
}

// The entries of `folder` with one of `prefixes`, in the order the system lists them.
QStringList listed(const QString& folder, const QStringList& prefixes) {
    QStringList names;
    DIR* d = opendir(QFile::encodeName(folder).constData());
    while (dirent* e = readdir(d)) {
        const QString n = QFile::decodeName(e->d_name);
        for (const QString& p : prefixes)
            if (n.startsWith(p)) {
                names << n;
                break;
            }
    }
    closedir(d);
    return names;
}
}  // namespace

class PortDiscoveryTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    PortCloser closer;
    PortSearch search() const { return {Platform::Other, dir.path()}; }

private slots:
    void initTestCase() { quiet_check::install(); }
    void init() { QVERIFY(dir.isValid()); }
    void cleanup() {
        for (const QString& e :
             QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString path = dir.filePath(e);
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
        QUIET_CHECK();
    }

    void probeAnswers_data() {
        QTest::addColumn<Bursts>("answer");
        QTest::addColumn<bool>("found");
        QTest::newRow("09 is the sensor") << Bursts{{0ms, "\x09"}} << true;
        QTest::newRow("41 is not") << Bursts{{0ms, "A"}} << false;
        QTest::newRow("41 then 09 is not") << Bursts{{0ms, "A\x09"}} << false;
        QTest::newRow("silence is not") << Bursts{} << false;
        QTest::newRow("09 after 0.3 s is not") << Bursts{{300ms, "\x09"}} << false;
    }
    void probeAnswers() {
        QFETCH(Bursts, answer);
        QFETCH(bool, found);
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, answer);

        ProbeResult probe = scan_single_port(search(), sensor.name());
        QCOMPARE(bool(probe.link), found);
        QVERIFY(!probe.openFailure);
        QCOMPARE(sensor.received(), QByteArray("\x08"));
        // The sensor's port stays open; any other is closed at once.
        QCOMPARE(sensor.isOpenByHost(), found);
        probe.link.reset();
        QTRY_VERIFY(!sensor.isOpenByHost());
    }

    void lateAnswerIsNotTakenByALaterProbe() {
        // A port that answers too late, among others: its answer lands after its probe has
        // given up, and must not be read as the answer to the next pass's probe.
        FakeSensor late(dir.path(), QStringLiteral("tty.late"));
        late.answer(0x08, {{300ms, "\x09"}});
        FakeSensor silent(dir.path(), QStringLiteral("cu.silent"));
        PortScanner scanner(search());
        for (int pass = 0; pass < 3; ++pass) {
            QVERIFY(!run_pass(scanner).link);
            QTest::qWait(400);  // the late answer arrives meanwhile
        }
        QCOMPARE(late.received(), QByteArray("\x08\x08\x08"));
        // Now it answers in time: found.
        late.answer(0x08, "\x09");
        QVERIFY(run_pass(scanner).link);
    }

    void lineIsRaw() {
        // Every byte value crosses the line unchanged both ways: nothing is taken as a
        // signal, an end of file or a line ending by the tty layer.
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        auto link = scan_single_port(search(), sensor.name()).link;
        QVERIFY(link);
        QByteArray all;
        for (int b = 0; b < 256; ++b) all.append(char(b));
        QVERIFY(link->writeAndWait(all));
        QTRY_COMPARE(sensor.received(), QByteArray("\x08") + all);
        sensor.send(all);
        QByteArray back;
        for (int i = 0; i < 256; ++i) {
            const std::optional<char> byte = link->readByteWithin(1000);
            QVERIFY(byte);
            back.append(*byte);
        }
        QCOMPARE(back, all);
    }

    void windowsCandidates() {
        const QStringList ports = candidate_ports({Platform::Windows, dir.path()});
        QCOMPARE(ports.size(), 256);
        QCOMPARE(ports.front(), QStringLiteral("COM1"));
        QCOMPARE(ports[9], QStringLiteral("COM10"));
        QCOMPARE(ports.back(), QStringLiteral("COM256"));
        QCOMPARE(port_location({Platform::Windows, dir.path()}, ports.back()),
                 QStringLiteral("COM256"));
    }

    void unixCandidates() {
        QVERIFY(candidate_ports(search()).isEmpty());
        QVERIFY(candidate_ports({Platform::Linux, dir.path()}).isEmpty());
        for (const char* name :
             {"ttyUSB0", "tty.b", "ttyS0", "cu.a", "tty", "cu", "xtty.c", "ttyACM1", "tty.a",
              "cu.usbserial-1420", ".tty.hidden", "ttyUSB", "ttyAMA0", "usb.ttyUSB2"})
            QVERIFY(QFile(dir.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly));
        // macOS and the others: only tty.* and cu.*, in the order the folder lists them.
        const QStringList dotted = listed(dir.path(), {"tty.", "cu."});
        QCOMPARE(dotted.size(), 4);
        QCOMPARE(candidate_ports(search()), dotted);
        QCOMPARE(port_location(search(), QStringLiteral("tty.a")), dir.filePath("tty.a"));
        // Linux: its USB serial ports too, after those, in listing order.
        const QStringList usb = listed(dir.path(), {"ttyUSB", "ttyACM"});
        QCOMPARE(usb.size(), 3);
        QCOMPARE(candidate_ports({Platform::Linux, dir.path()}), dotted + usb);
    }

    void firstAnsweringCandidateWins() {
        FakeSensor first(dir.path(), QStringLiteral("tty.first"));
        FakeSensor second(dir.path(), QStringLiteral("tty.second"));
        first.answer(0x08, "\x09");
        second.answer(0x08, "\x09");
        const QStringList order = candidate_ports(search());
        FakeSensor& winner = order.front() == first.name() ? first : second;
        FakeSensor& later = &winner == &first ? second : first;

        PortScanner scanner(search());
        PortScanner::Pass pass = run_pass(scanner);
        QVERIFY(pass.link);
        QCOMPARE(pass.link->location(), winner.link());
        QVERIFY(winner.isOpenByHost());
        QCOMPARE(later.received(), QByteArray());
        QVERIFY(!later.isOpenByHost());
        // The port stays open while it is served, and closes with it.
        pass.link.reset();
        QVERIFY(!winner.isOpenByHost());
    }

    void failingCandidatesAreSkipped() {
        // Every kind of candidate that is not the sensor.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("tty.folder")));
        QVERIFY(QFile(dir.filePath("tty.file")).open(QIODevice::WriteOnly));
        QCOMPARE(mkfifo(QFile::encodeName(dir.filePath("tty.fifo")).constData(), 0600), 0);
        QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("tty.dangling")));
        FakeSensor wrong(dir.path(), QStringLiteral("tty.wrong"));
        wrong.answer(0x08, "A");
        FakeSensor silent(dir.path(), QStringLiteral("cu.silent"));
        FakeSensor busy(dir.path(), QStringLiteral("tty.busy"));
        busy.answer(0x08, "\x09");
        auto holder = SerialLink::open(busy.link());  // another program holds it
        QVERIFY(holder);

        PortScanner scanner(search());
        PortScanner::Pass pass = run_pass(scanner);
        QVERIFY(!pass.link);
        QCOMPARE(pass.candidates, 7);
        // Each was tried and let go; the busy one could not be opened at all, and is named as
        // the one the user could free.
        QCOMPARE(wrong.received(), QByteArray("\x08"));
        QCOMPARE(silent.received(), QByteArray("\x08"));
        QVERIFY(!wrong.isOpenByHost());
        QVERIFY(!silent.isOpenByHost());
        QCOMPARE(busy.received(), QByteArray());
        QVERIFY(pass.problem);
        QCOMPARE(pass.problem->location, busy.link());
        QCOMPARE(pass.problem->failure.cause, OpenFailure::Cause::InUse);

        // A sensor plugged in among them is found by the next pass.
        FakeSensor sensor(dir.path(), QStringLiteral("tty.sensor"));
        sensor.answer(0x08, "\x09");
        const PortScanner::Pass found = run_pass(scanner);
        QVERIFY(found.link);
        QVERIFY(sensor.isOpenByHost());
        QVERIFY(!wrong.isOpenByHost());
        QVERIFY(!silent.isOpenByHost());
    }

    void forbiddenCandidateNamesItsGroup() {
        // A port this user may not open, though a group may: the probe says which group. Root
        // opens anything, so the probe runs in a child process as an unprivileged user.
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        const QByteArray node = QFile::encodeName(QFileInfo(sensor.link()).symLinkTarget());
        group* dialout = getgrnam("dialout");
        const gid_t gid = dialout ? dialout->gr_gid : getgid();
        const QString groupName =
            QString::fromLocal8Bit(dialout ? dialout->gr_name : getgrgid(gid)->gr_name);
        if (geteuid() == 0) QCOMPARE(chown(node.constData(), 0, gid), 0);
        QCOMPARE(chmod(node.constData(), 0660), 0);
        // Anyone may look into /dev; the test's folder must be as open.
        QVERIFY(QFile::setPermissions(
            dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther));
        const bool dropPrivileges = geteuid() == 0;
        if (!dropPrivileges && getgid() == gid) QSKIP("this user is in the port's group");

        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            if (dropPrivileges &&
                (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(10);
            const ProbeResult probe = scan_single_port(search(), sensor.name());
            if (probe.link) _exit(11);
            if (!probe.openFailure) _exit(12);
            if (probe.openFailure->cause != OpenFailure::Cause::PermissionDenied) _exit(13);
            _exit(probe.openFailure->group == groupName ? 0 : 14);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(sensor.received(), QByteArray());
    }

    void lockFileLeftBehindIsNamed() {
        // A program that ended without closing its port left a lock file that this user may
        // not remove: the port is refused, and the refusal names the file. Root may remove any
        // lock file, so the probe runs in a child process as an unprivileged user.
        if (geteuid() != 0) QSKIP("needs root, to play another user's lock file");
        if (!QFileInfo(QStringLiteral("/var/lock")).isWritable()) QSKIP("no /var/lock here");
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        const QByteArray node = QFile::encodeName(QFileInfo(sensor.link()).symLinkTarget());
        QCOMPARE(chmod(node.constData(), 0666), 0);
        QVERIFY(QFile::setPermissions(
            dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther));
        // The process that wrote it has ended.
        const pid_t ended = fork();
        if (ended == 0) _exit(0);
        QCOMPARE(waitpid(ended, nullptr, 0), ended);
        QString name = sensor.link();
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        const QString lock = QStringLiteral("/var/lock/LCK..") + name;
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(ended) + "\nDER-avedu-zer-ED\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
        file.close();
        const auto removeLock = qScopeGuard([&] { QFile::remove(lock); });

        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
            const ProbeResult probe = scan_single_port(search(), sensor.name());
            if (probe.link) _exit(11);
            if (!probe.openFailure) _exit(12);
            if (probe.openFailure->cause != OpenFailure::Cause::StaleLock) _exit(13);
            _exit(probe.openFailure->lockFile == lock ? 0 : 14);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(sensor.received(), QByteArray());
    }

    void hangingProbeIsAbandoned() {
        // A port whose opening hangs cannot be made on demand, so the probe is wrapped: it
        // stalls until the test lets it go, then opens a sensor that answers.
        FakeSensor late(dir.path(), QStringLiteral("tty.late"));
        late.answer(0x08, "\x09");
        const PortSearch where = search();
        auto release = std::make_shared<QSemaphore>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        PortScanner scanner(where, [where, release, calls](const QString& port) {
            ++*calls;
            release->acquire();
            return scan_single_port(where, port);
        });
        // The thread that asked for the pass goes on with its work while the probe hangs.
        QTimer ticker;
        int ticks = 0;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!run_pass(scanner).link);
        const qint64 passMs = clock.elapsed();
        QVERIFY2(ticks >= passMs / 10 / 4,
                 qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(passMs)));
        QCOMPARE(late.received(), QByteArray());
        // A port whose probe still hangs is not probed again meanwhile.
        QVERIFY(!run_pass(scanner).link);
        QCOMPARE(calls->load(), 1);
        QCOMPARE(scanner.abandonedProbesRunning(), 1);

        // Let go, the probe gets its answer, but its port is closed and never handed over.
        release->release();
        QTRY_COMPARE_WITH_TIMEOUT(late.received(), QByteArray("\x08"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(scanner.abandonedProbesRunning(), 0, 5000);
        QVERIFY(!late.isOpenByHost());
    }

    void probeEndingAsItsLimitRunsOut_data() {
        QTest::addColumn<bool>("reportFirst");  // the probe's report reaches this thread first
        QTest::addColumn<bool>("inTime");       // the probe has handed over before the limit
        QTest::newRow("reported, then the limit") << true << true;
        QTest::newRow("report waiting, then the limit") << false << true;
        QTest::newRow("the limit, then the probe ends") << false << false;
    }
    void probeEndingAsItsLimitRunsOut() {
        // A probe that found the sensor becomes the device port or is closed by its own worker,
        // never both, whichever of its report and its limit reaches this thread first. The
        // limit is made to fall exactly where each case needs it.
        QFETCH(bool, reportFirst);
        QFETCH(bool, inTime);
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        const PortSearch where = search();
        auto entered = std::make_shared<QSemaphore>();
        auto release = std::make_shared<QSemaphore>();
        PortScanner scanner(where, [where, entered, release](const QString& port) {
            entered->release();
            release->acquire();
            return scan_single_port(where, port);
        });
        std::optional<PortScanner::Pass> pass;
        scanner.scan_serial_ports([&](PortScanner::Pass p) { pass = std::move(p); });
        QVERIFY(entered->tryAcquire(1, 5000));
        if (inTime) {
            release->release();
            // Handed over; its report waits in this thread's queue.
            while (scanner.probesRunning() > 0) std::this_thread::sleep_for(1ms);
            if (reportFirst) QTRY_VERIFY(pass.has_value());
            scanner.probeLimitReached();
        } else {
            scanner.probeLimitReached();
            release->release();
        }
        QTRY_VERIFY_WITH_TIMEOUT(pass.has_value(), 5000);
        QCOMPARE(bool(pass->link), inTime);
        if (pass->link) {
            // Usable here: its reads and writes work on this thread.
            QVERIFY(sensor.isOpenByHost());
            DeviceSession session(std::move(pass->link), closer);
            sensor.answer(0x06, "\x02Home\n\x03");
            std::optional<std::vector<QByteArray>> list;
            session.requestNetworkList([&](auto names) { list = names; });
            QTRY_VERIFY(list.has_value());
            QCOMPARE(*list, std::vector<QByteArray>{"Home"});
        } else {
            // Found too late: the probe closed it, and it answered the probe all the same.
            QTRY_COMPARE_WITH_TIMEOUT(sensor.received(), QByteArray("\x08"), 5000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!sensor.isOpenByHost(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(scanner.probesRunning(), 0, 5000);
    }

    void workersAreFreedBetweenPasses() {
        // A window that waits for days runs a pass every second or so: each pass's worker
        // thread is freed once it has ended, not kept until the search stops.
        PortScanner scanner({Platform::Windows, dir.path()},
                            [](const QString&) { return ProbeResult{}; });
        for (int i = 0; i < 20; ++i) {
            QVERIFY(!run_pass(scanner).link);
            QTRY_VERIFY(scanner.workerThreads() <= 1);
        }
        QTRY_COMPARE(scanner.workerThreads(), 0);
    }

    void aProbeThatHasReturnedIsNotStuck() {
        // Abandoned at its limit, the probe returns just before the search is stopped: its
        // thread, slow to end, is waited for and not counted as stuck (which would end the
        // program without closing its ports).
        auto release = std::make_shared<QSemaphore>();
        PortScanner scanner(search(), [release](const QString&) {
            release->acquire();
            QObject::connect(QThread::currentThread(), &QThread::finished,
                             [] { std::this_thread::sleep_for(100ms); });
            return ProbeResult{};
        });
        FakeSensor sensor(dir.path());
        bool called = false;
        scanner.scan_serial_ports([&](PortScanner::Pass) { called = true; });
        QCOMPARE(scanner.probesRunning(), 1);
        scanner.probeLimitReached();
        QTest::qWait(PortScanner::kProbeLimitMs + 100);  // past its limit
        release->release();
        QVERIFY(QTest::qWaitFor([&] { return scanner.abandonedProbesRunning() == 0; }, 5000));
        QCOMPARE(scanner.stop(), 0);
        QCOMPARE(scanner.workerThreads(), 0);
    }

    void probesShareAWorkerThread() {
        // The 256 names of Windows, each failing at once: their probes take turns on one thread
        // of their own, rather than a thread each.
        std::set<Qt::HANDLE> threads;
        std::mutex mutex;
        PortScanner scanner({Platform::Windows, dir.path()}, [&](const QString&) {
            std::lock_guard lock(mutex);
            threads.insert(QThread::currentThreadId());
            return ProbeResult{};
        });
        const PortScanner::Pass pass = run_pass(scanner);
        QVERIFY(!pass.link);
        QCOMPARE(pass.candidates, 256);
        QCOMPARE(int(pass.ports.size()), 256);
        QCOMPARE(pass.ports.back().location, QStringLiteral("COM256"));
        for (const PortOutcome& port : pass.ports) QCOMPARE(port.state, PortOutcome::State::Silent);
        QCOMPARE(threads.size(), size_t(1));
        QVERIFY(!threads.count(QThread::currentThreadId()));
    }

    void closingDuringAHangingProbeDoesNotWaitForIt() {
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        const PortSearch where = search();
        auto entered = std::make_shared<QSemaphore>();
        auto release = std::make_shared<QSemaphore>();
        auto ended = std::make_shared<QSemaphore>();
        auto scanner = std::make_unique<PortScanner>(where, [=](const QString& port) {
            entered->release();
            release->tryAcquire(1, 20000);
            ProbeResult result = scan_single_port(where, port);
            ended->release();
            return result;
        });
        bool called = false;
        scanner->scan_serial_ports([&](PortScanner::Pass) { called = true; });
        QVERIFY(entered->tryAcquire(1, 5000));
        QElapsedTimer clock;
        clock.start();
        scanner.reset();
        // Gone at once, not after the probe (which would take 20 s).
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // The probe, let go, ends on its own, answered, and hands nothing to anyone.
        release->release();
        QVERIFY(ended->tryAcquire(1, 5000));
        QTRY_VERIFY(!sensor.isOpenByHost());
        QTest::qWait(50);
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(PortDiscoveryTest)
#include "port_discovery_test.moc"
