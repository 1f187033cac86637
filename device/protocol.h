#pragma once

// The bytes spoken with the Tavelin sensor. Pure functions on bytes: no port, no widgets.
//
// Three exchanges, the host always speaking first:
//   presence probe   host 08            device 09
//   network list     host 06            device [stray bytes] 02 name 0A name 0A ... 03
//   configuration    host 01 ssid 04 password 04 period 03
//                                       device 06 (accepted) or 15 (refused)

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

namespace tavelin {

// Line settings of the device port.
inline constexpr int kBaudRate = 115200;
inline constexpr int kReadTimeoutMs = 100;
inline constexpr int kWriteTimeoutMs = 10;

// The sensor answers 0x09 to the probe 0x08 and to nothing else.
bool is_presence_answer(char byte);

// Splits the bytes that followed STX (up to and including ETX, or cut short) into the
// network names: one entry per LF, empty entries kept, and a last entry that is the lone
// ETX removed. A name that ETX followed without LF keeps its ETX byte.
std::vector<QByteArray> split_network_list(QByteArrayView body);

// Collects the device's answer to the list request, fed with bytes as they arrive:
// drops everything before STX, then keeps the bytes up to and including ETX, or up to
// a cap so that a device that never sends ETX cannot exhaust memory.
class NetworkListReader {
public:
    static constexpr qsizetype kMaxBody = 64 * 1024;

    // Takes the next received byte. Returns false once the answer is complete (ETX seen
    // or the cap reached); further bytes are then not taken.
    bool take(char byte);

    bool started() const { return started_; }
    bool complete() const { return complete_; }
    const QByteArray& body() const { return body_; }

private:
    bool started_ = false;
    bool complete_ = false;
    QByteArray body_;
};

// The configuration frame, built in one piece: the name's bytes untouched, the password and
// the period in UTF-8, nothing escaped.
QByteArray build_configuration_frame(QByteArrayView ssid, const QString& password,
                                     const QString& period);

// Overwrites a buffer that held a secret (the Wi-Fi password) before it is released.
void wipe(QByteArray& secret);

enum class Verdict { None, Accepted, Refused };

// 0x06 accepts, 0x15 refuses, any other byte is no verdict.
Verdict verdict_of(char byte);

}  // namespace tavelin
