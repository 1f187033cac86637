// The sensor's life beyond the happy path: bytes it sends out of turn, noise around its
// verdict, a Scan pressed while a verdict is awaited, unplugging and plugging in again, and why
// a port that is there cannot be used.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "popups.h"
#include "quiet_check.h"
#include "ready_app.h"
#include "ui/texts.h"

using namespace tavelin;
using namespace popups;
using namespace std::chrono_literals;
using Bursts = std::vector<FakeSensor::Burst>;

Q_DECLARE_METATYPE(Bursts)

namespace {
// Bytes that mean nothing to anyone: neither a verdict nor list framing.
QByteArray noise(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) bytes[i] = char('A' + i % 26);
    return bytes;
}

QColor text_colour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

}  // namespace

class SensorLifecycleTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        quiet_check::install();
        QVERIFY(dir.isValid());
    }
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QUIET_CHECK();
    }

    void bytesAroundTheFrame_data() {
        QTest::addColumn<QByteArray>("before");  // sent unasked before the frame
        QTest::addColumn<Bursts>("answer");      // the answer to the frame
        QTest::addColumn<QString>("shown");
        QTest::newRow("stray 06 before the frame is no verdict")
            << QByteArray("\x06") << Bursts{} << TXT_CONNECTING;
        QTest::newRow("stray 15 before the frame is no verdict")
            << QByteArray("\x15") << Bursts{} << TXT_CONNECTING;
        QTest::newRow("stray 06 before, then the real 15")
            << QByteArray("\x06") << Bursts{{100ms, "\x15"}} << TXT_ERROR;
        // Taken in one go, not a byte a poll: the verdict shows at once, not tens of seconds
        // later (the bound below is generous).
        QTest::newRow("23 kB of noise, then 06")
            << QByteArray() << Bursts{{0ms, noise(23000) + "\x06"}} << TXT_SUCCESS;
        // Memory stays bounded without dropping the byte that is waited for.
        QTest::newRow("06 between 1,000 and 70,000 noise bytes")
            << QByteArray() << Bursts{{0ms, noise(1000) + "\x06" + noise(70000)}} << TXT_SUCCESS;
    }
    void bytesAroundTheFrame() {
        QFETCH(QByteArray, before);
        QFETCH(Bursts, answer);
        QFETCH(QString, shown);
        ReadyApp ready(dir.path());
        QVERIFY(ready.found());
        QVERIFY(prepare(ready, "Home\n", 0));
        if (!before.isEmpty()) {
            ready.sensor.send(before);
            QTest::qWait(200);  // arrived, and nobody asked for it
        }
        ready.sensor.answerFrame(answer);
        QVERIFY(send(ready, QStringLiteral("pw")));
        QTRY_COMPARE_WITH_TIMEOUT(result_text(*ready.app), shown, 5000);
        QTest::qWait(300);  // and it stays
        QCOMPARE(result_text(*ready.app), shown);
        QCOMPARE(ready.app->verdictsAwaited(), shown == TXT_CONNECTING ? 1 : 0);
    }

    void verdictAroundAList_data() {
        QTest::addColumn<Bursts>("listAnswer");  // what the sensor sends after the list request
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<QByteArray>>("rows");
        QTest::newRow("verdict before STX is the verdict")
            << Bursts{{0ms, "\x06"}, {150ms, "\x02Home\nCafe\n\x03"}} << TXT_SUCCESS
            << QList<QByteArray>{"Home", "Cafe"};
        QTest::newRow("verdict after ETX is the verdict")
            << Bursts{{0ms, "\x02Home\n\x03"}, {50ms, "\x15"}} << TXT_ERROR
            << QList<QByteArray>{"Home"};
        QTest::newRow("06 inside the list is a name's byte") << Bursts{{0ms,
                                                                        "\x02"
                                                                        "A\x06"
                                                                        "B\n\x03"}}
                                                             << TXT_CONNECTING
                                                             << QList<QByteArray>{
                                                                    "A\x06"
                                                                    "B"};
    }
    void verdictAroundAList() {
        QFETCH(Bursts, listAnswer);
        QFETCH(QString, shown);
        QFETCH(QList<QByteArray>, rows);
        ReadyApp ready(dir.path());
        QVERIFY(ready.found());
        QVERIFY(prepare(ready, "Home\n", 0));
        QVERIFY(send(ready, QStringLiteral("pw")));
        QTRY_VERIFY(ready.sensor.received().endsWith(frame("Home", "pw", "1 min")));
        // Scan while the verdict is awaited: the sensor answers the frame among its answer to
        // the list request.
        ready.sensor.answer(0x06, listAnswer);
        QVERIFY(ready.scan());
        QCOMPARE(ready.rows(), rows);
        QTRY_COMPARE(result_text(*ready.app), shown);
        QTest::qWait(200);
        QCOMPARE(result_text(*ready.app), shown);
    }

    void frameBehindAListWithoutEndShowsError() {
        // Scan answered by a list that never ends, and a configuration confirmed meanwhile: it
        // is not sent, and the result window says why and what to do.
        DeviceSession::Timing timing;
        timing.listTailMaxMs = 500;
        ReadyApp ready(dir.path(), timing);
        QVERIFY(ready.found());
        QVERIFY(prepare(ready, "Home\n", 0));
        ready.sensor.answer(0x06, "\x02");
        const qsizetype requests = ready.sensor.received().count('\x06');
        QTest::mouseClick(part<QPushButton>(*ready.app, "btnScan"), Qt::LeftButton);
        // The list starts with the STX that answers the request, before the flood.
        QTRY_COMPARE(ready.sensor.received().count('\x06'), requests + 1);
        Flood flood(ready.sensor);
        QTRY_VERIFY_WITH_TIMEOUT(!ready.app->scanRunning(), 15000);  // cut at the cap
        ready.select(0);
        QVERIFY(send(ready, QStringLiteral("pw")));
        QTRY_COMPARE_WITH_TIMEOUT(result_text(*ready.app), TXT_ERROR, 5000);
        QCOMPARE(result_note(*ready.app), TXT_SENSOR_KEEPS_SENDING);
        flood.stop();
        QVERIFY(!ready.sensor.received().contains(frame("Home", "pw", "1 min")));
    }

    void unplugAndPlugInAgain_data() {
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("comesBackAs");
        for (const char* during : {"idle", "list", "verdict"})
            for (const char* as : {"tty.tavelin", "cu.another"})
                QTest::addRow("unplugged %s, back as %s", during, as)
                    << QString::fromLatin1(during) << QString::fromLatin1(as);
    }
    void unplugAndPlugInAgain() {
        QFETCH(QString, during);
        QFETCH(QString, comesBackAs);
        ReadyApp ready(dir.path());
        QVERIFY(ready.found());
        QVERIFY(prepare(ready, "Home\nCafe\n", 0));
        part<QComboBox>(*ready.app, "timerCombo")
            ->setCurrentIndex(3);  // "15 min", which must survive

        if (during == QLatin1String("list")) {
            ready.sensor.answer(0x06, QByteArray());
            QTest::mouseClick(part<QPushButton>(*ready.app, "btnScan"), Qt::LeftButton);
            QVERIFY(ready.app->scanRunning());
        } else if (during == QLatin1String("verdict")) {
            QVERIFY(send(ready, QStringLiteral("pw")));
            QCOMPARE(result_text(*ready.app), TXT_CONNECTING);
        }
        QTRY_VERIFY(ready.sensor.received().size() > (during == QLatin1String("idle") ? 1 : 2));
        QSignalSpy status(part<ChangeableText>(*ready.app, "txtvar"), &ChangeableText::changed);
        ready.sensor.unplug();

        // Back to the wait of the start.
        QTRY_VERIFY(!ready.app->hasSensor());
        QCOMPARE(part<QLabel>(*ready.app, "labelInfo")->text(), TXT_WAITING_FOR_DEVICE);
        QCOMPARE(text_colour(part<QLabel>(*ready.app, "labelInfo")), QColor(black));
        QVERIFY(!part<QPushButton>(*ready.app, "btnScan")->isEnabled());
        QVERIFY(!part<QPushButton>(*ready.app, "btnConnect")->isEnabled());
        QVERIFY(!ready.app->scanRunning());
        // The networks were the sensor's: gone with it, the selection too.
        QVERIFY(ready.rows().isEmpty());
        QVERIFY(part<QListWidget>(*ready.app, "listbox")->selectedItems().isEmpty());
        if (during == QLatin1String("verdict")) {
            QCOMPARE(result_text(*ready.app), TXT_ERROR);
            QCOMPARE(result_note(*ready.app), TXT_ERROR_PORT_LOST);
        }
        QVERIFY(ready.idle());
        // Its passes run again, 500 ms after the loss, the dots cycling as at start.
        QTRY_VERIFY_WITH_TIMEOUT(status.size() >= 4, 5000);
        const QString w = TXT_WAITING_FOR_DEVICE;
        const QStringList expected = {w, w, w + ".", w + ".."};
        for (int i = 0; i < 4; ++i) QCOMPARE(status[i][0].toString(), expected[i]);
        QVERIFY(!ready.app->hasSensor());

        FakeSensor next(dir.path(), comesBackAs);
        next.answer(0x08, "\x09");
        QTRY_VERIFY_WITH_TIMEOUT(ready.app->hasSensor(), 5000);
        // As after the first detection; the period as the user left it.
        QCOMPARE(part<QLabel>(*ready.app, "labelInfo")->text(), TXT_DEVICE_FOUND);
        QCOMPARE(text_colour(part<QLabel>(*ready.app, "labelInfo")), QColor(blue));
        QVERIFY(part<QPushButton>(*ready.app, "btnScan")->isEnabled());
        QVERIFY(!part<QPushButton>(*ready.app, "btnConnect")->isEnabled());
        QCOMPARE(part<QListWidget>(*ready.app, "listbox")->count(), 0);
        QCOMPARE(part<QComboBox>(*ready.app, "timerCombo")->currentText(),
                 QStringLiteral("15 min"));
        QCOMPARE(next.received(), QByteArray("\x08"));
    }

    void installerConfiguresSensorsOneAfterTheOther() {
        ReadyApp ready(dir.path());
        QVERIFY(ready.found());
        FakeSensor& first = ready.sensor;
        first.answerFrame({{50ms, "\x06"}});
        QVERIFY(prepare(ready, "Bureau\n", 0));
        QVERIFY(send(ready, QStringLiteral("un")));
        QTRY_COMPARE(result_text(*ready.app), TXT_SUCCESS);
        const QByteArray firstGot = first.received();
        QVERIFY(firstGot.endsWith(frame("Bureau", "un", "1 min")));
        first.unplug();
        QTRY_VERIFY(!ready.app->hasSensor());

        FakeSensor second(dir.path(), QStringLiteral("tty.second"));
        second.answer(0x08, "\x09");
        second.answer(0x06,
                      "\x02"
                      "Atelier\nBureau\n\x03");
        second.answerFrame({});
        QTRY_VERIFY_WITH_TIMEOUT(
            ready.app->hasSensor() && part<QPushButton>(*ready.app, "btnScan")->isEnabled(), 5000);
        QVERIFY(ready.scan());
        QCOMPARE(ready.rows(), (QList<QByteArray>{"Atelier", "Bureau"}));
        ready.select(0);
        QVERIFY(send(ready, QStringLiteral("deux")));
        QTRY_VERIFY(second.received().endsWith(frame("Atelier", "deux", "1 min")));
        QCOMPARE(result_text(*ready.app), TXT_CONNECTING);
        second.send("\x06");
        QTRY_COMPARE(result_text(*ready.app), TXT_SUCCESS);
        QCOMPARE(second.received(), "\x08\x06" + frame("Atelier", "deux", "1 min"));
    }

    void passwordWindowGoesWithItsSensor() {
        // Left open while its sensor is unplugged and another is found, it would send a network
        // of the first one's list to the second.
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Bureau\n", 0));
        QPointer<QWidget> popup = connect_pressed(ready);
        QVERIFY(popup);
        ready.sensor.unplug();
        QTRY_VERIFY(popup.isNull());
        FakeSensor second(dir.path(), QStringLiteral("tty.second"));
        second.answer(0x08, "\x09");
        QTRY_VERIFY_WITH_TIMEOUT(ready.app->hasSensor(), 5000);
        QVERIFY(windows_titled(TXT_PASSWORD).isEmpty());
        QTest::qWait(200);
        QCOMPARE(second.received(), QByteArray("\x08"));
    }

    void verdictIsShownEvenAfterTheResultWindowWasClosed() {
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\n", 0));
        ready.sensor.answerFrame({});
        QVERIFY(send(ready, QStringLiteral("pw")));
        // Return pressed twice: the second closes the new result window at once.
        const QList<QWidget*> info = windows_titled(TXT_INFO);
        QCOMPARE(info.size(), 1);
        ok_pressed(info.front());
        QTRY_VERIFY(windows_titled(TXT_INFO).isEmpty());
        ready.sensor.send("\x15");
        QTRY_COMPARE(windows_titled(TXT_INFO).size(), 1);
        QCOMPARE(windows_titled(TXT_INFO).front()->findChild<QLabel*>()->text(), TXT_ERROR);
    }

    void silentSensorGetsANoteBelowTheText() {
        ReadyApp ready(dir.path());
        ready.app->setSilentSensorMs(2000);
        QVERIFY(prepare(ready, "Home\n", 0));
        ready.sensor.answerFrame({});
        QVERIFY(send(ready, QStringLiteral("pw")));
        QWidget* info = windows_titled(TXT_INFO).front();
        QList<QLabel*> labels = info->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 2);
        QLabel* text = labels[0];
        QLabel* note = labels[1];
        QVERIFY(!note->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(note->isVisible(), 10000);
        QCOMPARE(note->text(), QStringLiteral("L'appareil ne répond pas : vérifiez qu'il est bien "
                                              "branché, puis réessayez."));
        QCOMPARE(text->text(), TXT_CONNECTING);
        QVERIFY(note->geometry().top() > text->geometry().bottom());
        QVERIFY(info->rect().contains(note->geometry()));
        for (QPushButton* ok : info->findChildren<QPushButton*>())
            QVERIFY(!ok->geometry().intersects(note->geometry()));
        // A verdict that comes late still replaces "Connecting...", and the note goes.
        ready.sensor.send("\x06");
        QTRY_COMPARE(text->text(), TXT_SUCCESS);
        QVERIFY(!note->isVisible());
    }

    void hintSaysWhyTheSensorIsNotFound_data() {
        QTest::addColumn<QString>("cause");
        QTest::newRow("port held by another program") << "busy";
        QTest::newRow("port not allowed") << "forbidden";
        QTest::newRow("lock file left behind") << "stale lock";
        QTest::newRow("no serial port at all") << "none";
    }
    void hintSaysWhyTheSensorIsNotFound() {
        QFETCH(QString, cause);
        const PortSearch where{Platform::Other, dir.path()};
        // A charge-only cable or a missing driver: the sensor's port appears only later.
        std::optional<FakeSensor> sensor;
        const auto plug_in = [&] {
            sensor.emplace(dir.path());
            sensor->answer(0x08, "\x09");
        };
        if (cause != QLatin1String("none")) plug_in();
        std::unique_ptr<SerialLink> holder;
        // As root every port opens; a refusal is played here (the probe's own reading of a
        // refusal is tested with a real unprivileged user elsewhere).
        OpenFailure failure;
        failure.cause = cause == QLatin1String("forbidden") ? OpenFailure::Cause::PermissionDenied
                                                            : OpenFailure::Cause::StaleLock;
        failure.group = QStringLiteral("dialout");
        failure.lockFile = QStringLiteral("/var/lock/LCK..ttyUSB0");
        auto refused = std::make_shared<std::atomic<bool>>(cause == QLatin1String("forbidden") ||
                                                           cause == QLatin1String("stale lock"));
        const PortScanner::Probe probe = [where, refused, failure](const QString& port) {
            if (*refused) return ProbeResult{nullptr, failure};
            return scan_single_port(where, port);
        };
        QString hint = QStringLiteral(
            "Aucun port série trouvé : vérifiez le câble (de données, pas de charge seule) et le "
            "pilote USB.");
        if (cause == QLatin1String("busy")) {
            holder = SerialLink::open(sensor->link());  // another program holds it
            QVERIFY(holder);
            hint = QStringLiteral(
                       "Le port %1 est utilisé par un autre programme : fermez-le pour que "
                       "l'appareil Tavelin soit détecté.")
                       .arg(sensor->link());
        } else if (cause == QLatin1String("forbidden")) {
            hint = QStringLiteral(
                       "Accès refusé au port %1 : ajoutez votre compte au groupe « dialout » "
                       "(sudo usermod -aG dialout $USER), puis ouvrez une nouvelle session.")
                       .arg(sensor->link());
        } else if (cause == QLatin1String("stale lock")) {
            hint = QStringLiteral(
                       "Le port %1 est bloqué par le fichier de verrou /var/lock/LCK..ttyUSB0, "
                       "laissé par une exécution précédente : supprimez ce fichier pour que "
                       "l'appareil Tavelin soit détecté.")
                       .arg(sensor->link());
        }
        Configurator app(where, probe);
        QSignalSpy status(part<ChangeableText>(app, "txtvar"), &ChangeableText::changed);
        app.start();
        QTest::qWait(2000);
        QVERIFY(
            !part<QLabel>(app, "labelHint")->isVisible());  // not before about 3 s of failed passes
        QTRY_VERIFY_WITH_TIMEOUT(part<QLabel>(app, "labelHint")->isVisible(), 5000);
        QCOMPARE(part<QLabel>(app, "labelHint")->text(), hint);
        QCOMPARE(part<QLabel>(app, "labelHint")->textFormat(), Qt::PlainText);
        // The waiting text goes on as before, above it.
        QVERIFY(status.size() >= 5);
        QCOMPARE(status[4][0].toString(), TXT_WAITING_FOR_DEVICE);
        QVERIFY(part<QLabel>(app, "labelInfo")->text().startsWith(TXT_WAITING_FOR_DEVICE));

        // The cause goes: so does the hint, and the sensor is found.
        holder.reset();
        *refused = false;
        if (!sensor) plug_in();
        QTRY_VERIFY_WITH_TIMEOUT(app.hasSensor(), 5000);
        QVERIFY(!part<QLabel>(app, "labelHint")->isVisible());
        QCOMPARE(part<QLabel>(app, "labelInfo")->text(), TXT_DEVICE_FOUND);
    }

    void hintCoversNoControl_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("no serial port left") << false;
        QTest::newRow("another port refused, the group named") << true;
    }
    void hintCoversNoControl() {
        // Unplugged, the sensor leaves the controls shown, disabled: the hint, however long,
        // goes where it covers none of them.
        QFETCH(bool, refused);
        const PortSearch where{Platform::Other, dir.path()};
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        Configurator app(where, [where](const QString& port) {
            if (port == QLatin1String("tty.refused"))
                return ProbeResult{nullptr,
                                   OpenFailure{OpenFailure::Cause::PermissionDenied, "dialout"}};
            return scan_single_port(where, port);
        });
        app.start();
        QTRY_VERIFY_WITH_TIMEOUT(app.hasSensor(), 5000);
        std::optional<FakeSensor> other;
        if (refused) other.emplace(dir.path(), QStringLiteral("tty.refused"));
        sensor.unplug();
        QTRY_VERIFY_WITH_TIMEOUT(part<QLabel>(app, "labelHint")->isVisible(), 6000);
        QVERIFY(part<QLabel>(app, "labelHint")
                    ->text()
                    .startsWith(refused ? QStringLiteral("Accès refusé")
                                        : QStringLiteral("Aucun port série")));
        const QRect hint = part<QLabel>(app, "labelHint")->geometry();
        for (QWidget* w : app.window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w != part<QLabel>(app, "labelHint") && w->isVisible())
                QVERIFY2(!w->geometry().intersects(hint), w->metaObject()->className());
        // And the window cannot be made too small to show it.
        QVERIFY(QRect(QPoint(0, 0), app.window()->minimumSize()).contains(hint));
    }
};

QTEST_MAIN(SensorLifecycleTest)
#include "sensor_lifecycle_test.moc"
