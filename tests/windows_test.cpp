// How the windows take the user's input and show the sensor's: network names as plain text,
// the period as typed, the keyboard in the main and password windows, the pop-ups as dialogs
// of the main window, and a result window that fits its text.

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>

#include "device/network_name.h"
#include "popups.h"
#include "quiet_check.h"

using namespace tavelin;
using namespace popups;

namespace {
bool activate(QWidget* window) {
    window->activateWindow();
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// How many pixel lines of `area` in `image` hold some ink (dark text on a light ground).
int ink_lines(const QImage& image, const QRect& area) {
    int lines = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool ink = false;
        for (int x = area.left(); x <= area.right() && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 200;
        lines += ink;
    }
    return lines;
}

// Whether `window` can be made no smaller than what shows every child it shows.
bool shows_all(QWidget* window) {
    const QRect least(QPoint(0, 0), window->minimumSize());
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && !least.contains(child->geometry())) return false;
    return true;
}
}  // namespace

class WindowsTest : public QObject {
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

    void namesAsShown_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("codePoints");  // control characters as code points
        QTest::newRow("UTF-8") << QByteArray("Caf\xc3\xa9") << QStringLiteral("Café") << false;
        QTest::newRow("Latin-1") << QByteArray("Caf\xe9") << QStringLiteral("Café") << false;
        QTest::newRow("Latin-1, differing in one byte")
            << QByteArray("Caf\xe8") << QStringLiteral("Cafè") << false;
        QTest::newRow("UTF-8 except one byte")
            << QByteArray("\xc3\xa9t\xe9") << QStringLiteral("Ã©té") << false;
        QTest::newRow("control bytes") << QByteArray(
                                              "A\x03\x7f"
                                              "B")
                                       << QStringLiteral("A␃␡B") << false;
        QTest::newRow("right-to-left override") << QByteArray(
                                                       "abc\xe2\x80\xae"
                                                       "fed.exe")
                                                << QStringLiteral("abc‹U+202E›fed.exe") << false;
        QTest::newRow("isolate and mark") << QByteArray("\xe2\x81\xa7x\xe2\x80\x8f")
                                          << QStringLiteral("‹U+2067›x‹U+200F›") << false;
        QTest::newRow("line separator") << QByteArray(
                                               "a\xe2\x80\xa8"
                                               "b")
                                        << QStringLiteral("a‹U+2028›b") << false;
        QTest::newRow("C1 control in Latin-1")
            << QByteArray("a\x85") << QStringLiteral("a‹U+0085›") << false;
        QTest::newRow("control bytes, no font with their symbols")
            << QByteArray(
                   "A\x03\x7f"
                   "B")
            << QStringLiteral("A‹U+0003›‹U+007F›B") << true;
        QTest::newRow("markup stays text")
            << QByteArray("<b>x</b>") << QStringLiteral("<b>x</b>") << false;
    }
    void namesAsShown() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(bool, codePoints);
        QCOMPARE(
            display_name(bytes, codePoints ? ControlSymbols::CodePoints : ControlSymbols::Pictures),
            shown);
    }

    void namesFromTheAirAreShownLiterally() {
        // Names any access point in range may have: none may load a file, block, or style.
        const QStringList names = {QStringLiteral("<img src=/dev/zero>"),
                                   QStringLiteral("<b>x</b>"), QStringLiteral("<h1>Big</h1>"),
                                   QStringLiteral("<font color=red>ERROR</font>")};
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, names.join(QLatin1Char('\n')).toUtf8() + "\n", 0));
        QLabel plain;
        plain.setFont(main_window(*ready.app)->labelFont());
        plain.setText(QStringLiteral("x"));
        for (int row = 0; row < names.size(); ++row) {
            QCOMPARE(part<QListWidget>(*ready.app, "listbox")->item(row)->text(), names[row]);
            ready.select(row);
            QPointer<QWidget> popup = connect_pressed(ready);
            QVERIFY(popup);
            auto* name = popup->findChild<QLabel*>();
            QCOMPARE(name->text(), names[row]);
            QCOMPARE(name->textFormat(), Qt::PlainText);
            // One line of the label font: no heading, no picture.
            QCOMPARE(name->sizeHint().height(), plain.sizeHint().height());
            popup->close();
            QTRY_VERIFY(popup.isNull());
        }
    }

    void latin1NameIsSentBackAsReceived() {
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\nCaf\xe9\n", 1));
        QCOMPARE(part<QListWidget>(*ready.app, "listbox")->item(1)->text(), QStringLiteral("Café"));
        QWidget* popup = connect_pressed(ready);
        QVERIFY(popup);
        QCOMPARE(popup->findChild<QLabel*>()->text(), QStringLiteral("Café"));
        const QByteArray before = ready.sensor.received();
        QTest::mouseClick(ok_button(popup), Qt::LeftButton);
        QTRY_COMPARE(ready.sensor.received().mid(before.size()), frame("Caf\xe9", "", "1 min"));
    }

    void periodIsSentAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("leaveBy");
        QTest::newRow("12, Tab") << QStringLiteral("12") << int(Qt::Key_Tab);
        QTest::newRow("3, Tab") << QStringLiteral("3") << int(Qt::Key_Tab);
        QTest::newRow("3, Enter") << QStringLiteral("3") << int(Qt::Key_Return);
        QTest::newRow("5 MIN, Enter") << QStringLiteral("5 MIN") << int(Qt::Key_Return);
        QTest::newRow("45, Enter") << QStringLiteral("45") << int(Qt::Key_Return);
        QTest::newRow("45, Tab") << QStringLiteral("45") << int(Qt::Key_Tab);
    }
    void periodIsSentAsTyped() {
        QFETCH(QString, typed);
        QFETCH(int, leaveBy);
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\n", 0));
        QComboBox* combo = part<QComboBox>(*ready.app, "timerCombo");
        QVERIFY(activate(ready.app->window()));
        combo->setFocus(Qt::TabFocusReason);
        QVERIFY(key(Qt::Key_A, Qt::ControlModifier));
        QVERIFY(type(typed));
        QVERIFY(key(Qt::Key(leaveBy)));
        QCOMPARE(combo->currentText(), typed);
        QStringList values;
        for (int i = 0; i < combo->count(); ++i) values << combo->itemText(i);
        QCOMPARE(values,
                 QStringList({"1 min", "5 min", "10 min", "15 min", "30 min", "60 min", "120 min",
                              "180 min", "240 min", "360 min", "720 min", "1440 min"}));

        QWidget* popup = connect_pressed(ready);
        QVERIFY(popup);
        const QByteArray before = ready.sensor.received();
        QTest::mouseClick(ok_button(popup), Qt::LeftButton);
        QTRY_COMPARE(ready.sensor.received().mid(before.size()), frame("Home", "", typed.toUtf8()));
    }

    void passwordWindowKeys() {
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\n", 0));

        // Focus in the field at once; Tab goes field, eye, OK, and round again.
        QPointer<QWidget> popup = connect_pressed(ready);
        QVERIFY(popup);
        auto* field = popup->findChild<QLineEdit*>();
        QToolButton* eye = nullptr;
        for (QToolButton* b : field->findChildren<QToolButton*>())
            if (b->defaultAction() == field->actions().value(0)) eye = b;
        QVERIFY(eye);
        QCOMPARE(QApplication::focusWidget(), field);
        const QList<QWidget*> order = {eye, ok_button(popup), field};
        for (QWidget* next : order) {
            QVERIFY(key(Qt::Key_Tab));
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Space on the eye shows the password, and masks it again.
        QVERIFY(key(Qt::Key_Tab));
        QVERIFY(key(Qt::Key_Space));
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        QVERIFY(key(Qt::Key_Space));
        QCOMPARE(field->echoMode(), QLineEdit::Password);

        // Escape closes the window and sends nothing.
        field->setFocus();
        QVERIFY(type(QStringLiteral("secret")));
        const QByteArray before = ready.sensor.received();
        QVERIFY(key(Qt::Key_Escape));
        QTRY_VERIFY(popup.isNull());
        QTest::qWait(200);
        QCOMPARE(ready.sensor.received(), before);
        QVERIFY(windows_titled(TXT_INFO).isEmpty());

        // Return, and the keypad's Enter, do what "OK" does.
        const std::pair<Qt::Key, Qt::KeyboardModifiers> enters[] = {
            {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}};
        for (const auto& [enter, modifiers] : enters) {
            popup = connect_pressed(ready);
            QVERIFY(popup);
            QVERIFY(type(QStringLiteral("pw")));
            const QByteArray sent = ready.sensor.received();
            QVERIFY(key(enter, modifiers));
            QTRY_VERIFY(popup.isNull());
            QTRY_COMPARE(ready.sensor.received().mid(sent.size()), frame("Home", "pw", "1 min"));
        }
    }

    void focusNeverLandsInThePeriodField_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Scan pressed with the keyboard") << "scan";
        QTest::newRow("sensor unplugged, focus on Scan") << "unplugged on Scan";
        QTest::newRow("sensor unplugged, focus on Connect") << "unplugged on Connect";
    }
    void focusNeverLandsInThePeriodField() {
        // A control that has the focus and is disabled hands it on: not to the period field,
        // where the next key would change the period unseen.
        QFETCH(QString, how);
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\nCafe\n", 0));
        Configurator& app = *ready.app;
        QVERIFY(activate(app.window()));
        QWidget* focused = how.endsWith(QLatin1String("Connect"))
                               ? part<QPushButton>(app, "btnConnect")
                               : part<QPushButton>(app, "btnScan");
        focused->setFocus(Qt::TabFocusReason);
        if (how == QLatin1String("scan")) {
            ready.sensor.answer(0x06,
                                {{std::chrono::milliseconds(300), "\x02Home\nCafe\nLab\n\x03"}});
            QVERIFY(key(Qt::Key_Space));
            QVERIFY(app.scanRunning());
        } else {
            ready.sensor.unplug();
            QTRY_VERIFY(!app.hasSensor());
        }
        QVERIFY(!focused->isEnabled());
        QCOMPARE(QApplication::focusWidget(), part<QListWidget>(app, "listbox"));
        QVERIFY(key(Qt::Key_Down));
        QVERIFY(type(QStringLiteral("5")));
        QCOMPARE(part<QComboBox>(app, "timerCombo")->currentText(), QStringLiteral("1 min"));
        QTRY_VERIFY(!app.scanRunning());
        QCOMPARE(QApplication::focusWidget(), part<QListWidget>(app, "listbox"));
    }

    void listKeepsOneNetworkChosen() {
        ReadyApp ready(dir.path());
        QVERIFY(ready.found());
        Configurator& app = *ready.app;
        QListWidget* list = part<QListWidget>(app, "listbox");
        QVERIFY(activate(app.window()));
        // Empty, the list still shows that it has the focus.
        list->setFocus(Qt::TabFocusReason);
        const QImage focused = list->viewport()->grab().toImage();
        part<QPushButton>(app, "btnScan")->setFocus(Qt::TabFocusReason);
        QVERIFY(list->viewport()->grab().toImage() != focused);

        ready.sensor.answer(0x06, "\x02Home\nCafe\nLab\n\x03");
        QVERIFY(ready.scan());
        // Tabbed into afresh, the list outlines its first row, and the first arrow chooses it.
        part<QComboBox>(app, "timerCombo")->setFocus(Qt::TabFocusReason);
        QVERIFY(key(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), list);
        QVERIFY(key(Qt::Key_Down));
        QCOMPARE(part<QListWidget>(*ready.app, "listbox")->selectedItems(),
                 QList<QListWidgetItem*>{list->item(0)});
        QVERIFY(part<QPushButton>(app, "btnConnect")->isEnabled());

        // Chosen, a network can be replaced but not taken away.
        const QPoint first = list->visualItemRect(list->item(0)).center();
        const QPoint beside(first.x(), list->visualItemRect(list->item(2)).bottom() + 30);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, first);
        QVERIFY(key(Qt::Key_Space, Qt::ControlModifier));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, beside);
        QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{list->item(0)});
        QVERIFY(key(Qt::Key_Down));
        QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{list->item(1)});
        QVERIFY(connect_pressed(ready));
    }

    void listShowsWholeNames() {
        // A name of 32 characters, capitals with accents, a control character, and enough rows
        // for a scrollbar.
        const QByteArray longest = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
        const QString accents = QStringLiteral("ÉÜÂÊ ÅÎ");
        QByteArray names = longest + "\n" + accents.toUtf8() + "\nFin\x07\n";
        for (int i = 0; i < 20; ++i) names += "Voisin " + QByteArray::number(i) + "\n";
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, names, 0));
        QListWidget* list = part<QListWidget>(*ready.app, "listbox");
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        QVERIFY(list->geometry().right() < part<QPushButton>(*ready.app, "btnScan")->x());

        // Room for 32 characters beside the scrollbar, with the margins the style keeps around
        // a row's text: Qt cuts a text short ("…") that has less.
        const QFontMetrics metrics(list->font());
        const int margin =
            list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;

        QVERIFY(list->viewport()->width() >=
                metrics.horizontalAdvance(QString::fromLatin1(longest)) + 2 * margin);

        // Every character shown is one the list's font, or a font Qt falls back on, can draw:
        // none shows as an empty box.
        for (int row = 0; row < list->count(); ++row)
            for (const QChar c : list->item(row)->text())
                QVERIFY2(metrics.inFontUcs4(c.unicode()), qPrintable(list->item(row)->text()));

        // The accents are not cut off at the top of their row: its ink is as tall as that of
        // the same text drawn with room to spare.
        QLabel roomy(accents);
        roomy.setFont(list->font());
        roomy.resize(roomy.sizeHint().width(), 3 * roomy.sizeHint().height());
        const QImage free = roomy.grab().toImage();
        const QImage rows = list->viewport()->grab().toImage();
        QCOMPARE(ink_lines(rows, list->visualItemRect(list->item(1))),
                 ink_lines(free, free.rect()));
    }

    void windowsShowEverything() {
        // None can be made so small that a control is hidden, and pop-ups open beside one
        // another, not on top.
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, QByteArray(32, 'W') + "\nHome\n", 0));
        QVERIFY(shows_all(ready.app->window()));
        QWidget* first = connect_pressed(ready);
        QVERIFY(first);
        QVERIFY(shows_all(first));  // the long name too: the window widens for it
        QVERIFY(first->rect().contains(first->findChild<QLabel*>()->geometry()));
        QWidget* second = connect_pressed(ready);
        QVERIFY(second);
        QVERIFY(shows_all(second));
        QVERIFY(second->pos() != first->pos());
        ok_pressed(second);
        const QList<QWidget*> info = windows_titled(TXT_INFO);
        QCOMPARE(info.size(), 1);
        QVERIFY(shows_all(info.front()));
        QVERIFY(info.front()->pos() != first->pos());
    }

    void popupsAreDialogsOfTheMainWindow() {
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\n", 0));
        QWidget* root = ready.app->window();
        const auto check_dialog = [root](QWidget* popup) {
            QVERIFY(qobject_cast<QDialog*>(popup));
            QCOMPARE(popup->windowType(), Qt::Dialog);
            QVERIFY(popup->windowHandle());
            QCOMPARE(popup->windowHandle()->transientParent(), root->windowHandle());
            QVERIFY(!popup->isModal());
            QVERIFY(!QApplication::activeModalWidget());
            QCOMPARE(popup->size(), QSize(380, 150));
            QCOMPARE(popup->pos(), root->mapToGlobal(QPoint(0, 0)) + QPoint(300, 100));
        };
        QWidget* password = connect_pressed(ready);
        QVERIFY(password);
        check_dialog(password);
        // The main window stays usable meanwhile.
        ready.sensor.answer(0x06, "\x02Home\n\x03");
        QVERIFY(ready.scan());
        QCOMPARE(ready.sensor.received(), QByteArray("\x08\x06\x06"));

        ready.sensor.answerFrame({{{}, "\x06"}});
        QTest::mouseClick(ok_button(password), Qt::LeftButton);
        const QList<QWidget*> info = windows_titled(TXT_INFO);
        QCOMPARE(info.size(), 1);
        check_dialog(info.front());
        auto* text = info.front()->findChild<QLabel*>();
        QTRY_COMPARE(text->text(), TXT_SUCCESS);

        // The verdict can be selected and copied with the keyboard; Tab reaches it from "OK".
        QVERIFY(activate(info.front()));
        QCOMPARE(QApplication::focusWidget(), ok_button(info.front()));
        QVERIFY(key(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), text);
        QGuiApplication::clipboard()->clear();
        QVERIFY(key(Qt::Key_A, Qt::ControlModifier));
        QVERIFY(key(Qt::Key_C, Qt::ControlModifier));
        QCOMPARE(QGuiApplication::clipboard()->text(), TXT_SUCCESS);
        QVERIFY(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    }

    void resultWindowFitsItsText_data() {
        QTest::addColumn<int>("pointSize");  // of the label font; 0 keeps it
        QTest::newRow("label font") << 0;
        QTest::newRow("wide substitute") << 26;
    }
    void resultWindowFitsItsText() {
        QFETCH(int, pointSize);
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\n", 0));
        if (pointSize) {
            QFont wide = main_window(*ready.app)->labelFont();
            wide.setPointSize(pointSize);
            main_window(*ready.app)->setLabelFont(wide);
        }
        ready.sensor.answerFrame({{std::chrono::milliseconds(300), "\x06"}});
        QWidget* password = connect_pressed(ready);
        QVERIFY(password);
        QTest::mouseClick(ok_button(password), Qt::LeftButton);
        const QList<QWidget*> info = windows_titled(TXT_INFO);
        QCOMPARE(info.size(), 1);
        QWidget* popup = info.front();
        auto* text = popup->findChild<QLabel*>();
        QPushButton* ok = ok_button(popup);
        // "Connecting..." fits, whatever the font.
        QCOMPARE(text->text(), TXT_CONNECTING);
        QCOMPARE(popup->size(), QSize(380, 150));
        QCOMPARE(ok->pos(), QPoint(10, 90));

        QTRY_COMPARE(text->text(), TXT_SUCCESS);
        // All of the text shows, and "OK" is not over it.
        QVERIFY(text->width() >= text->sizeHint().width());
        QVERIFY(text->height() >= text->sizeHint().height());
        QVERIFY(popup->rect().contains(text->geometry()));
        QVERIFY(ok->y() > text->geometry().bottom());
        QVERIFY(popup->rect().contains(ok->geometry()));
        if (pointSize == 0) {
            QCOMPARE(popup->size(), QSize(380, 150));
            QCOMPARE(ok->pos(), QPoint(10, 90));
        } else {
            // Grown just enough: the margin on the right is that on the left.
            QCOMPARE(popup->width(), text->geometry().right() + 1 + 10);
            QVERIFY(popup->height() > 150);
        }
    }

    void mainWindowKeyboard() {
        ReadyApp ready(dir.path());
        QVERIFY(prepare(ready, "Home\nCafe\nLab\n", 1));
        Configurator& app = *ready.app;
        QVERIFY(activate(app.window()));
        // Tab follows the screen: period, list, Scan, Connect, and round again.
        part<QComboBox>(app, "timerCombo")->setFocus(Qt::TabFocusReason);
        const QList<QWidget*> order = {
            part<QListWidget>(app, "listbox"), part<QPushButton>(app, "btnScan"),
            part<QPushButton>(app, "btnConnect"), part<QComboBox>(app, "timerCombo")};
        for (QWidget* next : order) {
            QVERIFY(key(Qt::Key_Tab));
            QCOMPARE(QApplication::focusWidget(), next);
        }

        // The row with the focus shows it while the list has the keyboard focus; the selected
        // row is white on blue either way.
        QListWidget* list = part<QListWidget>(app, "listbox");
        QVERIFY(key(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(list->currentRow(), 1);
        const QRect row = list->visualItemRect(list->item(1));
        const QImage focused = list->viewport()->grab().toImage().copy(row);
        QVERIFY(key(Qt::Key_Tab));
        QVERIFY(!list->hasFocus());
        const QImage unfocused = list->viewport()->grab().toImage().copy(row);
        QVERIFY(focused != unfocused);
        const QPoint inside(row.width() - 6, row.height() / 2);
        QCOMPARE(unfocused.pixelColor(inside), QColor(blue));
        QCOMPARE(focused.pixelColor(inside), QColor(blue));
    }
};

QTEST_MAIN(WindowsTest)
#include "windows_test.moc"
