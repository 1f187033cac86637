// macOS and the BSDs: kqueue says that the folder was written to (an entry made or removed),
// not which entry; the folder is listed again and compared with the last listing.
#include <QtGlobal>
#if defined(Q_OS_DARWIN) || defined(Q_OS_FREEBSD) || defined(Q_OS_NETBSD) || defined(Q_OS_OPENBSD)

#include <fcntl.h>
#include <sys/event.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include "device/port_watch.h"

namespace tavelin {

namespace {
QSet<QString> entries_of(const QString& folder) {
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::System |
                                                     QDir::Hidden | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

#if defined(O_EVTONLY)
// Watched only: an unmount is not held up by it.
constexpr int kFolderOpen = O_EVTONLY | O_CLOEXEC;
#else
constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
}  // namespace

struct PortWatch::System {
    QString folder;
    int folderFd = -1;
    int queue = -1;
    std::unique_ptr<QSocketNotifier> notifier;

    ~System() {
        notifier.reset();
        if (queue >= 0) close(queue);
        if (folderFd >= 0) close(folderFd);
    }

    // Takes the notices waiting (with EV_CLEAR, one stands for any number of writes).
    void drain() const {
        struct kevent got[8];
        const timespec now = {0, 0};
        for (int rounds = 0; rounds < 16; ++rounds)
            if (kevent(queue, nullptr, 0, got, 8, &now) <= 0) break;
    }
};

PortWatch::PortWatch(const QString& folder, QObject* parent)
    : QObject(parent), system_(std::make_unique<System>()) {
    system_->folder = folder;
    system_->folderFd = open(QFile::encodeName(folder).constData(), kFolderOpen);
    if (system_->folderFd < 0) return;
    system_->queue = kqueue();
    if (system_->queue < 0) return;
    fcntl(system_->queue, F_SETFD, FD_CLOEXEC);
    struct kevent change;
    EV_SET(&change, system_->folderFd, EVFILT_VNODE, EV_ADD | EV_CLEAR, NOTE_WRITE, 0, 0);
    if (kevent(system_->queue, &change, 1, nullptr, 0, nullptr) < 0) {
        close(system_->queue);
        system_->queue = -1;
        return;
    }
    // Listed once the watch is on: nothing made in between goes unseen.
    present_ = entries_of(folder);
    system_->notifier = std::make_unique<QSocketNotifier>(system_->queue, QSocketNotifier::Read);
    connect(system_->notifier.get(), &QSocketNotifier::activated, this, [this] {
        system_->drain();
        compare(entries_of(system_->folder));
    });
}

PortWatch::~PortWatch() = default;

bool PortWatch::active() const { return system_->queue >= 0; }

}  // namespace tavelin

#endif
