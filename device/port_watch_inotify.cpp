// Linux: the folder's entries created, moved in, deleted or moved out, from inotify.
#include <QtGlobal>
#if defined(Q_OS_LINUX)

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>

#include "device/port_watch.h"

namespace tavelin {

struct PortWatch::System {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;

    ~System() {
        notifier.reset();
        if (fd >= 0) close(fd);
    }

    // What the queue holds now, at most a few buffers' worth a call: more waits for the next.
    QList<std::pair<bool, QString>> take() const {
        QList<std::pair<bool, QString>> changes;
        alignas(inotify_event) char buffer[4096];
        for (int reads = 0; reads < 16; ++reads) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            ssize_t at = 0;
            while (at + ssize_t(sizeof(inotify_event)) <= got) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                // An overflow of the queue names nothing: what it lost, the passes find.
                if (at > got || event->len == 0) continue;
                // The name is padded with NULs.
                const QString name = QFile::decodeName(event->name);
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    changes.append({true, name});
                else if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                    changes.append({false, name});
            }
        }
        return changes;
    }
};

PortWatch::PortWatch(const QString& folder, QObject* parent)
    : QObject(parent), system_(std::make_unique<System>()) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    const uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
    if (inotify_add_watch(fd, QFile::encodeName(folder).constData(), events) < 0) {
        close(fd);
        return;
    }
    system_->fd = fd;
    system_->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(system_->notifier.get(), &QSocketNotifier::activated, this,
            [this] { report(system_->take()); });
}

PortWatch::~PortWatch() = default;

bool PortWatch::active() const { return system_->fd >= 0; }

}  // namespace tavelin

#endif
