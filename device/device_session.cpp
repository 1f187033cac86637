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
      watch_(PortWatch::folderOf(location_)),
      router_(timing) {
    clock_.start();
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &DeviceSession::pump);
    connect(link_.get(), &SerialLink::arrived, this, &DeviceSession::pump);
    connect(link_.get(), &SerialLink::lost, this, &DeviceSession::portLost);
    connect(&watch_, &PortWatch::gone, this, [this](const QString& name) {
        if (PortWatch::names(name, location_)) portLost();
    });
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
    pump();
}

void DeviceSession::sendConfiguration(QByteArray trame, ResultDone done) {
    if (lost_ || trame.size() > kMaxFrameBytes) {
        // Not one byte of a frame far beyond any real one goes out.
        wipe(trame);
        return done(lost_ ? Result::PortLost : Result::NotSent);
    }
    queue_.push_back({nullptr, std::move(trame), std::move(done)});
    pump();
}

void DeviceSession::pump() {
    // Called back from in here (a result handed out asks for more, or bytes come while a
    // callback turns the event loop): the loop below takes it up.
    if (pumping_) return;
    pumping_ = true;
    while (!lost_) {
        // What arrived is routed first, with the clock: right before a request, it is no
        // answer to it.
        std::vector<ExchangeRouter::Event> events =
            router_.route(link_->takeArrived(), now(), int(verdictWaits_.size()));
        for (ExchangeRouter::Event& event : router_.expire(now()))
            events.push_back(std::move(event));
        if (!events.empty()) {
            // Every result decided is handed out before anything else is sent; what the
            // callbacks ask for, and what arrives meanwhile, is taken up on the next round.
            deliver(std::move(events));
            continue;
        }
        if (queue_.empty() || router_.line() != ExchangeRouter::Line::Clear) break;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        send(std::move(job));
    }
    pumping_ = false;
    if (lost_) return;
    if (const std::optional<ExchangeRouter::Ms> when = router_.nextDeadline())
        deadline_.start(int(std::clamp<ExchangeRouter::Ms>(*when - now(), 0, 1 << 30)));
    else
        deadline_.stop();
}

void DeviceSession::send(Job job) {
    if (job.listDone) {
        listDone_ = std::move(job.listDone);
        if (!link_->write("\x06")) return endList(std::nullopt);  // the port is lost
        // From here on an STX starts the answer.
        router_.listRequested(now());
        return;
    }
    const bool written = link_->write(job.trame);
    wipe(job.trame);
    // A port that will not take the frame is lost, and reported so.
    if (!written) return job.resultDone(Result::PortLost);
    verdictWaits_.push_back(std::move(job.resultDone));
}

void DeviceSession::deliver(std::vector<ExchangeRouter::Event> events) {
    using Kind = ExchangeRouter::Event::Kind;
    for (ExchangeRouter::Event& event : events) {
        if (lost_) return;
        switch (event.kind) {
            case Kind::ListEnded:
                endList(std::move(event.names));
                break;
            case Kind::ListMissing:
                endList(std::nullopt);
                break;
            case Kind::Verdict:
                if (!verdictWaits_.empty()) {
                    ResultDone done = std::move(verdictWaits_.front());
                    verdictWaits_.pop_front();
                    done(event.verdict == Verdict::Accepted ? Result::Accepted : Result::Refused);
                }
                break;
            case Kind::KeptSending:
                dropQueue(Result::KeptSending);
                break;
        }
    }
}

void DeviceSession::endList(std::optional<std::vector<QByteArray>> names) {
    if (ListDone done = std::exchange(listDone_, nullptr)) done(std::move(names));
}

void DeviceSession::dropQueue(Result why) {
    // In the order they were asked for; a callback may queue more, which waits its turn.
    std::deque<Job> dropped = std::exchange(queue_, {});
    for (Job& job : dropped) {
        wipe(job.trame);
        if (job.listDone)
            job.listDone(std::nullopt);
        else
            job.resultDone(why);
    }
}

void DeviceSession::portLost() {
    if (lost_) return;
    lost_ = true;
    deadline_.stop();
    router_.reset();
    // Closed off this thread: the system may wait there.
    closer_.close(std::move(link_));
    // Everything under way or waiting ends now, in the order it was asked for.
    endList(std::nullopt);
    for (ResultDone& done : std::exchange(verdictWaits_, {})) done(Result::PortLost);
    dropQueue(Result::PortLost);
    emit lost();
}

}  // namespace tavelin
