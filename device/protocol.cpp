/*
 * Turns the host's settings into one configuration frame and reads the sensor's replies, with no
 * state kept between calls; the text overload only encodes and wipes, leaving the frame's layout
 * to the UTF-8 one.
 */
#include "device/protocol.h"

namespace tavelin {

namespace {
constexpr char kLf = 0x0A;
}  // namespace

bool is_presence_answer(char byte) { return byte == 0x09; }

std::vector<QByteArray> split_network_list(QByteArrayView body) {
    std::vector<QByteArray> names;
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] == kLf) {
            names.emplace_back(body.sliced(start, i - start).toByteArray());
            start = i + 1;
        }
    }
    // After a final LF, start equals the body's size and this adds an empty entry. "A" LF "B" LF
    // ETX gives A and B once the ETX entry is popped; an empty body gives one empty name.
    names.emplace_back(body.sliced(start).toByteArray());
    if (names.back() == QByteArray(1, kEtx)) names.pop_back();
    return names;
}

QByteArray build_configuration_frame(QByteArrayView ssid, const QString& password,
                                     const QString& period) {
    QByteArray pwd = password.toUtf8();
    // The period's temporary UTF-8 array lives until this call returns, so the view of it stays
    // valid.
    QByteArray trame = build_configuration_frame_utf8(ssid, pwd, period.toUtf8());
    wipe(pwd);
    return trame;
}

QByteArray build_configuration_frame_utf8(QByteArrayView ssid, QByteArrayView password,
                                          QByteArrayView period) {
    // The returned frame still holds the password, so wiping it is up to the caller.
    QByteArray trame;
    // Made in one allocation: no copy of the password is left behind by a growing buffer.
    trame.reserve(ssid.size() + password.size() + period.size() + 4);
    trame.append(char(0x01));
    trame.append(ssid);
    trame.append(char(0x04));
    trame.append(password);
    trame.append(char(0x04));
    trame.append(period);
    trame.append(kEtx);
    return trame;
}

// data() detaches a shared array, so the zeros reach the original bytes only when no other
// QByteArray shares them.
void wipe(QByteArray& secret) {
    if (secret.isEmpty()) return;
    // Through a volatile pointer, so that the stores are not dropped as dead.
    volatile char* p = secret.data();
    for (qsizetype i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

Verdict verdict_of(char byte) {
    switch (byte) {
        case 0x06:
            return Verdict::Accepted;
        case 0x15:
            return Verdict::Refused;
        default:
            return Verdict::None;
    }
}

}  // namespace tavelin
