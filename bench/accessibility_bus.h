#pragma once

// What a screen reader's desktop gives a program, for one benchmark process, set up as the
// end-to-end test does: a virtual X display (Xvfb; Qt's bridge to the accessibility bus comes
// with its X11 platform, not with the offscreen one), a session bus of its own (dbus-daemon), on
// which the AT-SPI bus launcher and its registry start when first asked, accessibility switched
// on there as a screen reader does, and Qt told to take part (QT_LINUX_ACCESSIBILITY_ALWAYS_ON).
// Made before the QApplication, which reads what it puts in the environment, and gone after it.
//
// And the screen reader's side: an AT-SPI client that asks the program's window for something,
// over and over, and times each round trip.

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace bench {

class AccessibilityBus {
public:
    AccessibilityBus();
    // Stops the bus (the launcher, its bus and the registry go with it) and the display.
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Empty once all is up; else what is missing or failed.
    const QString& missing() const { return missing_; }

private:
    // Starts `program` with its standard output on a pipe and returns its first line (within
    // 10 s); empty if there is none.
    QByteArray spawn(const QStringList& program, pid_t& pid);

    QTemporaryDir runtime_;  // XDG_RUNTIME_DIR: the launcher's bus socket, no other run's
    pid_t display_ = -1;
    pid_t bus_ = -1;
    QString missing_;
};

// The AT-SPI client (atspi_round_trips.py, beside the benchmark's sources): finds the
// application named `app` on the accessibility bus, then for `seconds` asks its status line
// (or its window, when it shows no text) for its extents, one request after another with a
// pause of `pauseMs` between them. Its line of figures: rtt_worst_ms, rtt_p99_ms, rtt_samples.
QStringList round_trip_client(const QString& app, double seconds, double pauseMs);

}  // namespace bench
