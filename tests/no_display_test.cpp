// The program started where there is no display to open: it says why in French, on standard
// error, and ends with status 1 rather than aborting.

#include <QProcess>
#include <QTest>

#include "ui/texts.h"

class NoDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void saysItNeedsAGraphicalSession_data() {
        QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM; empty: Qt's default
        QTest::newRow("default platform") << QString();
        QTest::newRow("X11 asked for") << QStringLiteral("xcb");
    }
    void saysItNeedsAGraphicalSession() {
        QFETCH(QString, platform);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (!platform.isEmpty()) env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TAVELIN_PROGRAM), {});
        QVERIFY(program.waitForFinished(30000));
        const QString error = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(error.endsWith(tavelin::TXT_NO_DISPLAY + QLatin1Char('\n')), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1String("einstall")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(NoDisplayTest)
#include "no_display_test.moc"
