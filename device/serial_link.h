#pragma once

// The open serial connection to a Tavelin sensor, with the line settings the sensor needs:
// 115200 baud, a raw 8-bit line (no byte taken by the tty layer), each read bounded by 0.1 s
// and each write by 0.01 s.
//
// Two ways to use it, on the thread it lives on:
//   - blocking, for the presence probe on a worker thread (dropInput, writeAndWait,
//     readByteWithin);
//   - event-driven, once the probe has found the sensor and handed the link to the window's
//     thread (moveToThread): startReceiving(), takeArrived() and write() never wait; bytes come
//     out of received() as they arrive, and a port that goes away is reported by lost().

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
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
    // Closes the port, which gets back the line settings it had and loses its lock file. The
    // system may wait for unsent output there: see PortCloser.
    ~SerialLink() override;

    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    const QString& location() const { return location_; }

    // Blocking, for the probe: drops whatever the system holds of what arrived.
    void dropInput();
    // Blocking: writes all the bytes within the write time-out. False when they could not all
    // go; what was not sent is then dropped.
    bool writeAndWait(QByteArrayView bytes);
    // Blocking: the next byte, if one arrives within `timeoutMs`.
    std::optional<char> readByteWithin(int timeoutMs);

    // Event-driven: from now on every byte that arrives is handed out by received(), in order.
    // What arrived before is handed out at once. A link lost before this reports it now.
    void startReceiving();
    // Event-driven: every byte that has arrived and not been handed out yet, what the system
    // holds included, taken now without waiting (and not handed out by received()). What comes
    // after this call arrived after it.
    QByteArray takeArrived();
    // Event-driven: hands all the bytes to the system now, in one piece. False when the port
    // is closed or lost (then nothing of them goes). A write is never cut short: when the
    // system has not taken all of it within the write time-out plus the bytes' own time on
    // the line, the port is treated as lost.
    bool write(QByteArrayView bytes);

signals:
    void received(const QByteArray& bytes);
    // The port has gone (the sensor unplugged, say), or will not take what is written to it:
    // it stays unusable, and should be closed (PortCloser). Once, and always from the event
    // loop, never from inside a call to this link.
    void lost();

private:
    explicit SerialLink(const QString& location);
    static constexpr int kLossRecheckMs = 500;

    void checkError(QSerialPort::SerialPortError error);
    void markLost();
    void handOut();
    void armWriteTimer();

    QString location_;
    QSerialPort port_{this};
    QTimer writeTimer_{this};
    QTimer recheckTimer_{this};
    bool receiving_ = false;
    bool taking_ = false;
    bool lost_ = false;
};

}  // namespace tavelin
