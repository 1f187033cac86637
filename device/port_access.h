#pragma once

// What the system can tell about a serial port beyond "it failed": why it could not be opened,
// and whether a port that reported an error has really gone. The answers differ by platform;
// this is the one place that knows how to ask.

#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tavelin {

struct OpenFailure {
    enum class Cause {
        Other,             // missing, not a serial port, or any other reason
        PermissionDenied,  // the user may not open it
        InUse,             // another program holds it
        StaleLock,         // a lock file left by a program that has ended keeps it closed
    };
    Cause cause = Cause::Other;
    // With PermissionDenied, where the system says so: the group that may open the port.
    QString group;
    // With StaleLock: the lock file.
    QString lockFile;
    // The system's own words for it.
    QString reason;
};

// Why opening `location` failed with `error` (`reason` as the port said it). Qt reports a busy
// port, a forbidden one and one locked by a lock file alike; the system is asked which it is.
OpenFailure explain_open_failure(const QString& location, QSerialPort::SerialPortError error,
                                 const QString& reason = {});

// Whether the open port `port` (opened from `location`) has gone: the sensor unplugged, its
// device node removed, the line hung up. A read cancelled or failed on a port that is still
// there is not a loss.
bool port_is_gone(QSerialPort& port, const QString& location);

#ifndef Q_OS_WIN
// Whether the system reports the terminal open on `fd` as gone: hung up, or its device
// removed. Takes nothing from it. (Part of port_is_gone, which also asks for the node.)
bool descriptor_reports_loss(int fd);
#endif

// The program that holds a port, as the port's lock file tells (UUCP style: the process id
// first; Qt and most programs write their name after it).
struct LockHolder {
    QString lockFile;
    qint64 pid = 0;
    // The running program's name where the system tells, else the one the file gives; may be
    // empty.
    QString program;
};

// The holder named by the lock file of `location`, when there is such a file and it names a
// process. Nothing on Windows, which has no lock files.
std::optional<LockHolder> lock_holder(const QString& location);

// What the system knows of the device behind a port, to tell one box from another: a USB
// adapter's serial number and its vendor and product ids. Empty for a port it knows nothing of
// (a built-in port, a pseudo-terminal).
struct PortIdentity {
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    bool known() const { return !serialNumber.isEmpty() || vendorId || productId; }
};

// The identity of each of `locations` (paths, links included, or Windows names), in order,
// from one listing of the system's serial ports.
std::vector<PortIdentity> port_identities(const QStringList& locations);

// Lock files (POSIX: "LCK..<port>", made by Qt's serial port when it opens a port and removed
// when it closes it) must not outlive the process, however it ends. Nothing of this does
// anything on Windows, where ports have none.
//
// Notes what this process's lock files say of it: its process id, its program's name and its
// host's, as Qt's serial port writes them. Call once, first thing in main, before any thread.
void prepare_lock_file_removal();

// Marks the lock file that opening a port from `location` makes as this process's for as long
// as it lives: made before the port is opened, gone once it is closed.
class OwnLockFile {
public:
    explicit OwnLockFile(const QString& location);
    ~OwnLockFile();
    OwnLockFile(const OwnLockFile&) = delete;
    OwnLockFile& operator=(const OwnLockFile&) = delete;

private:
    int slot_ = -1;
};

// Removes the lock files of the ports marked above that name this process, this program and
// this host, and no other: for the ends of the process that close no port (exit(), a thread
// stuck in the system, a fatal signal). Async-signal-safe: it touches no port, thread or
// allocator, only files.
void remove_own_lock_files();

}  // namespace tavelin
