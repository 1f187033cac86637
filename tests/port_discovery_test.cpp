// Finding the sensor: the presence probe through a real pseudo-terminal, the candidate ports of
// each platform, and detection passes over folders of good and bad candidates.

#include "device/port_discovery.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>

#include "fake_sensor.h"
#include "quiet_check.h"

using namespace tavelin;
using namespace std::chrono_literals;

class PortDiscoveryTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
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
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("found");
        QTest::newRow("09 is the sensor") << QByteArray("\x09") << true;
        QTest::newRow("41 is not") << QByteArray("A") << false;
        QTest::newRow("silence is not") << QByteArray() << false;
    }
    void probeAnswers() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, found);
        FakeSensor sensor(dir.path());
        if (!answer.isEmpty()) sensor.answer(0x08, answer);

        auto link = scan_single_port(search(), sensor.name());
        QCOMPARE(bool(link), found);
        QCOMPARE(sensor.received(), QByteArray("\x08"));
        // The sensor's port stays open; any other is closed at once.
        QCOMPARE(sensor.isOpenByHost(), found);
        link.reset();
        QTRY_VERIFY(!sensor.isOpenByHost());
    }

    void lineIsRaw() {
        // Every byte value crosses the line unchanged both ways: nothing is taken as a
        // signal, an end of file or a line ending by the tty layer.
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        auto link = scan_single_port(search(), sensor.name());
        QVERIFY(link);
        QByteArray all;
        for (int b = 0; b < 256; ++b) all.append(char(b));
        QVERIFY(link->write(all));
        QTRY_COMPARE(sensor.received(), QByteArray("\x08") + all);
        sensor.send(all);
        QByteArray back;
        for (int i = 0; i < 256; ++i) {
            const ReadResult r = link->readByte(1000);
            QCOMPARE(r.status, ReadResult::Status::Byte);
            back.append(r.byte);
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

    void otherCandidates() {
        QVERIFY(candidate_ports(search()).isEmpty());
        for (const char* name : {"tty.b", "ttyS0", "cu.a", "tty", "cu", "xtty.c", "tty.a",
                                 "cu.usbserial-1420", ".tty.hidden"})
            QVERIFY(QFile(dir.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly));
        // Only tty.* and cu.* entries, in the order the folder lists them, unsorted.
        QStringList listed;
        DIR* d = opendir(QFile::encodeName(dir.path()).constData());
        while (dirent* e = readdir(d)) {
            const QString n = QFile::decodeName(e->d_name);
            if (n.startsWith(QLatin1String("tty.")) || n.startsWith(QLatin1String("cu.")))
                listed << n;
        }
        closedir(d);
        QCOMPARE(listed.size(), 4);
        QCOMPARE(candidate_ports(search()), listed);
        QCOMPARE(port_location(search(), QStringLiteral("tty.a")), dir.filePath("tty.a"));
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
        auto s = scanner.scan_serial_ports();
        QVERIFY(s);
        QCOMPARE(s->thread(), QThread::currentThread());
        QVERIFY(winner.isOpenByHost());
        QCOMPARE(later.received(), QByteArray());
        QVERIFY(!later.isOpenByHost());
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
        QVERIFY(!scanner.scan_serial_ports());
        // Each was tried and let go; the busy one could not be opened at all.
        QCOMPARE(wrong.received(), QByteArray("\x08"));
        QCOMPARE(silent.received(), QByteArray("\x08"));
        QVERIFY(!wrong.isOpenByHost());
        QVERIFY(!silent.isOpenByHost());
        QCOMPARE(busy.received(), QByteArray());

        // A sensor plugged in among them is found by the next pass.
        FakeSensor sensor(dir.path(), QStringLiteral("tty.sensor"));
        sensor.answer(0x08, "\x09");
        auto s = scanner.scan_serial_ports();
        QVERIFY(s);
        QVERIFY(sensor.isOpenByHost());
        QVERIFY(!wrong.isOpenByHost());
        QVERIFY(!silent.isOpenByHost());
    }

    void forbiddenCandidateIsSkipped() {
        if (geteuid() == 0) QSKIP("root opens any file; a forbidden port needs another user");
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        QCOMPARE(chmod(QFile::encodeName(QFileInfo(sensor.link()).symLinkTarget()).constData(), 0),
                 0);
        PortScanner scanner(search());
        QVERIFY(!scanner.scan_serial_ports());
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
        QVERIFY(!scanner.scan_serial_ports());
        QCOMPARE(late.received(), QByteArray());
        // A port whose probe still hangs is not probed again meanwhile.
        QVERIFY(!scanner.scan_serial_ports());
        QCOMPARE(calls->load(), 1);
        QCOMPARE(scanner.abandonedProbesRunning(), 1);

        // Let go, the probe gets its answer, but its port is closed and never handed over.
        release->release();
        QTRY_COMPARE_WITH_TIMEOUT(late.received(), QByteArray("\x08"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(scanner.abandonedProbesRunning(), 0, 5000);
        QVERIFY(!late.isOpenByHost());
    }
};

QTEST_GUILESS_MAIN(PortDiscoveryTest)
#include "port_discovery_test.moc"
