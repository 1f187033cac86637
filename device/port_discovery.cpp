#include "device/port_discovery.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <mutex>

#include "device/protocol.h"

namespace tavelin {

Platform current_platform() {
#if defined(Q_OS_WIN)
    return Platform::Windows;
#elif defined(Q_OS_LINUX)
    return Platform::Linux;
#else
    return Platform::Other;
#endif
}

QStringList candidate_ports(const PortSearch& search) {
    if (!search.only.isEmpty()) return search.only;
    QStringList ports;
    if (search.platform == Platform::Windows) {
        for (int n = 1; n <= 256; ++n) ports << QStringLiteral("COM%1").arg(n);
        return ports;
    }
    QStringList usb;
    // QDirIterator hands the entries over in the order the system lists them, unsorted.
    // System takes in device nodes and dangling links; those fail later, at opening.
    QDirIterator it(search.folder,
                    QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (name.startsWith(QLatin1String("tty.")) || name.startsWith(QLatin1String("cu.")))
            ports << name;
        else if (search.platform == Platform::Linux && (name.startsWith(QLatin1String("ttyUSB")) ||
                                                        name.startsWith(QLatin1String("ttyACM"))))
            usb << name;
    }
    return ports + usb;
}

QString port_location(const PortSearch& search, const QString& port) {
    if (search.platform == Platform::Windows || !search.only.isEmpty()) return port;
    return search.folder + QLatin1Char('/') + port;
}

QString device_identity(const QString& location) {
    if (current_platform() == Platform::Windows) return location.toUpper();
    const QFileInfo info(location);
    const QString target = info.canonicalFilePath();
    const QFileInfo resolved(target.isEmpty() ? location : target);
    QString name = resolved.fileName();
    // macOS gives each adapter a "tty." node, which waits for the line's carrier, and a "cu."
    // node, which does not: two names, one device.
    if (name.startsWith(QLatin1String("cu."))) name.replace(0, 3, QStringLiteral("tty."));
    return resolved.path() + QLatin1Char('/') + name;
}

ProbeResult scan_single_port(const PortSearch& search, const QString& port) {
    OpenFailure failure;
    auto link = SerialLink::open(port_location(search, port), &failure);
    if (!link) return {nullptr, failure};
    link->dropInput();
    if (!link->writeAndWait("\x08")) return {};
    const std::optional<char> answer = link->readByteWithin(kReadTimeoutMs);
    if (!answer || !is_presence_answer(*answer)) return {};
    return {std::move(link), std::nullopt};
}

namespace {
// A candidate whose opening hangs (its probe overran its limit, or still does).
PortOutcome hung(const QString& location) {
    PortOutcome outcome{location, PortOutcome::State::Error, {}, {}};
    outcome.failure.reason = QStringLiteral("ouverture bloquée");
    return outcome;
}
}  // namespace

// What a probe shares with the scanner. Once `abandoned` is set, under the mutex, the probe
// touches nothing but this, and closes what it opened itself.
struct PortScanner::ProbeState {
    std::mutex mutex;
    QString port;
    QDeadlineTimer limitEnds;
    bool done = false;  // the result is in `result`, its port on the scanner's thread
    bool abandoned = false;
    ProbeResult result;
};

// A thread that runs probes, one at a time, from its event loop.
struct PortScanner::Worker {
    std::unique_ptr<QThread> thread = std::make_unique<QThread>();
    QObject* context = nullptr;         // lives on `thread`, which deletes it as it finishes
    std::shared_ptr<ProbeState> probe;  // the probe it was left to, once abandoned

    // Ends the thread and waits for it, when it is not stuck in a probe.
    ~Worker() {
        if (!thread) return;
        thread->quit();
        thread->wait();
    }
};

std::unique_ptr<PortScanner::Worker> PortScanner::makeWorker() {
    auto worker = std::make_unique<Worker>();
    worker->context = new QObject;
    worker->context->moveToThread(worker->thread.get());
    connect(worker->thread.get(), &QThread::finished, worker->context, &QObject::deleteLater);
    worker->thread->start();
    return worker;
}

PortScanner::PortScanner(PortSearch search, Probe probe, QObject* parent)
    : QObject(parent), search_(std::move(search)), probe_(std::move(probe)) {
    if (!probe_) {
        probe_ = [s = search_](const QString& port) { return scan_single_port(s, port); };
    }
    limit_.setSingleShot(true);
    limit_.setTimerType(Qt::PreciseTimer);
    limit_.setInterval(kProbeLimitMs);
    connect(&limit_, &QTimer::timeout, this, &PortScanner::limitReached);
}

PortScanner::~PortScanner() { stop(); }

void PortScanner::scan_serial_ports(PassDone done) { startPass(std::move(done), false); }

void PortScanner::scan_every_port(PassDone done) { startPass(std::move(done), true); }

void PortScanner::startPass(PassDone done, bool every) {
    if (passRunning()) return;
    done_ = std::move(done);
    every_ = every;
    pass_ = {};
    candidates_ = candidate_ports(search_);
    pass_.candidates = int(candidates_.size());
    next_ = 0;
    probeNext();
}

void PortScanner::reapAbandoned() {
    std::erase_if(abandoned_,
                  [](const std::unique_ptr<Worker>& w) { return w->thread->isFinished(); });
}

int PortScanner::abandonedProbesRunning() {
    reapAbandoned();
    return int(abandoned_.size());
}

int PortScanner::probesRunning() {
    int running = abandonedProbesRunning();
    if (current_) {
        std::lock_guard lock(current_->mutex);
        if (!current_->done) ++running;
    }
    return running;
}

void PortScanner::probeNext() {
    reapAbandoned();
    while (next_ < candidates_.size()) {
        const QString port = candidates_[next_++];
        const QString location = port_location(search_, port);
        // A port whose last probe still hangs is not opened again: it would only hang too.
        if (std::any_of(abandoned_.begin(), abandoned_.end(),
                        [&](const std::unique_ptr<Worker>& w) { return w->probe->port == port; })) {
            pass_.ports.push_back(hung(location));
            continue;
        }
        if (every_) {
            // The same device under another name: found already, not opened twice.
            const QString identity = device_identity(location);
            const auto same =
                std::find_if(pass_.ports.begin(), pass_.ports.end(), [&](const PortOutcome& o) {
                    return o.state == PortOutcome::State::Sensor && o.sameAs.isEmpty() &&
                           device_identity(o.location) == identity;
                });
            if (same != pass_.ports.end()) {
                pass_.ports.push_back({location, PortOutcome::State::Sensor, {}, same->location});
                continue;
            }
        }
        auto state = std::make_shared<ProbeState>();
        state->port = port;
        state->limitEnds = QDeadlineTimer(kProbeLimitMs, Qt::PreciseTimer);
        if (!worker_) worker_ = makeWorker();
        QMetaObject::invokeMethod(
            worker_->context,
            [state, probe = probe_, home = thread(), receiver = this] {
                ProbeResult result = probe(state->port);
                std::lock_guard lock(state->mutex);
                // An abandoned probe's port closes here, on its own thread, as `result` goes.
                if (state->abandoned) return;
                // Found in time: the port moves to the scanner's thread before this one lets
                // go of it, and is reported there.
                if (result.link) result.link->moveToThread(home);
                state->result = std::move(result);
                state->done = true;
                QMetaObject::invokeMethod(
                    receiver, [receiver, state] { receiver->probeEnded(state); },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        current_ = std::move(state);
        limit_.start();
        return;
    }
    endPass();
}

void PortScanner::limitReached() {
    if (!current_) return;
    bool done = false;
    {
        std::lock_guard lock(current_->mutex);
        done = current_->done;
    }
    // It ended in time; its report is on its way: taken now.
    if (done) return probeEnded(current_);
    const QString location = port_location(search_, current_->port);
    abandonCurrent();
    pass_.ports.push_back(hung(location));
    probeNext();
}

void PortScanner::probeEnded(const std::shared_ptr<ProbeState>& state) {
    // A report of a probe dealt with already (taken when its limit was reached).
    if (state != current_) return;
    limit_.stop();
    current_.reset();
    ProbeResult result;
    {
        std::lock_guard lock(state->mutex);
        result = std::move(state->result);
    }
    PortOutcome outcome{port_location(search_, state->port), PortOutcome::State::Silent, {}, {}};
    if (result.link) {
        outcome.state = PortOutcome::State::Sensor;
    } else if (result.openFailure) {
        outcome.failure = *result.openFailure;
        switch (outcome.failure.cause) {
            case OpenFailure::Cause::InUse:
            case OpenFailure::Cause::StaleLock:
                outcome.state = PortOutcome::State::Busy;
                break;
            case OpenFailure::Cause::PermissionDenied:
                outcome.state = PortOutcome::State::Forbidden;
                break;
            case OpenFailure::Cause::Other:
                outcome.state = PortOutcome::State::Error;
                break;
        }
        if (outcome.state != PortOutcome::State::Error && !pass_.problem)
            pass_.problem = PortProblem{outcome.location, outcome.failure};
    }
    pass_.ports.push_back(outcome);
    if (result.link) {
        if (!pass_.link)
            pass_.link = std::move(result.link);
        else
            pass_.others.push_back(std::move(result.link));
        if (!every_) return endPass();
    }
    probeNext();
}

void PortScanner::abandonCurrent() {
    if (!current_) return;
    limit_.stop();
    {
        std::lock_guard lock(current_->mutex);
        current_->abandoned = true;
        // Found, but too late to be used: closed here, on the thread it was handed to.
        current_->result.link.reset();
    }
    if (worker_) {
        // The worker ends once its probe returns, if ever; the next probe gets a new one.
        worker_->probe = current_;
        worker_->thread->quit();
        abandoned_.push_back(std::move(worker_));
    }
    current_.reset();
}

void PortScanner::endPass() {
    // Between passes no thread waits for probes: the worker ends, and the next pass starts
    // one (it would keep its memory for the whole wait otherwise).
    if (worker_) {
        worker_->thread->quit();
        retiring_.push_back(std::move(worker_));
    }
    const PassDone done = std::exchange(done_, nullptr);
    Pass pass = std::exchange(pass_, {});
    done(std::move(pass));
}

int PortScanner::stop() {
    done_ = nullptr;
    abandonCurrent();
    pass_ = {};
    worker_.reset();
    retiring_.clear();  // idle: each ends at once
    int stuck = 0;
    for (std::unique_ptr<Worker>& w : std::exchange(abandoned_, {})) {
        // A probe still within its limit may yet end: it is given the rest of it.
        w->thread->wait(w->probe->limitEnds);
        if (w->thread->isFinished()) continue;  // ends and goes with `w`
        // Stuck past its limit (in the system's open(), say): it cannot be stopped, and its
        // thread object must outlive it. It deletes itself if the probe ever returns while
        // the event loop still runs; else it goes with the process.
        ++stuck;
        QThread* thread = w->thread.release();
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        if (thread->isFinished()) {
            thread->wait();
            delete thread;
        }
    }
    return stuck;
}

}  // namespace tavelin
