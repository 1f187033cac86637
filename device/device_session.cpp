#include "device/device_session.h"

#include <algorithm>

#include "device/protocol.h"

namespace tavelin {

DeviceSession::DeviceSession(std::unique_ptr<SerialLink> link, PortCloser& closer, Timing timing,
                             QObject* parent)
    : QObject(parent),
      link_(std::move(link)),
      closer_(closer),
      location_(link_->location()),
      timing_(timing) {
    for (QTimer* t : timers()) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    stxTimer_.setInterval(timing_.stxWaitMs);
    gapTimer_.setInterval(timing_.listGapMs);
    tailTimer_.setInterval(timing_.listTailQuietMs);
    tailDeadline_.setInterval(timing_.listTailMaxMs);
    lateTimer_.setInterval(timing_.lateListMs);
    connect(&stxTimer_, &QTimer::timeout, this, [this] {
        router_.listAbandoned();
        followList();
        endList(std::nullopt);
    });
    connect(&gapTimer_, &QTimer::timeout, this, [this] {
        // Silence after STX ends the list: what arrived is the list.
        if (auto names = router_.listSilent()) {
            followList();
            endList(std::move(names));
        }
    });
    for (QTimer* t : {&tailTimer_, &tailDeadline_})
        connect(t, &QTimer::timeout, this, [this] {
            router_.tailOver();
            followList();
        });
    connect(&lateTimer_, &QTimer::timeout, this, [this] { router_.lateListOver(); });
    connect(link_.get(), &SerialLink::received, this, &DeviceSession::take);
    connect(link_.get(), &SerialLink::lost, this, &DeviceSession::portLost);
    link_->startReceiving();
}

DeviceSession::~DeviceSession() {
    if (link_) closer_.close(std::move(link_));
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
        // Not one byte of a frame far beyond any real one goes out.
        wipe(trame);
        return done(lost_ ? Result::PortLost : Result::NotSent);
    }
    queue_.push_back({nullptr, std::move(trame), std::move(done)});
    startNext();
}

void DeviceSession::startNext() {
    // A callback made from in here (by what was taken below) may ask for more: the loop takes
    // it up.
    if (starting_) return;
    starting_ = true;
    // One exchange at a time: a list until it has ended; a frame is written at once.
    while (!lost_ && !listDone_ && !queue_.empty()) {
        // What the sensor sent before this request is no answer to it: routed now, as what it
        // is (the verdict on an earlier frame, the rest of a list, or nothing).
        take(link_->takeArrived());
        if (lost_ || listDone_ || queue_.empty()) break;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        if (job.listDone)
            writeListRequest(std::move(job));
        else
            writeFrame(std::move(job));
    }
    starting_ = false;
}

void DeviceSession::writeListRequest(Job job) {
    listDone_ = std::move(job.listDone);
    if (!link_->write("\x06")) return endList(std::nullopt);  // the port is lost
    // From here on an STX starts the answer (once the rest of a list cut short has come).
    router_.listRequested();
    stxTimer_.start();
    followList();
}

void DeviceSession::writeFrame(Job job) {
    const bool written = link_->write(job.trame);
    wipe(job.trame);
    // A port that will not take the frame is lost, and reported so.
    if (!written) return job.resultDone(Result::PortLost);
    router_.frameSent();
    verdictWaits_.push_back(std::move(job.resultDone));
}

void DeviceSession::take(const QByteArray& bytes) {
    if (bytes.isEmpty() || lost_) return;
    // Every byte is routed before anything is called back, so that the rest of what arrived
    // cannot be taken for the answer to a request made from a callback.
    std::vector<ExchangeRouter::Event> events = router_.route(bytes);
    // The line is not quiet: a list's body, or its tail, goes on.
    if (tailTimer_.isActive()) tailTimer_.start();
    if (gapTimer_.isActive()) gapTimer_.start();
    followList();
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

void DeviceSession::followList() {
    using List = ExchangeRouter::List;
    const List list = router_.list();
    if (list == List::InBody) {
        stxTimer_.stop();  // the answer has begun
        if (!gapTimer_.isActive()) gapTimer_.start();
    } else {
        gapTimer_.stop();
    }
    // Quiet or not, a tail ends at its deadline: a sensor that chatters does not keep it.
    if (list == List::Tail || list == List::TailThenStx) {
        if (!tailTimer_.isActive()) tailTimer_.start();
        if (!tailDeadline_.isActive()) tailDeadline_.start();
    } else {
        tailTimer_.stop();
        tailDeadline_.stop();
    }
    if (list == List::GivenUp) {
        if (!lateTimer_.isActive()) lateTimer_.start();
    } else {
        lateTimer_.stop();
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
    for (QTimer* t : timers()) t->stop();
    router_.reset();
    // Closed off this thread: the system may wait there.
    closer_.close(std::move(link_));
    // Everything under way or waiting ends now, in the order it was asked for.
    if (ListDone done = std::exchange(listDone_, nullptr)) done(std::nullopt);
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
