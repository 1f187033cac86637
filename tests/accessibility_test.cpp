// What screen readers get: the texts of the status line, the result window and the network
// name as accessible names with an event at each change, captions tied to their controls, a
// notification for each change worth hearing, and never a character of a password typed into
// the masked field.

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <optional>
#include <vector>

#include "device/exchange_router.h"
#include "device/port_advice.h"
#include "popups.h"
#include "quiet_check.h"
#include "screen_reader.h"

using namespace tavelin;
using namespace popups;

namespace {
// One accessibility event as an assistive technology would get it.
struct Seen {
    QAccessible::Event type;
    const QObject* object;  // compared only: it may be gone by then
    QAccessible::Role role = QAccessible::NoRole;
    QString name;   // the object's accessible name when the event went out
    QString texts;  // every text the event and its object offered then
};

// Qt takes a plain function as the handler, so what it sees goes into this list.
std::vector<Seen> seen;

// What a screen reader reads out of the notifications that appeared, in order. It asks for a
// notification's text when it gets to it, a little later (here 100 ms), and the program answers
// from its event loop: whatever the program did meanwhile, the turn in which the notification
// appeared included, shows in the answer.
QStringList heard;
// Bumped when the record is cleared: a text asked for before is not heard in the new one.
int generation = 0;

void forget() {
    seen.clear();
    heard.clear();
    ++generation;
}

// Once every notification given so far has been heard, and the next can come at once: forgets
// them all. (The last text given may wait up to Notice::kReadMs for the one before it to be
// read, and the next then as long again for it.)
void settle() {
    QTest::qWait(2 * Notice::kReadMs + 200);
    forget();
}

void record(QAccessibleEvent* event) {
    QAccessibleInterface* iface = event->accessibleInterface();
    Seen s{event->type(), iface ? iface->object() : event->object(), {}, {}};
    QStringList texts;
    if (auto* e = dynamic_cast<QAccessibleTextInsertEvent*>(event)) texts << e->textInserted();
    if (auto* e = dynamic_cast<QAccessibleTextRemoveEvent*>(event)) texts << e->textRemoved();
    if (auto* e = dynamic_cast<QAccessibleTextUpdateEvent*>(event))
        texts << e->textRemoved() << e->textInserted();
    if (auto* e = dynamic_cast<QAccessibleValueChangeEvent*>(event)) texts << e->value().toString();
    if (iface && iface->isValid()) {
        s.role = iface->role();
        s.name = iface->text(QAccessible::Name);
        texts << s.name << iface->text(QAccessible::Value);
        if (QAccessibleTextInterface* t = iface->textInterface())
            texts << t->text(0, t->characterCount());
    }
    s.texts = texts.join(QLatin1Char('|'));
    if (s.type == QAccessible::ObjectShow && s.role == QAccessible::Notification) {
        QTimer::singleShot(100, [object = QPointer<QObject>(iface->object()), g = generation] {
            if (object && g == generation)
                heard << QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
        });
    }
    seen.push_back(std::move(s));
}

// The accessible names that `object` announced, in order.
QStringList names_announced(QObject* object) {
    QStringList names;
    for (const Seen& s : seen)
        if (s.object == object && s.type == QAccessible::NameChanged) names << s.name;
    return names;
}

// The waiting text's dots cycle: waits for `n` more steps of it.
bool dots(Configurator& app, int n) {
    QSignalSpy status(part<ChangeableText>(app, "txtvar"), &ChangeableText::changed);
    return QTest::qWaitFor([&] { return status.size() >= n; }, 5000);
}

// Every text that `window` and its descendants answer to a query.
QStringList texts_in(QWidget* window) {
    QStringList texts;
    std::vector<QAccessibleInterface*> todo = {QAccessible::queryAccessibleInterface(window)};
    while (!todo.empty()) {
        QAccessibleInterface* iface = todo.back();
        todo.pop_back();
        if (!iface || !iface->isValid()) continue;
        for (const auto t :
             {QAccessible::Name, QAccessible::Value, QAccessible::Description, QAccessible::Help})
            texts << iface->text(t);
        if (QAccessibleTextInterface* text = iface->textInterface()) {
            const int n = text->characterCount();
            texts << text->text(0, n);
            int start = 0, end = 0;
            for (int i = 0; i < n; ++i)
                texts << text->textAtOffset(i, QAccessible::CharBoundary, &start, &end);
        }
        for (int i = 0; i < iface->childCount(); ++i) todo.push_back(iface->child(i));
    }
    return texts;
}

bool labelled_by(QWidget* control, QLabel* caption) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    for (const auto& [label, relation] : iface->relations(QAccessible::Label))
        if (label->object() == caption) return true;
    return false;
}

QLabel* label_of(QWidget* window) { return window->findChild<QLabel*>(); }
}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        quiet_check::install();
        QVERIFY(dir.isValid());
        QVERIFY(start_screen_reader(record));
    }
    void init() { forget(); }
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QUIET_CHECK();
    }

    void statusLineAndCaptions() {
        ReadyApp ready(dir.path());
        QVERIFY(ready.found());
        Configurator& app = *ready.app;
        // A window, whose title a screen reader reads out on demand.
        QCOMPARE(QAccessible::queryAccessibleInterface(app.window())->role(), QAccessible::Window);
        QAccessibleInterface* status =
            QAccessible::queryAccessibleInterface(part<QLabel>(app, "labelInfo"));
        QCOMPARE(status->text(QAccessible::Name), QStringLiteral("Appareil trouvé!"));
        // Each text was announced as it came.
        const QStringList announced = names_announced(part<QLabel>(app, "labelInfo"));
        QVERIFY2(announced.contains(TXT_WAITING_FOR_DEVICE), qPrintable(announced.join('|')));
        QCOMPARE(announced.value(announced.size() - 1), QStringLiteral("Appareil trouvé!"));

        // The captions name the period field and the list.
        QVERIFY(
            labelled_by(part<QComboBox>(app, "timerCombo"), part<QLabel>(app, "labelComboTitle")));
        // Qt gives lists no such relation: the list is named after its caption instead.
        QCOMPARE(QAccessible::queryAccessibleInterface(part<QListWidget>(app, "listbox"))
                     ->text(QAccessible::Name),
                 part<QLabel>(app, "labelScanWifi")->text());
    }

    void networkNameAndResultText() {
        ReadyApp ready(dir.path());
        const QString name = QStringLiteral("Tom & Jerry <b>");
        QVERIFY(prepare(ready, name.toUtf8() + "\n", 0));
        QWidget* popup = connect_pressed(ready);
        QVERIFY(popup);
        QCOMPARE(QAccessible::queryAccessibleInterface(label_of(popup))->text(QAccessible::Name),
                 name);
        // Said with the dialog's title as it opens.
        QCOMPARE(QAccessible::queryAccessibleInterface(popup)->text(QAccessible::Description),
                 name);

        ready.sensor.answerFrame({{std::chrono::milliseconds(200), "\x06"}});
        QTest::mouseClick(ok_button(popup), Qt::LeftButton);
        QList<QWidget*> info = windows_titled(TXT_INFO);
        QCOMPARE(info.size(), 1);
        QLabel* result = label_of(info.front());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(result);
        QCOMPARE(iface->text(QAccessible::Name), TXT_CONNECTING);
        QTRY_COMPARE(iface->text(QAccessible::Name), TXT_SUCCESS);
        QCOMPARE(names_announced(result).value(names_announced(result).size() - 1), TXT_SUCCESS);

        // A refusal to the next configuration is announced in that configuration's window.
        ready.sensor.answerFrame({{std::chrono::milliseconds(200), "\x15"}});
        popup = connect_pressed(ready);
        QVERIFY(popup);
        QTest::mouseClick(ok_button(popup), Qt::LeftButton);
        QLabel* refused = label_of(last_result_window(*ready.app));
        QVERIFY(refused != result);
        iface = QAccessible::queryAccessibleInterface(refused);
        QTRY_COMPARE(iface->text(QAccessible::Name), TXT_ERROR);
        const QStringList announced = names_announced(refused);
        QCOMPARE(announced.mid(announced.size() - 2), (QStringList{TXT_CONNECTING, TXT_ERROR}));
        QCOMPARE(label_of(info.front())->text(), TXT_SUCCESS);
    }

    void waitingAndHintsHeardOnce() {
        // At start, the waiting state; then why no sensor is found, each hint once, as it
        // appears or changes, and not again at every pass.
        QTemporaryDir folder;  // no serial port at all
        QVERIFY(folder.isValid());
        // As root every port opens: a refusal is played here.
        Configurator app(PortSearch{Platform::Other, folder.path()}, [](const QString&) {
            return ProbeResult{nullptr,
                               OpenFailure{OpenFailure::Cause::PermissionDenied, "dialout"}};
        });
        app.start();
        QStringList expected = {TXT_WAITING_FOR_DEVICE, TXT_HINT_NO_PORT};
        QTRY_COMPARE_WITH_TIMEOUT(heard, expected, 6000);
        FakeSensor port(folder.path());
        expected << forbidden_port_advice(port.link(), QStringLiteral("dialout"));
        QTRY_COMPARE_WITH_TIMEOUT(heard, expected, 3000);
        QVERIFY(dots(app, 4));
        QCOMPARE(heard, expected);
    }

    void notificationForEachChange_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("sensor found") << "found" << QStringList{TXT_DEVICE_FOUND};
        QTest::newRow("sensor lost") << "lost" << QStringList{TXT_WAITING_FOR_DEVICE};
        QTest::newRow("list asked for, then arrived")
            << "list" << QStringList{TXT_SCAN_STARTED, QStringLiteral("3 réseaux Wi-Fi trouvés")};
        // Its count would say nothing: what to do is said, before a network is chosen from it.
        QTest::newRow("list without end, cut at the cap")
            << "endless" << QStringList{TXT_SCAN_STARTED, TXT_SENSOR_KEEPS_SENDING};
        QTest::newRow("configuration sent") << "sent" << QStringList{TXT_CONNECTING};
        QTest::newRow("accepted") << "accepted" << QStringList{TXT_SUCCESS};
        QTest::newRow("refused") << "refused"
                                 << QStringList{TXT_ERROR + QLatin1Char('\n') + TXT_ERROR_REFUSED};
        // The loss ends the wait, then the window waits again: all of it heard, in that order.
        QTest::newRow("unplugged while the verdict is awaited")
            << "unplugged"
            << QStringList{QStringList{TXT_ERROR, TXT_ERROR_PORT_LOST, TXT_WAITING_FOR_DEVICE}.join(
                   QLatin1Char('\n'))};
    }
    void notificationForEachChange() {
        QFETCH(QString, change);
        QFETCH(QStringList, expected);
        std::optional<ReadyApp> ready;
        std::optional<Configurator> app;
        std::optional<FakeSensor> sensor;
        if (change == QLatin1String("found")) {
            app.emplace(PortSearch{Platform::Other, dir.path()});
            app->start();
            QTRY_COMPARE(heard, QStringList{TXT_WAITING_FOR_DEVICE});
            settle();
            sensor.emplace(dir.path());
            sensor->answer(0x08, "\x09");
        } else {
            ready.emplace(dir.path());
            QVERIFY(ready->found());
        }
        if (change == QLatin1String("lost")) {
            settle();
            ready->sensor.unplug();
        } else if (change == QLatin1String("list")) {
            ready->sensor.answer(0x06, "\x02Home\nCafe\nLab\n\x03");
            settle();
            QVERIFY(ready->scan());
        } else if (change == QLatin1String("endless")) {
            ready->sensor.answer(0x06, "\x02" + QByteArray(2 * ExchangeRouter::kMaxListBody, 'a'));
            settle();
            QVERIFY(ready->scan());
        } else if (change != QLatin1String("found")) {
            QVERIFY(prepare(*ready, "Home\n", 0));
            QPointer<QWidget> popup = connect_pressed(*ready);
            QVERIFY(popup);
            settle();
            ok_pressed(popup);
            QCOMPARE(result_text(*ready->app), TXT_CONNECTING);
            // Heard once the result window is active.
            QTRY_COMPARE(heard, QStringList{TXT_CONNECTING});
            if (change != QLatin1String("sent")) forget();
            if (change == QLatin1String("unplugged")) {
                ready->sensor.unplug();
            } else if (change != QLatin1String("sent")) {
                QTRY_VERIFY(ready->sensor.received().endsWith(frame("Home", "", "1 min")));
                ready->sensor.send(change == QLatin1String("refused") ? "\x15" : "\x06");
            }
        }
        // A list cut at its cap may come within the time the first text is read in: then both
        // are heard in one notification.
        const auto said = [&change] {
            return change == QLatin1String("endless") ? QStringList{heard.join(QLatin1Char('\n'))}
                                                      : heard;
        };
        if (change == QLatin1String("endless")) expected = {expected.join(QLatin1Char('\n'))};
        QTRY_COMPARE(said(), expected);
        // And nothing more.
        QTest::qWait(Notice::kReadMs + 200);
        QCOMPARE(said(), expected);
    }

    void passwordStaysOffTheBus() {
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\n", 0));
        QPointer<QWidget> popup = connect_pressed(ready);
        QVERIFY(popup);
        auto* field = popup->findChild<QLineEdit*>();
        // Letters that no text of the program holds.
        const QString password = QStringLiteral("ЖΩ§¤");
        const auto leaks = [&password](const QString& text) {
            for (const QChar c : password)
                if (text.contains(c)) return true;
            return false;
        };
        const QChar dot(char16_t(
            field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field)));

        QVERIFY(type(password.left(2)));
        // The eye shown and hidden again: masked as before. Its state says which, its name
        // stays.
        QAction* eye = field->actions().front();
        QAccessibleInterface* eyeButton = nullptr;
        for (QToolButton* b : field->findChildren<QToolButton*>())
            if (b->defaultAction() == eye) eyeButton = QAccessible::queryAccessibleInterface(b);
        QVERIFY(eyeButton);
        for (const bool shown : {true, false}) {
            eye->trigger();
            QCOMPARE(eyeButton->state().checked, shown);
            QCOMPARE(eyeButton->text(QAccessible::Name), TXT_SHOW_PASSWORD);
        }
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QVERIFY(type(password.mid(2)));
        QCOMPARE(field->text(), password);
        for (const QString& text : texts_in(popup)) QVERIFY2(!leaks(text), qPrintable(text));

        const QByteArray before = ready.sensor.received();
        QTest::mouseClick(ok_button(popup), Qt::LeftButton);  // takes the text and clears it
        QTRY_VERIFY(popup.isNull());
        QTRY_VERIFY(ready.sensor.received().mid(before.size()).contains(password.toUtf8()));

        // Each key and the clearing were reported, as the field shows them.
        QStringList inserted, removed;
        for (const Seen& s : seen) {
            QVERIFY2(!leaks(s.texts), qPrintable(s.texts));
            if (s.object != field) continue;
            if (s.type == QAccessible::TextInserted) inserted << s.texts.section('|', 0, 0);
            if (s.type == QAccessible::TextRemoved) removed << s.texts.section('|', 0, 0);
        }
        QCOMPARE(inserted, QStringList(password.size(), QString(dot)));
        QCOMPARE(removed, QStringList{QString(password.size(), dot)});
    }

    void listReadableThroughRescansWithoutOtherHandler() {
        // Without a handler before it, the program hands events to the platform itself.
        QAccessible::installUpdateHandler(nullptr);
        {
            ReadyApp ready(dir.path());
            QVERIFY(ready.found());
            QAccessibleInterface* list =
                QAccessible::queryAccessibleInterface(part<QListWidget>(*ready.app, "listbox"));
            const QList<QByteArrayList> answers = {
                {"one", "two", "three"}, {"four"}, {"five", "six"}, {}, {"seven", "eight"}};
            for (const QByteArrayList& names : answers) {
                QByteArray body;
                for (const QByteArray& n : names) body += n + "\n";
                ready.sensor.answer(0x06, "\x02" + body + "\x03");
                QVERIFY(ready.scan());
                QStringList rows;
                for (int i = 0; i < list->childCount(); ++i)
                    rows << list->child(i)->text(QAccessible::Name);
                QCOMPARE(rows.join(QLatin1Char('\n')).toUtf8(), names.join('\n'));
            }
        }
        QAccessible::installUpdateHandler(record);
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
