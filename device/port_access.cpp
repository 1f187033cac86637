#include "device/port_access.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QSerialPortInfo>
#else
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#endif

namespace tavelin {

#ifdef Q_OS_WIN

OpenFailure explain_open_failure(const QString&, QSerialPort::SerialPortError error) {
    // A COM port opens for one program at a time; "access denied" means another one has it.
    if (error == QSerialPort::PermissionError) return {OpenFailure::Cause::InUse, {}};
    return {};
}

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
}  // namespace

OpenFailure explain_open_failure(const QString& location, QSerialPort::SerialPortError error) {
    if (error != QSerialPort::PermissionError) return {};
    // Qt says "permission error" both for a port this user may not open and for one that is
    // locked or held exclusively by another program.
    const QByteArray path = QFileInfo(location).canonicalFilePath().toLocal8Bit();
    if (path.isEmpty()) return {};
    if (access(path.constData(), R_OK | W_OK) == 0) return {OpenFailure::Cause::InUse, {}};
    if (errno != EACCES) return {};
    struct stat st {};
    QString group;
    // A group that may read and write it is the one to join (dialout, uucp...).
    if (stat(path.constData(), &st) == 0 && (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP))
        group = group_name(st.st_gid);
    return {OpenFailure::Cause::PermissionDenied, group};
}

bool port_is_gone(QSerialPort& port, const QString& location) {
    // The device node removed (a USB adapter pulled out), or the line hung up.
    if (!QFileInfo::exists(location)) return true;
    if (!port.isOpen()) return true;
    pollfd p{int(port.handle()), POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

#endif

}  // namespace tavelin
