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

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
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

#include "cli/texts.h"
#include "device/serial_link.h"
#include "fake_sensor.h"
#include "quiet_check.h"
#include "tool_run.h"

using namespace std::chrono_literals;
using Bursts = std::vector<FakeSensor::Burst>;

// Lets a Bursts value travel through a QTest column, from addColumn to QFETCH. The macro
// specialises a Qt template, so it stands outside the unnamed namespace below.
Q_DECLARE_METATYPE(Bursts)

namespace {
// One run of the tool, its standard input given, the event loop turning meanwhile (the
// sensors answer from threads of their own, but a test may act while the tool waits).
#if defined(Q_OS_LINUX)
// A line whose output is stopped (tcflow) until some process closes it: what is written on
// it then is not taken by the system, as on a machine too busy to take a byte within the write
// time-out. Output starts again at the first close, and `sensorHadAtFirstClose` holds what the
// sensor had received by then.
class OutputStoppedUntilClosed {
public:
    // Resolves the link to the terminal's own node, then works in a fixed order: output is
    // stopped, the watch is set, and only then does the thread start. All this is done when the
    // constructor returns, so a tool started afterwards finds the line stopped and cannot close it
    // unseen. The line stays open until the destructor, because the thread restarts output through
    // it.
    OutputStoppedUntilClosed(const QString& link, const FakeSensor& sensor)
        : node_(QFileInfo(link).canonicalFilePath().toLocal8Bit()) {
        line_ = ::open(node_.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        tcflow(line_, TCOOFF);
        watch_ = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(watch_, node_.constData(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
        // Sleeps in read() until the first close is notified. What the event says is not looked
        // at: its arrival is enough.
        thread_ = std::thread([this, &sensor] {
            alignas(inotify_event) char events[4096];
            if (read(watch_, events, sizeof events) <= 0) return;
            // Taken before output starts again. The other way round, the bytes released by TCOON
            // could already have reached the sensor and would be counted as received before the
            // close.
            sensorHadAtFirstClose = sensor.received();
            tcflow(line_, TCOON);
        });
    }
    // Waits for the first close (made here, if nobody else has closed the line).
    void end() {
        // A second call, such as the destructor's after the test's own, finds the thread already
        // joined and does nothing. On the first call the line is opened and closed here, which
        // wakes the thread even when the tool never closed the port, so join() cannot hang on a
        // close that does not come.
        if (!thread_.joinable()) return;
        ::close(::open(node_.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        // Once joined, the thread writes no more, and `sensorHadAtFirstClose` can be read from the
        // test's thread.
        thread_.join();
    }
    // The thread has to end before the descriptors it uses are closed, and before `thread_` is
    // destroyed: destroying a thread that is still joinable ends the whole program.
    ~OutputStoppedUntilClosed() {
        end();
        ::close(watch_);
        ::close(line_);
    }

    // Written by the thread, without a lock: read it only after end().
    QByteArray sensorHadAtFirstClose;

private:
    QByteArray node_;
    int line_ = -1;
    int watch_ = -1;
    std::thread thread_;
};
#endif

// One process, started by the constructor and used for one run. A test may watch its standard
// error with saysOnError(), signal it, and then takes everything with wait(). These waits turn the
// event loop, which is how QProcess learns of new output and of the end. If a check fails and the
// test returns early, the QProcess destructor kills a tool that is still running.
class Tool {
public:
    // `inChild` runs in the tool's process before it starts (to give it another user, or a
    // terminal); `program`: a copy of the tool elsewhere.
    Tool(const QStringList& args, const QByteArray& input = {}, std::function<void()> inChild = {},
         const QString& program = QStringLiteral(TAVELIN_WIFI)) {
        process_.setProgram(program);
        // A warning of Qt's (a template short of an argument, say) is a fault of the tool: it
        // ends the run, which no row expects.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_FATAL_WARNINGS"), QStringLiteral("1"));
        process_.setProcessEnvironment(env);
        process_.setArguments(args);
        // Has to be set before start(). QProcess calls it in the forked child once the standard
        // streams have been redirected and before the program is loaded, so a function that puts
        // something else on standard input has the last word.
        if (inChild) process_.setChildProcessModifier(inChild);
        process_.start();
        // The bytes are queued, and the channel closes once they are written: the tool reads
        // `input`, then the end. With no input it meets the end at once.
        process_.write(input);
        process_.closeWriteChannel();
    }
    // Waits until standard error holds `text`, the tool still running.
    bool saysOnError(const QByteArray& text, int ms = 20000) {
        // Stops waiting as soon as the tool has ended, instead of using up the time-out, and then
        // answers false even if the text is there: callers go on to plug a sensor or send a
        // signal, which means something only to a tool still at work.
        return QTest::qWaitFor(
                   [&] {
                       // What is read here is gone from QProcess, so it is kept: a text that
                       // arrives in two pieces is still found, and wait() can return standard
                       // error from its beginning.
                       err_ += process_.readAllStandardError();
                       return err_.contains(text) || process_.state() == QProcess::NotRunning;
                   },
                   ms) &&
               err_.contains(text) && process_.state() == QProcess::Running;
    }
    // To be called while the tool runs. Without a process, processId() is 0, and kill(0, ...)
    // signals the whole process group of the caller, this test included. Both callers wait for a
    // sign of the running tool first.
    void signal(int sig) { ::kill(pid_t(process_.processId()), sig); }
    // Waits until the tool sleeps in the system, waiting on something (its input, say), and
    // has done so for a while: past its start. Where the system does not tell, a second.
    bool sleepsInTheSystem() {
#ifdef Q_OS_LINUX
        const QString stat = QStringLiteral("/proc/%1/stat").arg(process_.processId());
        const auto sleeping = [&] {
            QFile file(stat);
            if (!file.open(QIODevice::ReadOnly)) return false;
            const QByteArray line = file.readAll();
            // The state is the letter after the program's name, which stands in parentheses and
            // may itself hold spaces or a parenthesis, hence the search for the last one. In "1234
            // (tavelin-wifi) S 1" it is at index 18, and index 20 is the "S" of a process asleep.
            return line.mid(line.lastIndexOf(')') + 2, 1) == "S";
        };
        // Invalid as long as the tool has not been seen asleep.
        QElapsedTimer since;
        return QTest::qWaitFor(
            [&] {
                // One look that finds the tool awake, or its stat file unreadable, starts the
                // count again. The answer is true only after 300 ms in which each look found it
                // asleep, so a brief sleep while the program loads does not pass for the wait.
                if (!sleeping())
                    since.invalidate();
                else if (!since.isValid())
                    since.start();
                return since.isValid() && since.elapsed() >= 300;
            },
            10000);
#else
        QTest::qWait(1000);
        return process_.state() == QProcess::Running;
#endif
    }
    // Lets the tool end by itself, and kills it after `ms`. A killed tool, a crashed one and one
    // that died of a signal it did not handle all give -1, so a code such as 130 can only come
    // from the tool's own exit.
    Ran wait(int ms = 30000) {
        if (!QTest::qWaitFor([this] { return process_.state() == QProcess::NotRunning; }, ms))
            process_.kill(), process_.waitForFinished();
        return {process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1,
                process_.readAllStandardOutput(), err_ + process_.readAllStandardError()};
    }

private:
    QProcess process_;
    // Standard error read so far by saysOnError(); wait() puts it before the rest.
    QByteArray err_;
};

// The tool run by a person at a terminal: a pseudo-terminal is its standard input and error
// (its results still go to a pipe); what it writes there is read as a screen would show it.
class AtTerminal {
public:
    // Starts the tool on a new pseudo-terminal. If none can be made, `tool_` stays empty and ok()
    // is false; check it before wait(), which uses the tool.
    explicit AtTerminal(const QStringList& args) {
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
        // Keeps the tool from inheriting these two descriptors when it is loaded. The copies that
        // dup2 makes below do not carry the flag, so its standard input and error stay open.
        for (const int fd : {master_, slave}) fcntl(fd, F_SETFD, FD_CLOEXEC);
        // Without this, screen() would block in read() once it had taken all there is.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        // The order matters: only a process that leads a session, and has no controlling terminal
        // yet, can take one, so setsid() comes first. With a controlling terminal the tool is in
        // the place of a program a person started. Standard output is left alone, and stays
        // QProcess's pipe.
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
        // Takes all that the terminal holds at the moment and adds it to what came before. read()
        // ends the loop with -1 when nothing is waiting, or when the tool has closed its side.
        char buf[4096];
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) screen_.append(buf, n);
        return screen_;
    }
    // Searches everything shown since the start, so a text that appeared before the call counts
    // too.
    bool shows(const QByteArray& text, int ms = 20000) {
        return QTest::qWaitFor([&] { return screen().contains(text); }, ms);
    }
    // The keys pass through the terminal as typed ones do: "\n" ends a line, and "\x04" (Ctrl-D)
    // on an empty line ends the input. The `!` is there because GCC still warns of an unused
    // result under a bare cast to void.
    void type(const QByteArray& keys) { (void)!::write(master_, keys.constData(), keys.size()); }
    Ran wait() {
        // The returned `err` holds nothing the tool wrote to the terminal: messages have to be
        // looked for in screen(). It is read once more after the end, so that the last words are
        // in it.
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
    // A field the line lacks adds nothing, not even a space: a result "skipped" with the reason
    // "busy" gives "skipped busy", and an accepted sensor, without a reason, gives "accepted". Two
    // lines for one port would leave only the second, so callers also check the size of the map.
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

// Each test plugs fake sensors into a folder, runs the tool on that folder, and compares three
// things: the exit code, what the tool wrote, and the bytes each sensor received. Code 08 is the
// probe and 09 a sensor's answer to it; 06 asks for the list of networks; a frame is answered with
// 06 when accepted and 15 when refused. The folder `dir` serves the whole run, so a test that puts
// a file or link of its own there removes it before its checks, as a failed check returns at once.
class TavelinWifiTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Confines the tool to the test's folder; the sensors' links appear there as ports.
    QStringList in(const QStringList& args) {
        return args + QStringList{QStringLiteral("--dev-folder"), dir.path()};
    }

private slots:
    void initTestCase() {
        quiet_check::install();
        QVERIFY(dir.isValid());
    }
    void cleanup() { QUIET_CHECK(); }

    // The rows with an empty `result` are mistakes on the command line. Their sensor would accept
    // a frame at once, so a tool that went on despite the mistake would be seen both by its code
    // and by what the sensor received.
    void configure_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Bursts>("answer");  // to the frame
        QTest::addColumn<bool>("unplug");    // once the frame has arrived
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("result");   // of the JSON line; none when empty
        QTest::addColumn<QByteArray>("sent");  // what the sensor receives after the probe
        const QStringList home = {QStringLiteral("--network"), QStringLiteral("Home")};
        // Without --period, the tool sends "1 min".
        const QByteArray homeFrame = frame("Home", "ma clé", "1 min");
        QTest::newRow("accepted") << home << Bursts{{50ms, "\x06"}} << false << 0
                                  << QStringLiteral("accepted") << homeFrame;
        // The "A" is neither verdict: the tool has to pass over it and go on to the 15 behind it.
        QTest::newRow("refused, after noise") << home << Bursts{{50ms, "A\x15"}} << false << 1
                                              << QStringLiteral("refused") << homeFrame;
        QTest::newRow("silent past --timeout")
            << home + QStringList{QStringLiteral("--timeout"), QStringLiteral("1")} << Bursts{}
            << false << 5 << QStringLiteral("timeout") << homeFrame;
        QTest::newRow("unplugged during the wait")
            << home << Bursts{} << true << 4 << QStringLiteral("lost") << homeFrame;
        // The six bytes are 43 61 66 e9 ff 03, "Caf" and three that make no valid UTF-8. They have
        // to arrive unchanged, including 03, which elsewhere ends a list of networks.
        QTest::newRow("hidden network by hex, period given")
            << QStringList{QStringLiteral("--network-hex"), QStringLiteral("436166e9ff03"),
                           QStringLiteral("--period"), QStringLiteral("15 min")}
            << Bursts{{0ms, "\x06"}} << false << 0 << QStringLiteral("accepted")
            << frame("Caf\xe9\xff\x03", "ma clé", "15 min");
        // Five digits cannot be cut into whole bytes.
        QTest::newRow("bad hex") << QStringList{QStringLiteral("--network-hex"),
                                                QStringLiteral("43616")}
                                 << Bursts{{0ms, "\x06"}} << false << 2 << QString()
                                 << QByteArray();
        QTest::newRow("name over 32 bytes")
            << QStringList{QStringLiteral("--network"), QString(33, QLatin1Char('n'))}
            << Bursts{{0ms, "\x06"}} << false << 2 << QString() << QByteArray();
        // Besides the refusal, this row and the next three check that the password, given where it
        // does not belong, is not repeated in the message: the last lines of the test look for it
        // in both outputs.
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
        // In milliseconds this is 2147484000, which is 353 more than 2147483647, the largest a
        // signed 32-bit number holds. 2147483 seconds would still fit.
        QTest::newRow("--timeout past what a timer holds")
            << home + QStringList{QStringLiteral("--timeout"), QStringLiteral("2147484")}
            << Bursts{{0ms, "\x06"}} << false << 2 << QString() << QByteArray();
    }
    // The row's arguments come after --password-stdin and --json, and the password is given on
    // standard input in every row. The sensor is ready before the tool starts, so the first probe
    // is answered.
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
            // The sensor goes only when the whole frame is there: unplugged sooner, it would test
            // a failed sending and not a lost wait. The probe comes before the frame, hence
            // endsWith().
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
            // Not even a probe: the arguments are checked before a port is touched.
            QCOMPARE(sensor.received(), QByteArray());
        } else {
            // The whole conversation, compared byte for byte: one probe, then one frame, and
            // nothing sent twice.
            QCOMPARE(sensor.received(), "\x08" + sent);
            const QList<QJsonObject> lines = ran.lines();
            QCOMPARE(lines.size(), 1);
            QCOMPARE(lines[0][QStringLiteral("port")].toString(), sensor.link());
            QCOMPARE(lines[0][QStringLiteral("result")].toString(), result);
            // The name is what lies between the frame's first byte and the first 04. For "Home"
            // the 04 is at index 5, and mid(1, 4) gives the four letters. The hex in the JSON line
            // has to make the same bytes.
            QCOMPARE(
                QByteArray::fromHex(lines[0][QStringLiteral("network_hex")].toString().toLatin1()),
                sent.mid(1, sent.indexOf('\x04') - 1));
        }
        // Not a character of it anywhere: the password is "ma clé".
        for (const QByteArray& output : {ran.out, ran.err}) QVERIFY(!output.contains("ma cl"));
        // Standard error is no terminal here: no progress line.
        QVERIFY(!ran.err.contains("…"));
        // The tool must have closed the port by the time it ends, whichever way the run went.
        QVERIFY(!sensor.isOpenByHost());
    }

    // None of these rows finds a sensor it can use, so each run lasts until --wait ends and gives
    // code 3. `said` is the notice for the situation, up to the part that varies.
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
        // Named by --port, so that the search is for this one port.
        QTest::newRow("a port another program holds")
            << QStringLiteral("busy")
            << configure + QStringList{QStringLiteral("--port"), QStringLiteral("tty.busy")}
            << QStringLiteral("/tty.busy est occupé par ") << QStringLiteral("busy");
        QTest::newRow("a port this user may not open")
            << QStringLiteral("forbidden") << QStringList{QStringLiteral("scan")}
            << QStringLiteral("Accès refusé au port ") << QStringLiteral("forbidden");
    }
    // The first half sets the scene for `ports`: what is plugged in, who holds it, and as which
    // user and from where the tool runs. An empty `ports` leaves the folder empty. The second half
    // is the same for every row.
    void searchSaysWhatItSees() {
        QFETCH(QString, ports);
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        QFETCH(QString, situation);
        std::vector<std::unique_ptr<FakeSensor>> plugged;
        // Declared after `plugged`, and so destroyed before it: the port is closed before its
        // sensor goes. Until then it stays open, through the tool's whole run.
        std::unique_ptr<tavelin::SerialLink> holder;
        std::function<void()> asUser;
        QString whoHolds;
        QString program = QStringLiteral(TAVELIN_WIFI);
        QTemporaryDir reachable;
        if (ports == QLatin1String("silent")) {
            for (const char* name : {"tty.a", "cu.b"})
                plugged.push_back(
                    std::make_unique<FakeSensor>(dir.path(), QString::fromLatin1(name)));
        } else if (ports == QLatin1String("busy")) {
            plugged.push_back(std::make_unique<FakeSensor>(dir.path(), QStringLiteral("tty.busy")));
            // This sensor would answer if it were asked, so only the holder can keep the tool from
            // finding it.
            plugged.back()->answer(0x08, "\x09");
            holder = tavelin::SerialLink::open(plugged.back()->link());
            QVERIFY(holder);
            // Where the lock file can tell: this test's own program, by name.
            if (QFile::exists(plugged.back()->lockFile()))
                whoHolds = QStringLiteral("tavelin_wifi_test (processus %1)").arg(getpid());
        } else if (ports == QLatin1String("forbidden")) {
            // Run on its own by ctest, which then reports whether it could run here.
            if (qEnvironmentVariableIsEmpty("TAVELIN_AS_ANOTHER_USER"))
                QSKIP("run on its own: ctest's tavelin_wifi_as_another_user");
            // Root opens anything: the tool runs as an unprivileged user, the port's group
            // being one it is not in.
            if (geteuid() != 0) QSKIP("needs root, to run the tool as another user");
            plugged.push_back(std::make_unique<FakeSensor>(dir.path()));
            plugged.back()->answer(0x08, "\x09");
            const QByteArray node =
                QFile::encodeName(QFileInfo(plugged.back()->link()).symLinkTarget());
            const group* dialout = getgrnam("dialout");
            if (!dialout) QSKIP("no dialout group here");
            // Owner root, group dialout, mode 0660: a user who is neither root nor in that group
            // gets a refusal when opening the port.
            QCOMPARE(chown(node.constData(), 0, dialout->gr_gid), 0);
            QCOMPARE(chmod(node.constData(), 0660), 0);
            // A temporary folder is made for its owner alone. The other user has to list and enter
            // it, otherwise the tool would see no port instead of a forbidden one.
            QVERIFY(QFile::setPermissions(
                dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther));
            // Completed here, since the advice follows the port's path and that is known only once
            // the sensor is plugged in.
            said += plugged.back()->link() +
                    QStringLiteral(" : ajoutez votre compte au groupe « dialout »");
            asUser = [] {
                // The groups go first and the user last: after setuid() the process is no longer
                // root and could change neither. The extra groups are dropped because dialout
                // might be among them. On a failure the child ends with 99 instead of running the
                // tool as root; _exit() leaves out the exit handlers copied from the test.
                if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                    _exit(99);
            };
            // The build may lie in a folder the other user cannot enter: it runs a copy of the
            // tool (which needs nothing else of the build) from a folder it can.
            QVERIFY(reachable.isValid());
            program = reachable.filePath(QStringLiteral("tavelin-wifi"));
            QVERIFY(QFile::copy(QStringLiteral(TAVELIN_WIFI), program));
            QVERIFY(QFile::setPermissions(reachable.path(), QFile::permissions(reachable.path()) |
                                                                QFile::ReadOther |
                                                                QFile::ExeOther));
            QVERIFY(QFile::setPermissions(
                program, QFile::permissions(program) | QFile::ReadOther | QFile::ExeOther));
            // A trial as the other user, before the real run: where the copy cannot be started at
            // all, the row is skipped instead of failing for a reason unrelated to ports.
            if (Tool({QStringLiteral("--version")}, {}, asUser, program).wait().code != 0)
                QSKIP(
                    "the user nobody cannot reach the temporary folder: set TMPDIR to one it can");
        }
        // Two seconds are room for several passes. The password line is simply left unread by
        // `scan`.
        Tool tool(in(args + QStringList{QStringLiteral("--wait"), QStringLiteral("2"),
                                        QStringLiteral("--json")}),
                  "pw\n", asUser, program);
        const Ran ran = tool.wait();
        QCOMPARE(ran.code, 3);
        // Said as soon as seen, once (not at every pass), and named again in the last words.
        const QString err = QString::fromUtf8(ran.err);
        // Where the closing message begins. The notice has to come before this point, and its
        // second mention after it, within the last words.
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
        // At least two probes on each port show that the search went on after the first pass.
        if (situation == QLatin1String("silent"))
            for (const auto& port : plugged) QVERIFY(port->received().size() >= 2);
    }

    void aPortNamedByHandIsAwaited() {
        // Named without its folder nor its "tty.", and plugged in only while the tool waits.
        Tool tool(in({QStringLiteral("scan"), QStringLiteral("--port"), QStringLiteral("late"),
                      QStringLiteral("--wait"), QStringLiteral("30")}));
        // Plugging waits for this notice, so that the tool has surely looked once and found
        // nothing.
        QVERIFY(tool.saysOnError("Le port late n'existe pas"));
        FakeSensor sensor(dir.path(), QStringLiteral("tty.late"));
        sensor.answer(0x08, "\x09");
        // The answer to a request for networks: 02, each name with a line feed after it, then 03.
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
        // The sensor is prepared in another folder, its answers included, and appears to the tool
        // in one step when the link is made. Created directly in the watched folder, it could be
        // probed before it knew its answers.
        QTemporaryDir aside;
        FakeSensor sensor(aside.path());
        sensor.answer(0x08, "\x09");
        sensor.answer(0x06, "\x02Home\n\x03");
        Tool tool(in({QStringLiteral("scan"), QStringLiteral("--wait"), QStringLiteral("30")}));
        // Said once tty.silent has been probed in vain, so the first pass has been over it.
        QVERIFY(tool.saysOnError("ne répond pas"));
        const QString link = dir.filePath(QStringLiteral("ttyUSB9"));
        QVERIFY(QFile::link(QFile::symLinkTarget(sensor.link()), link));
        const Ran ran = tool.wait();
        QFile::remove(link);
        QCOMPARE(ran.code, 0);
        QCOMPARE(ran.out, QByteArray("Home\n"));
        // Exactly one probe, from the first pass. A second would mean that the silent port was
        // tried again before the new one.
        QCOMPARE(silent.received(), QByteArray("\x08"));
    }

    // The codes follow the shell's custom of 128 plus the signal's number: 2 for SIGINT gives 130,
    // 15 for SIGTERM gives 143.
    void signalsEndWithTheirCodes_data() {
        QTest::addColumn<int>("sig");
        QTest::addColumn<int>("code");
        QTest::newRow("Ctrl-C") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    }
    // The signal is sent once the search is under way. A tool simply killed by it would show as -1
    // and write no JSON line: both checks need it to catch the signal and end by itself.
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

    // A line awaited on standard input, which stays open without one: Ctrl-C or SIGTERM still
    // ends the tool, with its code, and nothing is sent.
    void signalsEndTheWaitForAPasswordLine_data() { signalsEndWithTheirCodes_data(); }
    void signalsEndTheWaitForAPasswordLine() {
        QFETCH(int, sig);
        QFETCH(int, code);
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        // Standard input a pipe whose writing end the tool itself holds: neither a line nor
        // the end of the input ever comes.
        Tool tool(
            in({QStringLiteral("configure"), QStringLiteral("--network"), QStringLiteral("Bureau"),
                QStringLiteral("--password-stdin"), QStringLiteral("--json")}),
            {}, [] {
                // Runs in the tool's process. pipe() does not mark its ends to be closed when the
                // program is loaded, so the tool keeps the writing end too, and a read from
                // standard input waits on.
                int fds[2];
                if (pipe(fds) == 0) dup2(fds[0], STDIN_FILENO);
            });
        // The sleep stands in for a message: it tells that the tool is past its start and waiting.
        // A signal sent at once might find it not yet ready to catch it.
        QVERIFY(tool.sleepsInTheSystem());
        tool.signal(sig);
        const Ran ran = tool.wait(10000);
        QCOMPARE(ran.code, code);
        const QList<QJsonObject> lines = ran.lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0][QStringLiteral("error")].toString(), QStringLiteral("interrupted"));
        // Not even a probe was sent: with --password-stdin, the line is awaited before a port is
        // opened.
        QCOMPARE(sensor.received(), QByteArray());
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
        // At 0.1 s a port, one second is enough for about ten of the thirty.
        const Ran ran = Tool({QStringLiteral("scan"), QStringLiteral("--wait"), QStringLiteral("1"),
                              QStringLiteral("--dev-folder"), many.path()})
                            .wait();
        QCOMPARE(ran.code, 3);
        const auto probed = std::count_if(silent.begin(), silent.end(),
                                          [](const auto& s) { return !s->received().isEmpty(); });
        // The bounds are wide on purpose, as the exact number depends on the machine: more than
        // none shows that the pass began, fewer than thirty that the limit cut it short.
        QVERIFY2(probed > 0 && probed < 30, qPrintable(QString::number(probed)));
    }

    // Only the first line counts, without its LF or CR LF, and a last line without an end is a
    // line too. The last row has a line, though an empty one, and means no password; a file with
    // no line at all is refused, as a row of answersTheTruth shows.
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
        // Closed before the tool starts, so that the content is out of QFile's buffer and on the
        // disk.
        file.close();
        const Ran ran =
            Tool(in({QStringLiteral("configure"), QStringLiteral("--network"),
                     QStringLiteral("Home"), QStringLiteral("--password-file"), file.fileName()}))
                .wait();
        // The file goes before the checks, because the folder is shared with the other tests.
        file.remove();
        QCOMPARE(ran.code, 0);
        QCOMPARE(sensor.received(), "\x08" + frame("Home", password, "1 min"));
        QCOMPARE(ran.out, (sensor.link() + QStringLiteral(" : configuration acceptée\n")).toUtf8());
        // An empty password leaves nothing to look for.
        if (!password.isEmpty())
            for (const QByteArray& output : {ran.out, ran.err}) QVERIFY(!output.contains("été"));
    }

    void passwordNeverAskedWithoutATerminal() {
        // Neither option, and standard input is no terminal: refused, nothing opened.
        FakeSensor sensor(dir.path());
        sensor.answer(0x08, "\x09");
        // A line is waiting on standard input, but the tool must not take it for the password
        // unasked: it stops with code 2 and names the option that allows it.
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
        // Three names. The second ends in a lone e9, which is no valid UTF-8. The third is the
        // bytes e2 80 ae, U+202E in UTF-8, then an escape sequence that would colour a terminal's
        // text red.
        sensor.answer(0x06, "\x02Home\nCaf\xe9\n\xe2\x80\xae\x1b[31m\n\x03");
        sensor.answerFrame({{0ms, "\x06"}});
        const Ran scan = Tool(in({QStringLiteral("scan"), QStringLiteral("--json")})).wait();
        QCOMPARE(scan.code, 0);
        const QList<QJsonObject> lines = scan.lines();
        QCOMPARE(lines.size(), 1);
        const QJsonArray networks = lines[0][QStringLiteral("networks")].toArray();
        QCOMPARE(networks.size(), 3);
        // For display, the lone e9 is read as Latin-1, an "é". The shown name would go back as the
        // two bytes c3 a9, which is why the hex is given beside it.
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
        // Three lines, each with its end, split into four pieces: the last is the empty one after
        // the final line feed.
        QCOMPARE(names.size(), 4);
        QCOMPARE(names[0], QByteArray("Home"));
        QCOMPARE(names[1], QByteArray("Café  (pas en UTF-8 : --network-hex 436166e9)"));
        // The hex is the whole name: e280ae for the override, 1b for the escape, 5b33316d for
        // "[31m".
        QVERIFY(names[2].endsWith("(caractères de contrôle : --network-hex e280ae1b5b33316d)"));

        const Ran configure = Tool(in({QStringLiteral("configure"), QStringLiteral("--network-hex"),
                                       hex, QStringLiteral("--password-stdin")}),
                                   "pw\n")
                                  .wait();
        QCOMPARE(configure.code, 0);
        // Only the end is compared, because the same sensor has also received the probes and list
        // requests of the two scans.
        QVERIFY(sensor.received().endsWith(frame("Caf\xe9", "pw", "1 min")));
    }

    void portsSaysWhatEachPortIs() {
        FakeSensor sensor(dir.path(), QStringLiteral("tty.sensor"));
        sensor.answer(0x08, "\x09");
        FakeSensor silent(dir.path(), QStringLiteral("cu.silent"));
        // The temporary QFile creates the file and closes it again at the end of the statement. An
        // ordinary file under a port's name can be found, but not set up as a serial line, which
        // gives the state "error".
        QVERIFY(QFile(dir.filePath(QStringLiteral("tty.file"))).open(QIODevice::WriteOnly));
        const Ran ran = Tool(in({QStringLiteral("ports"), QStringLiteral("--json")})).wait();
        QFile::remove(dir.filePath(QStringLiteral("tty.file")));
        // A silent port and a faulty one are findings here, not failures: the code stays 0.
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
            // Made before the tool starts, so its first probe meets a stopped line. When the tool
            // gives up and closes the port, output starts again, and a second try gets through.
            // The block ends the helper, and closes its own hold on the line, before the checks
            // that follow.
            OutputStoppedUntilClosed stopped(sensor.link(), sensor);
            ran = Tool(in({QStringLiteral("ports"), QStringLiteral("--json")})).wait();
            stopped.end();
            // Checks the test itself: had the sensor received the probe before the first close,
            // nothing would have been held up, and the "sensor" below would prove nothing.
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
        // Asked for while the sensor is plugged in; whether the file exists is looked at after the
        // run.
        const QString lock = sensor.lockFile();
        QProcess shell;
        // The program and the folder are handed to the shell as $0 and $1, in quotes, so their
        // paths may hold spaces. The status of a pipeline is that of its last command, here
        // `true`; what the tool did is judged by the sensor and the lock file below.
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("\"$0\" scan --dev-folder \"$1\" | true; "
                                    "echo $? >&2"),
                     QStringLiteral(TAVELIN_WIFI), dir.path()});
        QVERIFY(shell.waitForFinished(30000));
        QCOMPARE(shell.exitCode(), 0);
        // The probe, then the request for networks: the tool did get as far as having names to
        // write.
        QVERIFY(sensor.received().startsWith("\x08\x06"));
        // A tool cut off by SIGPIPE while it wrote could leave its lock file behind, and the port
        // would then look busy to the next program.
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
        // Replaces the acceptance set in the loop: the second sensor refuses.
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
        // One refusal decides the code, though the two other sensors accepted.
        QCOMPARE(ran.code, 1);  // one refused
        const QList<QJsonObject> lines = ran.lines();
        // One line for each port and not for each sensor: three sensors, and the second name of
        // the third.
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
        // The summary counts the third sensor once, among the accepted, and its other name as an
        // ignored port.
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
        // Keeps tty.busy open until the end of the test: its sensor would accept a frame, but
        // cannot be reached.
        auto holder = tavelin::SerialLink::open(sensors[2]->link());
        QVERIFY(holder);
        const Ran ran = Tool(in({QStringLiteral("configure"), QStringLiteral("--all"),
                                 QStringLiteral("--network"), QStringLiteral("Bureau"),
                                 QStringLiteral("--password-stdin"), QStringLiteral("--json")}),
                             "pw\n")
                            .wait();
        // Ports that were passed over do not count as failures: every sensor that was sent the
        // frame accepted it.
        QCOMPARE(ran.code, 0);
        QMap<QString, QString> results =
            by_port(ran.lines(), {QStringLiteral("result"), QStringLiteral("reason")});
        QCOMPARE(results.size(), 4);
        QCOMPARE(results[sensors[0]->link()], QStringLiteral("accepted"));
        QCOMPARE(results[sensors[1]->link()], QStringLiteral("accepted"));
        QCOMPARE(results[sensors[2]->link()], QStringLiteral("skipped busy"));
        QCOMPARE(results[silent.link()], QStringLiteral("skipped silent"));
        // Two ports are ignored for two reasons, and each reason carries its own count.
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
    // Three sensors are expected, and two are there at the start. The frame may go out only once
    // all three have answered, so in the second row nobody gets it.
    void expectWaitsForEverySensor() {
        QFETCH(int, atStart);
        QFETCH(bool, plugLater);
        QFETCH(int, code);
        std::vector<std::unique_ptr<FakeSensor>> sensors;
        // Names the new port after the number of sensors so far: tty.0, tty.1, then tty.2. The
        // answers are set right after the port appears.
        const auto plug = [&] {
            sensors.push_back(std::make_unique<FakeSensor>(
                dir.path(), QStringLiteral("tty.%1").arg(sensors.size())));
            sensors.back()->answer(0x08, "\x09");
            sensors.back()->answerFrame({{100ms, "\x06"}});
        };
        for (int i = 0; i < atStart; ++i) plug();
        // The wait is long where the third sensor will come, so that a slow machine does not fail
        // the test, and short where the limit has to run out.
        Tool tool(in({QStringLiteral("configure"), QStringLiteral("--expect"), QStringLiteral("3"),
                      QStringLiteral("--network"), QStringLiteral("Bureau"),
                      QStringLiteral("--password-stdin"), QStringLiteral("--wait"),
                      QString::number(plugLater ? 30 : 2), QStringLiteral("--json")}),
                  "pw\n");
        // Awaited in both rows: it shows that both sensors have answered, and that the tool goes
        // on waiting instead of configuring them.
        QVERIFY(tool.saysOnError("2 capteurs sur 3 attendus ont répondu"));
        if (plugLater) plug();
        const Ran ran = tool.wait();
        QCOMPARE(ran.code, code);
        const QByteArray frameSent = frame("Bureau", "pw", "1 min");
        QList<QJsonObject> results = ran.lines();
        if (code == 3) {
            // Those that answered are listed; not one was sent the frame.
            QCOMPARE(results.size(), 3);
            // The error comes last, after one line for each of the two sensors. Taking it off
            // leaves just those for the loop.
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
        // Exactly one frame each on success, and none when too few answered: it is all or nothing.
        for (const auto& sensor : sensors)
            QCOMPARE(sensor->received().count(frameSent), code == 0 ? 1 : 0);
    }

    void waitEndingInAPassKeepsWhatAnswered_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("--all: those found are configured") << QStringList{"--all"} << 0;
        // One more than the twenty that are plugged in, so it cannot be met.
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
            // Twenty answers of 80 ms make 1.6 s at least for a pass, one port after the other,
            // and --wait allows 1 s.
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
        // Fewer than twenty shows that the limit did fall inside the pass, and the line above that
        // what it had found was kept.
        QVERIFY(lines.size() < 20);
        int configured = 0;
        for (const QJsonObject& line : lines)
            QCOMPARE(line[QStringLiteral("result")].toString(),
                     code == 0 ? QStringLiteral("accepted") : QStringLiteral("not_configured"));
        for (const auto& sensor : sensors)
            configured += int(sensor->received().contains(frame("Bureau", "pw", "1 min")));
        // What is reported and what happened must agree: as many sensors with a frame as lines
        // saying "accepted", and none at all when --expect was not met.
        QCOMPARE(configured, code == 0 ? lines.size() : 0);
    }

    // What the tool answers last, against sensors played on pseudo-terminals: each row plugs
    // `ports` (by kind: "sensor", "slow" answering the probe after 40 ms, "silent", "stranger"
    // answering 41, "refuser", "no networks", "late", plugged just before --wait runs out, and
    // "leaving", unplugged once it has answered a probe, the late one plugged then)
    // and runs the tool. Standard output must hold each of `out` (`counted` exactly `times`),
    // standard error each of `err`, and `configured` sensors must have received the frame.
    void answersTheTruth_data() {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("out");
        QTest::addColumn<QString>("counted");
        QTest::addColumn<int>("times");
        QTest::addColumn<QStringList>("err");
        QTest::addColumn<int>("configured");
        const QStringList configure = {"configure", "--network", "Bureau"};
        const QStringList fromStdin = configure + QStringList{"--password-stdin"};
        // Six sensors and two ports that are none. With --expect 8, counting ports instead of
        // sensors would wrongly reach the number.
        const QStringList six = {"slow", "slow", "slow",   "slow",
                                 "slow", "slow", "silent", "stranger"};
        // A pass over these takes some 0.35 s: --wait ends in the middle of one, at a
        // different point each time, after full passes or none.
        for (const int wait : {1, 2, 3})
            QTest::addRow("--expect not met, --wait %d: every sensor that answered", wait)
                << six
                << fromStdin +
                       QStringList{"--expect", "8", "--wait", QString::number(wait), "--json"}
                << QByteArray("pw\n") << 3
                << QStringList{"\"error\": \"too_few_sensors\"", "\"reason\": \"silent\"",
                               "\"reason\": \"not_tavelin\""}
                << "\"not_configured\"" << 6
                << QStringList{QStringLiteral("Seuls 6 capteurs sur 8 attendus ont répondu en %1 s")
                                   .arg(wait)}
                << 0;
        QTest::newRow("--expect not met by one sensor")
            << QStringList{"sensor"} << fromStdin + QStringList{"--expect", "3", "--wait", "2"}
            << QByteArray("pw\n") << 3 << QStringList{"a répondu ; non configuré"} << QString() << 0
            << QStringList{"Un seul capteur sur 3 attendus a répondu en 2 s"} << 0;
        // The first sensor has gone when the second comes. Two answered in all, but the two were
        // never there together, so nothing is sent and the message says so.
        QTest::newRow("--expect 2 met over the wait, never at once")
            << QStringList{"leaving", "late"}
            << fromStdin + QStringList{"--expect", "2", "--wait", "2"} << QByteArray("pw\n") << 3
            << QStringList{} << QString() << 0
            << QStringList{"2 capteurs ont répondu en 2 s, mais jamais les 2 attendus à la fois"}
            << 0;
        // No line at all is an error, unlike the empty line two rows below, which means a network
        // without a password.
        QTest::newRow("end of standard input before a line")
            << QStringList{"sensor"} << fromStdin << QByteArray() << 2 << QStringList{} << QString()
            << 0 << QStringList{"Aucune ligne lue sur l'entrée standard"} << 0;
        // "EMPTY" stands for the path of an empty file, known only when the test runs.
        QTest::newRow("an empty password file")
            << QStringList{"sensor"} << configure + QStringList{"--password-file", "EMPTY"}
            << QByteArray() << 2 << QStringList{} << QString() << 0
            << QStringList{"Aucune ligne lue dans ", "/empty-password"} << 0;
        QTest::newRow("an empty line: an open network")
            << QStringList{"sensor"} << fromStdin << QByteArray("\n") << 0
            << QStringList{"configuration acceptée"} << QString() << 0 << QStringList{} << 1;
        QTest::newRow("two sensors, no choice made")
            << QStringList{"sensor", "sensor"} << fromStdin << QByteArray("pw\n") << 2
            << QStringList{} << QString() << 0
            << QStringList{"2 capteurs ont répondu : ", "/tty.0", "/tty.1", "--port PORT", "--all"}
            << 0;
        // Out of range, a leading zero, no space, a space too many. The last one looks like a
        // placeholder of QString::arg: the message has to repeat it as it is, and not put its own
        // third argument in its place.
        for (const char* period :
             {"abc", "5000 min", "0 min", "05 min", "15min", "15 min ", "%3 min"})
            QTest::addRow("period \"%s\" refused", period)
                << QStringList{"sensor"} << fromStdin + QStringList{"--period", period}
                << QByteArray("pw\n") << 2 << QStringList{} << QString() << 0
                << QStringList{QStringLiteral("La période « ") + QString::fromUtf8(period) +
                                   QStringLiteral(" » n'est pas"),
                               "1 min, 5 min, 10 min", "1440 min, ou « N min » pour N de 1 à 1440"}
                << 0;
        // 1440 is the highest value allowed, a whole day. 7 is not among the values the message
        // lists, but fits "N min".
        for (const char* period : {"1440 min", "7 min"})
            QTest::addRow("period \"%s\" sent", period)
                << QStringList{"sensor"} << fromStdin + QStringList{"--period", period}
                << QByteArray("pw\n") << 0 << QStringList{"configuration acceptée"} << QString()
                << 0 << QStringList{} << 1;
        // The sensor comes so late that only a look near the end of the wait can find it.
        QTest::newRow("a sensor plugged just before --wait runs out")
            << QStringList{"silent", "late"} << fromStdin + QStringList{"--wait", "1"}
            << QByteArray("pw\n") << 0 << QStringList{"configuration acceptée"} << QString() << 0
            << QStringList{} << 1;
        QTest::newRow("a sensor that sees no network")
            << QStringList{"no networks"} << QStringList{"scan"} << QByteArray() << 0
            << QStringList{} << QString() << 0 << QStringList{"ne voit aucun réseau Wi-Fi"} << 0;
        // 41 is the "A" this port gives to the probe, in hex.
        QTest::newRow("a port that answers, not as a sensor")
            << QStringList{"stranger"} << QStringList{"scan", "--wait", "1", "--json"}
            << QByteArray() << 3 << QStringList{"\"situation\": \"not_tavelin\""} << QString() << 0
            << QStringList{"/tty.0 a répondu 41 au lieu de 09 : ", "pas un capteur Tavelin"} << 0;
        // `configured` is 1 although the sensor refuses: it counts the frames received, not those
        // accepted.
        QTest::newRow("refused: what to do next")
            << QStringList{"refuser"} << fromStdin << QByteArray("pw\n") << 1
            << QStringList{"configuration refusée : vérifiez le mot de passe et que le capteur "
                           "peut utiliser ce réseau, puis réessayez"}
            << QString() << 0 << QStringList{} << 1;
    }
    void answersTheTruth() {
        QFETCH(QStringList, ports);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        QFETCH(QStringList, out);
        QFETCH(QString, counted);
        QFETCH(int, times);
        QFETCH(QStringList, err);
        QFETCH(int, configured);
        // A folder for this row alone, so that no port of another test can answer here.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        std::vector<std::unique_ptr<FakeSensor>> plugged;
        // Plugs in one port of the given kind, under the next number. A silent one gets no
        // answers, and a stranger only a wrong one. The others answer the probe and the frame, and
        // differ in their delay, their verdict or their list of networks. "late" has no case of
        // its own: it is an ordinary sensor.
        const auto plug = [&](const QString& kind) {
            plugged.push_back(std::make_unique<FakeSensor>(
                folder.path(), QStringLiteral("tty.%1").arg(plugged.size())));
            FakeSensor& port = *plugged.back();
            if (kind == QLatin1String("silent")) return;
            if (kind == QLatin1String("stranger")) return port.answer(0x08, "A");
            port.answer(0x08, kind == QLatin1String("slow") ? Bursts{{40ms, "\x09"}}
                                                            : Bursts{{0ms, "\x09"}});
            port.answerFrame({{50ms, kind == QLatin1String("refuser") ? "\x15" : "\x06"}});
            if (kind == QLatin1String("no networks")) port.answer(0x06, "\x02\x03");
        };
        // The late one is left for later, when the tool is already waiting.
        for (const QString& kind : ports)
            if (kind != QLatin1String("late")) plug(kind);
        const QString empty = folder.filePath(QStringLiteral("empty-password"));
        QFile(empty).open(QIODevice::WriteOnly);
        // The anchors limit the change to an argument that is exactly "EMPTY".
        args.replaceInStrings(QRegularExpression(QStringLiteral("^EMPTY$")), empty);
        Tool tool(args + QStringList{QStringLiteral("--dev-folder"), folder.path()}, input);
        if (ports.contains(QStringLiteral("leaving"))) {
            // Unplugged once its probe has been answered, and the late one plugged at once.
            QVERIFY(QTest::qWaitFor([&] { return plugged[0]->received().contains('\x08'); }, 5000));
            // The sensor having received the probe does not mean that the tool has read the answer
            // yet. This leaves it the time, so that the sensor counts as one that answered.
            QTest::qWait(100);
            // Destroying the sensor unplugs it. Its empty place stays in the list, so the next
            // port is tty.1 and not a second tty.0.
            plugged[0].reset();
            plug(QStringLiteral("late"));
        } else if (ports.contains(QStringLiteral("late"))) {
            // After the first pass (its silent port said), in the last 0.3 s of the wait.
            QVERIFY(tool.saysOnError("ne répond pas"));
            // With the first pass, some three quarters of the one second are gone by now.
            QTest::qWait(650);
            plug(QStringLiteral("late"));
        }
        const Ran ran = tool.wait();
        const QString stdOut = QString::fromUtf8(ran.out), stdErr = QString::fromUtf8(ran.err);
        const QString both = stdOut + QStringLiteral("\n--\n") + stdErr;
        // QVERIFY2 instead of QCOMPARE, so that a failure shows everything the tool wrote beside
        // the code.
        QVERIFY2(ran.code == code,
                 qPrintable(QString::number(ran.code) + QLatin1Char('\n') + both));
        for (const QString& text : out) QVERIFY2(stdOut.contains(text), qPrintable(both));
        // `counted` is empty in the rows that ask for no count.
        if (!counted.isEmpty()) QCOMPARE(stdOut.count(counted), times);
        for (const QString& text : err) QVERIFY2(stdErr.contains(text), qPrintable(both));
        // (An unplugged port's place is empty.)
        const auto framed = std::count_if(plugged.begin(), plugged.end(), [](const auto& port) {
            // 01 stands for a frame: the probe and the request for networks do not hold it.
            return port && port->received().contains('\x01');
        });
        QCOMPARE(int(framed), configured);
        // Code 2 means that the tool stopped before configuring anything, so no port may have
        // received even the beginning of a frame.
        if (code == 2)
            for (const auto& port : plugged)
                if (port) QCOMPARE(port->received().count('\x01'), 0);
    }

    // Every template with arguments holds exactly the placeholders its callers fill: %1 to
    // %n, each at least once, no other.
    void messageTemplatesTakeTheirArguments_data() {
        using namespace tavelin::cli;
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("arguments");
        // The number is how many arguments the callers give. Whoever changes a call or a text has
        // to change it here too; a template that is not listed is not checked.
        const std::pair<const char*, std::pair<QString, int>> templates[] = {
            {"TXT_UNKNOWN_COMMAND", {TXT_UNKNOWN_COMMAND, 1}},
            {"TXT_UNKNOWN_OPTION", {TXT_UNKNOWN_OPTION, 2}},
            {"TXT_OPTION_ELSEWHERE", {TXT_OPTION_ELSEWHERE, 3}},
            {"TXT_DID_YOU_MEAN", {TXT_DID_YOU_MEAN, 1}},
            {"TXT_UNEXPECTED_ARGUMENT", {TXT_UNEXPECTED_ARGUMENT, 2}},
            {"TXT_NO_VALUE_TAKEN", {TXT_NO_VALUE_TAKEN, 1}},
            {"TXT_VALUE_MISSING", {TXT_VALUE_MISSING, 1}},
            {"TXT_BAD_SECONDS", {TXT_BAD_SECONDS, 1}},
            {"TXT_BAD_PERIOD", {TXT_BAD_PERIOD, 4}},
            {"TXT_BAD_EXPECT", {TXT_BAD_EXPECT, 1}},
            {"TXT_BAD_HEX", {TXT_BAD_HEX, 1}},
            {"TXT_NETWORK_TOO_LONG", {TXT_NETWORK_TOO_LONG, 2}},
            {"TXT_FRAME_TOO_LONG", {TXT_FRAME_TOO_LONG, 2}},
            {"TXT_PASSWORD_UNREADABLE", {TXT_PASSWORD_UNREADABLE, 2}},
            {"TXT_PASSWORD_NO_LINE", {TXT_PASSWORD_NO_LINE, 1}},
            {"TXT_IN_FILE", {TXT_IN_FILE, 1}},
            {"TXT_PASSWORD_TOO_LONG", {TXT_PASSWORD_TOO_LONG, 1}},
            {"TXT_LOOKING_FOR", {TXT_LOOKING_FOR, 1}},
            {"TXT_AWAITING_VERDICTS", {TXT_AWAITING_VERDICTS, 1}},
            {"TXT_SEEN_PORT_MISSING", {TXT_SEEN_PORT_MISSING, 1}},
            {"TXT_SEEN_NAME_MISSING", {TXT_SEEN_NAME_MISSING, 2}},
            {"TXT_SEEN_PRESENT", {TXT_SEEN_PRESENT, 1}},
            {"TXT_SEEN_BUSY", {TXT_SEEN_BUSY, 2}},
            {"TXT_SEEN_STALE", {TXT_SEEN_STALE, 2}},
            {"TXT_SEEN_ERROR", {TXT_SEEN_ERROR, 2}},
            {"TXT_SEEN_STRANGER", {TXT_SEEN_STRANGER, 2}},
            {"TXT_SEEN_SILENT_ONE", {TXT_SEEN_SILENT_ONE, 1}},
            {"TXT_SEEN_SILENT_ALL", {TXT_SEEN_SILENT_ALL, 2}},
            {"TXT_SEEN_SILENT_SOME", {TXT_SEEN_SILENT_SOME, 1}},
            {"TXT_SEEN_TOO_FEW_ONE", {TXT_SEEN_TOO_FEW_ONE, 3}},
            {"TXT_SEEN_TOO_FEW_MANY", {TXT_SEEN_TOO_FEW_MANY, 3}},
            {"TXT_HOLDER_PROGRAM", {TXT_HOLDER_PROGRAM, 2}},
            {"TXT_HOLDER_PROCESS", {TXT_HOLDER_PROCESS, 1}},
            {"TXT_GAVE_UP", {TXT_GAVE_UP, 1}},
            {"TXT_TOO_FEW_ONE", {TXT_TOO_FEW_ONE, 2}},
            {"TXT_TOO_FEW_MANY", {TXT_TOO_FEW_MANY, 3}},
            {"TXT_TOO_FEW_AT_ONCE", {TXT_TOO_FEW_AT_ONCE, 3}},
            {"TXT_NO_NETWORK_SEEN", {TXT_NO_NETWORK_SEEN, 1}},
            {"TXT_SEVERAL_SENSORS", {TXT_SEVERAL_SENSORS, 2}},
            {"TXT_NO_LIST", {TXT_NO_LIST, 1}},
            {"TXT_LIST_LOST", {TXT_LIST_LOST, 1}},
            {"TXT_NOT_UTF8", {TXT_NOT_UTF8, 1}},
            {"TXT_CONTROL_CHARACTERS", {TXT_CONTROL_CHARACTERS, 1}},
            {"TXT_TIMEOUT", {TXT_TIMEOUT, 1}},
            {"TXT_SKIPPED", {TXT_SKIPPED, 1}},
            {"TXT_ANSWERED_BYTE", {TXT_ANSWERED_BYTE, 1}},
            {"TXT_SAME_DEVICE", {TXT_SAME_DEVICE, 1}},
            {"TXT_IN_USE_BY", {TXT_IN_USE_BY, 1}},
            {"TXT_STALE_LOCK", {TXT_STALE_LOCK, 1}},
            {"TXT_JOIN_GROUP", {TXT_JOIN_GROUP, 1}},
            {"TXT_USB_IDS", {TXT_USB_IDS, 2}},
            {"TXT_SERIAL_NUMBER", {TXT_SERIAL_NUMBER, 1}},
            {"TXT_VERSION", {TXT_VERSION, 1}},
        };
        for (const auto& [name, row] : templates) QTest::newRow(name) << row.first << row.second;
    }
    // Compares the set of numbers found in the text with 1 to n. For three arguments, a text with
    // %1 twice and %3 gives {1, 3} instead of {1, 2, 3} and fails. A run of the tool would show
    // such a slip only if it came to that message; here each listed text is looked at.
    void messageTemplatesTakeTheirArguments() {
        QFETCH(QString, text);
        QFETCH(int, arguments);
        // A set, because a placeholder may be used more than once.
        QSet<int> held;
        const QRegularExpression placeholder(QStringLiteral("%(\\d+)"));
        for (const QRegularExpressionMatch& m : placeholder.globalMatch(text))
            held.insert(m.captured(1).toInt());
        QSet<int> wanted;
        for (int n = 1; n <= arguments; ++n) wanted.insert(n);
        QCOMPARE(held, wanted);
    }

    void passwordAskedOnceASensorHasAnswered_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("sensors");  // plugged in one after the other while it waits
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<int>("code");
        const QStringList home = {QStringLiteral("configure"), QStringLiteral("--network"),
                                  QStringLiteral("Home")};
        QTest::newRow("one sensor") << home << 1 << QByteArray("ma clé\n") << 0;
        // The second sensor is plugged in while the question is already on the screen, and must
        // not cause another.
        QTest::newRow("--all --expect 2: asked once, at the first")
            << home + QStringList{QStringLiteral("--all"), QStringLiteral("--expect"),
                                  QStringLiteral("2")}
            << 2 << QByteArray("ma clé\n") << 0;
        // 600 bytes pass the terminal as one line, but are more than a frame takes. That can be
        // known only after typing, and still nothing may be sent.
        QTest::newRow("too long for a frame: nothing sent")
            << home << 1 << QByteArray(600, 'x') + '\n'
            << 2;
        // No line end here: Ctrl-D on an empty line ends the input, which is not the same as an
        // empty password.
        QTest::newRow("Ctrl-D before any line: nothing sent")
            << home << 1 << QByteArray("\x04") << 2;
    }
    // Starts with nothing plugged in: the tool looks for a sensor first, and asks for the password
    // only when one has answered, so nobody types it for nothing.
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
            // Waiting for the question before the next sensor is plugged in makes sure that the
            // first one alone brought it up.
            if (i == 0) QVERIFY(terminal.shows("Mot de passe du réseau Wi-Fi : "));
        }
        // Typed only when every sensor is there.
        terminal.type(typed);
        const Ran ran = terminal.wait();
        QCOMPARE(ran.code, code);
        const QByteArray& screen = terminal.screen();
        // A reference to the whole record, complete since wait() has read the rest. One question
        // in all, however many sensors there were.
        QCOMPARE(screen.count("Mot de passe"), 1);
        // Five bytes are "ma cl" for the usual password, which avoids cutting the "é" in two.
        QVERIFY(!screen.contains(typed.left(5)));  // no echo
        // chopped(1) takes off the line end, which is typed but is no part of the password.
        for (const auto& sensor : plugged)
            QCOMPARE(sensor->received().count(frame("Home", typed.chopped(1), "1 min")),
                     code == 0 ? 1 : 0);
        // Stricter than the count above, which looks for one exact frame: here no frame of any
        // kind may have begun.
        if (code == 2) QCOMPARE(plugged[0]->received().count('\x01'), 0);
        if (typed == "\x04")
            QVERIFY2(screen.contains("Aucune ligne lue sur l'entrée standard"), screen);
        if (sensors > 1) QVERIFY(screen.contains("Attente de la réponse des 2 capteurs"));
    }
};

// A QCoreApplication is enough: it gives QProcess and the waits their event loop, and no display
// is needed.
QTEST_GUILESS_MAIN(TavelinWifiTest)
#include "tavelin_wifi_test.moc"
