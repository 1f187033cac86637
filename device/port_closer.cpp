#include "device/port_closer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>

namespace tavelin {

namespace {
constexpr int kWaitAtDestructionMs = 2000;
}

PortCloser::~PortCloser() { finish(kWaitAtDestructionMs); }

void PortCloser::close(std::unique_ptr<SerialLink> link) {
    if (!link) return;
    link->disconnect();
    given_.push_back(std::move(link));
    QMetaObject::invokeMethod(this, &PortCloser::startClosing, Qt::QueuedConnection);
}

void PortCloser::startClosing() {
    reap();
    for (std::unique_ptr<SerialLink>& link : std::exchange(given_, {})) {
        SerialLink* l = link.release();
        // The link moves to the thread before it starts, and is destroyed there: a serial port
        // is closed on the thread it lives on. What the move left for that thread to do (its
        // timers and notifiers taken over) is done first, so that nothing of it is left behind.
        std::unique_ptr<QThread> thread(QThread::create([l] {
            QCoreApplication::sendPostedEvents();
            delete l;
        }));
        l->moveToThread(thread.get());
        thread->start();
        threads_.push_back(std::move(thread));
    }
}

void PortCloser::reap() {
    std::erase_if(threads_, [](const std::unique_ptr<QThread>& t) { return t->isFinished(); });
}

int PortCloser::finish(int ms) {
    startClosing();
    const QDeadlineTimer deadline(ms);
    for (const std::unique_ptr<QThread>& t : threads_) t->wait(deadline);
    reap();
    const int left = int(threads_.size());
    // A thread still inside the system's close() cannot be stopped, nor its object destroyed:
    // both are left to the end of the process.
    for (std::unique_ptr<QThread>& t : threads_) (void)t.release();
    threads_.clear();
    return left;
}

}  // namespace tavelin
