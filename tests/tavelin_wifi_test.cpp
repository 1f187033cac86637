// tavelin-wifi run as a script runs it, against sensors played on pseudo-terminals: its exit
// codes, its JSON lines, the frame each sensor receives byte for byte, and the password in no
// output.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/inotify.h>
#endif

#include "device/serial_link.h"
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

#if defined(Q_OS_LINUX)
// A line whose output is stopped (tcflow) until some process closes it: what is written on
// it then is not taken by the system, as on a machine too busy to take a byte within the write
// time-out. Output starts again at the first close, and `sensorHadAtFirstClose` holds what the
// sensor had received by then.
class OutputStoppedUntilClosed {
public:
    OutputStoppedUntilClosed(const QString& link, const FakeSensor& sensor)
        : node_(QFileInfo(link).canonicalFilePath().toLocal8Bit()) {
        line_ = ::open(node_.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        tcflow(line_, TCOOFF);
        watch_ = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(watch_, node_.constData(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
        thread_ = std::thread([this, &sensor] {
            alignas(inotify_event) char events[4096];
            if (read(watch_, events, sizeof events) <= 0) return;
            sensorHadAtFirstClose = sensor.received();
            tcflow(line_, TCOON);
        });
    }
    // Waits for the first close (made here, if nobody else has closed the line).
    void end() {
        if (!thread_.joinable()) return;
        ::close(::open(node_.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        thread_.join();
    }
    ~OutputStoppedUntilClosed() {
        end();
        ::close(watch_);
        ::close(line_);
    }

    QByteArray sensorHadAtFirstClose;

private:
    QByteArray node_;
    int line_ = -1;
    int watch_ = -1;
    std::thread thread_;
};
#endif

class Tool {
public:
    // `inChild` runs in the tool's process before it starts (to give it another user, or a
    // terminal).
    Tool(const QStringList& args, const QByteArray& input = {},
         std::function<void()> inChild = {}) {
        process_.setProgram(QStringLiteral(TAVELIN_WIFI));
        process_.setArguments(args);
        if (inChild) process_.setChildProcessModifier(inChild);
        process_.start();
        process_.write(input);
        process_.closeWriteChannel();
    }
    // Waits until standard error holds `text`, the tool still running.
    bool saysOnError(const QByteArray& text, int ms = 20000) {
        return QTest::qWaitFor(
                   [&] {
                       err_ += process_.readAllStandardError();
                       return err_.contains(text) || process_.state() == QProcess::NotRunning;
                   },
                   ms) &&
               err_.contains(text) && process_.state() == QProcess::Running;
    }
    void signal(int sig) { ::kill(pid_t(process_.processId()), sig); }
    Ran wait(int ms = 30000) {
        if (!QTest::qWaitFor([this] { return process_.state() == QProcess::NotRunning; }, ms))
            process_.kill(), process_.waitForFinished();
        return {process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1,
                process_.readAllStandardOutput(), err_ + process_.readAllStandardError()};
    }

private:
    QProcess process_;
    QByteArray err_;
};

// The tool run by a person at a terminal: a pseudo-terminal is its standard input and error
// (its results still go to a pipe); what it writes there is read as a screen would show it.
class AtTerminal {
public:
    explicit AtTerminal(const QStringList& args) {
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
        for (const int fd : {master_, slave}) fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        tool_ = std::make_unique<Tool>(args, QByteArray(), [slave] {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDERR_FILENO);
        });
        ::close(slave);
    }
    ~AtTerminal() {
        if (master_ >= 0) ::close(master_);
    }
    bool ok() const { return bool(tool_); }
    // What the terminal has shown so far.
    const QByteArray& screen() {
        char buf[4096];
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) screen_.append(buf, n);
        return screen_;
    }
    bool shows(const QByteArray& text, int ms = 20000) {
        return QTest::qWaitFor([&] { return screen().contains(text); }, ms);
    }
    void type(const QByteArray& keys) { (void)!::write(master_, keys.constData(), keys.size()); }
    Ran wait() {
        Ran ran = tool_->wait();
        screen();
        return ran;
    }

private:
    int master_ = -1;
    std::unique_ptr<Tool> tool_;
    QByteArray screen_;
};

// Of each JSON line, the `fields` it has, joined by a space, by the line's port.
QMap<QString, QString> by_port(const QList<QJsonObject>& lines, const QStringList& fields) {
    QMap<QString, QString> values;
    for (const QJsonObject& line : lines) {
        QStringList parts;
        for (const QString& field : fields)
            if (line.contains(field)) parts << line[field].toString();
        values[line[QStringLiteral("port")].toString()] = parts.join(QLatin1Char(' '));
    }
    return values;
}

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
            // Refused before any port was opened; said for people, and for the pipeline.
            QVERIFY(!ran.err.isEmpty());
            const QList<QJsonObject> lines = ran.lines();
            QCOMPARE(lines.size(), 1);
            QCOMPARE(lines[0][QStringLiteral("event")].toString(), QStringLiteral("error"));
            QCOMPARE(lines[0][QStringLiteral("exit")].toInt(), code);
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

    void searchSaysWhatItSees_data() {
        QTest::addColumn<QString>("ports");  // what is plugged in
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");       // at once on standard error, and at the end
        QTest::addColumn<QString>("situation");  // of the JSON error
        const QStringList configure = {QStringLiteral("configure"), QStringLiteral("--network"),
                                       QStringLiteral("Home"), QStringLiteral("--password-stdin")};
        QTest::newRow("no serial port")
            << QString() << QStringList{QStringLiteral("scan")}
            << QStringLiteral("Aucun port série : ") << QStringLiteral("no_port");
        QTest::newRow("ports that do not answer")
            << QStringLiteral("silent") << configure
            << QStringLiteral("2 ports série, dont aucun ne répond : ") << QStringLiteral("silent");
        QTest::newRow("a --port that is not there")
            << QString()
            << QStringList{QStringLiteral("scan"), QStringLiteral("--port"),
                           QStringLiteral("ttyUSB9")}
            << QStringLiteral("Le port ttyUSB9 n'existe pas dans ")
            << QStringLiteral("port_missing");
        QTest::newRow("a port another program holds")
            << QStringLiteral("busy")
            << configure + QStringList{QStringLiteral("--port"), QStringLiteral("tty.busy")}
            << QStringLiteral("/tty.busy est occupé par ") << QStringLiteral("busy");
        QTest::newRow("a port this user may not open")
            << QStringLiteral("forbidden") << QStringList{QStringLiteral("scan")}
            << QStringLiteral("Accès refusé au port ") << QStringLiteral("forbidden");
    }
    void searchSaysWhatItSees() {
        QFETCH(QString, ports);
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        QFETCH(QString, situation);
        std::vector<std::unique_ptr<FakeSensor>> plugged;
        std::unique_ptr<tavelin::SerialLink> holder;
        std::function<void()> asUser;
        QString whoHolds;
        if (ports == QLatin1String("silent")) {
            for (const char* name : {"tty.a", "cu.b"})
                plugged.push_back(
                    std::make_unique<FakeSensor>(dir.path(), QString::fromLatin1(name)));
        } else if (ports == QLatin1String("busy")) {
            plugged.push_back(std::make_unique<FakeSensor>(dir.path(), QStringLiteral("tty.busy")));
            plugged.back()->answer(0x08, "\x09");
            holder = tavelin::SerialLink::open(plugged.back()->link());
            QVERIFY(holder);
            // Where the lock file can tell: this test's own program, by name.
            if (QFile::exists(plugged.back()->lockFile()))
                whoHolds = QStringLiteral("tavelin_wifi_test (processus %1)").arg(getpid());
        } else if (ports == QLatin1String("forbidden")) {
            // Root opens anything: the tool runs as an unprivileged user, the port's group
            // being one it is not in.
            if (geteuid() != 0) QSKIP("needs root, to run the tool as another user");
            plugged.push_back(std::make_unique<FakeSensor>(dir.path()));
            plugged.back()->answer(0x08, "\x09");
            const QByteArray node =
                QFile::encodeName(QFileInfo(plugged.back()->link()).symLinkTarget());
            const group* dialout = getgrnam("dialout");
            if (!dialout) QSKIP("no dialout group here");
            QCOMPARE(chown(node.constData(), 0, dialout->gr_gid), 0);
            QCOMPARE(chmod(node.constData(), 0660), 0);
            QVERIFY(QFile::setPermissions(
                dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther));
            said += plugged.back()->link() +
                    QStringLiteral(" : ajoutez votre compte au groupe dialout");
            asUser = [] {
                if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                    _exit(99);
            };
        }
        Tool tool(in(args + QStringList{QStringLiteral("--wait"), QStringLiteral("2"),
                                        QStringLiteral("--json")}),
                  "pw\n", asUser);
        const Ran ran = tool.wait();
        QCOMPARE(ran.code, 3);
        // Said as soon as seen, once (not at every pass), and named again in the last words.
        const QString err = QString::fromUtf8(ran.err);
        const qsizetype end =
            err.indexOf(QStringLiteral("Aucun capteur Tavelin n'a répondu en 2 s."));
        QVERIFY2(end > 0, qPrintable(err));
        QVERIFY2(err.indexOf(said) >= 0 && err.indexOf(said) < end, qPrintable(err));
        QCOMPARE(err.count(said), 2);
        if (!whoHolds.isEmpty()) QVERIFY2(err.contains(whoHolds), qPrintable(err));
        // No cable to check when the port is there but held or refused.
        QCOMPARE(err.contains(QStringLiteral("Vérifiez le câble")),
                 situation == QLatin1String("silent"));
        const QList<QJsonObject> lines = ran.lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0][QStringLiteral("event")].toString(), QStringLiteral("error"));
        QCOMPARE(lines[0][QStringLiteral("exit")].toInt(), 3);
        QCOMPARE(lines[0][QStringLiteral("situation")].toString(), situation);
        // Tried again and again meanwhile, and sent nothing but the probe.
        for (const auto& port : plugged)
            QCOMPARE(port->received(), QByteArray(port->received().size(), '\x08'));
        if (situation == QLatin1String("silent"))
            for (const auto& port : plugged) QVERIFY(port->received().size() >= 2);
    }

    void aPortNamedByHandIsAwaited() {
        // Named without its folder nor its "tty.", and plugged in only while the tool waits.
        Tool tool(in({QStringLiteral("scan"), QStringLiteral("--port"), QStringLiteral("late"),
                      QStringLiteral("--wait"), QStringLiteral("30")}));
        QVERIFY(tool.saysOnError("Le port late n'existe pas"));
        FakeSensor sensor(dir.path(), QStringLiteral("tty.late"));
        sensor.answer(0x08, "\x09");
        sensor.answer(0x06, "\x02Home\n\x03");
        const Ran ran = tool.wait();
        QCOMPARE(ran.code, 0);
        QCOMPARE(ran.out, QByteArray("Home\n"));
    }

    void aPortThatAppearsIsProbedAtOnce() {
#if !defined(Q_OS_LINUX)
        QSKIP("Relies on Linux trying its ttyUSB ports after the tty. ones in every pass");
#endif
        // A pass lists tty.silent before ttyUSB9. The sensor, linked in once a pass has found
        // only tty.silent, is probed before tty.silent is probed again: first, in the pass that
        // its notice starts.
        FakeSensor silent(dir.path(), QStringLiteral("tty.silent"));
        QTemporaryDir aside;
        FakeSensor sensor(aside.path());
        sensor.answer(0x08, "\x09");
        sensor.answer(0x06, "\x02Home\n\x03");
        Tool tool(in({QStringLiteral("scan"), QStringLiteral("--wait"), QStringLiteral("30")}));
        QVERIFY(tool.saysOnError("ne répond pas"));
        const QString link = dir.filePath(QStringLiteral("ttyUSB9"));
        QVERIFY(QFile::link(QFile::symLinkTarget(sensor.link()), link));
        const Ran ran = tool.wait();
        QFile::remove(link);
        QCOMPARE(ran.code, 0);
        QCOMPARE(ran.out, QByteArray("Home\n"));
        QCOMPARE(silent.received(), QByteArray("\x08"));
    }

    void signalsEndWithTheirCodes_data() {
        QTest::addColumn<int>("sig");
        QTest::addColumn<int>("code");
        QTest::newRow("Ctrl-C") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    }
    void signalsEndWithTheirCodes() {
        QFETCH(int, sig);
        QFETCH(int, code);
        Tool tool(in({QStringLiteral("scan"), QStringLiteral("--json")}));
        QVERIFY(tool.saysOnError("Aucun port série"));
        tool.signal(sig);
        const Ran ran = tool.wait();
        QCOMPARE(ran.code, code);
        const QList<QJsonObject> lines = ran.lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0][QStringLiteral("error")].toString(), QStringLiteral("interrupted"));
        QCOMPARE(lines[0][QStringLiteral("exit")].toInt(), code);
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
        // Three names, one a line; the two that cannot be typed as shown with their hex.
        const QList<QByteArray> names = plain.out.split('\n');
        QCOMPARE(names.size(), 4);
        QCOMPARE(names[0], QByteArray("Home"));
        QCOMPARE(names[1], QByteArray("Café  (pas en UTF-8 : --network-hex 436166e9)"));
        QVERIFY(names[2].endsWith("(caractères de contrôle : --network-hex e280ae1b5b33316d)"));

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
        const QMap<QString, QString> states = by_port(ran.lines(), {QStringLiteral("state")});
        QCOMPARE(states.size(), 3);
        QCOMPARE(states[sensor.link()], QStringLiteral("sensor"));
        QCOMPARE(states[silent.link()], QStringLiteral("silent"));
        QCOMPARE(states[dir.filePath(QStringLiteral("tty.file"))], QStringLiteral("error"));
        QVERIFY(!sensor.isOpenByHost());
    }

    void portsAsksAgainAPortWhoseProbeCouldNotBeWritten() {
#if !defined(Q_OS_LINUX)
        QSKIP("stops a pseudo-terminal's output and sees it closed through inotify (Linux)");
#else
        // The one pass of `ports` must not call a sensor silent because the system was slow to
        // take one probe byte.
        FakeSensor sensor(dir.path(), QStringLiteral("tty.slow"));
        sensor.answer(0x08, "\x09");
        Ran ran;
        {
            OutputStoppedUntilClosed stopped(sensor.link(), sensor);
            ran = Tool(in({QStringLiteral("ports"), QStringLiteral("--json")})).wait();
            stopped.end();
            QVERIFY2(stopped.sensorHadAtFirstClose.isEmpty(), "the first probe was not held up");
        }
        QCOMPARE(ran.code, 0);
        QCOMPARE(by_port(ran.lines(), {QStringLiteral("state")})[sensor.link()],
                 QStringLiteral("sensor"));
        QVERIFY(!sensor.isOpenByHost());
#endif
    }

    void outputToAnEndedReaderLeavesNoLockFile() {
        // `tavelin-wifi scan | true`: the reader is gone when the names are written; the tool
        // still closes the sensor's port and ends as usual.
        if (!QFileInfo(QStringLiteral("/var/lock")).isWritable()) QSKIP("no lock files here");
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        sensor.answer(0x06, "\x02Home\nCafe\n\x03");
        const QString lock = sensor.lockFile();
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
        QCOMPARE(lines.size(), 4);
        QMap<QString, QString> results =
            by_port(lines, {QStringLiteral("result"), QStringLiteral("reason")});
        QCOMPARE(results.size(), 4);
        QCOMPARE(results[sensors[0]->link()], QStringLiteral("accepted"));
        QCOMPARE(results[sensors[1]->link()], QStringLiteral("refused"));
        // The third under one of its names, the other named as the same device.
        QCOMPARE(QStringList({results[sensors[2]->link()], results[twin]}).join(QLatin1Char('+')),
                 results[twin] == QLatin1String("accepted")
                     ? QStringLiteral("skipped same_device+accepted")
                     : QStringLiteral("accepted+skipped same_device"));
        QVERIFY2(
            ran.err.contains("3 capteurs : 2 acceptés, 1 refusé ; 1 port ignoré (même appareil)"),
            ran.err.constData());
        // Each received the frame once, the twin included.
        for (const auto& sensor : sensors)
            QCOMPARE(sensor->received().count(frame("Bureau", "pw", "1 min")), 1);
    }

    void allGivesEveryPortALine() {
        // Out of several boxes, the ports that were not configured are named, and why.
        std::vector<std::unique_ptr<FakeSensor>> sensors;
        for (const char* name : {"tty.a", "tty.b", "tty.busy"}) {
            sensors.push_back(std::make_unique<FakeSensor>(dir.path(), QString::fromLatin1(name)));
            sensors.back()->answer(0x08, "\x09");
            sensors.back()->answerFrame({{100ms, "\x06"}});
        }
        FakeSensor silent(dir.path(), QStringLiteral("cu.silent"));
        auto holder = tavelin::SerialLink::open(sensors[2]->link());
        QVERIFY(holder);
        const Ran ran = Tool(in({QStringLiteral("configure"), QStringLiteral("--all"),
                                 QStringLiteral("--network"), QStringLiteral("Bureau"),
                                 QStringLiteral("--password-stdin"), QStringLiteral("--json")}),
                             "pw\n")
                            .wait();
        QCOMPARE(ran.code, 0);
        QMap<QString, QString> results =
            by_port(ran.lines(), {QStringLiteral("result"), QStringLiteral("reason")});
        QCOMPARE(results.size(), 4);
        QCOMPARE(results[sensors[0]->link()], QStringLiteral("accepted"));
        QCOMPARE(results[sensors[1]->link()], QStringLiteral("accepted"));
        QCOMPARE(results[sensors[2]->link()], QStringLiteral("skipped busy"));
        QCOMPARE(results[silent.link()], QStringLiteral("skipped silent"));
        QVERIFY2(ran.err.contains("2 capteurs : 2 acceptés ; 2 ports ignorés (occupé : 1, "
                                  "pas de réponse : 1)"),
                 ran.err.constData());
    }

    void expectWaitsForEverySensor_data() {
        QTest::addColumn<int>("atStart");     // sensors plugged in
        QTest::addColumn<bool>("plugLater");  // one more, while the tool waits
        QTest::addColumn<int>("code");
        QTest::newRow("the last one plugged in during the wait") << 2 << true << 0;
        QTest::newRow("too few within --wait: none configured") << 2 << false << 3;
    }
    void expectWaitsForEverySensor() {
        QFETCH(int, atStart);
        QFETCH(bool, plugLater);
        QFETCH(int, code);
        std::vector<std::unique_ptr<FakeSensor>> sensors;
        const auto plug = [&] {
            sensors.push_back(std::make_unique<FakeSensor>(
                dir.path(), QStringLiteral("tty.%1").arg(sensors.size())));
            sensors.back()->answer(0x08, "\x09");
            sensors.back()->answerFrame({{100ms, "\x06"}});
        };
        for (int i = 0; i < atStart; ++i) plug();
        Tool tool(in({QStringLiteral("configure"), QStringLiteral("--expect"), QStringLiteral("3"),
                      QStringLiteral("--network"), QStringLiteral("Bureau"),
                      QStringLiteral("--password-stdin"), QStringLiteral("--wait"),
                      QString::number(plugLater ? 30 : 2), QStringLiteral("--json")}),
                  "pw\n");
        QVERIFY(tool.saysOnError("2 capteurs sur 3 attendus ont répondu"));
        if (plugLater) plug();
        const Ran ran = tool.wait();
        QCOMPARE(ran.code, code);
        const QByteArray frameSent = frame("Bureau", "pw", "1 min");
        QList<QJsonObject> results = ran.lines();
        if (code == 3) {
            // Those that answered are listed; not one was sent the frame.
            QCOMPARE(results.size(), 3);
            QCOMPARE(results.takeLast()[QStringLiteral("error")].toString(),
                     QStringLiteral("too_few_sensors"));
            for (const QJsonObject& line : results)
                QCOMPARE(line[QStringLiteral("result")].toString(),
                         QStringLiteral("not_configured"));
            QVERIFY(ran.err.contains("Seuls 2 capteurs sur 3 attendus ont répondu en 2 s"));
        } else {
            QCOMPARE(results.size(), 3);
            for (const QJsonObject& line : results)
                QCOMPARE(line[QStringLiteral("result")].toString(), QStringLiteral("accepted"));
        }
        for (const auto& sensor : sensors)
            QCOMPARE(sensor->received().count(frameSent), code == 0 ? 1 : 0);
    }

    void waitEndingInAPassKeepsWhatAnswered_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("--all: those found are configured") << QStringList{"--all"} << 0;
        QTest::newRow("--expect: too few, listed") << QStringList{"--expect", "21"} << 3;
    }
    void waitEndingInAPassKeepsWhatAnswered() {
        // Twenty sensors slow to answer the probe make one pass far longer than --wait: the
        // sensors that pass has found when the limit runs out are the ones that answered.
        QFETCH(QStringList, args);
        QFETCH(int, code);
        std::vector<std::unique_ptr<FakeSensor>> sensors;
        for (int i = 0; i < 20; ++i) {
            sensors.push_back(
                std::make_unique<FakeSensor>(dir.path(), QStringLiteral("tty.%1").arg(i)));
            sensors.back()->answer(0x08, {{80ms, "\x09"}});
            sensors.back()->answerFrame({{10ms, "\x06"}});
        }
        const Ran ran = Tool(in(QStringList{"configure", "--network", "Bureau", "--password-stdin",
                                            "--wait", "1", "--json"} +
                                args),
                             "pw\n")
                            .wait();
        QCOMPARE(ran.code, code);
        QList<QJsonObject> lines = ran.lines();
        if (code == 3)
            QCOMPARE(lines.takeLast()[QStringLiteral("error")].toString(),
                     QStringLiteral("too_few_sensors"));
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.size() < 20);
        int configured = 0;
        for (const QJsonObject& line : lines)
            QCOMPARE(line[QStringLiteral("result")].toString(),
                     code == 0 ? QStringLiteral("accepted") : QStringLiteral("not_configured"));
        for (const auto& sensor : sensors)
            configured += int(sensor->received().contains(frame("Bureau", "pw", "1 min")));
        QCOMPARE(configured, code == 0 ? lines.size() : 0);
    }

    void passwordAskedOnceASensorHasAnswered_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("sensors");  // plugged in one after the other while it waits
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<int>("code");
        const QStringList home = {QStringLiteral("configure"), QStringLiteral("--network"),
                                  QStringLiteral("Home")};
        QTest::newRow("one sensor") << home << 1 << QByteArray("ma clé\n") << 0;
        QTest::newRow("--all --expect 2: asked once, at the first")
            << home + QStringList{QStringLiteral("--all"), QStringLiteral("--expect"),
                                  QStringLiteral("2")}
            << 2 << QByteArray("ma clé\n") << 0;
        QTest::newRow("too long for a frame: nothing sent")
            << home << 1 << QByteArray(600, 'x') + '\n'
            << 2;
    }
    void passwordAskedOnceASensorHasAnswered() {
        QFETCH(QStringList, args);
        QFETCH(int, sensors);
        QFETCH(QByteArray, typed);
        QFETCH(int, code);
        AtTerminal terminal(in(args));
        QVERIFY(terminal.ok());
        QVERIFY(terminal.shows("Aucun port série"));
        QVERIFY(!terminal.screen().contains("Mot de passe"));
        std::vector<std::unique_ptr<FakeSensor>> plugged;
        for (int i = 0; i < sensors; ++i) {
            plugged.push_back(
                std::make_unique<FakeSensor>(dir.path(), QStringLiteral("tty.%1").arg(i)));
            plugged.back()->answer(0x08, "\x09");
            plugged.back()->answerFrame({{300ms, "\x06"}});
            if (i == 0) QVERIFY(terminal.shows("Mot de passe du réseau Wi-Fi : "));
        }
        terminal.type(typed);
        const Ran ran = terminal.wait();
        QCOMPARE(ran.code, code);
        const QByteArray& screen = terminal.screen();
        QCOMPARE(screen.count("Mot de passe"), 1);
        QVERIFY(!screen.contains(typed.left(5)));  // no echo
        for (const auto& sensor : plugged)
            QCOMPARE(sensor->received().count(frame("Home", typed.chopped(1), "1 min")),
                     code == 0 ? 1 : 0);
        if (code == 2) QCOMPARE(plugged[0]->received().count('\x01'), 0);
        if (sensors > 1) QVERIFY(screen.contains("Attente de la réponse des 2 capteurs"));
    }
};

QTEST_GUILESS_MAIN(TavelinWifiTest)
#include "tavelin_wifi_test.moc"
