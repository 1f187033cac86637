#pragma once

// The open serial connection to a Tavelin sensor, with the line settings the sensor needs:
// 115200 baud, a raw 8-bit line (no byte taken by the tty layer), each read bounded by 0.1 s
// and each write by 0.01 s.
//
// It is used in one of two modes, on the thread it lives on:
//   - Probing (from opening): blocking calls for the presence probe on a worker thread
//     (dropInput, writeAndWait, readByteWithin);
//   - Receiving (from startReceiving, once the probe has found the sensor and the link has been
//     handed to the window's thread): nothing waits. arrived() says that bytes are there to be
//     taken with takeArrived(); write() hands bytes to the system at once; a port that goes away
//     is reported by lost().

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "device/port_access.h"
#include "device/protocol.h"

namespace tavelin {

class SerialLink : public QObject {
    Q_OBJECT
public:
    enum class Mode { Probing, Receiving };

    // Opens the port by name (Windows) or device path, in Probing mode. Null when it cannot be
    // opened, and then `failure`, if given, says why.
    static std::unique_ptr<SerialLink> open(const QString& location,
                                            OpenFailure* failure = nullptr);
    // Closes the port, which gets back the line settings it had and loses its lock file. The
    // system may wait for unsent output there: see PortCloser.
    ~SerialLink() override;

    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    const QString& location() const { return location_; }

    // Probing: drops whatever the system and the port hold of what arrived.
    void dropInput();
    // Probing: writes all the bytes within the write time-out. False when they could not all
    // go; what was not sent is then dropped.
    bool writeAndWait(QByteArrayView bytes);
    // Probing: the next byte, if one arrives within `timeoutMs`.
    std::optional<char> readByteWithin(int timeoutMs);

    // Switches to Receiving: from now on the port is read, and arrived() is emitted whenever
    // bytes come. A link lost before this reports it now.
    void startReceiving();
    // Receiving: every byte that has arrived and not been taken yet, what the system holds
    // included, taken now without waiting. What comes after this call arrived after it.
    QByteArray takeArrived();
    // Receiving: hands all the bytes to the system now, in one piece. False when the port is
    // closed or lost (then nothing of them goes). A write is never cut short: when the system
    // has not taken all of it within the write time-out plus the bytes' own time on the line,
    // the port is treated as lost.
    bool write(QByteArrayView bytes);
    // The write time-out above (tests lengthen it, for a sensor that stalls its line on
    // purpose).
    void setWriteTimeoutMs(int ms) { writeTimeoutMs_ = ms; }

signals:
    // Receiving: bytes are there for takeArrived().
    void arrived();
    // The port has gone (the sensor unplugged, say), or will not take what is written to it:
    // it stays unusable, and should be closed (PortCloser). Once, and always from the event
    // loop, never from inside a call to this link.
    void lost();

private:
    explicit SerialLink(const QString& location);
    static constexpr int kLossRecheckMs = 500;

    void checkError(QSerialPort::SerialPortError error);
    void markLost();
    void armWriteTimer();
    // Qt stops reading a port after some failed reads; this has it read again.
    void resumeReading();
    // Reads into the port's buffer what the system holds, without waiting.
    void pollSystem();

    QString location_;
    // Made before the port is opened and gone after it is closed, as its lock file.
    OwnLockFile ownLock_{location_};
    QSerialPort port_{this};
    QTimer writeTimer_{this};
    QTimer recheckTimer_{this};
    Mode mode_ = Mode::Probing;
    int writeTimeoutMs_ = kWriteTimeoutMs;
    bool taking_ = false;  // inside takeArrived(): what arrives is taken there
    bool lost_ = false;
};

}  // namespace tavelin
