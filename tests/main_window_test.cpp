// The main window while it waits for the sensor and once it has found it.

#include <QAccessible>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "fake_sensor.h"
#include "quiet_check.h"
#include "ui/configurator.h"
#include "ui/fonts.h"
#include "ui/texts.h"
#include "window_parts.h"

using namespace tavelin;

namespace {
// Reads the label's resolved palette, so a colour set on the label itself and one inherited from
// the application are both seen.
QColor text_colour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

// Contrast ratio between two colours, as the WCAG define it: 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance, 0 for black to 1 for white. The channels come as 0 to 1 and are made
    // linear before they are weighted: 0xee is 0.933 and becomes about 0.855, 0x35 is 0.208 and
    // becomes about 0.036.
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The larger luminance goes on top, so the order of the arguments does not matter. Adding 0.05
    // keeps black from dividing by zero: white on black gives 1.05 / 0.05 = 21, and 0xee on 0x35,
    // the dark theme's text, about 0.905 / 0.086 = 10.6.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a dark desktop theme gives (Fusion's colours, darkened).
QPalette dark_palette() {
    QPalette p;
    // Given no colour group, setColor() sets active, inactive and disabled alike, so the contrast
    // checks do not depend on whether the window is active.
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}
}  // namespace

// Each test builds its own Configurator, which looks for ports in the one temporary folder; a
// FakeSensor made on that folder is what it can find there. The folder is shared by the tests, so
// one that needs it empty relies on the earlier sensors leaving nothing behind.
class MainWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    PortSearch search() const { return {Platform::Other, dir.path()}; }

private slots:
    void initTestCase() {
        quiet_check::install();
        QVERIFY(dir.isValid());
    }
    // Runs after every test and every data row, also when a check failed and returned early. The
    // palette belongs to the whole application: left dark, it would spoil the light reference of
    // the next row.
    void cleanup() {
        QApplication::setPalette(QPalette());
        QUIET_CHECK();
    }

    void firstAttemptAfterHalfASecond() {
        FakeSensor silent(dir.path());
        Configurator app(search());
        QCOMPARE(app.window()->windowTitle(), QStringLiteral("Tavelin configurateur wifi"));
        QCOMPARE(app.window()->size(), QSize(700, 400));
        // What the port had seen, and how long since start, when the status line first changed.
        qint64 firstTextAfterMs = -1;
        QByteArray probedBefore;
        QElapsedTimer clock;
        // Connected before start(), so that the very first change is caught.
        connect(part<ChangeableText>(app, "txtvar"), &ChangeableText::changed, this, [&] {
            // Only the first change counts; the dots that follow must not overwrite its time.
            if (firstTextAfterMs >= 0) return;
            firstTextAfterMs = clock.elapsed();
            // Copied at this moment, because the probe reaches the port soon after and would then
            // be in the record.
            probedBefore = silent.received();
        });
        clock.start();
        app.start();
        QVERIFY(QTest::qWaitForWindowExposed(app.window()));
        QCOMPARE(part<QLabel>(app, "labelInfo")->text(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(app, "labelInfo")->text(), TXT_WAITING_FOR_DEVICE,
                                  5000);
        // Only a lower bound: a busy machine can make the text later, not earlier.
        QVERIFY2(firstTextAfterMs >= 500, qPrintable(QString::number(firstTextAfterMs)));
        QCOMPARE(probedBefore, QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(silent.received(), QByteArray("\x08"), 5000);
    }

    void missingFontFamilyFallsBack() {
        // Qt would quietly substitute a missing family; the fallback must be taken instead.
        const QFont missing =
            make_font(QStringLiteral("No Such Family 7f3a"), 12, QStringLiteral("Helvetica"));
        // family() gives the name the font was asked for, not the one the system matched, so this
        // holds even where Helvetica is not installed.
        QCOMPARE(missing.family(), QStringLiteral("Helvetica"));
        QCOMPARE(missing.pointSize(), 12);
        // Any family this machine has will do. With no fonts at all value(0) is an empty string,
        // hence the check before it is used.
        const QString installed = QFontDatabase::families().value(0);
        QVERIFY(!installed.isEmpty());
        QCOMPARE(make_font(installed, 11, QStringLiteral("Menlo")).family(), installed);
    }

    void waitingTextCyclesItsDots() {
        Configurator app(search());  // an empty folder: no candidate at all
        // The spy sits between construction and start(), so that index 0 is the first text shown.
        QSignalSpy shown(part<ChangeableText>(app, "txtvar"), &ChangeableText::changed);
        app.start();
        // At least five, since further texts may arrive before the condition is looked at again.
        QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 5, 10000);
        const QString w = TXT_WAITING_FOR_DEVICE;
        // One whole cycle and the step back to no dots, which shows that the count wraps after
        // three.
        const QStringList expected = {w, w + ".", w + "..", w + "...", w};
        for (int i = 0; i < 5; ++i) QCOMPARE(shown[i][0].toString(), expected[i]);
        // Without a sensor the controls never appear: the status line is all there is.
        QList<QWidget*> visible;
        for (QWidget* w : app.window()->findChildren<QWidget*>())
            if (w->isVisible()) visible << w;
        QCOMPARE(visible, QList<QWidget*>{part<QLabel>(app, "labelInfo")});
        QCOMPARE(text_colour(part<QLabel>(app, "labelInfo")), QColor(black));
    }

    void textsReadableOnADarkTheme_data() {
        // Two ways to the same end: labels created under a dark palette, and labels that must
        // follow a change made after they were created.
        QTest::addColumn<bool>("switchedWhileRunning");
        QTest::newRow("dark from the start") << false;
        QTest::newRow("switched to dark while waiting") << true;
    }
    void textsReadableOnADarkTheme() {
        QFETCH(bool, switchedWhileRunning);
        // The blue of "Appareil trouvé!" was chosen for the light window: no worse than there.
        const double blueOnLight = contrast(QColor(blue), QPalette().color(QPalette::Window));
        // The light reference is taken before this, since a default QPalette starts out with the
        // application's colours and would now give dark ones.
        if (!switchedWhileRunning) QApplication::setPalette(dark_palette());
        Configurator app(search());
        app.start();
        // Only the start is compared, as dots may already have been added.
        QTRY_VERIFY(part<QLabel>(app, "labelInfo")->text().startsWith(TXT_WAITING_FOR_DEVICE));
        if (switchedWhileRunning) QApplication::setPalette(dark_palette());
        // What is behind the texts: the main window.
        const QColor behind = dark_palette().color(QPalette::Window);
        // Also shows that the window takes the application's background instead of keeping a light
        // one, without which the contrasts below would be measured against the wrong colour.
        QTRY_COMPARE(app.window()->palette().color(QPalette::Window), behind);
        // 4.5 is the WCAG minimum (level AA) for text of normal size.
        QVERIFY2(contrast(text_colour(part<QLabel>(app, "labelInfo")), behind) >= 4.5,
                 qPrintable(text_colour(part<QLabel>(app, "labelInfo")).name()));

        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        QTRY_VERIFY_WITH_TIMEOUT(app.hasSensor(), 5000);
        QVERIFY(contrast(text_colour(part<QLabel>(app, "labelInfo")), behind) >= blueOnLight);
        for (const QLabel* caption :
             {part<QLabel>(app, "labelComboTitle"), part<QLabel>(app, "labelScanWifi")})
            QVERIFY2(contrast(text_colour(caption), behind) >= 4.5, qPrintable(caption->text()));
    }

    void foundSensorRevealsTheControls() {
        Configurator app(search());
        app.start();
        // Longer than the half second before the first attempt, so the search has already found
        // the folder empty once.
        QTest::qWait(700);  // a pass or so without the sensor, then it is plugged in
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(app, "labelInfo")->text(),
                                  QStringLiteral("Appareil trouvé!"), 5000);
        QVERIFY(app.hasSensor());
        QCOMPARE(text_colour(part<QLabel>(app, "labelInfo")), QColor(0x00, 0x96, 0xcf));
        QVERIFY(part<QPushButton>(app, "btnScan"));

        // The buttons at x = 290, or just right of the list where a wide substitute for the
        // list font needs the room.
        const int buttonsX =
            std::max(290, part<QListWidget>(app, "listbox")->geometry().right() + 1 + 6);
        // right() is the last column inside the list. With the list at x = 10 and 270 wide it is
        // 279, and 279 + 1 + 6 = 286 leaves the buttons at 290; at 300 wide it is 309 and they
        // move to 316.
        const std::pair<QWidget*, QPoint> placed[] = {
            {part<QLabel>(app, "labelInfo"), {10, 10}},
            {part<QLabel>(app, "labelComboTitle"), {10, 55}},
            {part<QComboBox>(app, "timerCombo"), {10, 80}},
            {part<QLabel>(app, "labelScanWifi"), {10, 120}},
            {part<QListWidget>(app, "listbox"), {10, 150}},
            {part<QPushButton>(app, "btnScan"), {buttonsX, 150}},
            {part<QPushButton>(app, "btnConnect"), {buttonsX, 190}},
        };
        for (const auto& [widget, at] : placed) {
            QVERIFY(widget->isVisible());
            QCOMPARE(widget->pos(), at);
        }
        QVERIFY(part<QListWidget>(app, "listbox")->geometry().right() <
                part<QPushButton>(app, "btnScan")->x());
        QCOMPARE(part<QPushButton>(app, "btnScan")->text(), QStringLiteral("Scan"));
        QCOMPARE(part<QPushButton>(app, "btnConnect")->text(), QStringLiteral("Connect"));
        // No network has been listed or selected yet, so there is nothing to connect to.
        QVERIFY(!part<QPushButton>(app, "btnConnect")->isEnabled());
        QCOMPARE(part<QLabel>(app, "labelComboTitle")->text(),
                 QStringLiteral("Sélectionner la période de mise à jour des données:"));
        QCOMPARE(part<QLabel>(app, "labelScanWifi")->text(),
                 QStringLiteral("Rechercher des réseaux Wi-Fi:"));
        QCOMPARE(part<QComboBox>(app, "timerCombo")->currentText(), QStringLiteral("1 min"));
        QCOMPARE(part<QComboBox>(app, "timerCombo")->count(), 12);
        QCOMPARE(part<QComboBox>(app, "timerCombo")->itemText(11), QStringLiteral("1440 min"));
        QVERIFY(part<QComboBox>(app, "timerCombo")->isEditable());

        // Screen readers and UI automation find every control by name.
        for (QWidget* w : app.window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible()) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(), w->metaObject()->className());
        }

        // The search stops with the sensor found: one probe, no further pass.
        QTest::qWait(1200);
        // The whole record is compared, so a second pass would show as another 0x08.
        QCOMPARE(sensor.received(), QByteArray("\x08"));
        QCOMPARE(part<QLabel>(app, "labelInfo")->text(), TXT_DEVICE_FOUND);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
