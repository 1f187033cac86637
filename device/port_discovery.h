#pragma once

// Finding the serial port a Tavelin sensor is plugged into: every candidate port is opened
// and sent the presence probe, one after the other, each under a hard time limit; the first
// that answers becomes the device port.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/port_access.h"
#include "device/serial_link.h"

namespace tavelin {

enum class Platform { Windows, Linux, Other };

Platform current_platform();

// Where candidate ports are looked for. The program always lists /dev; tests point it at a
// folder of their own.
struct PortSearch {
    Platform platform = current_platform();
    QString folder = QStringLiteral("/dev");
};

// The candidates of one pass, as listed: COM1 to COM256 on Windows; elsewhere the entries of
// the folder whose names begin with "tty." or "cu.", in the order the listing gives them, and
// on Linux after them the USB serial ports ("ttyUSB", "ttyACM"), which Linux names that way.
QStringList candidate_ports(const PortSearch& search);

// What a candidate is opened by: its name on Windows, folder + "/" + name elsewhere.
QString port_location(const PortSearch& search, const QString& port);

struct ProbeResult {
    // The open device port, when it answered the probe.
    std::unique_ptr<SerialLink> link;
    // Why the port could not be opened, when it could not.
    std::optional<OpenFailure> openFailure;
};

// Opens one candidate, drops whatever was waiting in it (a late answer to an earlier probe is
// no answer to this one), sends the presence probe and takes the first byte that arrives within
// the read time-out. Blocking: runs on a worker thread of its own. Never reports anything.
ProbeResult scan_single_port(const PortSearch& search, const QString& port);

// A candidate the user could make usable: one this user may not open, or one another program
// holds.
struct PortProblem {
    QString location;
    OpenFailure failure;
};

// Runs detection passes without blocking the thread that asks for them. Each probe runs on a
// worker thread of its own, and gets kProbeLimitMs; a probe that overruns is abandoned:
// whatever it opens is closed when it finishes, and it never becomes the device port. The
// thread of the probe that finds the sensor goes on serving its port (ServedLink).
class PortScanner : public QObject {
    Q_OBJECT
public:
    using Probe = std::function<ProbeResult(const QString& port)>;
    static constexpr int kProbeLimitMs = 500;

    struct Pass {
        // The device port, served by the thread that probed it; null when no candidate
        // answered.
        std::unique_ptr<ServedLink> link;
        // The first candidate of the pass that was forbidden or busy, if any.
        std::optional<PortProblem> problem;
        int candidates = 0;  // candidate ports listed in this pass
    };
    using PassDone = std::function<void(Pass)>;

    // `probe` replaces scan_single_port (tests use it for a probe that hangs).
    explicit PortScanner(PortSearch search = {}, Probe probe = {}, QObject* parent = nullptr);
    // Returns at once: probes still running are abandoned, not waited for.
    ~PortScanner() override;

    // Starts one detection pass; `done` runs on this object's thread when the pass has ended.
    // Does nothing while a pass runs.
    void scan_serial_ports(PassDone done);
    bool passRunning() const { return bool(done_); }

    // Abandoned probes still running.
    int abandonedProbesRunning();
    // Probes still running, the current one included.
    int probesRunning();

private:
    struct ProbeState;

    void reapAbandoned();
    void probeNext();
    void probeEnded(const std::shared_ptr<ProbeState>& state);
    void abandonCurrent();
    void endPass(std::unique_ptr<ServedLink> link);

    PortSearch search_;
    Probe probe_;
    QTimer limit_;
    QStringList candidates_;
    qsizetype next_ = 0;
    PassDone done_;
    std::optional<PortProblem> problem_;
    std::shared_ptr<ProbeState> current_;
    std::vector<std::shared_ptr<ProbeState>> abandoned_;
};

}  // namespace tavelin
