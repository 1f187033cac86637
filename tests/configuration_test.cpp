// "Connect": the password window, the configuration frame the sensor receives, and the result
// window with the sensor's verdict.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "popups.h"
#include "quiet_check.h"
#include "ready_app.h"
#include "ui/texts.h"

using namespace tavelin;
using namespace popups;
using namespace std::chrono_literals;
using Bursts = std::vector<FakeSensor::Burst>;

// Lets a burst list travel as a test data column: verdicts_data() stores it with addColumn and
// verdicts() reads it back with QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Bursts)

namespace {
// Every control shown in `window` has a name that screen readers and UI automation can find.
void check_accessible_names(QWidget* window) {
    // Only direct children are taken, so the inner parts that Qt builds into a control are not
    // held to the rule. The window itself is added because its own name counts too.
    QList<QWidget*> controls = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    controls << window;
    // These buttons sit inside a line edit, not directly in the window, so the search above misses
    // them.
    for (QToolButton* b : window->findChildren<QToolButton*>()) controls << b;  // field actions
    for (QWidget* w : controls) {
        // isVisibleTo() asks whether the control would show if `window` did, so the check does not
        // depend on the window being on screen. The window is exempt from the skip and is checked
        // whatever its state.
        if (!w->isVisibleTo(window) && w != window) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        // A failure is recorded for the running test and names the widget class, but it returns
        // from this helper only: the calling test goes on with its next line.
        QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(), w->metaObject()->className());
    }
}

// The texts of the result windows, oldest first.
QStringList results(const Configurator& app) {
    // findChildren() follows the order in which the dialogs were added to the main window, which
    // gives the order by age. A hidden dialog still counts as long as it exists.
    QStringList texts;
    for (QDialog* w : app.window()->findChildren<QDialog*>(QStringLiteral("resultPopup"),
                                                           Qt::FindDirectChildrenOnly))
        texts << w->findChild<QLabel*>(QStringLiteral("result"))->text();
    return texts;
}
}  // namespace

// Each test builds its own ReadyApp on the shared temporary folder, brings it to a selected
// network with prepare(), then confirms a password with send() or drives the windows by hand. What
// counts is seen at both ends: the bytes the fake sensor received, and the texts and number of the
// result windows.
class ConfigurationTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Runs once before the tests. If the folder could not be made, the failure here keeps all of
    // them from running.
    void initTestCase() {
        quiet_check::install();
        QVERIFY(dir.isValid());
    }
    // Runs after each data row as well as each plain test, when the test's local ReadyApp is
    // already gone, even if a failed check left the test early. The windows are closed first, so
    // the check comes after whatever closing them sets off.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QUIET_CHECK();
    }

    void frames_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("period");  // empty: the 2nd value picked from the list
        QTest::addColumn<QByteArray>("expected");
        // Written out in hex, so that this row does not depend on the frame() helper the other
        // rows use. The empty password leaves the two 04 separators side by side, and the period
        // is "5 min", the second in the list.
        QTest::newRow("worked example")
            << QByteArray("Home\n") << 0 << QString() << QString()
            << QByteArray::fromHex("01 48 6F 6D 65 04 04 35 20 6D 69 6E 03");
        // The password goes out as UTF-8: the single letter é becomes the two bytes C3 A9.
        QTest::newRow("accented password")
            << QByteArray("Home\n") << 0 << QStringLiteral("é") << QStringLiteral("1 min")
            << frame("Home", "\xc3\xa9", "1 min");
        // The name must return to the sensor byte for byte. E9 and FF would not survive a
        // conversion to text and back, and the 03 inside the name is the same byte that closes a
        // frame.
        QTest::newRow("name not UTF-8, second row")
            << QByteArray("Home\nCaf\xe9\xff\x03\n") << 1 << QStringLiteral("pw")
            << QStringLiteral("1 min") << frame("Caf\xe9\xff\x03", "pw", "1 min");
        // The period field is editable, and text that matches no entry of its list is sent as
        // typed.
        QTest::newRow("period typed by hand")
            << QByteArray("Home\n") << 0 << QStringLiteral("secret")
            << QStringLiteral("toutes les 7 min") << frame("Home", "secret", "toutes les 7 min");
    }
    void frames() {
        QFETCH(QByteArray, list);
        QFETCH(int, row);
        QFETCH(QString, password);
        QFETCH(QString, period);
        QFETCH(QByteArray, expected);
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, list, row));
        if (period.isEmpty()) {
            part<QComboBox>(*ready.app, "timerCombo")->setCurrentIndex(1);
        } else {
            // With the present text selected, the typed period replaces it instead of being added
            // to it.
            part<QComboBox>(*ready.app, "timerCombo")->lineEdit()->selectAll();
            type_into(part<QComboBox>(*ready.app, "timerCombo")->lineEdit(), period);
        }
        // The sensor has already received bytes while the application was being prepared. Cutting
        // off that many leaves the configuration frame alone for the comparison.
        const QByteArray before = ready.sensor.received();
        QVERIFY(send(ready, password));
        QTRY_COMPARE(ready.sensor.received().mid(before.size()), expected);
    }

    void verdicts_data() {
        QTest::addColumn<Bursts>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("note");  // the line below it
        QTest::newRow("06 accepts") << Bursts{{0ms, "\x06"}} << TXT_SUCCESS << QString();
        QTest::newRow("15 refuses")
            << Bursts{{0ms, "\x15"}} << QStringLiteral("ERROR") << TXT_ERROR_REFUSED;
        // The first byte is neither 06 nor 15, so it must not end the wait: the verdict is the
        // byte that follows 150 ms later.
        QTest::newRow("41 dropped, then 06")
            << Bursts{{0ms, "A"}, {150ms, "\x06"}} << TXT_SUCCESS << QString();
        QTest::newRow("41 dropped, then 15")
            << Bursts{{0ms, "A"}, {150ms, "\x15"}} << QStringLiteral("ERROR") << TXT_ERROR_REFUSED;
        // With no answer at all the window stays as it opened and one verdict remains awaited.
        QTest::newRow("silence keeps waiting")
            << Bursts{} << QStringLiteral("Connecting...") << QString();
    }
    void verdicts() {
        QFETCH(Bursts, answer);
        QFETCH(QString, shown);
        QFETCH(QString, note);
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\n", 0));
        // Set before sending, because the sensor may answer as soon as the frame is in.
        ready.sensor.answerFrame(answer);
        QVERIFY(send(ready, QStringLiteral("pw")));
        // Looked up without waiting: the result window has to be open by the time send() returns.
        const QList<QWidget*> info = windows_titled(QStringLiteral("INFO"));
        QCOMPARE(info.size(), 1);
        QLabel* text = info.front()->findChild<QLabel*>();
        QTRY_COMPARE(text->text(), shown);
        QTest::qWait(500);  // and it stays
        QCOMPARE(text->text(), shown);
        QCOMPARE(ready.app->verdictsAwaited(), answer.empty() ? 1 : 0);
        // The success text has two line breaks, so three lines; "ERROR" and "Connecting..." have
        // one.
        QCOMPARE(text->text().split(QLatin1Char('\n')).size(), shown == TXT_SUCCESS ? 3 : 1);
        const QList<QLabel*> labels = info.front()->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 2);
        // The second label is the note. A hidden one counts as no note, whatever text it holds.
        QCOMPARE(labels[1]->isVisible() ? labels[1]->text() : QString(), note);
    }

    void everyTextAsWritten() {
        // Each text the user sees, read off the widgets that show it, against the words as
        // they are to be written: accents, capitals and punctuation included.
        ReadyApp ready(dir.path());
        // The spy has to listen before prepare() runs, since the waiting text is the first one
        // announced and is replaced once the sensor is found. Entry 0 of the spy is that first
        // text.
        QSignalSpy status(part<ChangeableText>(*ready.app, "txtvar"), &ChangeableText::changed);
        QVERIFY(prepare(ready, "Home\n", 0));
        Configurator& app = *ready.app;
        QList<std::pair<QString, QString>> seen = {
            {app.window()->windowTitle(), "Tavelin configurateur wifi"},
            {status.value(0).value(0).toString(),
             "En attente de la connexion de l'appareil Tavelin"},
            {part<QLabel>(app, "labelInfo")->text(), "Appareil trouvé!"},
            {part<QLabel>(app, "labelComboTitle")->text(),
             "Sélectionner la période de mise à jour des données:"},
            {part<QLabel>(app, "labelScanWifi")->text(), "Rechercher des réseaux Wi-Fi:"},
            {part<QPushButton>(app, "btnScan")->text(), "Scan"},
            {part<QPushButton>(app, "btnConnect")->text(), "Connect"},
        };
        const char* periods[] = {"1 min",   "5 min",   "10 min",  "15 min",  "30 min",  "60 min",
                                 "120 min", "180 min", "240 min", "360 min", "720 min", "1440 min"};
        QCOMPARE(part<QComboBox>(app, "timerCombo")->count(), 12);
        for (int i = 0; i < 12; ++i)
            seen.append({part<QComboBox>(app, "timerCombo")->itemText(i), periods[i]});
        // Nothing has touched the period yet, so this is the one offered at the start.
        seen.append({part<QComboBox>(app, "timerCombo")->currentText(), "1 min"});

        QWidget* popup = connect_pressed(ready);
        QVERIFY(popup);
        seen.append({popup->windowTitle(), "Veuillez saisir votre mot de passe WIFI"});
        seen.append(
            {popup->findChild<QLineEdit*>()->placeholderText(), "entrez le mot de passe wifi"});
        seen.append({ok_button(popup)->text(), "OK"});
        // The 300 ms leave time to read "Connecting..." below before the verdict replaces it.
        ready.sensor.answerFrame({{300ms, "\x06"}});
        ok_pressed(popup);
        const QList<QWidget*> info = windows_titled(QStringLiteral("INFO"));
        QCOMPARE(info.size(), 1);
        auto* result = info.front()->findChild<QLabel*>();
        seen.append({result->text(), "Connecting..."});
        seen.append({ok_button(info.front())->text(), "OK"});
        // Waits for any other text, not for the right one, so a misspelt text fails in the
        // comparison at the end, which prints both versions.
        QTRY_VERIFY(result->text() != QLatin1String("Connecting..."));
        seen.append({result->text(),
                     "Succès! Votre Tavelin est désormais connecté.\n"
                     "Placez-le à l'endroit souhaité pour commencer à\n"
                     "surveiller la qualité de l'air intérieur en temps réel!"});
        ready.sensor.answerFrame({{0ms, "\x15"}});
        QVERIFY(send(ready, QStringLiteral("pw")));
        // The window of the first frame was not closed, so two result windows exist now and the
        // newer one is wanted.
        QDialog* refused = last_result_window(*ready.app);
        result = refused->findChild<QLabel*>();
        QTRY_VERIFY(result->text() != QLatin1String("Connecting..."));
        seen.append({result->text(), "ERROR"});
        seen.append({refused->findChildren<QLabel*>().value(1)->text(),
                     "L'appareil n'a pas pu rejoindre le réseau : vérifiez le mot de passe (et que "
                     "l'appareil peut utiliser ce réseau), puis réessayez."});

        // The pairs hold copies of the texts taken while each was shown, so they can be compared
        // after the windows have moved on. The first mismatch ends the test.
        for (const auto& [shown, written] : seen) QCOMPARE(shown, written);
    }

    void windowsAndTheirPlaces() {
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\nCafe\n", 1));
        QWidget* popup = connect_pressed(ready);
        QVERIFY(popup);
        // Places are measured from the top left corner of the main window's content, so the test
        // does not depend on where that window lies on the screen.
        const QPoint origin = ready.app->window()->mapToGlobal(QPoint(0, 0));
        QCOMPARE(popup->size(), QSize(380, 150));
        QCOMPARE(popup->pos(), origin + QPoint(300, 100));
        QCOMPARE(popup->parentWidget(), ready.app->window());
        // It must not block the main window: further down the selection changes while this window
        // is open.
        QVERIFY(!popup->isModal());
        auto* name = popup->findChild<QLabel*>();
        auto* field = popup->findChild<QLineEdit*>();
        QCOMPARE(name->text(), QStringLiteral("Cafe"));
        QCOMPARE(name->pos(), QPoint(10, 10));
        QCOMPARE(name->font(), main_window(*ready.app)->labelFont());
        QCOMPARE(field->pos(), QPoint(10, 40));
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(field->placeholderText(), QStringLiteral("entrez le mot de passe wifi"));
        QCOMPARE(field->text(), QString());
        QCOMPARE(popup->findChild<QPushButton*>()->pos(), QPoint(10, 90));
        check_accessible_names(popup);

        // The eye at the end of the field shows the password and masks it again.
        QCOMPARE(field->actions().size(), 1);
        QAction* eye = field->actions().front();
        eye->trigger();
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        eye->trigger();
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // Left unmasked on purpose: otherwise the check at the end, that a new window starts
        // masked, would prove nothing.
        eye->trigger();

        // The window sends the network it shows, whatever is selected meanwhile.
        ready.select(0);
        const QByteArray before = ready.sensor.received();
        ok_pressed(popup);
        QTRY_COMPARE(ready.sensor.received().mid(before.size()), frame("Cafe", "", "1 min"));

        const QList<QWidget*> info = windows_titled(QStringLiteral("INFO"));
        QCOMPARE(info.size(), 1);
        QCOMPARE(info.front()->size(), QSize(380, 150));
        QCOMPARE(info.front()->pos(), origin + QPoint(300, 100));
        QCOMPARE(info.front()->findChild<QLabel*>()->pos(), QPoint(10, 10));
        check_accessible_names(info.front());
        QPushButton* ok = info.front()->findChild<QPushButton*>();
        QCOMPARE(ok->pos(), QPoint(10, 90));
        // Its "OK" closes the window only: the wait for the verdict goes on, and the verdict
        // shows the window again. Closed then, it goes.
        QPointer<QWidget> closing = info.front();
        // The QPointer becomes null when the window is deleted. After this click it is only
        // hidden, so the same object can come back with the verdict; after the second click it
        // must be null.
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(!closing->isVisible());
        QCOMPARE(ready.app->verdictsAwaited(), 1);
        ready.sensor.send("\x06");
        QTRY_COMPARE(result_text(*ready.app), TXT_SUCCESS);
        QVERIFY(closing->isVisible());
        QCOMPARE(ready.app->verdictsAwaited(), 0);
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(closing.isNull());

        // A new window starts masked, whatever the last one showed.
        QWidget* next = connect_pressed(ready);
        QVERIFY(next);
        QCOMPARE(next->findChild<QLineEdit*>()->echoMode(), QLineEdit::Password);
    }

    void connectWithoutSelectionDoesNothing() {
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\n", 0));
        QVERIFY(ready.scan());  // a new scan clears the selection, "Connect" stays enabled
        QVERIFY(part<QPushButton>(*ready.app, "btnConnect")->isEnabled());
        // Taken after the scan, so the request that scan sent is not mistaken for a frame.
        const QByteArray before = ready.sensor.received();
        // Counting every top-level window catches an unexpected one whatever its title.
        const int windows = QApplication::topLevelWidgets().size();
        QTest::mouseClick(part<QPushButton>(*ready.app, "btnConnect"), Qt::LeftButton);
        QTest::qWait(200);
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
        QCOMPARE(ready.sensor.received(), before);
    }

    void eachResultWindowShowsItsOwnFrame() {
        // Verdicts answer the frames in the order they went out; each window shows its own
        // frame's, and only that.
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\n", 0));
        QVERIFY(send(ready, QStringLiteral("one")));
        QVERIFY(send(ready, QStringLiteral("two")));
        QCOMPARE(ready.app->verdictsAwaited(), 2);
        QCOMPARE(results(*ready.app), (QStringList{TXT_CONNECTING, TXT_CONNECTING}));
        // A verdict is one only once its frame has gone out.
        QTRY_VERIFY(ready.sensor.received().endsWith(frame("Home", "two", "1 min")));
        ready.sensor.send("\x15");
        // Two frames were waiting, and the 15 settles the older one only: the count drops from 2
        // to 1 and "two" goes on waiting.
        QTRY_COMPARE(results(*ready.app), (QStringList{TXT_ERROR, TXT_CONNECTING}));
        QCOMPARE(ready.app->verdictsAwaited(), 1);
        QVERIFY(send(ready, QStringLiteral("three")));
        QCOMPARE(results(*ready.app), (QStringList{TXT_ERROR, TXT_CONNECTING, TXT_CONNECTING}));
        QTRY_VERIFY(ready.sensor.received().endsWith(frame("Home", "three", "1 min")));
        // This 06 comes after "three" went out but belongs to "two", the oldest frame still
        // without a verdict.
        ready.sensor.send("\x06");
        QTRY_COMPARE(results(*ready.app), (QStringList{TXT_ERROR, TXT_SUCCESS, TXT_CONNECTING}));
        QCOMPARE(ready.app->verdictsAwaited(), 1);
    }

    void scanKeepsItsBytesFromTheResultWait() {
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\n", 0));
        QVERIFY(send(ready, QStringLiteral("pw")));
        // The list holds the accept byte; the waiting poll must not take it.
        ready.sensor.answer(0x06, {{200ms,
                                    "\x02"
                                    "A\x06"
                                    "B\n\x03"}});
        QVERIFY(ready.scan());
        // The name keeps its 06. The literal is split because the compiler would otherwise read
        // the B as a further hex digit of the escape.
        QCOMPARE(ready.rows(), QList<QByteArray>{"A\x06"
                                                 "B"});
        QCOMPARE(result_text(*ready.app), TXT_CONNECTING);
        ready.sensor.send("\x15");
        QTRY_COMPARE(result_text(*ready.app), TXT_ERROR);
        QCOMPARE(ready.app->verdictsAwaited(), 0);
    }

    void frameWaitsForTheScanToEnd() {
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\n", 0));
        // The sensor takes its time with the list but would accept at once: had the frame gone
        // out during the scan, its verdict would have come among the list's bytes.
        ready.sensor.answer(0x06, {{800ms, "\x02Home\nCafe\n\x03"}});
        ready.sensor.answerFrame({{0ms, "\x06"}});
        // Clicked directly, so that the test carries on while the list is still to come.
        QTest::mouseClick(part<QPushButton>(*ready.app, "btnScan"), Qt::LeftButton);
        QVERIFY(send(ready, QStringLiteral("pw")));
        QVERIFY(ready.app->scanRunning());
        // Taken at once: the result window says so while the frame waits for its turn.
        QCOMPARE(windows_titled(TXT_INFO).size(), 1);
        QCOMPARE(result_text(*ready.app), TXT_CONNECTING);
        QCOMPARE(ready.app->verdictsAwaited(), 1);
        QTest::qWait(100);
        // 08 is the probe, the first 06 the list request made by prepare(), the second the scan
        // now running. No 01 yet means that no frame has started.
        QCOMPARE(ready.sensor.received(), QByteArray("\x08\x06\x06"));
        QTRY_VERIFY_WITH_TIMEOUT(!ready.app->scanRunning(), 5000);
        QCOMPARE(ready.rows(), (QList<QByteArray>{"Home", "Cafe"}));
        QTRY_COMPARE(ready.sensor.received(), "\x08\x06\x06" + frame("Home", "pw", "1 min"));
        QTRY_COMPARE(result_text(*ready.app), TXT_SUCCESS);
        QCOMPARE(ready.app->verdictsAwaited(), 0);
    }

    void everyRealFrameGoesOutWhole_data() {
        QTest::addColumn<int>("nameBytes");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("sent");
        // 01, name, 04, password, 04, "1440 min", 03.
        QTest::newRow("32-byte name, 63-letter passphrase")
            << 32 << QString(63, QLatin1Char('p')) << true;
        // The limit counts bytes, not letters: 60 times é is 120 bytes, and with the 4-byte name,
        // "1440 min" and the four control bytes the frame has 136.
        QTest::newRow("60 accented letters") << 4 << QString(60, QChar(0xe9)) << true;
        QTest::newRow("63 three-byte characters, 32-byte name")
            << 32 << QString(63, QChar(0x20ac)) << true;
        // Everything but the name takes 75 bytes: four control bytes, 63 for the password and 8
        // for "1440 min". A name of the limit less 75 therefore fills the frame exactly, and the
        // next row's name is one byte longer.
        QTest::newRow("frame of exactly the limit")
            << int(kMaxFrameBytes) - 75 << QString(63, QLatin1Char('p')) << true;
        QTest::newRow("one byte over")
            << int(kMaxFrameBytes) - 74 << QString(63, QLatin1Char('p')) << false;
        // The name and its line end stay one byte below kMaxListBody, so the list can still bring
        // the name in and it is the frame that is refused.
        QTest::newRow("64 KiB name")
            << int(ExchangeRouter::kMaxListBody) - 2 << QString(63, QLatin1Char('p')) << false;
    }
    void everyRealFrameGoesOutWhole() {
        QFETCH(int, nameBytes);
        QFETCH(QString, password);
        QFETCH(bool, sent);
        ReadyApp ready(dir.path());
        const QByteArray name(nameBytes, 'n');
        QVERIFY(prepare(ready, name + "\n", 0));
        // Entry 11 is "1440 min", the longest period in the list.
        part<QComboBox>(*ready.app, "timerCombo")->setCurrentIndex(11);
        ready.sensor.answerFrame({{0ms, "\x06"}});
        const QByteArray before = ready.sensor.received();
        QVERIFY(send(ready, password));
        const QByteArray expected = frame(name, password.toUtf8(), "1440 min");
        if (sent) {
            // The verdict can only follow a frame that has arrived, so once success shows the
            // bytes are compared without further waiting.
            QTRY_COMPARE(result_text(*ready.app), TXT_SUCCESS);
            QCOMPARE(ready.sensor.received().mid(before.size()), expected);
            return;
        }
        // Not one byte of it goes out: a sensor left with half a frame would wait for the rest.
        QCOMPARE(result_text(*ready.app), TXT_ERROR);
        QCOMPARE(result_note(*ready.app), TXT_ERROR_NOT_SENT);
        QCOMPARE(ready.app->verdictsAwaited(), 0);
        // Time for stray bytes to arrive. The sensor is set to accept any frame, so one that
        // slipped out could also turn the text below into a success.
        QTest::qWait(300);
        QCOMPARE(ready.sensor.received(), before);
        QCOMPARE(result_text(*ready.app), TXT_ERROR);
    }
};

// Makes a full QApplication, which the widgets need. The moc file is included after it because the
// Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(ConfigurationTest)
#include "configuration_test.moc"
