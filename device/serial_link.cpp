#include "device/serial_link.h"

#include <QDeadlineTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace tavelin {

namespace {
// How long `bytes` take on the line: 10 bits a byte (8-N-1), rounded up to the millisecond.
int line_time_ms(qint64 bytes) { return int((bytes * 10 * 1000 + kBaudRate - 1) / kBaudRate); }

// The most that takeArrived() takes in one call from a sensor that never stops sending.
constexpr qint64 kMaxTakenAtOnce = 64 * 1024;
}  // namespace

SerialLink::SerialLink(const QString& location) : location_(location) {
    writeTimer_.setSingleShot(true);
    writeTimer_.setTimerType(Qt::PreciseTimer);
    connect(&writeTimer_, &QTimer::timeout, this, [this] {
        // The system has taken nothing more for the whole time the rest needed: the port is
        // stuck. Cutting the frame short would leave half of it with the sensor.
        if (port_.bytesToWrite() > 0) markLost();
    });
    connect(&port_, &QSerialPort::bytesWritten, this, [this] { armWriteTimer(); });
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLink::checkError);
    recheckTimer_.setSingleShot(true);
    recheckTimer_.setInterval(kLossRecheckMs);
    connect(&recheckTimer_, &QTimer::timeout, this, [this] {
        if (!lost_ && port_.isOpen() && port_is_gone(port_, location_)) markLost();
    });
}

SerialLink::~SerialLink() {
    if (port_.isOpen()) port_.close();
}

std::unique_ptr<SerialLink> SerialLink::open(const QString& location, OpenFailure* failure) {
    std::unique_ptr<SerialLink> link(new SerialLink(location));
    QSerialPort& port = link->port_;
    port.setPortName(location);
    // Data bits, parity, stop bits and flow control stay at 8-N-1 without flow control;
    // the port is opened raw, so 0x03 and 0x04 reach us as bytes, not as signals or EOF.
    port.setBaudRate(kBaudRate);
    if (!port.open(QIODevice::ReadWrite)) {
        if (failure) *failure = explain_open_failure(location, port.error(), port.errorString());
        return nullptr;
    }
    return link;
}

void SerialLink::checkError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || lost_) return;
    // A port that failed to open keeps its error, for open() to explain.
    if (!port_.isOpen()) return;
#ifdef Q_OS_WIN
    // After a failed read or wait, Qt leaves its overlapped read marked as started and never
    // reads the port again: a link that would stay deaf is as good as lost. The sensor is then
    // looked for, and found, again.
    markLost();
#else
    if (port_is_gone(port_, location_)) return markLost();
    // A failed read on a port that is still there: the link goes on, reading again (while
    // probing, the blocking reads do not need Qt to; startReceiving sees to it then). The system
    // may take a moment to drop a port that has gone, though: asked again.
    port_.clearError();
    if (mode_ == Mode::Receiving) resumeReading();
    if (!recheckTimer_.isActive()) recheckTimer_.start();
#endif
}

void SerialLink::resumeReading() {
#ifndef Q_OS_WIN
    // POSIX: a read that fails with EAGAIN (what macOS answers for an empty line), EIO or EBADF
    // turns Qt's read notifier off, and only a new read size turns it on again. Windows has no
    // such step (see checkError).
    port_.setReadBufferSize(port_.readBufferSize());
#endif
}

void SerialLink::markLost() {
    if (lost_) return;
    lost_ = true;
    writeTimer_.stop();
    recheckTimer_.stop();
    // From the event loop: whoever hears of it may want to close the port, which must not
    // happen while the port is still inside its own read or write.
    QMetaObject::invokeMethod(this, &SerialLink::lost, Qt::QueuedConnection);
}

void SerialLink::pollSystem() {
    taking_ = true;
#ifdef Q_OS_WIN
    // A wait of 0 handles one completion: the line's event that starts a read, or that read.
    // Asked again until nothing more has completed.
    for (int turn = 0; turn < 16 && !lost_ && port_.bytesAvailable() < kMaxTakenAtOnce; ++turn) {
        if (port_.waitForReadyRead(0)) continue;
        if (port_.error() == QSerialPort::TimeoutError) break;
    }
#else
    // A wait of 0 only polls: what the system holds is read into the port's buffer.
    while (!lost_ && port_.bytesAvailable() < kMaxTakenAtOnce && port_.waitForReadyRead(0)) {
    }
#endif
    taking_ = false;
    if (port_.error() == QSerialPort::TimeoutError) port_.clearError();
}

void SerialLink::dropInput() {
    if (lost_ || !port_.isOpen()) return;
#ifdef Q_OS_WIN
    // The driver's input is dropped without aborting the read Qt keeps pending (which it would
    // report as an error), then whatever had already reached the port.
    PurgeComm(HANDLE(port_.handle()), PURGE_RXCLEAR);
    pollSystem();
    port_.skip(port_.bytesAvailable());
#else
    port_.clear(QSerialPort::Input);
#endif
}

bool SerialLink::writeAndWait(QByteArrayView bytes) {
    const QDeadlineTimer deadline(kWriteTimeoutMs, Qt::PreciseTimer);
    if (lost_ || !port_.isOpen()) return false;
    if (port_.write(bytes.data(), bytes.size()) != bytes.size()) {
        port_.clear(QSerialPort::Output);
        return false;
    }
    while (port_.bytesToWrite() > 0) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !port_.waitForBytesWritten(int(left))) {
            if (port_.error() == QSerialPort::TimeoutError) port_.clearError();
            port_.clear(QSerialPort::Output);
            return false;
        }
    }
    // Qt reports what it wrote at its next write event, and stops watching for one only then:
    // done now, so that none is left for the thread the port may be handed to.
    port_.flush();
    return true;
}

std::optional<char> SerialLink::readByteWithin(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    while (!lost_ && port_.isOpen() && port_.bytesAvailable() == 0) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !port_.waitForReadyRead(int(left))) {
            // A wait that simply ran out is reported as TimeoutError; that is no fault.
            if (port_.error() == QSerialPort::TimeoutError) port_.clearError();
            break;
        }
    }
    char byte = 0;
    if (port_.bytesAvailable() > 0 && port_.getChar(&byte)) return byte;
    return std::nullopt;
}

void SerialLink::startReceiving() {
    if (mode_ == Mode::Receiving) return;
    mode_ = Mode::Receiving;
    if (lost_) return;  // lost() is on its way
    if (!port_.isOpen()) return markLost();
    connect(&port_, &QSerialPort::readyRead, this, [this] {
        if (!taking_) emit arrived();
    });
    // A read that failed during the probe may have left Qt not reading the port.
    resumeReading();
    // What arrived before is announced now.
    if (port_.bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &SerialLink::arrived, Qt::QueuedConnection);
}

QByteArray SerialLink::takeArrived() {
    if (lost_ || !port_.isOpen()) return {};
    pollSystem();
    return port_.readAll();
}

bool SerialLink::write(QByteArrayView bytes) {
    if (lost_ || !port_.isOpen()) return false;
    qsizetype taken = 0;
#ifndef Q_OS_WIN
    // Straight to the system when nothing is queued before them: no copy of the bytes (a frame
    // holds the password) is left in the port's own buffer, which is freed unwiped.
    if (port_.bytesToWrite() == 0) {
        const ssize_t n = ::write(int(port_.handle()), bytes.data(), size_t(bytes.size()));
        if (n > 0) {
            taken = qsizetype(n);
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            markLost();
            return false;
        }
    }
#endif
    const QByteArrayView rest = bytes.sliced(taken);
    if (!rest.isEmpty()) {
        if (port_.write(rest.data(), rest.size()) != rest.size()) {
            // The port would not even queue them: it is no longer usable.
            markLost();
            return false;
        }
        // Handed to the system now rather than at the next turn of the event loop, so that
        // what the sensor sends from here on is what it sent after the request.
        port_.flush();
    }
    armWriteTimer();
    return true;
}

void SerialLink::armWriteTimer() {
    const qint64 pending = port_.bytesToWrite();
    if (pending == 0 || lost_) return writeTimer_.stop();
    // From the last progress: the system must take the rest within the write time-out plus
    // the time the rest needs on the line.
    writeTimer_.start(writeTimeoutMs_ + line_time_ms(pending));
}

}  // namespace tavelin
