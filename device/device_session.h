#pragma once

// The conversation with a sensor that has been found: the one reader of its port.
//
// The windows ask for exchanges here (the network list, a configuration frame and its
// verdict) and get their results back; they never see the port's bytes. The session runs
// the exchanges one at a time, in the order asked: a frame confirmed while a list is being
// received goes out once the list has arrived. Every received byte is handed to the exchange
// it belongs to (ExchangeRouter): a verdict awaited is seen even while a list arrives.
//
// Nothing here blocks: bytes are taken as they arrive, writes report their end, and the
// waits are timers.

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/exchange_router.h"
#include "device/serial_link.h"

namespace tavelin {

class DeviceSession : public QObject {
    Q_OBJECT
public:
    // The sensor scans its radio for a few seconds before it answers a list request.
    static constexpr int kStxWaitMs = 10000;

    struct Timing {
        // How long a list request waits for STX before it is given up.
        int stxWaitMs = kStxWaitMs;
        // After STX, this much silence ends the list: what arrived is the list.
        int listGapMs = kReadTimeoutMs;
    };

    enum class Result {
        Accepted,  // the sensor answered 06
        Refused,   // the sensor answered 15
        NotSent,   // the frame could not go out whole (too long for the line, or the port
                   // would not take it in time)
        PortLost,  // the port went away before the sensor answered
    };

    // The names in the sensor's order, or nothing when no list came (no STX in time, the
    // request could not be sent, or the port went away).
    using ListDone = std::function<void(std::optional<std::vector<QByteArray>>)>;
    using ResultDone = std::function<void(Result)>;

    DeviceSession(std::unique_ptr<ServedLink> link, Timing timing, QObject* parent = nullptr);
    explicit DeviceSession(std::unique_ptr<ServedLink> link, QObject* parent = nullptr)
        : DeviceSession(std::move(link), Timing{}, parent) {}
    // Forgets what is still queued (the frames wiped) without calling back, and closes the
    // port.
    ~DeviceSession() override;

    // Asks the sensor for the networks it sees; `done` runs once, when the list has arrived
    // or the exchange has ended without one.
    void requestNetworkList(ListDone done);

    // Sends a configuration frame (wiped once written) and waits for the sensor's verdict, for
    // as long as it takes; `done` runs once, with the verdict or why none can come.
    void sendConfiguration(QByteArray trame, ResultDone done);

    // A list request is queued or under way.
    bool listRunning() const;
    // Frames given and not answered yet: queued, being written, or awaiting their verdict.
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
    void writeFrame(Job job);
    // Hands `bytes` to the port's thread, the only copy: wiped there once written.
    void write(QByteArray bytes);
    void writeStarted();
    void written(bool ok);
    void take(const QByteArray& bytes);
    void endList(std::optional<std::vector<QByteArray>> names);
    void portLost();

    std::unique_ptr<ServedLink> link_;
    Timing timing_;
    ExchangeRouter router_;
    std::deque<Job> queue_;
    // What the port is writing, until it reports the write done: nothing, the list request,
    // or the frame of this wait.
    enum class Writing { Nothing, ListRequest, Frame } writing_ = Writing::Nothing;
    ResultDone frameDone_;  // the frame being written, until the port starts writing it
    ListDone listDone_;
    // Frames sent (or being written), oldest first: each verdict answers the oldest.
    std::deque<ResultDone> verdictWaits_;
    QTimer stxTimer_;
    QTimer gapTimer_;
    bool lost_ = false;
};

}  // namespace tavelin
