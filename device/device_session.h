#pragma once

// The conversation with a sensor that has been found: the one reader of its port.
//
// The windows ask for exchanges here (the network list, a configuration frame and its
// verdict) and get their results back; they never see the port's bytes. The session runs
// the exchanges one at a time, in the order asked: a frame confirmed while a list is being
// received goes out once the list has arrived. Every received byte is handed to the exchange
// it belongs to (ExchangeRouter): a verdict awaited is seen even while a list arrives.
//
// The session lives on the port's thread, the window's (or the command-line tool's main
// thread), and nothing here blocks: bytes are taken as they arrive (readyRead), a request is
// handed to the system at once, and the waits are timers. Whatever the sensor sent before a
// request is taken before the request is written, so it is never mistaken for the answer.

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/exchange_router.h"
#include "device/port_closer.h"
#include "device/serial_link.h"

namespace tavelin {

class DeviceSession : public QObject {
    Q_OBJECT
public:
    // The sensor scans its radio for a few seconds before it answers a list request.
    static constexpr int kStxWaitMs = 10000;
    // After a list was cut short by silence, the rest of it may still come, up to its ETX; once
    // the line has been quiet this long, or at the latest after kListTailMaxMs (what the rest
    // of a list of the largest size kept takes on the line), it is no longer expected.
    static constexpr int kListTailQuietMs = 1000;
    static constexpr int kListTailMaxMs = 6000;
    // After the wait for STX was given up, an STX that comes within this time starts the late
    // list, whose bytes are dropped.
    static constexpr int kLateListMs = 10000;

    struct Timing {
        // How long a list request waits for STX before it is given up.
        int stxWaitMs = kStxWaitMs;
        // After STX, this much silence ends the list: what arrived is the list.
        int listGapMs = kReadTimeoutMs;
        int listTailQuietMs = kListTailQuietMs;
        int listTailMaxMs = kListTailMaxMs;
        int lateListMs = kLateListMs;
    };

    enum class Result {
        Accepted,  // the sensor answered 06
        Refused,   // the sensor answered 15
        NotSent,   // the frame was not sent: far longer than any real one (kMaxFrameBytes)
        PortLost,  // the port went away before the sensor answered, or would not take the
                   // frame whole
    };

    // The names in the sensor's order, or nothing when no list came (no STX in time, the
    // request could not be sent, or the port went away).
    using ListDone = std::function<void(std::optional<std::vector<QByteArray>>)>;
    using ResultDone = std::function<void(Result)>;

    // `link` lives on this thread; `closer` closes it when the session ends, and must outlive
    // the session.
    DeviceSession(std::unique_ptr<SerialLink> link, PortCloser& closer, Timing timing,
                  QObject* parent = nullptr);
    DeviceSession(std::unique_ptr<SerialLink> link, PortCloser& closer, QObject* parent = nullptr)
        : DeviceSession(std::move(link), closer, Timing{}, parent) {}
    // Forgets what is still queued (the frames wiped) without calling back, and hands the port
    // to the closer.
    ~DeviceSession() override;

    // Where the port is (its name on Windows, its path elsewhere).
    const QString& location() const { return location_; }

    // Asks the sensor for the networks it sees; `done` runs once, when the list has arrived
    // or the exchange has ended without one.
    void requestNetworkList(ListDone done);

    // Sends a configuration frame (wiped once written) and waits for the sensor's verdict, for
    // as long as it takes; `done` runs once, with the verdict or why none can come. Callbacks
    // may ask for more exchanges, but must not destroy the session (deleteLater does).
    void sendConfiguration(QByteArray trame, ResultDone done);

    // The port has gone; nothing more can be asked.
    bool isLost() const { return lost_; }

    // A list request is queued or under way.
    bool listRunning() const;
    // Frames given and not answered yet: queued or awaiting their verdict.
    int configurationsPending() const;

signals:
    // The port has gone (the sensor unplugged, say). Every exchange has been ended before.
    void lost();

private:
    struct Job {
        ListDone listDone;  // a list request, or else
        QByteArray trame;   // a frame
        ResultDone resultDone;
    };

    void startNext();
    void writeListRequest(Job job);
    void writeFrame(Job job);
    void take(const QByteArray& bytes);
    // Starts or stops the list's timers as the router's state now asks.
    void followList();
    std::array<QTimer*, 5> timers() {
        return {&stxTimer_, &gapTimer_, &tailTimer_, &tailDeadline_, &lateTimer_};
    }
    void endList(std::optional<std::vector<QByteArray>> names);
    void portLost();

    std::unique_ptr<SerialLink> link_;
    PortCloser& closer_;
    QString location_;
    Timing timing_;
    ExchangeRouter router_;
    std::deque<Job> queue_;
    ListDone listDone_;  // the list under way
    // Frames sent, oldest first: each verdict answers the oldest.
    std::deque<ResultDone> verdictWaits_;
    QTimer stxTimer_;
    QTimer gapTimer_;
    QTimer tailTimer_;     // quiet after a list cut short
    QTimer tailDeadline_;  // the most a list's rest is waited for
    QTimer lateTimer_;     // after the wait for STX was given up
    bool starting_ = false;
    bool lost_ = false;
};

}  // namespace tavelin
