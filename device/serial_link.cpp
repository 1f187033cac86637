#include "device/serial_link.h"

#include <QElapsedTimer>

#include "device/protocol.h"

namespace tavelin {

SerialLink::SerialLink() {
    connect(&port_, &QSerialPort::readyRead, this, [this] {
        // Nobody reads between exchanges: a device that keeps sending must not fill memory,
        // so only the newest bytes are kept.
        const qint64 unread = port_.bytesAvailable();
        if (unread > kMaxUnreadBytes) port_.skip(unread - kMaxUnreadBytes);
        emit bytesArrived();
    });
    connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError || broken_) return;
        broken_ = true;
        // A port whose device has gone keeps reporting itself readable: closed, it stops.
        // Not from here, though: the port is still inside its own read when it reports.
        QMetaObject::invokeMethod(
            this, [this] { port_.close(); }, Qt::QueuedConnection);
        emit broken();
    });
}

SerialLink::~SerialLink() {
    if (port_.isOpen()) port_.close();
}

std::unique_ptr<SerialLink> SerialLink::open(const QString& location) {
    std::unique_ptr<SerialLink> link(new SerialLink);
    QSerialPort& port = link->port_;
    port.setPortName(location);
    // Data bits, parity, stop bits and flow control stay at 8-N-1 without flow control;
    // the port is opened raw, so 0x03 and 0x04 reach us as bytes, not as signals or EOF.
    port.setBaudRate(kBaudRate);
    if (!port.open(QIODevice::ReadWrite)) return nullptr;
    return link;
}

void SerialLink::discardReceived() {
    if (!broken_ && port_.isOpen()) port_.clear(QSerialPort::Input);
}

bool SerialLink::write(QByteArrayView bytes) {
    QElapsedTimer clock;
    clock.start();
    if (broken_ || !port_.isOpen()) return false;
    if (port_.write(bytes.data(), bytes.size()) != bytes.size()) {
        port_.clear(QSerialPort::Output);
        return false;
    }
    while (port_.bytesToWrite() > 0) {
        const qint64 left = kWriteTimeoutMs - clock.elapsed();
        if (left <= 0 || !port_.waitForBytesWritten(int(left))) {
            if (port_.error() == QSerialPort::TimeoutError) port_.clearError();
            port_.clear(QSerialPort::Output);
            return false;
        }
    }
    return true;
}

ReadResult SerialLink::takeReceivedByte() {
    char byte = 0;
    if (port_.bytesAvailable() > 0 && port_.getChar(&byte)) return {ReadResult::Status::Byte, byte};
    return {broken_ ? ReadResult::Status::Failed : ReadResult::Status::Nothing, 0};
}

ReadResult SerialLink::readByte(int timeoutMs) {
    if (port_.bytesAvailable() == 0 && !broken_ && port_.isOpen() &&
        !port_.waitForReadyRead(timeoutMs)) {
        // A wait that simply ran out is reported as TimeoutError; that is no fault.
        if (port_.error() == QSerialPort::TimeoutError) port_.clearError();
    }
    if (!port_.isOpen()) return {ReadResult::Status::Failed, 0};
    return takeReceivedByte();
}

}  // namespace tavelin
