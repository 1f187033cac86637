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

#include "fake_sensor.h"
#include "quiet_check.h"
#include "ui/configurator.h"
#include "ui/fonts.h"
#include "ui/texts.h"

using namespace tavelin;

namespace {
QColor text_colour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }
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
    void cleanup() { QUIET_CHECK(); }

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

        const std::pair<QWidget*, QPoint> placed[] = {
            {app.labelInfo, {10, 10}},    {app.labelComboTitle, {10, 55}},
            {app.timerCombo, {10, 80}},   {app.labelScanWifi, {10, 120}},
            {app.listbox, {10, 150}},     {app.btnScan, {290, 150}},
            {app.btnConnect, {290, 190}},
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
