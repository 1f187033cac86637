#pragma once

// The open serial connection to a Tavelin sensor, with the line settings the sensor needs:
// 115200 baud, a raw 8-bit line (no byte taken by the tty layer), each read bounded by 0.1 s
// and each write by 0.01 s.
//
// A link stays on the thread that opened it: Qt's serial port must (on Windows its reads and
// writes complete only on the thread that started them). Two ways to use it there:
//   - blocking, for the presence probe (writeAndWait, readByteWithin);
//   - event-driven, once the probe has found the sensor and the thread serves the port with an
//     event loop (ServedLink): startReceiving(), write() and dropInput() are called there
//     through queued calls, and the signals reach the session on the window's thread.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QThread>
#include <QTimer>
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

    // Drops whatever arrived and was not read yet.
    void dropInput();

    // Blocking: writes all the bytes within the write time-out. False when they could not all
    // go; what was not sent is then dropped.
    bool writeAndWait(QByteArrayView bytes);
    // Blocking: the next byte, if one arrives within `timeoutMs`.
    std::optional<char> readByteWithin(int timeoutMs);

    // Event-driven: from now on every byte that arrives is handed out by received(), in order.
    // A link lost before this reports it now.
    void startReceiving();
    // Event-driven: queues the bytes; writeStarted() tells when the port has taken them (any
    // byte received() after it arrived after), and written() follows once, true when all of
    // them went out within the write time-out, false otherwise (what was not sent is then
    // dropped). One write at a time: a write asked for while one runs fails at once.
    void write(QByteArrayView bytes);

signals:
    void received(const QByteArray& bytes);
    void writeStarted();
    void written(bool ok);
    // The port has gone (the sensor unplugged, say): it is closed and stays unusable. Once.
    void lost();

private:
    explicit SerialLink(const QString& location);
    static constexpr int kLossRecheckMs = 500;

    void checkError(QSerialPort::SerialPortError error);
    void markLost();
    void endWrite(bool ok);

    QString location_;
    QSerialPort port_{this};
    QTimer writeTimer_{this};
    bool writing_ = false;
    bool lost_ = false;
    bool recheckPending_ = false;
};

// The device port, served by the thread that opened it, which runs an event loop for it until
// this goes. The session talks to link() through queued calls and its signals.
class ServedLink {
public:
    // `link` lives on `thread`, which owns it and deletes itself once it has finished.
    ServedLink(QThread* thread, SerialLink* link);
    // Ends the thread's event loop, and waits for it: the port is closed there.
    ~ServedLink();

    ServedLink(const ServedLink&) = delete;
    ServedLink& operator=(const ServedLink&) = delete;

    SerialLink* link() const { return link_; }
    const QString& location() const { return location_; }

private:
    QThread* thread_;
    SerialLink* link_;
    QString location_;
};

}  // namespace tavelin
