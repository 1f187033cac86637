// tavelin-wifi's command line, run as a script runs it, on a sensor-free machine: what it says
// to a request for help or its version and to a mistake, on which stream, with which exit code.
// No port is opened: these run on every system.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "quiet_check.h"
#include "tool_run.h"

namespace {
// Starts the program named by TAVELIN_WIFI and closes its standard input at once, so a command
// that reads input meets the end of it instead of waiting. Both outputs are collected whole after
// the end. A run that crashed or had to be killed gives code -1, which no row expects.
Ran run_tool(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(TAVELIN_WIFI), args);
    process.closeWriteChannel();
    // The comma keeps both calls under the `if`: after the kill, the second wait lets QProcess see
    // the end, so that exitStatus() below reads as a crash and the code becomes -1.
    if (!process.waitForFinished(30000)) process.kill(), process.waitForFinished();
    Ran ran{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
#ifdef Q_OS_WIN
    // Lines end in CR LF there, as the C library writes text.
    ran.out.replace("\r\n", "\n");
    ran.err.replace("\r\n", "\n");
#endif
    return ran;
}
}  // namespace

class TavelinWifiOptionsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Adds the empty temporary folder as the place to look for ports, after the row's own
    // arguments, so that ports plugged into the machine running the test do not change the answer.
    QStringList in(const QStringList& args) {
        return args + QStringList{QStringLiteral("--dev-folder"), dir.path()};
    }

private slots:
    void initTestCase() {
        quiet_check::install();
        QVERIFY(dir.isValid());
    }
    void cleanup() { QUIET_CHECK(); }

    // Each row is one run. An empty `out` or `err` asks nothing, since every output contains the
    // empty string.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");     // standard output holds it
        QTest::addColumn<QString>("err");     // standard error holds it
        QTest::addColumn<QString>("absent");  // neither holds it
        QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0
                                   << QStringLiteral("tavelin-wifi " TAVELIN_VERSION "\n")
                                   << QString() << QStringLiteral("Usage");
        QTest::newRow("a command's help")
            << QStringList{QStringLiteral("scan"), QStringLiteral("--help")} << 0
            << QStringLiteral("scan [--port PORT]") << QString() << QStringLiteral("--network-hex");
        QTest::newRow("help COMMAND")
            << QStringList{QStringLiteral("help"), QStringLiteral("configure")} << 0
            << QStringLiteral("--expect N") << QString() << QStringLiteral("ports [--json]");
        // The word lacks its "i". A mistake ends with code 2, and the suggestion goes to standard
        // error.
        QTest::newRow("a mistyped command")
            << QStringList{QStringLiteral("confgure")} << 2 << QString()
            << QStringLiteral("Vouliez-vous dire configure ?") << QString();
        QTest::newRow("a mistyped option")
            << QStringList{QStringLiteral("configure"), QStringLiteral("--netwrok"),
                           QStringLiteral("Home")}
            << 2 << QString() << QStringLiteral("Vouliez-vous dire --network ?") << QString();
        QTest::newRow("another command's option")
            << QStringList{QStringLiteral("scan"), QStringLiteral("--all")} << 2 << QString()
            << QStringLiteral("option de configure, pas de scan") << QString();
#ifndef Q_OS_WIN
        // On Windows the tool tries the machine's COM names whatever --dev-folder says.
        QTest::newRow("ports, with no port at all")
            << QStringList{QStringLiteral("ports")} << 3 << QString()
            << QStringLiteral("Aucun port série") << QString();
#endif
        // With --json a failure is told twice: as an error event on standard output, and in words
        // on standard error. The English text of the system must be in neither.
        QTest::newRow("a system error, in French and as JSON")
            << QStringList{QStringLiteral("configure"),
                           QStringLiteral("--network"),
                           QStringLiteral("Home"),
                           QStringLiteral("--password-file"),
                           QStringLiteral("/nonexistent/pw"),
                           QStringLiteral("--json")}
            << 2 << QStringLiteral("\"event\": \"error\"")
            << QStringLiteral("fichier ou dossier introuvable") << QStringLiteral("No such file");
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, absent);
        const Ran ran = run_tool(in(args));
        QCOMPARE(ran.code, code);
        QVERIFY2(ran.out.contains(out.toUtf8()), ran.out.constData());
        QVERIFY2(ran.err.contains(err.toUtf8()), ran.err.constData());
        // An empty `absent` has to be skipped: contains() is true for an empty text, so the check
        // would fail on every such row.
        if (!absent.isEmpty())
            for (const QByteArray& output : {ran.out, ran.err})
                QVERIFY(!output.contains(absent.toUtf8()));
        // A run with --json writes exactly one line here, and the `exit` in it must be the code
        // the process really ended with, 2 in the row above.
        if (args.contains(QStringLiteral("--json"))) {
            const QList<QJsonObject> lines = ran.lines();
            QCOMPARE(lines.size(), 1);
            QCOMPARE(lines[0][QStringLiteral("exit")].toInt(), code);
        }
    }
};

// Makes a QCoreApplication only, which is enough for QProcess and needs no display.
QTEST_GUILESS_MAIN(TavelinWifiOptionsTest)
#include "tavelin_wifi_options_test.moc"
