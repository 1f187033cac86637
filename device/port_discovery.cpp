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
        else if (is_candidate(search, name))
            usb << name;
    }
    return ports + usb;
}

bool is_candidate(const PortSearch& search, const QString& name) {
    if (!search.only.isEmpty()) return search.only.contains(name);
    if (search.platform == Platform::Windows) {
        if (!name.startsWith(QLatin1String("COM")) || name.size() < 4 || name.size() > 6)
            return false;
        bool number = false;
        const int n = name.mid(3).toInt(&number);
        // As the list names them: no sign, no leading zero.
        return number && n >= 1 && n <= 256 && name.mid(3) == QString::number(n);
    }
    if (name.startsWith(QLatin1String("tty.")) || name.startsWith(QLatin1String("cu.")))
        return true;
    return search.platform == Platform::Linux &&
           (name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM")));
}

QString port_location(const PortSearch& search, const QString& port) {
    if (search.platform == Platform::Windows || !search.only.isEmpty()) return port;
    return search.folder + QLatin1Char('/') + port;
}

std::optional<PortOutcome> same_sensor_as(const std::vector<PortOutcome>& ports,
                                          const QString& location) {
    const QString identity = device_identity(location);
    const auto same = std::find_if(ports.begin(), ports.end(), [&](const PortOutcome& o) {
        return o.state == PortOutcome::State::Sensor && o.sameAs.isEmpty() &&
               device_identity(o.location) == identity;
    });
    if (same == ports.end()) return std::nullopt;
    return PortOutcome{location, PortOutcome::State::Sensor, {}, same->location};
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
    if (!link->writeAndWait("\x08")) {
        ProbeResult notSent;
        notSent.probeNotSent = true;
        return notSent;
    }
    const std::optional<char> answer = link->readByteWithin(kReadTimeoutMs);
    if (!answer) return {};
    if (!is_presence_answer(*answer)) return {nullptr, std::nullopt, *answer};
    return {std::move(link), std::nullopt};
}

namespace {
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#else
void __tsan_acquire(void*) {}
void __tsan_release(void*) {}
#endif

// Runs `task` on `context`'s thread, from its event loop, unless that thread's loop ends
// first. What `task` holds is made here and used there: the hand-over is told to
// ThreadSanitizer, which cannot see through Qt's queue (its mutexes are futexes it does not
// watch).
template <typename Task>
void run_on(QObject* context, Task task) {
    // The queued call is the task's only owner: it goes with the call, run or not.
    auto owned = std::make_shared<Task>(std::move(task));
    __tsan_release(owned.get());
    QMetaObject::invokeMethod(
        context,
        [owned = std::move(owned)] {
            __tsan_acquire(owned.get());
            (*owned)();
        },
        Qt::QueuedConnection);
}

// A candidate whose opening hangs (its probe overran its limit, or still does).
PortOutcome hung(const QString& location) {
    PortOutcome outcome{location, PortOutcome::State::Error, {}, {}};
    outcome.failure.reason = QStringLiteral("ouverture bloquée");
    return outcome;
}
}  // namespace

ProbeHandOver::ProbeHandOver(QString port, QThread* home, int limitMs)
    : port_(std::move(port)), home_(home), limitEnds_(limitMs, Qt::PreciseTimer) {}

bool ProbeHandOver::handOver(ProbeResult& result) {
    std::lock_guard lock(mutex_);
    returned_ = true;
    if (abandoned_) return false;
    // The port moves to the scanner's thread before this one lets go of it.
    if (result.link) result.link->moveToThread(home_);
    result_ = std::move(result);
    return true;
}

std::optional<ProbeResult> ProbeHandOver::claim() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    return std::exchange(result_, std::nullopt);
}

bool ProbeHandOver::returned() {
    std::lock_guard lock(mutex_);
    return returned_;
}

// A thread that runs probes, one at a time, from its event loop.
struct PortScanner::Worker {
    std::unique_ptr<QThread> thread = std::make_unique<QThread>();
    QObject* context = nullptr;            // lives on `thread`, which deletes it as it ends
    std::shared_ptr<ProbeHandOver> probe;  // the last probe given to it
    bool open = true;                      // takes the next probe

    Worker() {
        context = new QObject;
        context->moveToThread(thread.get());
        QObject::connect(thread.get(), &QThread::finished, context, &QObject::deleteLater);
        thread->start();
    }
    // Only ever destroyed once its thread has finished: nothing to wait for.
    ~Worker() {
        if (thread) thread->wait();
    }

    // The probe it was given has overrun its limit, and may still be running.
    bool hung() { return probe && !probe->returned(); }
};

PortScanner::PortScanner(PortSearch search, Probe probe, QObject* parent)
    : QObject(parent), search_(std::move(search)), probe_(std::move(probe)) {
    if (!probe_) {
        probe_ = [s = search_](const QString& port) { return scan_single_port(s, port); };
    }
    limit_.setSingleShot(true);
    limit_.setTimerType(Qt::PreciseTimer);
    limit_.setInterval(kProbeLimitMs);
    connect(&limit_, &QTimer::timeout, this, &PortScanner::probeLimitReached);
    if (search_.only.isEmpty()) {
        watch_ = std::make_unique<PortWatch>(search_.folder);
        connect(watch_.get(), &PortWatch::appeared, this, &PortScanner::candidateAppeared);
        connect(watch_.get(), &PortWatch::gone, this, &PortScanner::candidateGone);
    }
}

void PortScanner::candidateAppeared(const QString& port) {
    if (!is_candidate(search_, port)) return;
    if (!passRunning()) {
        if (!fresh_.contains(port)) fresh_ << port;
        emit portAppeared();
        return;
    }
    const qsizetype at = candidates_.indexOf(port);
    if (at >= next_) {
        candidates_.move(at, next_);
        return;
    }
    // Probed in this pass already: a notice that came late, unless the port has gone since and
    // is another device now.
    if (at >= 0 && !goneInPass_.removeOne(port)) return;
    if (at < 0) ++pass_.candidates;
    candidates_.insert(next_, port);
}

void PortScanner::candidateGone(const QString& port) {
    if (passRunning() && candidates_.indexOf(port) >= 0 && !goneInPass_.contains(port))
        goneInPass_ << port;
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
    // What appeared since the last pass goes first, if it is still there.
    for (qsizetype i = fresh_.size() - 1; i >= 0; --i) {
        const qsizetype at = candidates_.indexOf(fresh_[i]);
        if (at > 0) candidates_.move(at, 0);
    }
    fresh_.clear();
    goneInPass_.clear();
    pass_.candidates = int(candidates_.size());
    next_ = 0;
    probeNext();
}

void PortScanner::reap() {
    std::erase_if(workers_,
                  [](const std::unique_ptr<Worker>& w) { return w->thread->isFinished(); });
}

int PortScanner::workerThreads() {
    reap();
    return int(workers_.size());
}

int PortScanner::abandonedProbesRunning() {
    reap();
    return int(std::count_if(workers_.begin(), workers_.end(),
                             [this](const auto& w) { return w->probe != current_ && w->hung(); }));
}

int PortScanner::probesRunning() {
    reap();
    return int(
        std::count_if(workers_.begin(), workers_.end(), [](const auto& w) { return w->hung(); }));
}

PortScanner::Worker& PortScanner::openWorker() {
    if (workers_.empty() || !workers_.back()->open) workers_.push_back(std::make_unique<Worker>());
    return *workers_.back();
}

void PortScanner::probeNext() {
    reap();
    while (next_ < candidates_.size()) {
        const QString port = candidates_[next_++];
        const QString location = port_location(search_, port);
        // A port whose last probe still hangs is not opened again: it would only hang too.
        if (std::any_of(workers_.begin(), workers_.end(),
                        [&](const auto& w) { return w->hung() && w->probe->port() == port; })) {
            pass_.ports.push_back(hung(location));
            continue;
        }
        if (every_) {
            // The same device under another name: found already, not opened twice.
            if (std::optional<PortOutcome> same = same_sensor_as(pass_.ports, location)) {
                pass_.ports.push_back(*std::move(same));
                continue;
            }
        }
        auto handOver = std::make_shared<ProbeHandOver>(port, thread(), kProbeLimitMs);
        Worker& worker = openWorker();
        worker.probe = handOver;
        run_on(worker.context, [handOver, probe = probe_, receiver = this] {
            ProbeResult result = probe(handOver->port());
            // Abandoned: what it found closes here, on its own thread, as `result` goes.
            if (!handOver->handOver(result)) return;
            run_on(receiver, [receiver, handOver] { receiver->probeReported(handOver); });
        });
        current_ = std::move(handOver);
        limit_.start();
        return;
    }
    endPass();
}

void PortScanner::probeReported(const std::shared_ptr<ProbeHandOver>& probe) {
    // A report of a probe dealt with already (claimed when its limit was reached).
    if (probe != current_) return;
    const std::shared_ptr<ProbeHandOver> ended = std::exchange(current_, nullptr);
    limit_.stop();
    std::optional<ProbeResult> result = ended->claim();
    probeEnded(ended->port(), result ? std::move(*result) : ProbeResult{});
}

void PortScanner::probeLimitReached() {
    if (!current_) return;
    const std::shared_ptr<ProbeHandOver> ended = std::exchange(current_, nullptr);
    limit_.stop();
    // It ended in time, and its report is on its way: taken now.
    if (std::optional<ProbeResult> result = ended->claim())
        return probeEnded(ended->port(), std::move(*result));
    abandon(ended);
    pass_.ports.push_back(hung(port_location(search_, ended->port())));
    probeNext();
}

void PortScanner::endPassNow() {
    if (!done_) return;
    // No candidate is probed after the current one, whose result counts if it has been handed
    // over already; else it is left to its thread, and its port has no outcome in this pass.
    next_ = candidates_.size();
    if (!current_) return endPass();
    const std::shared_ptr<ProbeHandOver> ended = std::exchange(current_, nullptr);
    limit_.stop();
    if (std::optional<ProbeResult> result = ended->claim())
        return probeEnded(ended->port(), std::move(*result));
    abandon(ended);
    endPass();
}

void PortScanner::abandon(const std::shared_ptr<ProbeHandOver>& probe) {
    // Its worker ends once the probe returns, if ever; the next probe gets a new one.
    for (const std::unique_ptr<Worker>& w : workers_) {
        if (w->probe != probe) continue;
        w->open = false;
        w->thread->quit();
    }
}

void PortScanner::probeEnded(const QString& port, ProbeResult result) {
    PortOutcome outcome{port_location(search_, port), PortOutcome::State::Silent, {}, {}};
    outcome.probeNotSent = result.probeNotSent;
    if (result.link) {
        outcome.state = PortOutcome::State::Sensor;
    } else if (result.otherAnswer) {
        outcome.state = PortOutcome::State::Stranger;
        outcome.answer = *result.otherAnswer;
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

void PortScanner::endPass() {
    // Between passes no thread waits for probes: the worker ends, and is freed once it has; the
    // next pass starts one (it would keep its memory for the whole wait otherwise).
    if (!workers_.empty() && workers_.back()->open) {
        workers_.back()->open = false;
        workers_.back()->thread->quit();
    }
    const PassDone done = std::exchange(done_, nullptr);
    Pass pass = std::exchange(pass_, {});
    done(std::move(pass));
}

int PortScanner::stop() {
    done_ = nullptr;
    limit_.stop();
    if (current_) {
        // Whatever it found is closed: here if it was handed over, else by its own thread.
        if (std::optional<ProbeResult> result = std::exchange(current_, nullptr)->claim())
            closer_.close(std::move(result->link));
    }
    closer_.close(std::move(pass_.link));
    for (std::unique_ptr<SerialLink>& link : pass_.others) closer_.close(std::move(link));
    pass_ = {};
    for (const std::unique_ptr<Worker>& w : workers_) {
        w->open = false;
        w->thread->quit();
    }
    int stuck = 0;
    for (std::unique_ptr<Worker>& w : workers_) {
        // A probe still within its limit may yet end, and one that has returned ends its
        // thread at once: both are waited for, the first for the rest of its limit.
        if (!w->hung() || !w->probe->limitEnds().hasExpired())
            w->thread->wait(w->hung() ? w->probe->limitEnds() : QDeadlineTimer(kProbeLimitMs));
        if (w->thread->isFinished()) continue;
        if (!w->hung()) {
            // Returned, but its thread is slow to end: waited for once more, as long again.
            if (w->thread->wait(kProbeLimitMs)) continue;
        }
        // Stuck past its limit (in the system's open(), say): it cannot be stopped, and its
        // thread object must outlive it. It deletes itself if the probe ever returns while the
        // event loop still runs; else it goes with the process.
        ++stuck;
        QThread* thread = w->thread.release();
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        if (thread->isFinished()) {
            thread->wait();
            delete thread;
            --stuck;
        }
    }
    workers_.clear();
    return stuck + closer_.finish(kCloseWaitMs);
}

}  // namespace tavelin
