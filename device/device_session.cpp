#include "device/device_session.h"

#include <algorithm>

#include "device/protocol.h"

namespace tavelin {

DeviceSession::DeviceSession(std::unique_ptr<SerialLink> link, Timing timing, QObject* parent)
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
    connect(link_.get(), &SerialLink::received, this, &DeviceSession::take);
    connect(link_.get(), &SerialLink::lost, this, &DeviceSession::portLost);
    link_->startReceiving();
}

DeviceSession::~DeviceSession() {
    link_->disconnect(this);
    for (Job& job : queue_) wipe(job.trame);
}

bool DeviceSession::listRunning() const {
    return listDone_ || std::any_of(queue_.begin(), queue_.end(),
                                    [](const Job& job) { return bool(job.listDone); });
}

int DeviceSession::configurationsPending() const {
    const auto frames =
        std::count_if(queue_.begin(), queue_.end(), [](const Job& job) { return !job.listDone; });
    return int(frames + verdictWaits_.size());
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
    if (busy_ || writing_ || lost_ || link_->isLost() || queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    if (!job.listDone) return writeFrame(std::move(job));

    listDone_ = std::move(job.listDone);
    // From here on an STX starts the answer.
    router_.listRequested();
    writing_ = true;
    link_->write("\x06", [this](bool sent) {
        writing_ = false;
        // The answer may be in already: the port reports a write done some time after it.
        if (!listDone_) return startNext();
        if (!sent) {
            router_.listAbandoned();
            return endList(std::nullopt);
        }
        if (router_.list() == ExchangeRouter::List::AwaitingStx) stxTimer_.start();
    });
}

void DeviceSession::writeFrame(Job job) {
    // Whatever the sensor sent before the frame is no answer to it, not even a stray 06 still
    // on its way in.
    link_->dropInput();
    // Awaited from now on: the port may report the write done only after the answer is in.
    router_.frameSent();
    const quint64 wait = ++lastWait_;
    verdictWaits_.push_back({wait, std::move(job.resultDone)});
    writing_ = true;
    link_->write(job.trame, [this, wait](bool sent) {
        busy_ = false;
        writing_ = false;
        if (!sent) {
            // No answer can come to a frame that did not go out whole.
            const auto it = std::find_if(verdictWaits_.begin(), verdictWaits_.end(),
                                         [wait](const VerdictWait& w) { return w.id == wait; });
            if (it != verdictWaits_.end()) {
                ResultDone done = std::move(it->done);
                verdictWaits_.erase(it);
                router_.frameWithdrawn();
                done(link_->isLost() ? Result::PortLost : Result::NotSent);
            }
        }
        startNext();
    });
    wipe(job.trame);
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
            ResultDone done = std::move(verdictWaits_.front().done);
            verdictWaits_.pop_front();
            done(event.verdict == Verdict::Accepted ? Result::Accepted : Result::Refused);
        }
    }
}

void DeviceSession::endList(std::optional<std::vector<QByteArray>> names) {
    stxTimer_.stop();
    ListDone done = std::exchange(listDone_, nullptr);
    if (!done) return;
    busy_ = false;
    done(std::move(names));
    startNext();
}

void DeviceSession::portLost() {
    if (lost_) return;
    lost_ = true;
    stxTimer_.stop();
    gapTimer_.stop();
    router_.reset();
    busy_ = false;
    // Everything under way or waiting ends now, in the order it was asked for.
    if (ListDone done = std::exchange(listDone_, nullptr)) done(std::nullopt);
    for (VerdictWait& wait : std::exchange(verdictWaits_, {})) wait.done(Result::PortLost);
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
