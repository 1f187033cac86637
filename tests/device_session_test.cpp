// The session with a sensor that has been found, on this thread as in the program: every verdict
// reaches the frame it answers while the sensor chatters, an answer already waiting in the
// system when the next frame goes out is not lost, no byte of a list is ever a verdict, requests
// wait for the line, the port is read again after a read that failed, and a frame goes out whole
// when the line stalls.

#include "device/device_session.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

#include "device/port_discovery.h"
#include "fake_sensor.h"
#include "quiet_check.h"

using namespace tavelin;
using namespace std::chrono_literals;
using Bursts = std::vector<FakeSensor::Burst>;
using Result = DeviceSession::Result;
using Names = std::vector<QByteArray>;

Q_DECLARE_METATYPE(Bursts)
Q_DECLARE_METATYPE(Names)

namespace {
// A session with the sensor, which answered the probe.
struct Connected {
    FakeSensor sensor;
    PortCloser closer;
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<DeviceSession> session;
    std::vector<Result> results;

    explicit Connected(const QString& folder, DeviceSession::Timing timing = {}, bool start = true)
        : sensor(folder), timing(timing) {
        sensor.answer(0x08, "\x09");
        link = scan_single_port({Platform::Other, folder}, sensor.name()).link;
        if (start) begin();
    }
    // The session takes the port over from the probe.
    void begin() {
        if (link) session = std::make_unique<DeviceSession>(std::move(link), closer, timing);
    }
    void send(const QByteArray& trame) {
        session->sendConfiguration(trame, [this](Result r) { results.push_back(r); });
    }
    std::optional<Names> list(int timeoutMs = 5000) {
        std::optional<std::optional<Names>> got;
        session->requestNetworkList([&](std::optional<Names> names) { got = names; });
        if (!QTest::qWaitFor([&] { return got.has_value(); }, timeoutMs)) return std::nullopt;
        return *got;
    }

    DeviceSession::Timing timing;
};

// Makes the port's next read find nothing and fail: the line is set to answer an empty read
// with EAGAIN, as macOS's tty does (Linux gives 0 unless VMIN is 1), and a pipe watched from
// before the port is opened is served first in the turn of the event loop that finds the
// sensor's byte: its handler takes that byte through a descriptor of its own, before the port's
// own read.
class FailedRead {
public:
    // Before the port is opened.
    FailedRead() {
        if (pipe(nudge_) != 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(nudge_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            char byte = 0;
            (void)!read(nudge_[0], &byte, 1);
            char taken[64];
            while (tty_ >= 0 && read(tty_, taken, sizeof taken) > 0) ++taken_;
        });
    }
    ~FailedRead() {
        notifier_.reset();
        for (const int fd : {nudge_[0], nudge_[1], tty_})
            if (fd >= 0) close(fd);
    }
    // Once the port is open (the line's settings are the port's from then on): the sensor
    // sends a byte, and the port's read of it fails. Whether the byte was taken first.
    bool provoke(FakeSensor& sensor) {
        tty_ = ::open(qPrintable(sensor.link()), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        if (tty_ < 0 || nudge_[1] < 0 || tcgetattr(tty_, &t) != 0) return false;
        t.c_cc[VMIN] = 1;
        if (tcsetattr(tty_, TCSANOW, &t) != 0) return false;
        sensor.send("A");
        std::this_thread::sleep_for(20ms);  // in the system, unread
        (void)!write(nudge_[1], "x", 1);
        QTest::qWait(50);
        return taken_ > 0;
    }

private:
    int tty_ = -1;
    int nudge_[2] = {-1, -1};
    int taken_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Writes a byte of noise into the line every 0.2 ms, as a sensor that chatters does.
class Chatter {
public:
    explicit Chatter(FakeSensor& sensor)
        : thread_([this, &sensor] {
              while (!stop_) {
                  sensor.send("A");
                  std::this_thread::sleep_for(200us);
              }
          }) {}
    ~Chatter() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
}  // namespace

class DeviceSessionTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        quiet_check::install();
        QVERIFY(dir.isValid());
    }
    void cleanup() { QUIET_CHECK(); }

    void everyVerdictReachesItsFrameWhileTheSensorChatters() {
        Connected c(dir.path());
        QVERIFY(c.session);
        Chatter chatter(c.sensor);
        QByteArray expected = "\x08";
        std::vector<Result> verdicts;
        for (int i = 0; i < 300; ++i) {
            const bool accept = i % 3 != 0;
            c.sensor.answerFrame({{2ms, accept ? "\x06" : "\x15"}});
            const QByteArray trame = frame("Home", QByteArray::number(i), "1 min");
            expected += trame;
            c.send(trame);
            verdicts.push_back(accept ? Result::Accepted : Result::Refused);
            QVERIFY2(QTest::qWaitFor([&] { return c.results.size() == verdicts.size(); }, 5000),
                     qPrintable(QStringLiteral("no verdict for frame %1").arg(i)));
            QCOMPARE(c.results, verdicts);
        }
        // Every frame went out whole, and the sensor still answers a list request.
        QCOMPARE(c.sensor.received(), expected);
        c.sensor.answer(0x06, "\x02Home\n\x03");
        std::optional<Names> list;
        c.session->requestNetworkList([&](std::optional<Names> names) { list = names; });
        QTRY_VERIFY(list.has_value());
        QCOMPARE(*list, Names{"Home"});
    }

    void verdictWaitingInTheSystemIsNotLostToTheNextFrame() {
        Connected c(dir.path());
        QVERIFY(c.session);
        c.sensor.answerFrame({});
        c.send(frame("Home", "un", "1 min"));
        QTRY_VERIFY(c.sensor.received().endsWith(frame("Home", "un", "1 min")));
        // The verdict on the first frame reaches the system, and nothing reads it yet ...
        c.sensor.send("\x06");
        std::this_thread::sleep_for(100ms);
        // ... when the second frame goes out: it answers the first, the 15 the second.
        c.sensor.answerFrame({{0ms, "\x15"}});
        c.send(frame("Home", "deux", "1 min"));
        QTRY_COMPARE(c.results.size(), size_t(2));
        QCOMPARE(c.results, (std::vector<Result>{Result::Accepted, Result::Refused}));
    }

    void everyResultOfABatchIsHandedOutBeforeTheNextRequest() {
        // Two frames await their verdicts and a third waits behind a list. The list, its ETX and
        // 06 come in one piece, 15 just after: while the list is handed out (slowly), the 15
        // reaches the system. The 06 is the first frame's, the 15 the second's.
        Connected c(dir.path());
        QVERIFY(c.session);
        c.sensor.answerFrame({});
        c.send(frame("Home", "un", "1 min"));
        c.send(frame("Home", "deux", "1 min"));
        QTRY_VERIFY(c.sensor.received().endsWith(frame("Home", "deux", "1 min")));
        c.sensor.answer(0x06, {{0ms, "\x02Home\n\x03\x06"}, {1ms, "\x15"}});
        std::optional<std::optional<Names>> list;
        c.session->requestNetworkList([&](std::optional<Names> names) {
            list = names;
            std::this_thread::sleep_for(50ms);
        });
        c.send(frame("Home", "trois", "1 min"));
        QTRY_COMPARE(c.results.size(), size_t(2));
        QCOMPARE(*list, std::optional<Names>(Names{"Home"}));
        QCOMPARE(c.results, (std::vector<Result>{Result::Accepted, Result::Refused}));
        QTRY_VERIFY(c.sensor.received().endsWith(frame("Home", "trois", "1 min")));
        QCOMPARE(c.session->configurationsPending(), 1);
    }

    void noByteOfAListIsAVerdict_data() {
        QTest::addColumn<int>("stxWaitMs");
        QTest::addColumn<Bursts>("listAnswer");
        QTest::addColumn<std::optional<Names>>("list");
        QTest::newRow("rest of a list cut short by silence")
            << DeviceSession::Timing{}.stxWaitMs
            << Bursts{{0ms,
                       "\x02"
                       "Cafe\nHo"},
                      {300ms,
                       "me\x15"
                       "Net\n\x03"}}
            << std::optional<Names>(Names{"Cafe", "Ho"});
        QTest::newRow("list after its wait was given up") << 200
                                                          << Bursts{{400ms,
                                                                     "\x02"
                                                                     "Ca\x15"
                                                                     "fe\n\x03"}}
                                                          << std::optional<Names>();
        QTest::newRow("list nobody asked for") << 200
                                               << Bursts{{0ms, "\x15"},
                                                         {400ms,
                                                          "\x02"
                                                          "Ca\x06"
                                                          "fe\n\x03"}}
                                               << std::optional<Names>();
        // The line is free once the rest has been quiet for 1 s, and the frame goes out; what
        // comes then is the rest of the list, a 06 in its last name.
        QTest::newRow("rest of a list after a pause of over a second")
            << DeviceSession::Timing{}.stxWaitMs
            << Bursts{{0ms,
                       "\x02"
                       "Cafe\nHo"},
                      {1300ms,
                       "me\x06"
                       "Net\n\x03"}}
            << std::optional<Names>(Names{"Cafe", "Ho"});
    }
    void noByteOfAListIsAVerdict() {
        QFETCH(int, stxWaitMs);
        QFETCH(Bursts, listAnswer);
        QFETCH(std::optional<Names>, list);
        DeviceSession::Timing timing;
        timing.stxWaitMs = stxWaitMs;
        Connected c(dir.path(), timing);
        QVERIFY(c.session);
        // The list request goes out first: the frame waits for its end.
        c.sensor.answer(0x06, listAnswer);
        std::optional<std::optional<Names>> got;
        c.session->requestNetworkList([&](std::optional<Names> names) { got = names; });
        c.sensor.answerFrame({});
        c.send(frame("Home", "pw", "1 min"));
        QTRY_VERIFY(got.has_value());
        QCOMPARE(*got, list);
        // The rest arrives, a 06 or 15 among its bytes.
        std::chrono::milliseconds answered{};
        for (const FakeSensor::Burst& burst : listAnswer) answered += burst.delay;
        QTest::qWait(int(answered.count()) + 400);
        QVERIFY(c.results.empty());
        QCOMPARE(c.session->configurationsPending(), 1);
        // The sensor's real answer, after the list's ETX, is the verdict.
        QTRY_VERIFY(c.sensor.received().endsWith(frame("Home", "pw", "1 min")));
        c.sensor.send("\x06");
        QTRY_COMPARE(c.results, std::vector<Result>{Result::Accepted});
    }

    void verdictAfterAListThatStoppedIsTaken() {
        // A list that stops without its ETX and never goes on: the frame goes out once the line
        // has been quiet for a second, and the sensor's answer to it is its verdict.
        Connected c(dir.path());
        QVERIFY(c.session);
        c.sensor.answer(0x06,
                        "\x02"
                        "Cafe\nHo");
        c.sensor.answerFrame({{0ms, "\x15"}});
        QCOMPARE(c.list(), std::optional<Names>(Names{"Cafe", "Ho"}));
        c.send(frame("Home", "pw", "1 min"));
        QTRY_COMPARE_WITH_TIMEOUT(c.results, std::vector<Result>{Result::Refused}, 5000);
        QCOMPARE(c.sensor.received(), "\x08\x06" + frame("Home", "pw", "1 min"));
    }

    void requestsWaitForTheRestOfAList() {
        // A list cut short by silence may go on: a Scan and a frame asked for then go out only
        // once its rest has come, and the new list starts at the next STX.
        Connected c(dir.path());
        QVERIFY(c.session);
        c.sensor.answer(0x06, {{0ms,
                                "\x02"
                                "Cafe\nHo"},
                               {300ms, "me\n\x03"}});
        c.sensor.answerFrame({{0ms, "\x06"}});
        std::vector<std::optional<Names>> lists;
        QByteArray sentDuringTheRest;
        c.session->requestNetworkList([&](std::optional<Names> names) {
            lists.push_back(names);
            c.sensor.answer(0x06, "\x02Home\n\x03");
            c.session->requestNetworkList([&](std::optional<Names> n) { lists.push_back(n); });
            c.send(frame("Home", "pw", "1 min"));
            QTimer::singleShot(150, [&] { sentDuringTheRest = c.sensor.received(); });
        });
        QTRY_COMPARE(c.results, std::vector<Result>{Result::Accepted});
        QCOMPARE(sentDuringTheRest, QByteArray("\x08\x06"));
        QCOMPARE(lists.size(), size_t(2));
        QCOMPARE(lists[0], std::optional<Names>(Names{"Cafe", "Ho"}));
        QCOMPARE(lists[1], std::optional<Names>(Names{"Home"}));
        QCOMPARE(c.sensor.received(), "\x08\x06\x06" + frame("Home", "pw", "1 min"));
    }

    void frameBehindAListWithoutEndIsNotSent() {
        // A list that never ends, 06 and 15 among its bytes, and a frame confirmed while it
        // comes: the frame waits, is given up, and never goes out; no byte of the list answers
        // the frame sent before it, nor does a 15 once the list has stopped.
        DeviceSession::Timing timing;
        timing.listTailMaxMs = 500;
        Connected c(dir.path(), timing);
        QVERIFY(c.session);
        c.sensor.answerFrame({});
        c.send(frame("Home", "un", "1 min"));
        c.sensor.answer(0x06, "\x02");
        std::optional<std::optional<Names>> list;
        c.session->requestNetworkList([&](std::optional<Names> names) { list = names; });
        // The list starts with the STX that answers the request, before the flood.
        QTRY_VERIFY(c.sensor.received().endsWith("\x06"));
        Flood flood(c.sensor);
        QTRY_VERIFY_WITH_TIMEOUT(list.has_value(), 15000);  // cut at the cap
        QVERIFY(list->has_value());
        std::vector<Result> results;
        c.session->sendConfiguration(frame("Home", "deux", "1 min"),
                                     [&](Result r) { results.push_back(r); });
        QTRY_COMPARE_WITH_TIMEOUT(results, std::vector<Result>{Result::KeptSending}, 5000);
        QTest::qWait(300);
        flood.stop();
        QTest::qWait(100);
        c.sensor.send("\x15");
        QTest::qWait(300);
        QVERIFY(c.results.empty());
        QCOMPARE(c.session->configurationsPending(), 1);
        QVERIFY(!c.sensor.received().contains(frame("Home", "deux", "1 min")));
    }

    void readingGoesOnAfterAFailedRead_data() {
        QTest::addColumn<bool>("duringTheProbe");
        QTest::newRow("during the probe") << true;
        QTest::newRow("once the sensor was found") << false;
    }
    void readingGoesOnAfterAFailedRead() {
        // Qt stops reading a port after some failed reads: the port must be read again, or a
        // verdict would never be heard. The link reads it again at the hand-over, and after a
        // failed read once the sensor was found.
        QFETCH(bool, duringTheProbe);
        FailedRead failure;
        Connected c(dir.path(), {}, false);
        QVERIFY(c.link);
        if (duringTheProbe) QVERIFY(failure.provoke(c.sensor));
        c.begin();
        c.sensor.answerFrame({});
        c.send(frame("Home", "pw", "1 min"));
        QTRY_VERIFY(c.sensor.received().endsWith(frame("Home", "pw", "1 min")));
        if (!duringTheProbe) QVERIFY(failure.provoke(c.sensor));
        c.sensor.send("\x06");
        QTRY_COMPARE_WITH_TIMEOUT(c.results, std::vector<Result>{Result::Accepted}, 5000);
    }

    void unplugAfterAFailedReadDuringTheProbeIsSeen() {
        // A read that failed during the probe must not leave the found port unread until the
        // first request: an unplug in between is seen at once.
        FailedRead failure;
        Connected c(dir.path(), {}, false);
        QVERIFY(c.link);
        QVERIFY(failure.provoke(c.sensor));
        c.begin();
        QSignalSpy lost(c.session.get(), &DeviceSession::lost);
        QTest::qWait(1000);  // past the link's own second look after a failed read (0.5 s)
        c.sensor.unplug();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
    }

    void frameGoesOutWholeWhenTheLineStalls() {
        // The sensor stops reading until the line's buffers are full: the frames written then
        // are taken in part, and what the system did not take goes once it reads again.
        Connected c(dir.path(), {}, false);
        QVERIFY(c.link);
        c.link->setWriteTimeoutMs(10000);  // the stall is on purpose
        c.begin();
        c.sensor.answerFrame({});
        c.sensor.pauseReading(true);
        QByteArray expected = "\x08";
        for (int i = 0; i < 300; ++i) {
            const QByteArray trame =
                frame("Home", QByteArray(400, char('a' + i % 26)) + QByteArray::number(i), "1 min");
            expected += trame;
            c.send(trame);
        }
        c.sensor.pauseReading(false);
        QTRY_COMPARE_WITH_TIMEOUT(c.sensor.received().size(), expected.size(), 10000);
        QCOMPARE(c.sensor.received(), expected);
        QVERIFY(c.results.empty());
        QVERIFY(!c.session->isLost());
    }
};

QTEST_GUILESS_MAIN(DeviceSessionTest)
#include "device_session_test.moc"
