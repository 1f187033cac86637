// The session with a sensor that has been found, on this thread as in the program: every verdict
// reaches the frame it answers while the sensor chatters, an answer already waiting in the
// system when the next frame goes out is not lost, and the late rest of a list is no verdict.

#include "device/device_session.h"

#include <unistd.h>

#include <QScopeGuard>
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
    std::unique_ptr<DeviceSession> session;
    std::vector<Result> results;

    explicit Connected(const QString& folder, DeviceSession::Timing timing = {}) : sensor(folder) {
        sensor.answer(0x08, "\x09");
        auto link = scan_single_port({Platform::Other, folder}, sensor.name()).link;
        if (link) session = std::make_unique<DeviceSession>(std::move(link), closer, timing);
    }
    void send(const QByteArray& trame) {
        session->sendConfiguration(trame, [this](Result r) { results.push_back(r); });
    }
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

    void lateRestOfAListIsNoVerdict_data() {
        QTest::addColumn<int>("stxWaitMs");
        QTest::addColumn<Bursts>("listAnswer");
        QTest::addColumn<std::optional<Names>>("list");
        QTest::newRow("list cut short by silence") << DeviceSession::kStxWaitMs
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
    }
    void lateRestOfAListIsNoVerdict() {
        QFETCH(int, stxWaitMs);
        QFETCH(Bursts, listAnswer);
        QFETCH(std::optional<Names>, list);
        DeviceSession::Timing timing;
        timing.stxWaitMs = stxWaitMs;
        Connected c(dir.path(), timing);
        QVERIFY(c.session);
        c.sensor.answerFrame({});
        c.send(frame("Home", "pw", "1 min"));
        c.sensor.answer(0x06, listAnswer);
        std::optional<std::optional<Names>> got;
        c.session->requestNetworkList([&](std::optional<Names> names) { got = names; });
        QTRY_VERIFY(got.has_value());
        QCOMPARE(*got, list);
        QTest::qWait(600);  // the rest arrives, a 15 among its bytes
        QVERIFY(c.results.empty());
        QCOMPARE(c.session->configurationsPending(), 1);
        // The sensor's real answer, after the list's ETX, is the verdict.
        c.sensor.send("\x06");
        QTRY_COMPARE(c.results, std::vector<Result>{Result::Accepted});
    }

    void readingGoesOnAfterAReadThatFindsNothing() {
        // A byte arrives and, in the same turn of the event loop, a request takes it before the
        // port's own read (a Scan pressed then): that read then finds nothing, and the port
        // must still be read from then on. The nudge is watched from before the port is
        // opened, so that it is served first in a turn that finds both ready.
        int nudge[2];
        QCOMPARE(pipe(nudge), 0);
        const auto closePipe = qScopeGuard([&] {
            close(nudge[0]);
            close(nudge[1]);
        });
        QSocketNotifier notifier(nudge[0], QSocketNotifier::Read);
        Connected c(dir.path());
        QVERIFY(c.session);
        std::vector<std::optional<Names>> lists;
        connect(&notifier, &QSocketNotifier::activated, this, [&] {
            char byte = 0;
            (void)!read(nudge[0], &byte, 1);
            c.session->requestNetworkList(
                [&](std::optional<Names> names) { lists.push_back(names); });
        });
        c.sensor.answer(0x06, "\x02Home\n\x03");
        for (int round = 0; round < 5; ++round) {
            c.sensor.send("A");
            std::this_thread::sleep_for(20ms);  // in the system, unread
            QCOMPARE(write(nudge[1], "x", 1), ssize_t(1));
            QTRY_COMPARE_WITH_TIMEOUT(lists.size(), size_t(round + 1), 15000);
            QCOMPARE(lists.back(), std::optional<Names>(Names{"Home"}));
        }
    }

    void newListAskedDuringATail() {
        // Scan pressed again while the rest of a list cut short is still to come: that rest is
        // the old list's, its 15 no verdict, and the new list starts at the next STX.
        Connected c(dir.path());
        QVERIFY(c.session);
        c.sensor.answerFrame({});
        c.send(frame("Home", "pw", "1 min"));
        c.sensor.answer(0x06, {{0ms,
                                "\x02"
                                "Cafe\nHo"}});
        std::vector<std::optional<Names>> lists;
        c.session->requestNetworkList([&](std::optional<Names> names) {
            lists.push_back(names);
            c.sensor.answer(0x06, {{300ms,
                                    "me\x15"
                                    "Net\n\x03\x02Home\n\x03"}});
            c.session->requestNetworkList([&](std::optional<Names> n) { lists.push_back(n); });
        });
        QTRY_COMPARE(lists.size(), size_t(2));
        QCOMPARE(lists[0], std::optional<Names>(Names{"Cafe", "Ho"}));
        QCOMPARE(lists[1], std::optional<Names>(Names{"Home"}));
        QVERIFY(c.results.empty());
        c.sensor.send("\x06");
        QTRY_COMPARE(c.results, std::vector<Result>{Result::Accepted});
    }

    void chatterDoesNotKeepATailForEver() {
        // A list cut short whose ETX never comes, from a sensor that sends a byte every 150 ms:
        // the tail still ends, and the verdict after it is heard.
        DeviceSession::Timing timing;
        timing.listTailMaxMs = 500;
        Connected c(dir.path(), timing);
        QVERIFY(c.session);
        c.sensor.answerFrame({});
        c.send(frame("Home", "pw", "1 min"));
        Bursts answer = {{0ms,
                          "\x02"
                          "Cafe\n"}};
        for (int i = 0; i < 15; ++i) answer.push_back({150ms, "A"});
        answer.insert(answer.begin() + 8, {0ms, "\x06"});  // a second after the list
        c.sensor.answer(0x06, answer);
        std::optional<std::optional<Names>> list;
        c.session->requestNetworkList([&](std::optional<Names> names) { list = names; });
        QTRY_VERIFY(list.has_value());
        QTRY_COMPARE_WITH_TIMEOUT(c.results, std::vector<Result>{Result::Accepted}, 5000);
    }
};

QTEST_GUILESS_MAIN(DeviceSessionTest)
#include "device_session_test.moc"
