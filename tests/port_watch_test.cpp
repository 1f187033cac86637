// The system's word on ports coming and going: a port linked into the watched folder is probed
// at once, not at the next pass, and a sensor whose node goes is lost though its line still
// answers.

#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

#include "fake_sensor.h"
#include "quiet_check.h"
#include "ui/configurator.h"
#include "ui/texts.h"
#include "window_parts.h"

using namespace tavelin;

class PortWatchTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;    // watched
    QTemporaryDir aside;  // not watched: where the sensor waits to be linked in

    // The waiting window's status line, every text it took, in order.
    struct Window {
        std::unique_ptr<Configurator> app;
        QStringList shown;

        Window(const QString& folder, PortScanner::Probe probe) {
            app = std::make_unique<Configurator>(PortSearch{Platform::Other, folder},
                                                 std::move(probe));
            QObject::connect(part<ChangeableText>(*app, "txtvar"), &ChangeableText::changed,
                             [this](const QString& text) { shown << text; });
            app->start();
        }
        bool found() const {
            return QTest::qWaitFor(
                [this] { return app->hasSensor() && part<QPushButton>(*app, "btnScan"); }, 5000);
        }
    };

private slots:
    void initTestCase() {
        quiet_check::install();
        QVERIFY(dir.isValid());
        QVERIFY(aside.isValid());
    }
    void cleanup() {
        QFile::remove(dir.filePath(QStringLiteral("tty.tavelin")));
        QUIET_CHECK();
    }

    // The waiting text takes a dot at each attempt: a sensor found with none shown was found by
    // the first attempt, or by a pass between it and the second, not by the second.
    void probedBeforeTheNextPass_data() {
        QTest::addColumn<bool>("duringAPass");
        QTest::newRow("linked between two passes") << false;
        QTest::newRow("linked while a pass probes another port") << true;
    }
    void probedBeforeTheNextPass() {
        QFETCH(bool, duringAPass);
        FakeSensor sensor(aside.path());
        sensor.answer(0x08, "\x09");
        const QString target = QFile::symLinkTarget(sensor.link());
        const QString link = dir.filePath(QStringLiteral("tty.tavelin"));
        std::unique_ptr<FakeSensor> silent;
        if (duringAPass) silent = std::make_unique<FakeSensor>(dir.path(), "tty.silent");
        const PortSearch search{Platform::Other, dir.path()};
        std::atomic<bool> linked = false;
        Window window(dir.path(), [&](const QString& port) {
            // Linked once the silent port's probe is under way: it waits out its read time-out.
            if (port == QLatin1String("tty.silent") && !linked.exchange(true))
                QFile::link(target, link);
            return scan_single_port(search, port);
        });
        if (!duringAPass) {
            // The first attempt, with no port to probe, ends as it starts.
            QVERIFY(QTest::qWaitFor([&] { return !window.shown.isEmpty(); }, 5000));
            QCOMPARE(window.shown, QStringList{TXT_WAITING_FOR_DEVICE});
            QVERIFY(QFile::link(target, link));
        }
        QVERIFY(window.found());
        QCOMPARE(window.shown, (QStringList{TXT_WAITING_FOR_DEVICE, TXT_DEVICE_FOUND}));
        QCOMPARE(sensor.received(), QByteArray("\x08"));
        if (silent) QCOMPARE(silent->received(), QByteArray("\x08"));
        window.app.reset();
    }

    // One 08 a pass for each port: a notice that comes once the pass has probed its port is no
    // new port, unless the port went and came back meanwhile (another device, maybe).
    void aPortIsProbedOnceAPassUnlessItCameBack_data() {
        QTest::addColumn<bool>("cameBack");
        QTest::newRow("notice late for a port the pass listed") << false;
        QTest::newRow("gone and back once probed") << true;
    }
    void aPortIsProbedOnceAPassUnlessItCameBack() {
        QFETCH(bool, cameBack);
        const PortSearch search{Platform::Other, dir.path()};
        const QString link = dir.filePath(QStringLiteral("tty.a"));
        // Seen here when the scanner's own watch sees it: the system tells both at once.
        PortWatch watch(dir.path());
        bool went = false;
        std::atomic<bool> back = false;
        std::atomic<bool> relinked = false;
        connect(&watch, &PortWatch::gone, this, [&] { went = true; });
        connect(&watch, &PortWatch::appeared, this, [&] { back = went; });
        PortScanner scanner(search, [&](const QString& port) {
            ProbeResult result = scan_single_port(search, port);
            if (cameBack && !relinked.exchange(true)) {
                const QString target = QFile::symLinkTarget(link);
                QFile::remove(link);
                QFile::link(target, link);
                // Its probe not over yet, while the notices are taken.
                QDeadlineTimer limit(300);
                while (!back && !limit.hasExpired()) QThread::msleep(1);
            }
            return result;
        });
        FakeSensor a(dir.path(), QStringLiteral("tty.a"));
        std::optional<PortScanner::Pass> ended;
        // At once: its link's notice comes once the pass has listed it.
        scanner.scan_serial_ports([&](PortScanner::Pass pass) { ended = std::move(pass); });
        QVERIFY(QTest::qWaitFor([&] { return ended.has_value(); }, 5000));
        QCOMPARE(a.received(), QByteArray(cameBack ? "\x08\x08" : "\x08"));
    }

    void nodeGoneEndsTheSession() {
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        Window window(dir.path(), {});
        QVERIFY(window.found());
        // The node goes; the line stays up and nothing that is read or written fails.
        QVERIFY(QFile::remove(sensor.link()));
        QTRY_VERIFY_WITH_TIMEOUT(!window.app->hasSensor(), 5000);
        QCOMPARE(part<ChangeableText>(*window.app, "txtvar")->get(), TXT_WAITING_FOR_DEVICE);
        QTRY_VERIFY_WITH_TIMEOUT(!sensor.isOpenByHost(), 5000);
        window.app.reset();
    }
};

QTEST_MAIN(PortWatchTest)
#include "port_watch_test.moc"
