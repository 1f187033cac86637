// What screen readers get: the texts of the status line, the result window and the network
// name as accessible names with an event at each change, captions tied to their controls, a
// notification for each change worth hearing, and never a character of a password typed into
// the masked field.

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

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
#include <QToolButton>
#include <vector>

#include "popups.h"
#include "quiet_check.h"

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
    seen.push_back(std::move(s));
}

// The accessible names that `object` announced, in order.
QStringList names_announced(QObject* object) {
    QStringList names;
    for (const Seen& s : seen)
        if (s.object == object && s.type == QAccessible::NameChanged) names << s.name;
    return names;
}

// The texts of the notifications that appeared, in order: what a screen reader reads out
// whatever has the focus.
QStringList notifications() {
    QStringList texts;
    for (const Seen& s : seen)
        if (s.type == QAccessible::ObjectShow && s.role == QAccessible::Notification)
            texts << s.name;
    return texts;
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
        // Before any configurator: it passes on what it lets through to the handler it found.
        QAccessible::installUpdateHandler(record);
        // As a screen reader starting would; Qt's offscreen platform has no other way.
        QPlatformAccessibility* platform =
            QGuiApplicationPrivate::platformIntegration()->accessibility();
        QVERIFY(platform);
        platform->setActive(true);
        QVERIFY(QAccessible::isActive());
    }
    void init() { seen.clear(); }
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QUIET_CHECK();
    }

    void statusLineAndCaptions() {
        ReadyApp ready(dir.path());
        QVERIFY(ready.found());
        Configurator& app = *ready.app;
        // A window, whose title a screen reader reads out on demand.
        QCOMPARE(QAccessible::queryAccessibleInterface(app.root.get())->role(),
                 QAccessible::Window);
        QAccessibleInterface* status = QAccessible::queryAccessibleInterface(app.labelInfo);
        QCOMPARE(status->text(QAccessible::Name), QStringLiteral("Appareil trouvé!"));
        // Each text was announced as it came.
        const QStringList announced = names_announced(app.labelInfo);
        QVERIFY2(announced.contains(TXT_WAITING_FOR_DEVICE), qPrintable(announced.join('|')));
        QCOMPARE(announced.value(announced.size() - 1), QStringLiteral("Appareil trouvé!"));

        // The captions name the period field and the list.
        QVERIFY(labelled_by(app.timerCombo, app.labelComboTitle));
        // Qt gives lists no such relation: the list is named after its caption instead.
        QCOMPARE(QAccessible::queryAccessibleInterface(app.listbox)->text(QAccessible::Name),
                 app.labelScanWifi->text());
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

        // A refusal to the next configuration is announced in the same window.
        ready.sensor.answerFrame({{std::chrono::milliseconds(200), "\x15"}});
        popup = connect_pressed(ready);
        QVERIFY(popup);
        QTest::mouseClick(ok_button(popup), Qt::LeftButton);
        QTRY_COMPARE(iface->text(QAccessible::Name), TXT_ERROR);
        const QStringList announced = names_announced(result);
        QCOMPARE(announced.mid(announced.size() - 2), (QStringList{TXT_CONNECTING, TXT_ERROR}));
    }

    void notificationForEachChange_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("heard");
        QTest::newRow("sensor found") << "found" << TXT_DEVICE_FOUND;
        QTest::newRow("sensor lost") << "lost" << TXT_WAITING_FOR_DEVICE;
        QTest::newRow("list arrived") << "list" << QStringLiteral("3 réseaux Wi-Fi trouvés");
        QTest::newRow("configuration sent") << "sent" << TXT_CONNECTING;
        QTest::newRow("accepted") << "accepted" << TXT_SUCCESS;
        QTest::newRow("refused") << "refused" << TXT_ERROR;
    }
    void notificationForEachChange() {
        QFETCH(QString, change);
        QFETCH(QString, heard);
        // The waiting text's dots cycle: `n` more steps of it.
        const auto dots = [](Configurator& app, int n) {
            QSignalSpy status(&app.txtvar, &ChangeableText::changed);
            return QTest::qWaitFor([&] { return status.size() >= n; }, 5000);
        };
        if (change == QLatin1String("found")) {
            Configurator app(PortSearch{Platform::Other, dir.path()});
            app.start();
            QVERIFY(dots(app, 4));
            QCOMPARE(notifications(), QStringList());
            FakeSensor sensor(dir.path());
            sensor.answer(0x08, "\x09");
            QTRY_VERIFY(app.s);
            QTest::qWait(200);
            QCOMPARE(notifications(), QStringList{heard});
            return;
        }
        ReadyApp ready(dir.path());
        QVERIFY(ready.found());
        if (change == QLatin1String("lost")) {
            seen.clear();
            ready.sensor.unplug();
            QVERIFY(dots(*ready.app, 4));
        } else if (change == QLatin1String("list")) {
            ready.sensor.answer(0x06, "\x02Home\nCafe\nLab\n\x03");
            seen.clear();
            QVERIFY(ready.scan());
            QTest::qWait(200);
        } else {
            const char* verdict = change == QLatin1String("refused") ? "\x15" : "\x06";
            if (change != QLatin1String("sent"))
                ready.sensor.answerFrame({{std::chrono::milliseconds(300), verdict}});
            QVERIFY(prepare(ready, "Home\n", 0));
            QPointer<QWidget> popup = connect_pressed(ready);
            QVERIFY(popup);
            seen.clear();
            ok_pressed(popup);
            QCOMPARE(ready.app->txtvarInfo.get(), TXT_CONNECTING);
            // Heard once the result window is active.
            QTRY_COMPARE(notifications(), QStringList{TXT_CONNECTING});
            if (change != QLatin1String("sent")) {
                seen.clear();
                QTRY_COMPARE(ready.app->txtvarInfo.get(), heard);
            }
            QTest::qWait(200);
        }
        QCOMPARE(notifications(), QStringList{heard});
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
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(ready.app->listbox);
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
