// "Scan": the list of Wi-Fi networks the sensor sees, as the list widget ends up holding it.

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "device/exchange_router.h"
#include "device/network_name.h"
#include "quiet_check.h"
#include "ready_app.h"
#include "ui/texts.h"

using namespace tavelin;
using namespace std::chrono_literals;
using Bursts = std::vector<FakeSensor::Burst>;

Q_DECLARE_METATYPE(Bursts)

class NetworkListTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        quiet_check::install();
        QVERIFY(dir.isValid());
    }
    void cleanup() { QUIET_CHECK(); }

    void listAnswers_data() {
        QTest::addColumn<Bursts>("answer");
        QTest::addColumn<QList<QByteArray>>("rows");
        const auto once = [](const char* bytes, int size) {
            return Bursts{{0ms, QByteArray(bytes, size)}};
        };
        QTest::newRow("empty") << once("\x02\x03", 2) << QList<QByteArray>{};
        QTest::newRow("two names")
            << once("\x02Home\nCafe\n\x03", 12) << QList<QByteArray>{"Home", "Cafe"};
        QTest::newRow("double LF keeps the empty row")
            << once("\x02Home\n\nCafe\n\x03", 13) << QList<QByteArray>{"Home", "", "Cafe"};
        QTest::newRow("ETX without LF stays in the name")
            << once("\x02Home\nCafe\x03", 11) << QList<QByteArray>{"Home", "Cafe\x03"};
        QTest::newRow("bytes before STX are dropped")
            << once("\x09zz\n\x06\x03\x02Home\n\x03", 13) << QList<QByteArray>{"Home"};
        QTest::newRow("not UTF-8, kept byte for byte")
            << once(
                   "\x02"
                   "Caf\xe9\n\xff\xfe\x80\n\x03",
                   11)
            << QList<QByteArray>{"Caf\xe9", "\xff\xfe\x80"};
        QTest::newRow("device order, duplicates kept")
            << once("\x02zeta\nalpha\nzeta\n\x03", 18)
            << QList<QByteArray>{"zeta", "alpha", "zeta"};
        // Pauses under the read time-out between bursts, longer than it in all.
        QTest::newRow("bursts") << Bursts{{0ms, "\x02Ho"}, {30ms, "me\nCa"}, {30ms, "fe\n"},
                                          {30ms, "Lab\n"}, {30ms, "Gym\n"},  {30ms, "\x03"}}
                                << QList<QByteArray>{"Home", "Cafe", "Lab", "Gym"};
    }
    void listAnswers() {
        QFETCH(Bursts, answer);
        QFETCH(QList<QByteArray>, rows);
        ReadyApp ready(dir.path());
        QVERIFY(ready.found());
        ready.sensor.answer(0x06, answer);
        QVERIFY(ready.scan());
        QCOMPARE(ready.rows(), rows);
        QCOMPARE(ready.sensor.received(), QByteArray("\x08\x06"));
    }

    void rowsShowTheirBytesReadably() {
        QCOMPARE(display_name("Home"), QStringLiteral("Home"));
        QCOMPARE(display_name("Caf\xc3\xa9"), QStringLiteral("Café"));
        QCOMPARE(display_name("Caf\xe9"), QStringLiteral("Café"));
        QCOMPARE(display_name("Cafe\x03"), QStringLiteral("Cafe\u2403"));
    }

    void selectionAndRescan() {
        ReadyApp ready(dir.path());
        QVERIFY(ready.found());
        // The sensor takes a while to answer; pressing again meanwhile sends nothing.
        ready.sensor.answer(0x06, {{300ms, "\x02one\ntwo\nthree\n\x03"}});
        QTest::mouseClick(part<QPushButton>(*ready.app, "btnScan"), Qt::LeftButton);
        QVERIFY(!part<QPushButton>(*ready.app, "btnScan")->isEnabled());
        QTest::mouseClick(part<QPushButton>(*ready.app, "btnScan"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!ready.app->scanRunning(), 5000);
        QVERIFY(part<QPushButton>(*ready.app, "btnScan")->isEnabled());
        QCOMPARE(ready.rows(), (QList<QByteArray>{"one", "two", "three"}));
        QVERIFY(!part<QPushButton>(*ready.app, "btnConnect")->isEnabled());

        ready.select(1);
        QCOMPARE(part<QListWidget>(*ready.app, "listbox")->selectedItems().size(), 1);
        QCOMPARE(part<QListWidget>(*ready.app, "listbox")->selectedItems().front()->text(),
                 QStringLiteral("two"));
        QVERIFY(part<QPushButton>(*ready.app, "btnConnect")->isEnabled());

        ready.sensor.answer(0x06, "\x02one\nfour\n\x03");
        QVERIFY(ready.scan());
        QCOMPARE(ready.rows(), (QList<QByteArray>{"one", "four"}));
        QVERIFY(part<QListWidget>(*ready.app, "listbox")->selectedItems().isEmpty());
        QVERIFY(part<QPushButton>(*ready.app, "btnConnect")->isEnabled());
        QCOMPARE(ready.sensor.received(), QByteArray("\x08\x06\x06"));
    }

    void noStxGivesUpAndKeepsTheWindowAlive() {
        // The program waits 10 s for STX; a shorter wait shows the same here.
        ReadyApp ready(dir.path(), {.stxWaitMs = 1500});
        QVERIFY(ready.found());
        ready.sensor.answer(0x06, "\x02old\n\x03");
        QVERIFY(ready.scan());

        ready.sensor.answer(0x06, "still scanning...");
        QTimer ticker;
        int ticks = 0;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        QTest::mouseClick(part<QPushButton>(*ready.app, "btnScan"), Qt::LeftButton);
        QVERIFY(ready.app->scanRunning());
        QTest::qWait(1000);
        QVERIFY(ready.app->scanRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!ready.app->scanRunning(), 5000);
        // The event loop ran throughout: the window could repaint and be used.
        QVERIFY2(ticks > 15, qPrintable(QString::number(ticks)));
        QCOMPARE(ready.rows(), QList<QByteArray>{"old"});
        QVERIFY(part<QPushButton>(*ready.app, "btnScan")->isEnabled());
        // The sensor is still there: the next Scan goes out and gets its list.
        ready.sensor.answer(0x06, "\x02new\n\x03");
        QVERIFY(ready.scan());
        QCOMPARE(ready.rows(), QList<QByteArray>{"new"});
    }

    void endlessListStopsAtTheCap() {
        ReadyApp ready(dir.path());
        QVERIFY(ready.found());
        // More than twice the cap, which the program must neither keep nor choke on.
        const QByteArray flood(3 * ExchangeRouter::kMaxListBody, 'a');
        ready.sensor.answer(0x06, QByteArray("\x02") + flood);
        QVERIFY(ready.scan());
        QCOMPARE(ready.rows(), QList<QByteArray>{flood.left(ExchangeRouter::kMaxListBody)});
        // Said below the controls, at once.
        auto* hint = part<QLabel>(*ready.app, "labelHint");
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(), TXT_SENSOR_KEEPS_SENDING);
        QVERIFY(hint->y() > part<QPushButton>(*ready.app, "btnConnect")->geometry().bottom());
        // What is left of the flood is not taken for the next answer.
        ready.sensor.answer(0x06, "\x02Home\n\x03");
        QVERIFY(ready.scan());
        QCOMPARE(ready.rows(), QList<QByteArray>{"Home"});
        QVERIFY(!hint->isVisible());
    }

    void unpluggedSensorEndsTheScan() {
        ReadyApp ready(dir.path());
        QVERIFY(ready.found());
        ready.sensor.answer(0x06, "\x02old\n\x03");
        QVERIFY(ready.scan());
        ready.sensor.answer(0x06, QByteArray());
        QTest::mouseClick(part<QPushButton>(*ready.app, "btnScan"), Qt::LeftButton);
        // Awaited, the list shows a busy cursor over the window.
        QCOMPARE(ready.app->window()->cursor().shape(), Qt::BusyCursor);
        QTRY_COMPARE(ready.sensor.received(), QByteArray("\x08\x06\x06"));
        ready.sensor.unplug();
        // Ended by the loss, well before the wait for STX would run out; the list empty, the
        // cursor as before, and no Scan while no sensor is there.
        QTRY_VERIFY_WITH_TIMEOUT(!ready.app->scanRunning(), 5000);
        QVERIFY(ready.rows().isEmpty());
        QCOMPARE(ready.app->window()->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!part<QPushButton>(*ready.app, "btnScan")->isEnabled());
        QVERIFY(ready.idle());
    }
};

QTEST_MAIN(NetworkListTest)
#include "network_list_test.moc"
