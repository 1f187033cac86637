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

using namespace tavelin;

namespace {
QColor text_colour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

// Contrast ratio between two colours, as the WCAG define it: 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a dark desktop theme gives (Fusion's colours, darkened).
QPalette dark_palette() {
    QPalette p;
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

class MainWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    PortSearch search() const { return {Platform::Other, dir.path()}; }

private slots:
    void initTestCase() {
        quiet_check::install();
        QVERIFY(dir.isValid());
    }
    void cleanup() {
        QApplication::setPalette(QPalette());
        QUIET_CHECK();
    }

    void firstAttemptAfterHalfASecond() {
        FakeSensor silent(dir.path());
        Configurator app(search());
        QCOMPARE(app.root->windowTitle(), QStringLiteral("Tavelin configurateur wifi"));
        QCOMPARE(app.root->size(), QSize(700, 400));
        // What the port had seen, and how long since start, when the status line first changed.
        qint64 firstTextAfterMs = -1;
        QByteArray probedBefore;
        QElapsedTimer clock;
        connect(&app.txtvar, &ChangeableText::changed, this, [&] {
            if (firstTextAfterMs >= 0) return;
            firstTextAfterMs = clock.elapsed();
            probedBefore = silent.received();
        });
        clock.start();
        app.start();
        QVERIFY(QTest::qWaitForWindowExposed(app.root.get()));
        QCOMPARE(app.labelInfo->text(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(app.labelInfo->text(), TXT_WAITING_FOR_DEVICE, 5000);
        QVERIFY2(firstTextAfterMs >= 500, qPrintable(QString::number(firstTextAfterMs)));
        QCOMPARE(probedBefore, QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(silent.received(), QByteArray("\x08"), 5000);
    }

    void missingFontFamilyFallsBack() {
        // Qt would quietly substitute a missing family; the fallback must be taken instead.
        const QFont missing =
            make_font(QStringLiteral("No Such Family 7f3a"), 12, QStringLiteral("Helvetica"));
        QCOMPARE(missing.family(), QStringLiteral("Helvetica"));
        QCOMPARE(missing.pointSize(), 12);
        const QString installed = QFontDatabase::families().value(0);
        QVERIFY(!installed.isEmpty());
        QCOMPARE(make_font(installed, 11, QStringLiteral("Menlo")).family(), installed);
    }

    void waitingTextCyclesItsDots() {
        Configurator app(search());  // an empty folder: no candidate at all
        QSignalSpy shown(&app.txtvar, &ChangeableText::changed);
        app.start();
        QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 5, 10000);
        const QString w = TXT_WAITING_FOR_DEVICE;
        const QStringList expected = {w, w + ".", w + "..", w + "...", w};
        for (int i = 0; i < 5; ++i) QCOMPARE(shown[i][0].toString(), expected[i]);
        // Without a sensor the controls never appear: the status line is all there is.
        QList<QWidget*> visible;
        for (QWidget* w : app.root->findChildren<QWidget*>())
            if (w->isVisible()) visible << w;
        QCOMPARE(visible, QList<QWidget*>{app.labelInfo});
        QCOMPARE(text_colour(app.labelInfo), QColor(black));
    }

    void textsReadableOnADarkTheme_data() {
        QTest::addColumn<bool>("switchedWhileRunning");
        QTest::newRow("dark from the start") << false;
        QTest::newRow("switched to dark while waiting") << true;
    }
    void textsReadableOnADarkTheme() {
        QFETCH(bool, switchedWhileRunning);
        // The blue of "Appareil trouvé!" was chosen for the light window: no worse than there.
        const double blueOnLight = contrast(QColor(blue), QPalette().color(QPalette::Window));
        if (!switchedWhileRunning) QApplication::setPalette(dark_palette());
        Configurator app(search());
        app.start();
        QTRY_VERIFY(app.labelInfo->text().startsWith(TXT_WAITING_FOR_DEVICE));
        if (switchedWhileRunning) QApplication::setPalette(dark_palette());
        // What is behind the texts: the main window.
        const QColor behind = dark_palette().color(QPalette::Window);
        QTRY_COMPARE(app.root->palette().color(QPalette::Window), behind);
        QVERIFY2(contrast(text_colour(app.labelInfo), behind) >= 4.5,
                 qPrintable(text_colour(app.labelInfo).name()));

        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        QTRY_VERIFY_WITH_TIMEOUT(app.s, 5000);
        QVERIFY(contrast(text_colour(app.labelInfo), behind) >= blueOnLight);
        for (const QLabel* caption : {app.labelComboTitle, app.labelScanWifi})
            QVERIFY2(contrast(text_colour(caption), behind) >= 4.5, qPrintable(caption->text()));
    }

    void foundSensorRevealsTheControls() {
        Configurator app(search());
        app.start();
        QTest::qWait(700);  // a pass or so without the sensor, then it is plugged in
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        QTRY_COMPARE_WITH_TIMEOUT(app.labelInfo->text(), QStringLiteral("Appareil trouvé!"), 5000);
        QVERIFY(app.s);
        QCOMPARE(text_colour(app.labelInfo), QColor(0x00, 0x96, 0xcf));
        QVERIFY(app.btnScan);

        // The buttons at x = 290, or just right of the list where a wide substitute for the
        // list font needs the room.
        const int buttonsX = std::max(290, app.listbox->geometry().right() + 1 + 6);
        const std::pair<QWidget*, QPoint> placed[] = {
            {app.labelInfo, {10, 10}},         {app.labelComboTitle, {10, 55}},
            {app.timerCombo, {10, 80}},        {app.labelScanWifi, {10, 120}},
            {app.listbox, {10, 150}},          {app.btnScan, {buttonsX, 150}},
            {app.btnConnect, {buttonsX, 190}},
        };
        for (const auto& [widget, at] : placed) {
            QVERIFY(widget->isVisible());
            QCOMPARE(widget->pos(), at);
        }
        QVERIFY(app.listbox->geometry().right() < app.btnScan->x());
        QCOMPARE(app.btnScan->text(), QStringLiteral("Scan"));
        QCOMPARE(app.btnConnect->text(), QStringLiteral("Connect"));
        QVERIFY(!app.btnConnect->isEnabled());
        QCOMPARE(app.labelComboTitle->text(),
                 QStringLiteral("Sélectionner la période de mise à jour des données:"));
        QCOMPARE(app.labelScanWifi->text(), QStringLiteral("Rechercher des réseaux Wi-Fi:"));
        QCOMPARE(app.timerCombo->currentText(), QStringLiteral("1 min"));
        QCOMPARE(app.timerCombo->count(), 12);
        QCOMPARE(app.timerCombo->itemText(11), QStringLiteral("1440 min"));
        QVERIFY(app.timerCombo->isEditable());

        // Screen readers and UI automation find every control by name.
        for (QWidget* w : app.root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible()) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(), w->metaObject()->className());
        }

        // The search stops with the sensor found: one probe, no further pass.
        QTest::qWait(1200);
        QCOMPARE(sensor.received(), QByteArray("\x08"));
        QCOMPARE(app.labelInfo->text(), TXT_DEVICE_FOUND);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
