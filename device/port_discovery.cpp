#include "device/port_discovery.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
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
    if (search.platform == Platform::Windows) return port;
    return search.folder + QLatin1Char('/') + port;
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

// What a probe's worker shares with the scanner. Once `abandoned` is set, under the mutex, the
// worker touches nothing but this.
struct PortScanner::ProbeState {
    std::mutex mutex;
    QString port;
    QThread* thread = nullptr;
    bool done = false;
    bool abandoned = false;
    std::optional<OpenFailure> openFailure;
    SerialLink* found = nullptr;  // the port that answered, living on `thread`
};

PortScanner::PortScanner(PortSearch search, Probe probe, QObject* parent)
    : QObject(parent), search_(std::move(search)), probe_(std::move(probe)) {
    if (!probe_) {
        probe_ = [s = search_](const QString& port) { return scan_single_port(s, port); };
    }
    limit_.setSingleShot(true);
    limit_.setTimerType(Qt::PreciseTimer);
    limit_.setInterval(kProbeLimitMs);
    connect(&limit_, &QTimer::timeout, this, [this] {
        abandonCurrent();
        probeNext();
    });
}

PortScanner::~PortScanner() {
    // A probe stuck in the system's open() cannot be stopped, and closing the window must not
    // wait for it: it is cut loose, and ends with the process if not before.
    abandonCurrent();
    for (const auto& state : abandoned_) {
        std::lock_guard lock(state->mutex);
        state->abandoned = true;
    }
}

void PortScanner::scan_serial_ports(PassDone done) {
    if (passRunning()) return;
    done_ = std::move(done);
    problem_.reset();
    candidates_ = candidate_ports(search_);
    next_ = 0;
    probeNext();
}

void PortScanner::reapAbandoned() {
    std::erase_if(abandoned_, [](const std::shared_ptr<ProbeState>& state) {
        std::lock_guard lock(state->mutex);
        return state->done;
    });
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
        // A port whose last probe still hangs is not opened again: it would only hang too.
        if (std::any_of(abandoned_.begin(), abandoned_.end(),
                        [&](const std::shared_ptr<ProbeState>& s) { return s->port == port; }))
            continue;
        auto state = std::make_shared<ProbeState>();
        state->port = port;
        // The thread object deletes itself once it has ended, whoever still waits for it: an
        // abandoned probe may outlive this scanner.
        QThread* worker = QThread::create([state, probe = probe_, receiver = this] {
            ProbeResult result = probe(state->port);
            {
                std::lock_guard lock(state->mutex);
                state->done = true;
                // An abandoned probe's port closes here, as `result` goes.
                if (state->abandoned) return;
                state->openFailure = result.openFailure;
                state->found = result.link.get();
                QMetaObject::invokeMethod(
                    receiver, [receiver, state] { receiver->probeEnded(state); },
                    Qt::QueuedConnection);
            }
            if (!result.link) return;
            // The sensor's port stays on this thread, which serves it until the session (or the
            // scanner, when it drops the result) ends this loop; then it closes here.
            QEventLoop serve;
            serve.exec();
        });
        state->thread = worker;
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        worker->start();
        current_ = std::move(state);
        limit_.start();
        return;
    }
    endPass(nullptr);
}

void PortScanner::probeEnded(const std::shared_ptr<ProbeState>& state) {
    std::unique_ptr<ServedLink> link;
    if (state->found) link = std::make_unique<ServedLink>(state->thread, state->found);
    // A result that comes after its time was up is dropped with its port.
    if (state != current_) return;
    limit_.stop();
    current_.reset();
    if (link) return endPass(std::move(link));
    const std::optional<OpenFailure>& failure = state->openFailure;
    if (failure && failure->cause != OpenFailure::Cause::Other && !problem_)
        problem_ = PortProblem{port_location(search_, state->port), *failure};
    probeNext();
}

void PortScanner::abandonCurrent() {
    if (!current_) return;
    limit_.stop();
    {
        std::lock_guard lock(current_->mutex);
        current_->abandoned = true;
        if (!current_->done)
            abandoned_.push_back(current_);
        else if (current_->found)
            current_->thread->quit();  // found too late: its port is let go
    }
    current_.reset();
}

void PortScanner::endPass(std::unique_ptr<ServedLink> link) {
    const PassDone done = std::exchange(done_, nullptr);
    done(Pass{std::move(link), std::move(problem_), int(candidates_.size())});
}

}  // namespace tavelin
