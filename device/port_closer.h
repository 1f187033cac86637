#pragma once

// Closing the sensor's port off the window's thread. Closing a serial port may wait: the system
// lets unsent output drain first (up to 30 s on Linux), and a driver whose device is going away
// can be slow. Each port given here is closed on a short-lived thread of its own; at the end of
// the program, finish() waits for them, so that every port gets its line settings back and
// loses its lock file before the program ends.

#include <QObject>
#include <QThread>
#include <memory>
#include <vector>

#include "device/serial_link.h"

namespace tavelin {

// How long the end of a program waits for its ports to be closed.
inline constexpr int kCloseWaitMs = 3000;

class PortCloser : public QObject {
    Q_OBJECT
public:
    PortCloser() = default;
    // Waits for the ports being closed, as finish() does, a short while at most.
    ~PortCloser() override;

    PortCloser(const PortCloser&) = delete;
    PortCloser& operator=(const PortCloser&) = delete;

    // Closes `link`, which lives on this object's thread, soon, from the event loop (it may be
    // given from inside one of its own signals) or at finish(). Nobody hears from it any more.
    void close(std::unique_ptr<SerialLink> link);

    // Starts closing what was given and waits at most `ms` for every port to be closed; the
    // number of ports still closing then (their threads are left to the end of the process).
    int finish(int ms);

private:
    void startClosing();
    void reap();

    std::vector<std::unique_ptr<SerialLink>> given_;
    std::vector<std::unique_ptr<QThread>> threads_;
};

}  // namespace tavelin
