#pragma once

// Asking the sensor for the Wi-Fi networks it sees, without blocking the caller's thread:
// the request goes out at once and the answer is collected as its bytes arrive.
//
// The sensor scans its radio for a few seconds before it answers, so the wait for STX is
// bounded generously; after STX the read time-out bounds the gap between two bytes, so that
// a long list arrives whole, and the reader's cap bounds a device that never sends ETX.

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "device/protocol.h"

namespace tavelin {

class SerialLink;

class NetworkListExchange : public QObject {
    Q_OBJECT
public:
    static constexpr int kStxWaitMs = 10000;
    // The names in the device's order, or nothing when no list came (no STX in time, the port
    // failed or the request could not be sent).
    using Done = std::function<void(std::optional<std::vector<QByteArray>>)>;

    explicit NetworkListExchange(QObject* parent = nullptr);

    // Sends the request on `link` and calls `done` once, when the exchange ends. The link must
    // outlive the exchange. Does nothing while an exchange runs.
    void start(SerialLink& link, Done done);
    bool running() const { return link_ != nullptr; }

private:
    void drain();
    void finish(std::optional<std::vector<QByteArray>> names);

    SerialLink* link_ = nullptr;
    Done done_;
    NetworkListReader reader_;
    QTimer stxTimer_;
    QTimer gapTimer_;
    QMetaObject::Connection arrived_;
    QMetaObject::Connection broken_;
};

}  // namespace tavelin
