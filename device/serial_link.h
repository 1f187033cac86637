#pragma once

// The open serial connection to a Tavelin sensor, with the line settings the sensor needs:
// 115200 baud, a raw 8-bit line (no byte taken by the tty layer), each read bounded by
// 0.1 s and each write by 0.01 s.

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <memory>

namespace tavelin {

struct ReadResult {
    enum class Status { Byte, Nothing, Failed };
    Status status = Status::Nothing;
    char byte = 0;

    bool is(char b) const { return status == Status::Byte && byte == b; }
};

class SerialLink : public QObject {
    Q_OBJECT
public:
    // Received bytes kept while nobody reads them; older ones are dropped.
    static constexpr qint64 kMaxUnreadBytes = 64 * 1024;

    // Opens the port by name (Windows) or device path. Null when it cannot be opened.
    static std::unique_ptr<SerialLink> open(const QString& location);
    ~SerialLink() override;

    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Writes all the bytes. False when the port refuses them or they are not all sent
    // within the write time-out; what was not sent is then dropped.
    bool write(QByteArrayView bytes);

    // One byte, waiting at most `timeoutMs` for it; Nothing when none came, Failed when the
    // port broke (the sensor was unplugged, say).
    ReadResult readByte(int timeoutMs);

    // A byte that already arrived, without waiting.
    ReadResult takeReceivedByte();

    // Drops whatever arrived and was not read yet.
    void discardReceived();

signals:
    // New bytes arrived (the event loop noticed them).
    void bytesArrived();
    // The port failed (the sensor was unplugged, say); it is closed and stays unusable.
    void broken();

private:
    SerialLink();

    QSerialPort port_{this};
    bool broken_ = false;
};

}  // namespace tavelin
