#pragma once

// The conversation with a sensor that has been found: the one reader of its port.
//
// The windows ask for exchanges here (the network list, a configuration frame and its
// verdict) and get their results back; they never see the port's bytes. The session runs
// the exchanges one at a time, in the order asked: a request goes out only while no list is
// on the line (ExchangeRouter), so a frame confirmed while a list is being received goes out
// once the list has arrived. Every received byte is handed to the exchange it belongs to: a
// verdict awaited is seen even while a new list is asked for.
//
// The session lives on the port's thread, the window's (or the command-line tool's main
// thread), and nothing here blocks: bytes are taken as they arrive (readyRead), a request is
// handed to the system at once, and the waits are one timer. Whatever the sensor sent before a
// request is taken before the request is written, so it is never mistaken for the answer; and
// every result a batch of bytes decided is handed out before the next request goes.
//
// The port is lost when the system says so: a read or write that fails, or its node gone from
// its folder (PortWatch), which some drivers report long before a read fails, if ever.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/exchange_router.h"
#include "device/port_closer.h"
#include "device/port_watch.h"
#include "device/serial_link.h"

namespace tavelin {

class DeviceSession : public QObject {
    Q_OBJECT
public:
    // How long the waits on the line last (tests shorten them).
    using Timing = ExchangeRouter::Timing;

    enum class Result {
        Accepted,     // the sensor answered 06
        Refused,      // the sensor answered 15
        NotSent,      // the frame was not sent: far longer than any real one (kMaxFrameBytes)
        KeptSending,  // the frame was not sent: the sensor kept sending a list that never
                      // ended, and a verdict could not have been told from its bytes
        PortLost,     // the port went away before the sensor answered, or would not take the
                      // frame whole
    };

    // The names in the sensor's order, or nothing when no list came (no STX in time, the
    // request could not be sent, the sensor kept the line busy, or the port went away).
    using ListDone = std::function<void(std::optional<std::vector<QByteArray>>)>;
    using ResultDone = std::function<void(Result)>;

    // `link` lives on this thread; `closer` closes it when the session ends, and must outlive
    // the session.
    DeviceSession(std::unique_ptr<SerialLink> link, PortCloser& closer, Timing timing = {},
                  QObject* parent = nullptr);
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

    // Takes what arrived, hands out what it and the clock decided, and sends what is queued
    // while the line is clear. The one place where bytes are routed and requests written.
    void pump();
    void deliver(std::vector<ExchangeRouter::Event> events);
    void send(Job job);
    void endList(std::optional<std::vector<QByteArray>> names);
    // Ends every queued request without sending it.
    void dropQueue(Result why);
    void portLost();
    ExchangeRouter::Ms now() const { return clock_.elapsed(); }

    std::unique_ptr<SerialLink> link_;
    PortCloser& closer_;
    QString location_;
    PortWatch watch_;
    ExchangeRouter router_;
    QElapsedTimer clock_;
    QTimer deadline_;  // the router's next deadline
    std::deque<Job> queue_;
    ListDone listDone_;  // the list under way
    // Frames sent, oldest first: each verdict answers the oldest.
    std::deque<ResultDone> verdictWaits_;
    bool pumping_ = false;
    bool lost_ = false;
};

}  // namespace tavelin
