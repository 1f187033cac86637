#pragma once

// The open serial connection to a Tavelin sensor, with the line settings the sensor needs:
// 115200 baud, a raw 8-bit line (no byte taken by the tty layer), each read bounded by 0.1 s
// and each write by 0.01 s.
//
// Two ways to use it, never both at once:
//   - blocking, on the worker thread of a presence probe, which owns the link until it hands
//     it over (writeAndWait, readByteWithin);
//   - event-driven, once handed to the window's thread: startReceiving() turns every byte
//     that arrives into received(), and write() reports its end without blocking.

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "device/port_access.h"

namespace tavelin {

class SerialLink : public QObject {
    Q_OBJECT
public:
    // Opens the port by name (Windows) or device path. Null when it cannot be opened, and then
    // `failure`, if given, says why.
    static std::unique_ptr<SerialLink> open(const QString& location,
                                            OpenFailure* failure = nullptr);
    ~SerialLink() override;

    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    const QString& location() const { return location_; }
    bool isLost() const { return lost_; }

    // Drops whatever arrived and was not read yet.
    void dropInput();

    // Blocking: writes all the bytes within the write time-out. False when they could not all
    // go; what was not sent is then dropped.
    bool writeAndWait(QByteArrayView bytes);
    // Blocking: the next byte, if one arrives within `timeoutMs`.
    std::optional<char> readByteWithin(int timeoutMs);

    // Event-driven: from now on every byte that arrives is handed out by received(), in order.
    void startReceiving();
    // Event-driven: queues the bytes; `done` runs once, true when all of them went out within
    // the write time-out, false otherwise (what was not sent is then dropped). One write at a
    // time: a write asked for while one runs fails at once.
    void write(QByteArrayView bytes, std::function<void(bool)> done);

signals:
    void received(const QByteArray& bytes);
    // The port has gone (the sensor unplugged, say): it is closed and stays unusable. Once.
    void lost();

private:
    explicit SerialLink(const QString& location);
    void checkError(QSerialPort::SerialPortError error);
    void endWrite(bool ok);

    QString location_;
    QSerialPort port_{this};
    QTimer writeTimer_{this};
    std::function<void(bool)> writeDone_;
    bool lost_ = false;
};

}  // namespace tavelin
