#pragma once

// Finding the serial port a Tavelin sensor is plugged into: every candidate port is opened
// and sent the presence probe, one after the other, each under a hard time limit; the first
// that answers becomes the device port.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "device/serial_link.h"

class QThread;

namespace tavelin {

enum class Platform { Windows, Other };

Platform current_platform();

// Where candidate ports are looked for. The program always lists /dev; tests point it at a
// folder of their own.
struct PortSearch {
    Platform platform = current_platform();
    QString folder = QStringLiteral("/dev");
};

// The candidates of one pass, as listed: COM1 to COM256 on Windows; elsewhere the entries of
// the folder whose names begin with "tty." or "cu.", in the order the listing gives them.
QStringList candidate_ports(const PortSearch& search);

// What a candidate is opened by: its name on Windows, folder + "/" + name elsewhere.
QString port_location(const PortSearch& search, const QString& port);

// Opens one candidate and sends the presence probe. The open link when the port answered,
// null in every other case (the port is then closed). Never reports anything.
std::unique_ptr<SerialLink> scan_single_port(const PortSearch& search, const QString& port);

// Runs detection passes. Each probe runs on a worker thread of its own, and the calling thread
// waits for it at most kProbeLimitMs; a probe that overruns is abandoned: whatever it opens is
// closed when it finishes, and it never becomes the device port.
class PortScanner {
public:
    using Probe = std::function<std::unique_ptr<SerialLink>(const QString& port)>;
    static constexpr int kProbeLimitMs = 500;

    explicit PortScanner(PortSearch search = {});
    // `probe` replaces scan_single_port (tests use it for a probe that hangs).
    PortScanner(PortSearch search, Probe probe);
    ~PortScanner();

    PortScanner(const PortScanner&) = delete;
    PortScanner& operator=(const PortScanner&) = delete;

    // One detection pass. The device port, owned by the calling thread, or null when no
    // candidate answered.
    std::unique_ptr<SerialLink> scan_serial_ports();

    // Abandoned probes still running.
    int abandonedProbesRunning();

private:
    std::unique_ptr<SerialLink> probeWithLimit(const QString& port);
    void reapAbandoned();

    PortSearch search_;
    Probe probe_;
    struct Abandoned {
        QString port;
        std::unique_ptr<QThread> thread;
    };
    std::vector<Abandoned> abandoned_;
};

}  // namespace tavelin
