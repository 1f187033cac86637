#include "device/port_discovery.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "device/protocol.h"

namespace tavelin {

Platform current_platform() {
#ifdef Q_OS_WIN
    return Platform::Windows;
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
    // QDirIterator hands the entries over in the order the system lists them, unsorted.
    // System takes in device nodes and dangling links; those fail later, at opening.
    QDirIterator it(search.folder,
                    QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (name.startsWith(QLatin1String("tty.")) || name.startsWith(QLatin1String("cu.")))
            ports << name;
    }
    return ports;
}

QString port_location(const PortSearch& search, const QString& port) {
    if (search.platform == Platform::Windows) return port;
    return search.folder + QLatin1Char('/') + port;
}

std::unique_ptr<SerialLink> scan_single_port(const PortSearch& search, const QString& port) {
    auto link = SerialLink::open(port_location(search, port));
    if (!link || !link->write("\x08")) return nullptr;
    const ReadResult answer = link->readByte(kReadTimeoutMs);
    if (answer.status != ReadResult::Status::Byte || !is_presence_answer(answer.byte))
        return nullptr;
    return link;
}

PortScanner::PortScanner(PortSearch search) : PortScanner(search, nullptr) {}

PortScanner::PortScanner(PortSearch search, Probe probe)
    : search_(std::move(search)), probe_(std::move(probe)) {
    if (!probe_) {
        probe_ = [s = search_](const QString& port) { return scan_single_port(s, port); };
    }
}

PortScanner::~PortScanner() {
    // Probes are bounded by their own time-outs, so an abandoned one ends soon. One stuck in
    // the system's open() cannot be stopped; it is left to the end of the process rather than
    // destroyed while it runs.
    QDeadlineTimer deadline(std::chrono::seconds(2));
    for (Abandoned& probe : abandoned_) {
        if (!probe.thread->wait(deadline)) (void)probe.thread.release();
    }
}

namespace {
// What a probe's worker hands back to the waiting thread.
struct Handoff {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool abandoned = false;
    std::unique_ptr<SerialLink> link;
};
}  // namespace

std::unique_ptr<SerialLink> PortScanner::probeWithLimit(const QString& port) {
    auto handoff = std::make_shared<Handoff>();
    QThread* const owner = QThread::currentThread();
    std::unique_ptr<QThread> worker(QThread::create([handoff, owner, probe = probe_, port] {
        std::unique_ptr<SerialLink> link = probe(port);
        std::unique_lock lock(handoff->mutex);
        if (link && !handoff->abandoned) {
            // The link was made here; only this thread may hand it over.
            link->moveToThread(owner);
            handoff->link = std::move(link);
        }
        handoff->done = true;
        lock.unlock();
        handoff->done_cv.notify_one();
        // An abandoned probe's port closes here, as `link` goes.
    }));
    worker->start();

    std::unique_lock lock(handoff->mutex);
    if (!handoff->done_cv.wait_for(lock, std::chrono::milliseconds(kProbeLimitMs),
                                   [&] { return handoff->done; })) {
        handoff->abandoned = true;
        lock.unlock();
        abandoned_.push_back({port, std::move(worker)});
        return nullptr;
    }
    std::unique_ptr<SerialLink> link = std::move(handoff->link);
    lock.unlock();
    worker->wait();
    return link;
}

void PortScanner::reapAbandoned() {
    std::erase_if(abandoned_, [](const Abandoned& probe) { return probe.thread->isFinished(); });
}

int PortScanner::abandonedProbesRunning() {
    reapAbandoned();
    return int(abandoned_.size());
}

std::unique_ptr<SerialLink> PortScanner::scan_serial_ports() {
    reapAbandoned();
    for (const QString& port : candidate_ports(search_)) {
        // A port whose last probe still hangs is not opened again: it would only hang too.
        if (std::any_of(abandoned_.begin(), abandoned_.end(),
                        [&](const Abandoned& probe) { return probe.port == port; }))
            continue;
        if (auto link = probeWithLimit(port)) return link;
    }
    return nullptr;
}

}  // namespace tavelin
