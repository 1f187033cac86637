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

// The longest configuration frame sent. Every frame a real network can need fits with room
// to spare: a name of at most 32 bytes, a passphrase of at most 63 characters (up to 4 bytes
// each in UTF-8), the longest period offered and 4 framing bytes make 296. The system takes a
// frame whole into its output buffer (a few KiB), whatever the line's speed; only frames far
// beyond any real one (a name of thousands of bytes sent by a faulty sensor) are refused.
inline constexpr qsizetype kMaxFrameBytes = 512;

// The bytes that frame the sensor's network list; ETX also ends the host's configuration frame.
inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;

// The sensor answers 0x09 to the probe 0x08 and to nothing else.
bool is_presence_answer(char byte);

// Splits the bytes that followed STX (up to and including ETX, or cut short) into the
// network names: one entry per LF, empty entries kept, and a last entry that is the lone
// ETX removed. A name that ETX followed without LF keeps its ETX byte.
std::vector<QByteArray> split_network_list(QByteArrayView body);

// The configuration frame, built in one piece: the name's bytes untouched, the password and
// the period in UTF-8, nothing escaped. Whether it fits the line is the sender's to check
// (kMaxFrameBytes).
QByteArray build_configuration_frame(QByteArrayView ssid, const QString& password,
                                     const QString& period);
// The same with the password and the period already in UTF-8.
QByteArray build_configuration_frame_utf8(QByteArrayView ssid, QByteArrayView password,
                                          QByteArrayView period);

// Overwrites a buffer that held a secret (the Wi-Fi password) before it is released.
void wipe(QByteArray& secret);

enum class Verdict { None, Accepted, Refused };

// 0x06 accepts, 0x15 refuses, any other byte is no verdict.
Verdict verdict_of(char byte);

}  // namespace tavelin
