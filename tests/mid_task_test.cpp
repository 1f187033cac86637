// What happens when the sensor changes under the user's hands, mid-task: where the keyboard
// is afterwards, what every field holds, what the sensor received and what a screen reader
// was told.

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "popups.h"
#include "quiet_check.h"
#include "ready_app.h"
#include "screen_reader.h"
#include "ui/texts.h"

using namespace tavelin;
using namespace popups;
using namespace std::chrono_literals;

namespace {
// The texts of the notifications that appeared, a line each, as a screen reader reads them.
QStringList heard;
// The object names of the widgets a screen reader was told took the keyboard focus, in order.
QStringList focused;

// Handed to start_screen_reader() as a plain function, so it writes to the two lists above instead
// of to the test object. A test clears a list at the moment from which it wants to listen. A
// notification of several lines becomes several entries, while a focused widget without an object
// name adds an empty one.
void record(QAccessibleEvent* event) {
    QAccessibleInterface* iface = event->accessibleInterface();
    if (!iface || !iface->isValid()) return;
    if (event->type() == QAccessible::Focus && iface->object())
        focused << iface->object()->objectName();
    if (event->type() == QAccessible::ObjectShow && iface->role() == QAccessible::Notification)
        heard << iface->text(QAccessible::Name).split(QLatin1Char('\n'));
}

// Where the keyboard goes once the main window is active again, as the window system makes it
// when the pop-up that had the keyboard goes.
QWidget* keyboard_back_in(QWidget* root) {
    // An active window is left as it is. If activation does not come in time the result is null,
    // which object_name() turns into "(none)", so the caller's comparison fails with a readable
    // text.
    if (QApplication::activeWindow() != root) {
        QApplication::setActiveWindow(root);
        if (!QTest::qWaitFor([root] { return QApplication::activeWindow() == root; }))
            return nullptr;
    }
    return QApplication::focusWidget();
}

QString object_name(const QWidget* w) { return w ? w->objectName() : QStringLiteral("(none)"); }

// What one result window holds, used both for the expected rows and for what result_windows()
// finds, so the two can be compared field by field.
struct Window {
    QString result;
    // Empty when the window shows no note.
    QString note;
    // False for a window that still exists but is hidden.
    bool shown;
};

QList<Window> result_windows(const Configurator& app) {
    QList<Window> windows;
    // Children come in the order they were added, which gives the oldest first. Each window must
    // contain both labels, "result" and "note", as they are used without a null check.
    for (QDialog* w : app.window()->findChildren<QDialog*>(QStringLiteral("resultPopup"),
                                                           Qt::FindDirectChildrenOnly)) {
        auto* note = w->findChild<QLabel*>(QStringLiteral("note"));
        // isHidden() is true only for a note hidden itself, whereas isVisible() would also be
        // false when just the window around it is not shown.
        windows.append({w->findChild<QLabel*>(QStringLiteral("result"))->text(),
                        note->isHidden() ? QString() : note->text(), w->isVisible()});
    }
    return windows;
}
}  // namespace

// Lets the list be a test data column, for addColumn() and QFETCH.
Q_DECLARE_METATYPE(QList<Window>)

class MidTaskTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        quiet_check::install();
        QVERIFY(dir.isValid());
        QVERIFY(start_screen_reader(record));
    }
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QUIET_CHECK();
    }

    void sensorChangesMidTask_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("focus");  // the object name of the widget with the keyboard
        QTest::addColumn<int>("frames");     // configuration frames the sensor received
        QTest::addColumn<int>("selected");   // networks selected in the list
        QTest::addColumn<QList<Window>>("windows");  // the result windows, oldest first
        QTest::addColumn<QStringList>("said");       // heard after the change, in order
        const Window lost{TXT_ERROR, TXT_ERROR_PORT_LOST, true};
        // The password window goes without an error being read out: only the waiting text is
        // heard.
        QTest::newRow("unplugged while a password is typed, keys still typed")
            << "typing"
            << "listbox" << 0 << 0 << QList<Window>{} << QStringList{TXT_WAITING_FOR_DEVICE};
        // Escape has closed the error window, so none is left, and the last text heard comes from
        // the sensor plugged in again.
        QTest::newRow("unplugged while connecting, then Escape and arrow keys")
            << "connecting"
            << "listbox" << 1 << 0 << QList<Window>{}
            << QStringList{TXT_ERROR, TXT_ERROR_PORT_LOST, TXT_WAITING_FOR_DEVICE,
                           TXT_DEVICE_FOUND};
        // This sensor stays plugged in, so the network remains selected. The second window keeps
        // its "connecting" text and gains the note, and the first is not touched by it.
        QTest::newRow("two frames, the first acknowledged")
            << "two frames"
            << "ok" << 2 << 1
            << QList<Window>{{TXT_SUCCESS, {}, true}, {TXT_CONNECTING, TXT_SENSOR_SILENT, true}}
            << QStringList{TXT_CONNECTING, TXT_SENSOR_SILENT};
        // The user had closed the window, yet the loss of the port must still be told, in a window
        // that has the keyboard on its OK button.
        QTest::newRow("result window closed, then unplugged")
            << "closed"
            << "ok" << 1 << 0 << QList<Window>{lost}
            << QStringList{TXT_ERROR, TXT_ERROR_PORT_LOST, TXT_WAITING_FOR_DEVICE};
    }
    void sensorChangesMidTask() {
        QFETCH(QString, change);
        QFETCH(QString, focus);
        QFETCH(int, frames);
        QFETCH(int, selected);
        QFETCH(QList<Window>, windows);
        QFETCH(QStringList, said);
        ReadyApp ready(dir.path());
        // The sensor is silent soon in the cases that wait for it to be.
        if (change == QLatin1String("two frames") || change == QLatin1String("closed"))
            ready.app->setSilentSensorMs(600);
        Configurator& app = *ready.app;
        QVERIFY(prepare(ready, "Home\nCafe\nLab\n", 0));
        auto* period = part<QComboBox>(app, "timerCombo");
        // An entry with neighbours on both sides, so a stray arrow key in either direction would
        // change the text compared at the end.
        period->setCurrentIndex(3);
        const QString periodBefore = period->currentText();
        // Filled only by the row that plugs a sensor in again. It is declared out here so that it
        // lives until its received bytes are checked below.
        std::optional<FakeSensor> next;
        const auto plug_in_again = [&] {
            next.emplace(dir.path(), QStringLiteral("tty.again"));
            next->answer(0x08, "\x09");
            return QTest::qWaitFor([&] { return app.hasSensor(); }, 5000);
        };

        if (change == QLatin1String("typing")) {
            // The pointer turns null when the window is deleted, which is what the wait below
            // looks for.
            QPointer<QWidget> popup = connect_pressed(ready);
            QVERIFY(popup);
            QVERIFY(type(QStringLiteral("secret")));
            // Time for notices already under way to be over, so that they do not land in the list
            // after it is cleared.
            QTest::qWait(Notice::kReadMs * 2);
            heard.clear();
            ready.sensor.unplug();
            QTRY_VERIFY(popup.isNull());
            QVERIFY(!app.hasSensor());
            // Cleared once the pop-up is gone and before the main window is activated, so the last
            // entry stems from that activation.
            focused.clear();
            QCOMPARE(object_name(keyboard_back_in(app.window())), focus);
            // Said as the window takes the keyboard back.
            QCOMPARE(focused.value(focused.size() - 1), focus);
            // The rest of the password, as it goes on being typed.
            QVERIFY(type(QStringLiteral("-42x")));
            // Joined, the texts are compared for order and number at once, and a failure prints
            // both in full.
            QTRY_COMPARE(heard.join(QLatin1Char('|')), said.join(QLatin1Char('|')));
        } else if (change == QLatin1String("connecting")) {
            // No answer to the frame, so the window is still connecting when the plug is pulled.
            ready.sensor.answerFrame({});
            QVERIFY(send(ready, QStringLiteral("pw")));
            QTest::qWait(Notice::kReadMs * 2);
            heard.clear();
            ready.sensor.unplug();
            QTRY_COMPARE(result_text(app), TXT_ERROR);
            QVERIFY(key(Qt::Key_Escape));
            focused.clear();
            QTRY_VERIFY(windows_titled(TXT_INFO).isEmpty());
            QCOMPARE(object_name(keyboard_back_in(app.window())), focus);
            QCOMPARE(focused.value(focused.size() - 1), focus);
            // Pressed before and again after the new sensor is found: neither time may they select
            // a network or reach the period.
            QVERIFY(key(Qt::Key_Down));
            QVERIFY(key(Qt::Key_Down));
            QVERIFY(plug_in_again());
            QCOMPARE(object_name(QApplication::focusWidget()), focus);
            QVERIFY(key(Qt::Key_Down));
            QVERIFY(key(Qt::Key_Down));
            QTRY_COMPARE(heard.join(QLatin1Char('|')), said.join(QLatin1Char('|')));
        } else if (change == QLatin1String("two frames")) {
            ready.sensor.answerFrame({{0ms, "\x06"}});
            QVERIFY(send(ready, QStringLiteral("un")));
            QTRY_COMPARE(result_text(app), TXT_SUCCESS);
            QTest::qWait(Notice::kReadMs * 2);
            // Cleared between the two frames, so the success of the first is not among the texts
            // expected.
            heard.clear();
            ready.sensor.answerFrame({});
            QVERIFY(send(ready, QStringLiteral("deux")));
            // Evaluated over and over while waiting, so the size is checked before index 1 is
            // used: at first there is only one window.
            QTRY_COMPARE_WITH_TIMEOUT(
                result_windows(app).size() == 2 ? result_windows(app)[1].note : QString(),
                TXT_SENSOR_SILENT, 5000);
            QTRY_COMPARE(heard.join(QLatin1Char('|')), said.join(QLatin1Char('|')));
        } else if (change == QLatin1String("closed")) {
            ready.sensor.answerFrame({});
            QVERIFY(send(ready, QStringLiteral("pw")));
            QTRY_COMPARE_WITH_TIMEOUT(result_note(app), TXT_SENSOR_SILENT, 5000);
            ok_pressed(windows_titled(TXT_INFO).front());
            QTRY_VERIFY(windows_titled(TXT_INFO).isEmpty());
            QTest::qWait(Notice::kReadMs * 2);
            heard.clear();
            ready.sensor.unplug();
            QTRY_VERIFY(!app.hasSensor());
            // Exactly one window is open again, now telling of the lost port.
            QTRY_COMPARE(windows_titled(TXT_INFO).size(), 1);
            QTRY_COMPARE(heard.join(QLatin1Char('|')), said.join(QLatin1Char('|')));
        }
        // A focus change or window that comes late must have its chance to show before the final
        // state is checked.
        QTest::qWait(200);
        // "ok" is no object name here but stands for the OK button of the active window.
        if (focus == QLatin1String("ok"))
            QCOMPARE(QApplication::focusWidget(), ok_button(QApplication::activeWindow()));
        else
            QCOMPARE(object_name(QApplication::focusWidget()), focus);
        // Nothing typed or pressed went into a field the user did not choose.
        QCOMPARE(period->currentText(), periodBefore);
        QCOMPARE(part<QListWidget>(app, "listbox")->selectedItems().size(), selected);
        // Bytes of both sensors together, so a frame sent to the new one after the change would be
        // counted as well.
        const QByteArray received = ready.sensor.received() + (next ? next->received() : "");
        QCOMPARE(int(received.count('\x01')), frames);
        QVERIFY(!received.contains("42x"));
        // The sizes are compared first, which keeps the indexing below within both lists.
        QCOMPARE(result_windows(app).size(), windows.size());
        for (int i = 0; i < windows.size(); ++i) {
            QCOMPARE(result_windows(app)[i].result, windows[i].result);
            QCOMPARE(result_windows(app)[i].note, windows[i].note);
            QCOMPARE(result_windows(app)[i].shown, windows[i].shown);
        }
    }
};

QTEST_MAIN(MidTaskTest)
#include "mid_task_test.moc"
