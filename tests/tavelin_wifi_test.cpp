// tavelin-wifi run as a script runs it, against sensors played on pseudo-terminals: its exit
// codes, its JSON lines, the frame each sensor receives byte for byte, and the password in no
// output.

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "fake_sensor.h"
#include "quiet_check.h"

using namespace std::chrono_literals;
using Bursts = std::vector<FakeSensor::Burst>;

Q_DECLARE_METATYPE(Bursts)

namespace {
// One run of the tool, its standard input given, the event loop turning meanwhile (the
// sensors answer from threads of their own, but a test may act while the tool waits).
struct Ran {
    int code = -1;
    QByteArray out;
    QByteArray err;
    QList<QJsonObject> lines() const {
        QList<QJsonObject> objects;
        for (const QByteArray& line : out.split('\n'))
            if (!line.isEmpty()) objects << QJsonDocument::fromJson(line).object();
        return objects;
    }
};

class Tool {
public:
    Tool(const QStringList& args, const QByteArray& input = {}) {
        process_.setProgram(QStringLiteral(TAVELIN_WIFI));
        process_.setArguments(args);
        process_.start();
        process_.write(input);
        process_.closeWriteChannel();
    }
    Ran wait(int ms = 30000) {
        if (!QTest::qWaitFor([this] { return process_.state() == QProcess::NotRunning; }, ms))
            process_.kill(), process_.waitForFinished();
        return {process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1,
                process_.readAllStandardOutput(), process_.readAllStandardError()};
    }

private:
    QProcess process_;
};
}  // namespace

class TavelinWifiTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QStringList in(const QStringList& args) {
        return args + QStringList{QStringLiteral("--dev-folder"), dir.path()};
    }

private slots:
    void initTestCase() {
        quiet_check::install();
        QVERIFY(dir.isValid());
    }
    void cleanup() { QUIET_CHECK(); }

    void configure_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Bursts>("answer");  // to the frame
        QTest::addColumn<bool>("unplug");    // once the frame has arrived
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("result");   // of the JSON line; none when empty
        QTest::addColumn<QByteArray>("sent");  // what the sensor receives after the probe
        const QStringList home = {QStringLiteral("--network"), QStringLiteral("Home")};
        const QByteArray homeFrame = frame("Home", "ma clé", "1 min");
        QTest::newRow("accepted") << home << Bursts{{50ms, "\x06"}} << false << 0
                                  << QStringLiteral("accepted") << homeFrame;
        QTest::newRow("refused, after noise") << home << Bursts{{50ms, "A\x15"}} << false << 1
                                              << QStringLiteral("refused") << homeFrame;
        QTest::newRow("silent past --timeout")
            << home + QStringList{QStringLiteral("--timeout"), QStringLiteral("1")} << Bursts{}
            << false << 5 << QStringLiteral("timeout") << homeFrame;
        QTest::newRow("unplugged during the wait")
            << home << Bursts{} << true << 4 << QStringLiteral("lost") << homeFrame;
        QTest::newRow("hidden network by hex, period given")
            << QStringList{QStringLiteral("--network-hex"), QStringLiteral("436166e9ff03"),
                           QStringLiteral("--period"), QStringLiteral("15 min")}
            << Bursts{{0ms, "\x06"}} << false << 0 << QStringLiteral("accepted")
            << frame("Caf\xe9\xff\x03", "ma clé", "15 min");
        QTest::newRow("bad hex") << QStringList{QStringLiteral("--network-hex"),
                                                QStringLiteral("43616")}
                                 << Bursts{{0ms, "\x06"}} << false << 2 << QString()
                                 << QByteArray();
        QTest::newRow("name over 32 bytes")
            << QStringList{QStringLiteral("--network"), QString(33, QLatin1Char('n'))}
            << Bursts{{0ms, "\x06"}} << false << 2 << QString() << QByteArray();
        QTest::newRow("--password refused")
            << home + QStringList{QStringLiteral("--password"), QStringLiteral("ma clé")}
            << Bursts{{0ms, "\x06"}} << false << 2 << QString() << QByteArray();
        QTest::newRow("--password= refused")
            << home + QStringList{QStringLiteral("--password=ma clé")} << Bursts{{0ms, "\x06"}}
            << false << 2 << QString() << QByteArray();
        QTest::newRow("unknown option, not echoed past its =")
            << home + QStringList{QStringLiteral("--pass=ma clé")} << Bursts{{0ms, "\x06"}} << false
            << 2 << QString() << QByteArray();
        QTest::newRow("stray argument, not echoed")
            << home + QStringList{QStringLiteral("ma clé")} << Bursts{{0ms, "\x06"}} << false << 2
            << QString() << QByteArray();
        QTest::newRow("--timeout past what a timer holds")
            << home + QStringList{QStringLiteral("--timeout"), QStringLiteral("2147484")}
            << Bursts{{0ms, "\x06"}} << false << 2 << QString() << QByteArray();
    }
    void configure() {
        QFETCH(QStringList, args);
        QFETCH(Bursts, answer);
        QFETCH(bool, unplug);
        QFETCH(int, code);
        QFETCH(QString, result);
        QFETCH(QByteArray, sent);
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        sensor.answerFrame(answer);
        Tool tool(in(QStringList{QStringLiteral("configure"), QStringLiteral("--password-stdin"),
                                 QStringLiteral("--json")} +
                     args),
                  "ma clé\n");
        if (unplug) {
            QTRY_VERIFY_WITH_TIMEOUT(sensor.received().endsWith(sent), 10000);
            sensor.unplug();
        }
        const Ran ran = tool.wait();
        QCOMPARE(ran.code, code);
        if (result.isEmpty()) {
            // Refused before any port was opened.
            QCOMPARE(ran.out, QByteArray());
            QVERIFY(!ran.err.isEmpty());
            QCOMPARE(sensor.received(), QByteArray());
        } else {
            QCOMPARE(sensor.received(), "\x08" + sent);
            const QList<QJsonObject> lines = ran.lines();
            QCOMPARE(lines.size(), 1);
            QCOMPARE(lines[0][QStringLiteral("port")].toString(), sensor.link());
            QCOMPARE(lines[0][QStringLiteral("result")].toString(), result);
            QCOMPARE(
                QByteArray::fromHex(lines[0][QStringLiteral("network_hex")].toString().toLatin1()),
                sent.mid(1, sent.indexOf('\x04') - 1));
        }
        // Not a character of it anywhere: the password is "ma clé".
        for (const QByteArray& output : {ran.out, ran.err}) QVERIFY(!output.contains("ma cl"));
        // Standard error is no terminal here: no progress line.
        QVERIFY(!ran.err.contains("…"));
        QVERIFY(!sensor.isOpenByHost());
    }

    void noSensorWithinWait() {
        FakeSensor silent(dir.path(), QStringLiteral("tty.silent"));
        const Ran ran =
            Tool(in({QStringLiteral("configure"), QStringLiteral("--network"),
                     QStringLiteral("Home"), QStringLiteral("--password-stdin"),
                     QStringLiteral("--wait"), QStringLiteral("1"), QStringLiteral("--json")}),
                 "x\n")
                .wait();
        QCOMPARE(ran.code, 3);
        QCOMPARE(ran.out, QByteArray());
        QVERIFY(ran.err.contains("Aucun capteur Tavelin n'a répondu en 1 s"));
        // Tried again and again meanwhile, never sent anything else.
        QVERIFY(silent.received().size() >= 2);
        QCOMPARE(silent.received(), QByteArray(silent.received().size(), '\x08'));
    }

    void waitEndsTheSearchInTheMiddleOfAPass() {
        // Thirty silent ports make a pass of some 3 s (0.1 s each): --wait 1 ends the search
        // during the first pass, and the ports after that point are never tried.
        QTemporaryDir many;
        QVERIFY(many.isValid());
        std::vector<std::unique_ptr<FakeSensor>> silent;
        for (int i = 0; i < 30; ++i)
            silent.push_back(std::make_unique<FakeSensor>(
                many.path(), QStringLiteral("tty.silent-%1").arg(i, 2, 10, QLatin1Char('0'))));
        const Ran ran = Tool({QStringLiteral("scan"), QStringLiteral("--wait"), QStringLiteral("1"),
                              QStringLiteral("--dev-folder"), many.path()})
                            .wait();
        QCOMPARE(ran.code, 3);
        QVERIFY(ran.err.contains("Aucun capteur Tavelin n'a répondu en 1 s"));
        const auto probed = std::count_if(silent.begin(), silent.end(),
                                          [](const auto& s) { return !s->received().isEmpty(); });
        QVERIFY2(probed > 0 && probed < 30, qPrintable(QString::number(probed)));
    }

    void passwordFromAFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("LF") << QByteArray("été 2024\nsecond line\n") << QByteArray("été 2024");
        QTest::newRow("CRLF") << QByteArray("été 2024\r\n") << QByteArray("été 2024");
        QTest::newRow("no line end") << QByteArray("été 2024") << QByteArray("été 2024");
        QTest::newRow("empty: an open network") << QByteArray("\n") << QByteArray();
    }
    void passwordFromAFile() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, password);
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        sensor.answerFrame({{0ms, "\x06"}});
        QFile file(dir.filePath(QStringLiteral("secret")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const Ran ran =
            Tool(in({QStringLiteral("configure"), QStringLiteral("--network"),
                     QStringLiteral("Home"), QStringLiteral("--password-file"), file.fileName()}))
                .wait();
        file.remove();
        QCOMPARE(ran.code, 0);
        QCOMPARE(sensor.received(), "\x08" + frame("Home", password, "1 min"));
        QCOMPARE(ran.out, (sensor.link() + QStringLiteral(" : configuration acceptée\n")).toUtf8());
        if (!password.isEmpty())
            for (const QByteArray& output : {ran.out, ran.err}) QVERIFY(!output.contains("été"));
    }

    void passwordNeverAskedWithoutATerminal() {
        // Neither option, and standard input is no terminal: refused, nothing opened.
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        const Ran ran =
            Tool(
                in({QStringLiteral("configure"), QStringLiteral("--network"), QStringLiteral("x")}),
                "secret\n")
                .wait();
        QCOMPARE(ran.code, 2);
        QVERIFY(ran.err.contains("--password-stdin"));
        QCOMPARE(sensor.received(), QByteArray());
    }

    void scannedNameGoesBackByteForByte() {
        // A name that is not UTF-8, with a direction override after it: shown safely, and its
        // hex from scan --json makes the same bytes in the frame.
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        sensor.answer(0x06, "\x02Home\nCaf\xe9\n\xe2\x80\xae\x1b[31m\n\x03");
        sensor.answerFrame({{0ms, "\x06"}});
        const Ran scan = Tool(in({QStringLiteral("scan"), QStringLiteral("--json")})).wait();
        QCOMPARE(scan.code, 0);
        const QList<QJsonObject> lines = scan.lines();
        QCOMPARE(lines.size(), 1);
        const QJsonArray networks = lines[0][QStringLiteral("networks")].toArray();
        QCOMPARE(networks.size(), 3);
        QCOMPARE(networks[1].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Café"));
        const QString hex = networks[1].toObject()[QStringLiteral("hex")].toString();
        QCOMPARE(hex, QStringLiteral("436166e9"));
        // Neither the override nor the escape reach the terminal as such.
        const QString hostile = networks[2].toObject()[QStringLiteral("name")].toString();
        QVERIFY(!hostile.contains(QChar(0x202E)));
        QVERIFY(!hostile.contains(QChar(0x1B)));
        const Ran plain = Tool(in({QStringLiteral("scan")})).wait();
        QCOMPARE(plain.code, 0);
        QVERIFY(!plain.out.contains('\x1b'));
        QVERIFY(!plain.out.contains("\xe2\x80\xae"));
        QCOMPARE(plain.out.split('\n').size(), 4);  // three names, one a line

        const Ran configure = Tool(in({QStringLiteral("configure"), QStringLiteral("--network-hex"),
                                       hex, QStringLiteral("--password-stdin")}),
                                   "pw\n")
                                  .wait();
        QCOMPARE(configure.code, 0);
        QVERIFY(sensor.received().endsWith(frame("Caf\xe9", "pw", "1 min")));
    }

    void portsSaysWhatEachPortIs() {
        FakeSensor sensor(dir.path(), QStringLiteral("tty.sensor"));
        sensor.answer(0x08, "\x09");
        FakeSensor silent(dir.path(), QStringLiteral("cu.silent"));
        QVERIFY(QFile(dir.filePath(QStringLiteral("tty.file"))).open(QIODevice::WriteOnly));
        const Ran ran = Tool(in({QStringLiteral("ports"), QStringLiteral("--json")})).wait();
        QFile::remove(dir.filePath(QStringLiteral("tty.file")));
        QCOMPARE(ran.code, 0);
        QMap<QString, QString> states;
        for (const QJsonObject& line : ran.lines())
            states[line[QStringLiteral("port")].toString()] =
                line[QStringLiteral("state")].toString();
        QCOMPARE(states.size(), 3);
        QCOMPARE(states[sensor.link()], QStringLiteral("sensor"));
        QCOMPARE(states[silent.link()], QStringLiteral("silent"));
        QCOMPARE(states[dir.filePath(QStringLiteral("tty.file"))], QStringLiteral("error"));
        QVERIFY(!sensor.isOpenByHost());
    }

    void outputToAnEndedReaderLeavesNoLockFile() {
        // `tavelin-wifi scan | true`: the reader is gone when the names are written; the tool
        // still closes the sensor's port and ends as usual.
        if (!QFileInfo(QStringLiteral("/var/lock")).isWritable()) QSKIP("no lock files here");
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        sensor.answer(0x06, "\x02Home\nCafe\n\x03");
        QString name = sensor.link();
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        const QString lock = QStringLiteral("/var/lock/LCK..") + name;
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("\"$0\" scan --dev-folder \"$1\" | true; "
                                    "echo $? >&2"),
                     QStringLiteral(TAVELIN_WIFI), dir.path()});
        QVERIFY(shell.waitForFinished(30000));
        QCOMPARE(shell.exitCode(), 0);
        QVERIFY(sensor.received().startsWith("\x08\x06"));
        QVERIFY(!QFile::exists(lock));
        QVERIFY(!sensor.isOpenByHost());
    }

    void allSensorsAtOnceEachOnce() {
        std::vector<std::unique_ptr<FakeSensor>> sensors;
        for (const char* name : {"tty.a", "tty.b", "tty.c"}) {
            sensors.push_back(std::make_unique<FakeSensor>(dir.path(), QString::fromLatin1(name)));
            sensors.back()->answer(0x08, "\x09");
            sensors.back()->answerFrame({{300ms, "\x06"}});
        }
        sensors[1]->answerFrame({{300ms, "\x15"}});
        // The third under a second name, as macOS gives every adapter a cu. twin.
        const QString twin = dir.filePath(QStringLiteral("cu.c"));
        QVERIFY(QFile::link(QFileInfo(sensors[2]->link()).symLinkTarget(), twin));
        const Ran ran = Tool(in({QStringLiteral("configure"), QStringLiteral("--all"),
                                 QStringLiteral("--network"), QStringLiteral("Bureau"),
                                 QStringLiteral("--password-stdin"), QStringLiteral("--json")}),
                             "pw\n")
                            .wait();
        QFile::remove(twin);
        QCOMPARE(ran.code, 1);  // one refused
        const QList<QJsonObject> lines = ran.lines();
        QCOMPARE(lines.size(), 3);
        QMap<QString, QString> results;
        for (const QJsonObject& line : lines)
            results[line[QStringLiteral("port")].toString()] =
                line[QStringLiteral("result")].toString();
        QCOMPARE(results.size(), 3);
        QCOMPARE(results[sensors[0]->link()], QStringLiteral("accepted"));
        QCOMPARE(results[sensors[1]->link()], QStringLiteral("refused"));
        QVERIFY(results.contains(sensors[2]->link()) || results.contains(twin));
        // Each received the frame once, the twin included.
        for (const auto& sensor : sensors)
            QCOMPARE(sensor->received().count(frame("Bureau", "pw", "1 min")), 1);
    }
};

QTEST_GUILESS_MAIN(TavelinWifiTest)
#include "tavelin_wifi_test.moc"
