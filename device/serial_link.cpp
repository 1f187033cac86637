#include "device/serial_link.h"

#include <QDeadlineTimer>

#include "device/protocol.h"

namespace tavelin {

SerialLink::SerialLink(const QString& location) : location_(location) {
    writeTimer_.setSingleShot(true);
    writeTimer_.setTimerType(Qt::PreciseTimer);
    writeTimer_.setInterval(kWriteTimeoutMs);
    connect(&writeTimer_, &QTimer::timeout, this, [this] {
        // What the port could take without waiting may not have been handed over yet.
        port_.flush();
        if (writing_) endWrite(port_.bytesToWrite() == 0);
    });
    connect(&port_, &QSerialPort::bytesWritten, this, [this] {
        if (writing_ && port_.bytesToWrite() == 0) endWrite(true);
    });
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLink::checkError);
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
        if (failure) *failure = explain_open_failure(location, port.error());
        return nullptr;
    }
    return link;
}

void SerialLink::checkError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || lost_) return;
    // A port that failed to open keeps its error, for open() to explain.
    if (!port_.isOpen()) return;
    if (!port_is_gone(port_, location_)) {
        // A cancelled or failed read on a port that is still there: the link goes on. The
        // system may take a moment to drop a port that has gone, though: asked again.
        port_.clearError();
        if (recheckPending_) return;
        recheckPending_ = true;
        QTimer::singleShot(kLossRecheckMs, this, [this] {
            recheckPending_ = false;
            if (!lost_ && port_.isOpen() && port_is_gone(port_, location_)) markLost();
        });
        return;
    }
    markLost();
}

void SerialLink::markLost() {
    lost_ = true;
    // A port whose device has gone keeps reporting itself readable: closed, it stops. Not from
    // here, though: the port may still be inside its own read when it reports.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (port_.isOpen()) port_.close();
        },
        Qt::QueuedConnection);
    if (writing_) endWrite(false);
    emit lost();
}

void SerialLink::dropInput() {
    if (lost_ || !port_.isOpen()) return;
#ifdef Q_OS_WIN
    // Purging the driver's buffer would cancel the read Qt keeps pending, which it reports as
    // an error; dropping what reached us is enough there.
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
    if (lost_) {
        // Lost while it was probed, before anyone listened.
        emit lost();
        return;
    }
    const auto hand_out = [this] {
        if (port_.bytesAvailable() > 0) emit received(port_.readAll());
    };
    connect(&port_, &QSerialPort::readyRead, this, hand_out);
    hand_out();
}

void SerialLink::write(QByteArrayView bytes) {
    if (lost_ || !port_.isOpen() || writing_) {
        emit written(false);
        return;
    }
    writing_ = true;
    // Told before the port takes the bytes: it may report them written from inside write().
    // Nothing is read on this thread in between.
    emit writeStarted();
    if (port_.write(bytes.data(), bytes.size()) != bytes.size()) return endWrite(false);
    if (writing_) writeTimer_.start();
}

void SerialLink::endWrite(bool ok) {
    writeTimer_.stop();
    writing_ = false;
    if (!ok && port_.isOpen()) port_.clear(QSerialPort::Output);
    emit written(ok);
}

ServedLink::ServedLink(QThread* thread, SerialLink* link)
    : thread_(thread), link_(link), location_(link->location()) {}

ServedLink::~ServedLink() {
    thread_->quit();
    thread_->wait();
}

}  // namespace tavelin
