#include "device/port_access.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSysInfo>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>
#ifdef Q_OS_MACOS
#include <libproc.h>
#endif
#endif

namespace tavelin {

#ifdef Q_OS_WIN

OpenFailure explain_open_failure(const QString&, QSerialPort::SerialPortError error,
                                 const QString& reason) {
    OpenFailure failure;
    failure.reason = reason;
    // A COM port opens for one program at a time; "access denied" means another one has it.
    if (error == QSerialPort::PermissionError) failure.cause = OpenFailure::Cause::InUse;
    return failure;
}

std::optional<LockHolder> lock_holder(const QString&) { return std::nullopt; }

void prepare_lock_file_removal() {}

OwnLockFile::OwnLockFile(const QString&) {}

OwnLockFile::~OwnLockFile() = default;

void remove_own_lock_files() {}

bool port_is_gone(QSerialPort& port, const QString& location) {
    Q_UNUSED(port);
    // Purging or cancelling a read makes Qt report an error on a port that is still there;
    // only a port that the system no longer lists is gone.
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports)
        if (info.portName().compare(location, Qt::CaseInsensitive) == 0) return false;
    return true;
}

#else

namespace {
QString group_name(gid_t gid) {
    long size = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return QString::fromLocal8Bit(found->gr_name);
}

// Where Qt's serial port looks for lock files, in its order.
constexpr const char* kLockFolders[] = {"/var/lock",         "/etc/locks", "/var/spool/locks",
                                        "/var/spool/uucp",   "/tmp",       "/var/tmp",
                                        "/var/lock/lockdev", "/run/lock"};

// The lock file Qt's serial port takes for `location` (UUCP style, "LCK..<name>"), looked for
// where Qt looks: the first of these folders that can be read and either holds the file or can
// be written.
QString lock_file_of(const QString& location) {
    QString name = location.startsWith(QLatin1String("/dev/")) ? location.mid(5) : location;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char* folder : kLockFolders) {
        const QString path = QLatin1String(folder) + QLatin1String("/LCK..") + name;
        const QFileInfo info{QLatin1String(folder)};
        if (info.isReadable() && (QFile::exists(path) || info.isWritable())) return path;
    }
    return {};
}

// Whether the lock file at `path` names a process that has ended.
bool owner_is_gone(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    bool ok = false;
    const qint64 pid = file.readLine(32).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0) return false;
    return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}
}  // namespace

OpenFailure explain_open_failure(const QString& location, QSerialPort::SerialPortError error,
                                 const QString& reason) {
    OpenFailure failure;
    failure.reason = reason;
    if (error != QSerialPort::PermissionError) return failure;
    // Qt says "permission error" for a port this user may not open, for one that is locked or
    // held exclusively by another program, and for one whose lock file was left by a program
    // that has ended but cannot be removed by this user.
    const QByteArray path = QFileInfo(location).canonicalFilePath().toLocal8Bit();
    if (path.isEmpty()) return failure;
    if (access(path.constData(), R_OK | W_OK) == 0) {
        const QString lock = lock_file_of(location);
        if (!lock.isEmpty() && owner_is_gone(lock)) {
            failure.cause = OpenFailure::Cause::StaleLock;
            failure.lockFile = lock;
        } else {
            failure.cause = OpenFailure::Cause::InUse;
        }
        return failure;
    }
    if (errno != EACCES) return failure;
    failure.cause = OpenFailure::Cause::PermissionDenied;
    struct stat st {};
    // A group that may read and write it is the one to join (dialout, uucp...).
    if (stat(path.constData(), &st) == 0 && (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP))
        failure.group = group_name(st.st_gid);
    return failure;
}

std::optional<LockHolder> lock_holder(const QString& location) {
    LockHolder holder;
    holder.lockFile = lock_file_of(location);
    QFile file(holder.lockFile);
    if (holder.lockFile.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    // "1234\nprogram\nhost\n" (Qt) or "      1234 program user\n" (minicom and others).
    const QList<QByteArray> words = file.read(512).simplified().split(' ');
    bool ok = false;
    holder.pid = words.value(0).toLongLong(&ok);
    if (!ok || holder.pid <= 0) return std::nullopt;
    // The program as it was started, from the system where it tells (Linux): the file's own
    // word may be a name the program chose, and the system's short name is cut at 15 bytes.
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(holder.pid));
    if (command.open(QIODevice::ReadOnly)) {
        const QByteArray first = command.read(4096).split('\0').value(0);
        holder.program = QFileInfo(QString::fromLocal8Bit(first)).fileName();
    }
    if (holder.program.isEmpty()) holder.program = QString::fromLocal8Bit(words.value(1)).left(64);
    return holder;
}

namespace {
// What remove_own_lock_files() needs is made beforehand, since it may run in a signal handler:
// a fixed table of paths, and the head of this process's lock files. Process-wide by nature,
// as the signal's handler is.
//
// A slot is Free, being Filled by the thread that opens a port, Armed while the port may hold
// its lock file, or Taken while the file is being removed.
enum SlotState : int { Free, Filling, Armed, Taken };
struct LockSlot {
    std::atomic<int> state{Free};
    char path[256] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
// More ports than any search or command holds at once.
LockSlot lockSlots[512];

// "<pid>\n<program>\n<host>\n": the first three lines of Qt's lock files (more follow).
char ownHead[512];
std::size_t ownHeadLength = 0;
pid_t ownPid = 0;

// The program's name as Qt's lock files give it: the system's own word for the process.
QByteArray program_name() {
#if defined(Q_OS_LINUX)
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    if (n <= 0 || std::size_t(n) >= sizeof exe) return {};
    QByteArray path(exe, n);
    if (path.endsWith(" (deleted)")) path.chop(10);
    return path.mid(path.lastIndexOf('/') + 1);
#elif defined(Q_OS_MACOS)
    char name[1024] = {};
    proc_name(getpid(), name, sizeof name);
    return QByteArray(name);
#else
    // Where Qt cannot ask the system, it writes no name.
    return {};
#endif
}

// Removes the file at `path` if it begins with ownHead.
void remove_if_own(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    char head[sizeof ownHead];
    std::size_t got = 0;
    for (ssize_t n; got < ownHeadLength; got += std::size_t(n))
        if ((n = read(fd, head + got, ownHeadLength - got)) <= 0) break;
    close(fd);
    if (got == ownHeadLength && std::memcmp(head, ownHead, ownHeadLength) == 0) unlink(path);
}
}  // namespace

void prepare_lock_file_removal() {
    if (ownHeadLength > 0) return;
    const QByteArray head = QByteArray::number(qint64(getpid())) + '\n' + program_name() + '\n' +
                            QSysInfo::machineHostName().toUtf8() + '\n';
    if (std::size_t(head.size()) > sizeof ownHead) return;
    std::memcpy(ownHead, head.constData(), std::size_t(head.size()));
    ownPid = getpid();
    ownHeadLength = std::size_t(head.size());
}

OwnLockFile::OwnLockFile(const QString& location) {
    const QByteArray path = QFile::encodeName(lock_file_of(location));
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof LockSlot::path) return;
    for (int i = 0; i < int(std::size(lockSlots)); ++i) {
        int free = Free;
        if (!lockSlots[i].state.compare_exchange_strong(free, Filling)) continue;
        std::memcpy(lockSlots[i].path, path.constData(), std::size_t(path.size()) + 1);
        lockSlots[i].state.store(Armed);
        slot_ = i;
        return;
    }
}

OwnLockFile::~OwnLockFile() {
    if (slot_ < 0) return;
    // Taken while its file is being removed at the process's end: that takes a moment.
    int armed = Armed;
    while (!lockSlots[slot_].state.compare_exchange_weak(armed, Free)) armed = Armed;
}

void remove_own_lock_files() {
    // In a child made by fork(), the locks are the parent's.
    if (ownHeadLength == 0 || getpid() != ownPid) return;
    for (LockSlot& slot : lockSlots) {
        int armed = Armed;
        if (!slot.state.compare_exchange_strong(armed, Taken)) continue;
        remove_if_own(slot.path);
        slot.state.store(Armed);
    }
}

namespace {
// Errors with which the system answers on a terminal that has gone: the descriptor no longer
// valid, the device removed (ENXIO, ENODEV: macOS after a USB adapter is pulled out), the line
// hung up (EIO: Linux).
bool is_loss_error(int error) {
    return error == EBADF || error == ENXIO || error == ENODEV || error == EIO;
}
}  // namespace

bool descriptor_reports_loss(int fd) {
    // Not poll(): on macOS it "does not support devices" and answers POLLNVAL for every
    // terminal, alive or not. What both systems do report is asked instead, taking no byte.
    termios attributes{};
    if (tcgetattr(fd, &attributes) != 0) return is_loss_error(errno);
    // A line hung up reads as an end of file: select() says it is readable while there is
    // nothing to read (the two answers come from the same count of waiting bytes).
    if (fd >= FD_SETSIZE) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval now{0, 0};
    int ready = 0;
    do {
        ready = select(fd + 1, &readable, nullptr, nullptr, &now);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return errno == EBADF;
    if (ready == 0) return false;
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) return is_loss_error(errno);
    return waiting == 0;
}

bool port_is_gone(QSerialPort& port, const QString& location) {
    // The device node removed (a USB adapter pulled out), or the line hung up.
    if (!port.isOpen()) return true;
    if (!QFileInfo::exists(location)) return true;
    return descriptor_reports_loss(int(port.handle()));
}

#endif

std::vector<PortIdentity> port_identities(const QStringList& locations) {
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
    std::vector<PortIdentity> identities;
    identities.reserve(size_t(locations.size()));
    for (const QString& location : locations) {
        PortIdentity identity;
#ifdef Q_OS_WIN
        const auto same = [&](const QSerialPortInfo& info) {
            return info.portName().compare(location, Qt::CaseInsensitive) == 0;
        };
#else
        // A link (/dev/tty.tavelin) stands for the node the system lists (/dev/ttyUSB0).
        const QString node = QFileInfo(location).canonicalFilePath();
        const auto same = [&](const QSerialPortInfo& info) {
            return !node.isEmpty() && info.systemLocation() == node;
        };
#endif
        for (const QSerialPortInfo& info : available) {
            if (!same(info)) continue;
            identity.serialNumber = info.serialNumber();
            if (info.hasVendorIdentifier()) identity.vendorId = info.vendorIdentifier();
            if (info.hasProductIdentifier()) identity.productId = info.productIdentifier();
            break;
        }
        identities.push_back(identity);
    }
    return identities;
}

}  // namespace tavelin
