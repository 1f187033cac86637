// The pop-up windows on a small screen at a large scale factor: 1280 x 800 pixels at 200 %,
// beside a second, larger screen. Each opens where it is meant to where it fits there, and
// otherwise as near as keeps it whole on the main window's screen.

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "popups.h"
#include "quiet_check.h"

using namespace tavelin;
using namespace popups;
using namespace std::chrono_literals;

namespace {
// Whether all of `window`, frame included, is on `screen`'s part for windows.
bool on(const QScreen* screen, const QWidget* window) {
    return screen->availableGeometry().contains(window->frameGeometry());
}

QScreen* small_screen() {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == QLatin1String("small")) return screen;
    return nullptr;
}
}  // namespace

class SmallScreenTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        quiet_check::install();
        QVERIFY(dir.isValid());
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QVERIFY(small_screen());
        QCOMPARE(small_screen()->size(), QSize(640, 400));
    }
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QUIET_CHECK();
    }

    void popupsStayOnTheMainWindowsScreen_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("password") << "password";
        QTest::newRow("result, refused") << "refused";
        QTest::newRow("result, sensor silent") << "silent";
    }
    void popupsStayOnTheMainWindowsScreen() {
        QFETCH(QString, window);
        QScreen* small = small_screen();
        const QRect area = small->availableGeometry();
        ReadyApp ready(dir.path());
        ready.app->setSilentSensorMs(300);
        QVERIFY(prepare(ready, "Home\n", 0));
        QWidget* root = ready.app->window();
        QCOMPARE(root->screen(), small);
        // The main window as low as leaves a pop-up of 380 x 150 (and a frame like the main
        // window's) 2 px above the bottom of the screen, where it is meant to open: one that
        // grows has to move up.
        const int frameTop = root->geometry().top() - root->frameGeometry().top();
        const int popupHeight = 150 + root->frameGeometry().height() - root->height();
        root->move(root->x(), area.bottom() + 1 - 2 - popupHeight - 100 - frameTop);
        QTRY_COMPARE(root->geometry().top() + popupHeight + 100, area.bottom() + 1 - 2);
        // Sideways, the place leaves some 40 px of a pop-up off this screen: it moves left just
        // enough, and stays at its height.
        const QPoint meant = root->mapToGlobal(QPoint(0, 0)) + QPoint(300, 100);
        const auto as_near_as_fits = [small, area, meant](const QWidget* popup) {
            return on(small, popup) && popup->pos().y() == meant.y() &&
                   popup->frameGeometry().right() == area.right();
        };
        QPointer<QWidget> password = connect_pressed(ready);
        QVERIFY(password);
        QVERIFY(as_near_as_fits(password));
        if (window == QLatin1String("password")) return;
        if (window == QLatin1String("refused")) ready.sensor.answerFrame({{300ms, "\x15"}});
        ok_pressed(password);
        QTRY_VERIFY(password.isNull());
        QList<QWidget*> info = windows_titled(TXT_INFO);
        QCOMPARE(info.size(), 1);
        QVERIFY(as_near_as_fits(info.front()));
        // The line below the result, wrapped, shows whole, and the window with it.
        QLabel* note = info.front()->findChildren<QLabel*>().value(1);
        QTRY_VERIFY_WITH_TIMEOUT(note->isVisible(), 5000);
        QVERIFY(on(small, info.front()));
        QVERIFY(info.front()->rect().contains(note->geometry()));
        QVERIFY(note->height() >= note->heightForWidth(note->width()));
    }
};

int main(int argc, char** argv) {
    // Qt's headless platform, given its screens; the scale factor as a user sets it.
    QTemporaryDir config;
    QFile screens(config.filePath(QStringLiteral("screens.json")));
    if (!screens.open(QIODevice::WriteOnly)) return 1;
    screens.write(R"({"screens": [
        {"name": "small", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96},
        {"name": "large", "x": 1280, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96}]})");
    screens.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    SmallScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "small_screen_test.moc"
