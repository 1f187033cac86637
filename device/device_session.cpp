#include "device/device_session.h"

#include <algorithm>

#include "device/protocol.h"

namespace tavelin {

DeviceSession::DeviceSession(std::unique_ptr<ServedLink> link, Timing timing, QObject* parent)
    : QObject(parent), link_(std::move(link)), timing_(timing) {
    for (QTimer* t : {&stxTimer_, &gapTimer_}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    stxTimer_.setInterval(timing_.stxWaitMs);
    gapTimer_.setInterval(timing_.listGapMs);
    connect(&stxTimer_, &QTimer::timeout, this, [this] {
        router_.listAbandoned();
        endList(std::nullopt);
    });
    connect(&gapTimer_, &QTimer::timeout, this, [this] {
        // Silence after STX ends the list: what arrived is the list.
        if (auto names = router_.listSilent()) endList(std::move(names));
    });
    // The port lives on its own thread: its signals reach this one queued, in order.
    SerialLink* port = link_->link();
    connect(port, &SerialLink::received, this, &DeviceSession::take);
    connect(port, &SerialLink::writeStarted, this, &DeviceSession::writeStarted);
    connect(port, &SerialLink::written, this, &DeviceSession::written);
    connect(port, &SerialLink::lost, this, &DeviceSession::portLost);
    QMetaObject::invokeMethod(port, &SerialLink::startReceiving, Qt::QueuedConnection);
}

DeviceSession::~DeviceSession() {
    link_->link()->disconnect(this);
    link_.reset();
    for (Job& job : queue_) wipe(job.trame);
}

bool DeviceSession::listRunning() const {
    return listDone_ || std::any_of(queue_.begin(), queue_.end(),
                                    [](const Job& job) { return bool(job.listDone); });
}

int DeviceSession::configurationsPending() const {
    const auto frames =
        std::count_if(queue_.begin(), queue_.end(), [](const Job& job) { return !job.listDone; });
    return int(frames + verdictWaits_.size()) + (frameDone_ ? 1 : 0);
}

void DeviceSession::requestNetworkList(ListDone done) {
    if (lost_) return done(std::nullopt);
    queue_.push_back({std::move(done), {}, nullptr});
    startNext();
}

void DeviceSession::sendConfiguration(QByteArray trame, ResultDone done) {
    if (lost_ || trame.size() > kMaxFrameBytes) {
        // Not one byte of a frame the line cannot carry whole goes out.
        wipe(trame);
        return done(lost_ ? Result::PortLost : Result::NotSent);
    }
    queue_.push_back({nullptr, std::move(trame), std::move(done)});
    startNext();
}

void DeviceSession::startNext() {
    // One exchange at a time: a list until it has ended, a frame until it has been written.
    if (listDone_ || writing_ != Writing::Nothing || lost_ || queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    if (!job.listDone) return writeFrame(std::move(job));

    listDone_ = std::move(job.listDone);
    writing_ = Writing::ListRequest;
    write("\x06");
}

void DeviceSession::writeFrame(Job job) {
    // Whatever the sensor sent before the frame is no answer to it, not even a stray 06 still
    // on its way in.
    QMetaObject::invokeMethod(link_->link(), &SerialLink::dropInput, Qt::QueuedConnection);
    frameDone_ = std::move(job.resultDone);
    writing_ = Writing::Frame;
    write(std::exchange(job.trame, {}));
}

void DeviceSession::write(QByteArray bytes) {
    SerialLink* port = link_->link();
    QMetaObject::invokeMethod(
        port,
        [port, bytes = std::move(bytes)]() mutable {
            port->write(bytes);
            wipe(bytes);
        },
        Qt::QueuedConnection);
}

void DeviceSession::writeStarted() {
    // Every byte received before this point came before the request: none is its answer, and
    // every byte after it comes after (the port's thread reports both in the order they
    // happened).
    if (writing_ == Writing::ListRequest) {
        // From here on an STX starts the answer.
        router_.listRequested();
    } else if (writing_ == Writing::Frame) {
        // Awaited from now on: the port may report the write done only after the answer.
        router_.frameSent();
        verdictWaits_.push_back(std::exchange(frameDone_, nullptr));
    }
}

void DeviceSession::written(bool ok) {
    const Writing what = std::exchange(writing_, Writing::Nothing);
    if (what == Writing::ListRequest) {
        if (listDone_ && !ok) {
            router_.listAbandoned();
            return endList(std::nullopt);
        }
        // The answer may be in already, STX and all.
        if (listDone_ && router_.list() == ExchangeRouter::List::AwaitingStx) stxTimer_.start();
    } else if (what == Writing::Frame && !ok) {
        // No answer can come to a frame that did not go out whole. Its wait, if the port began
        // the write, is the newest; a verdict can have taken it only with every older one, as
        // verdicts answer the oldest first: then none is left.
        ResultDone notSent = std::exchange(frameDone_, nullptr);
        if (!notSent && !verdictWaits_.empty()) {
            notSent = std::move(verdictWaits_.back());
            verdictWaits_.pop_back();
            router_.frameWithdrawn();
        }
        if (notSent) notSent(Result::NotSent);
    }
    startNext();
}

void DeviceSession::take(const QByteArray& bytes) {
    // Every byte is routed before anything is called back, so that the rest of what arrived
    // cannot be taken for the answer to a request made from a callback.
    std::vector<ExchangeRouter::Event> events = router_.route(bytes);
    switch (router_.list()) {
        case ExchangeRouter::List::InBody:
        case ExchangeRouter::List::Draining:
            stxTimer_.stop();
            gapTimer_.start();
            break;
        case ExchangeRouter::List::None:
            gapTimer_.stop();
            break;
        case ExchangeRouter::List::AwaitingStx:
            break;
    }
    for (ExchangeRouter::Event& event : events) {
        if (lost_) return;
        if (event.kind == ExchangeRouter::Event::Kind::ListEnded) {
            endList(std::move(event.names));
        } else if (!verdictWaits_.empty()) {
            ResultDone done = std::move(verdictWaits_.front());
            verdictWaits_.pop_front();
            done(event.verdict == Verdict::Accepted ? Result::Accepted : Result::Refused);
        }
    }
}

void DeviceSession::endList(std::optional<std::vector<QByteArray>> names) {
    stxTimer_.stop();
    ListDone done = std::exchange(listDone_, nullptr);
    if (!done) return;
    done(std::move(names));
    startNext();
}

void DeviceSession::portLost() {
    if (lost_) return;
    lost_ = true;
    stxTimer_.stop();
    gapTimer_.stop();
    router_.reset();
    writing_ = Writing::Nothing;
    // Everything under way or waiting ends now, in the order it was asked for.
    if (ListDone done = std::exchange(listDone_, nullptr)) done(std::nullopt);
    if (ResultDone done = std::exchange(frameDone_, nullptr)) done(Result::PortLost);
    for (ResultDone& done : std::exchange(verdictWaits_, {})) done(Result::PortLost);
    for (Job& job : std::exchange(queue_, {})) {
        wipe(job.trame);
        if (job.listDone)
            job.listDone(std::nullopt);
        else
            job.resultDone(Result::PortLost);
    }
    emit lost();
}

}  // namespace tavelin
