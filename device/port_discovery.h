#pragma once

// Finding the serial port a Tavelin sensor is plugged into: every candidate port is opened
// and sent the presence probe, one after the other, each under a hard time limit; the first
// that answers becomes the device port.

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "device/port_access.h"
#include "device/port_closer.h"
#include "device/port_watch.h"
#include "device/serial_link.h"

namespace tavelin {

enum class Platform { Windows, Linux, Other };

Platform current_platform();

// Where candidate ports are looked for. The program always lists /dev; tests point it at a
// folder of their own, and the command-line tool can name the ports to try.
struct PortSearch {
    Platform platform = current_platform();
    QString folder = QStringLiteral("/dev");
    // When not empty: these ports (names on Windows, paths elsewhere), and no others.
    QStringList only = {};
};

// The candidates of one pass, as listed: COM1 to COM256 on Windows; elsewhere the entries of
// the folder whose names begin with "tty." or "cu.", in the order the listing gives them, and
// on Linux after them the USB serial ports ("ttyUSB", "ttyACM"), which Linux names that way.
QStringList candidate_ports(const PortSearch& search);
// Whether candidate_ports() would list a port of that name.
bool is_candidate(const PortSearch& search, const QString& name);

// What a candidate is opened by: its name on Windows, folder + "/" + name elsewhere.
QString port_location(const PortSearch& search, const QString& port);

// The device behind a port, the same for every name it goes by: a link and what it points to,
// and macOS's "tty." and "cu." twins of one adapter.
QString device_identity(const QString& location);

struct ProbeResult {
    // The open device port, when it answered the probe.
    std::unique_ptr<SerialLink> link;
    // Why the port could not be opened, when it could not.
    std::optional<OpenFailure> openFailure;
    // The first byte that came back, when it was not the sensor's answer.
    std::optional<char> otherAnswer;
    // The port opened, but the system did not take the probe byte within the write time-out:
    // the port was asked nothing, so its silence says nothing of what is plugged there.
    bool probeNotSent = false;
};

// Opens one candidate, drops whatever was waiting in it (a late answer to an earlier probe is
// no answer to this one), sends the presence probe and takes the first byte that arrives within
// the read time-out. Blocking: runs on a worker thread. Never reports anything.
ProbeResult scan_single_port(const PortSearch& search, const QString& port);

// A candidate the user could make usable: one this user may not open, one another program
// holds, or one a lock file left behind keeps closed.
struct PortProblem {
    QString location;
    OpenFailure failure;
};

// What one candidate of a pass turned out to be.
struct PortOutcome {
    enum class State {
        Sensor,     // answered the probe (or is the same device as one that did)
        Silent,     // opened, but did not answer 09 in time
        Stranger,   // answered the probe with something other than 09: not a Tavelin sensor
        Busy,       // another program holds it, or a lock file left behind
        Forbidden,  // this user may not open it
        Error,      // could not be opened, or its opening hung
    };
    QString location;
    State state = State::Silent;
    OpenFailure failure;        // Busy, Forbidden, Error: why
    QString sameAs;             // Sensor: the port it was found at under another name, if so
    char answer = 0;            // Stranger: the byte it answered
    bool probeNotSent = false;  // Silent: the probe byte could not be written in time
};

// When the device at `location` is a sensor already found among `ports` under another of its
// names (device_identity): the outcome for `location` that says so, found with no probe.
std::optional<PortOutcome> same_sensor_as(const std::vector<PortOutcome>& ports,
                                          const QString& location);

// How a probe running on a worker thread and the scanner that waits for it settle its result:
// either the probe hands it over in time (its port moved to the scanner's thread), or the
// scanner gives up on it and the probe closes whatever it found on its own thread. Exactly one
// of the two, decided under one lock.
class ProbeHandOver {
public:
    ProbeHandOver(QString port, QThread* home, int limitMs);

    const QString& port() const { return port_; }
    // When the probe's time limit runs out.
    const QDeadlineTimer& limitEnds() const { return limitEnds_; }

    // Worker side, once the probe has returned: hands `result` over, its port moved to the
    // scanner's thread, and true; or false when the probe has been abandoned, and `result`
    // stays with the caller, whose thread closes it.
    bool handOver(ProbeResult& result);
    // Scanner side: the result, if the probe handed it over; otherwise the probe is abandoned
    // from now on. Only the first call can return a result.
    std::optional<ProbeResult> claim();
    // Whether the probe has returned (what it found handed over, or closed by its own thread).
    bool returned();

private:
    std::mutex mutex_;
    QString port_;
    QThread* home_;
    QDeadlineTimer limitEnds_;
    bool returned_ = false;
    bool abandoned_ = false;
    std::optional<ProbeResult> result_;
};

// Runs detection passes without blocking the thread that asks for them. Probes run one after
// the other on a worker thread, each under kProbeLimitMs; a worker whose probe overruns is left
// to it (abandoned: whatever it opens is closed there, and never becomes a device port) and a
// new one takes the next candidate. The port of a probe that finds the sensor is handed to the
// scanner's thread, where it lives from then on.
//
// The folder searched is watched (PortWatch): a candidate the system says has appeared during a
// pass is probed next in that pass, and one that appears between passes is reported by
// portAppeared() and probed first in the next pass, which the caller may start at once. The
// passes themselves go on as before: where the system gives no notice, they find it.
class PortScanner : public QObject {
    Q_OBJECT
public:
    using Probe = std::function<ProbeResult(const QString& port)>;
    static constexpr int kProbeLimitMs = 500;
    // The pause between a pass that found no sensor and the next.
    static constexpr int kPassDelayMs = 500;

    struct Pass {
        // The device port, on the scanner's thread; null when no candidate answered. A port
        // handed out here is the receiver's to close (PortCloser).
        std::unique_ptr<SerialLink> link;
        // scan_every_port: the other sensors found, in candidate order.
        std::vector<std::unique_ptr<SerialLink>> others;
        // The first candidate of the pass that was forbidden, busy or locked, if any.
        std::optional<PortProblem> problem;
        // Every candidate tried, in order.
        std::vector<PortOutcome> ports;
        // Candidate ports listed in this pass.
        int candidates = 0;
    };
    using PassDone = std::function<void(Pass)>;

    // `probe` replaces scan_single_port (tests use it for a probe that hangs).
    explicit PortScanner(PortSearch search = {}, Probe probe = {}, QObject* parent = nullptr);
    // As stop().
    ~PortScanner() override;

    // Starts one detection pass, which ends at the first sensor; `done` runs on this object's
    // thread when the pass has ended. Does nothing while a pass runs. (It keeps the name of the
    // call that used to run a whole pass and return whether a sensor answered: the result now
    // comes through `done`.)
    void scan_serial_ports(PassDone done);
    // The same over every candidate, keeping every sensor that answers; a port that is the same
    // device as one found already is not opened again.
    void scan_every_port(PassDone done);
    bool passRunning() const { return bool(done_); }
    // Ends the pass under way at once, with what it has found so far (`done` is called back
    // from in here). The probe under way is abandoned unless it has already returned.
    void endPassNow();

    // What the current probe's timer does when it runs out: the probe's result if it has been
    // handed over by now, else the probe is abandoned and the pass goes on. Tests call it to
    // make the limit fall exactly where they want it.
    void probeLimitReached();

    // Abandoned probes still running.
    int abandonedProbesRunning();
    // Probes still running, the current one included.
    int probesRunning();
    // Worker threads not yet finished (each is freed once its thread has finished).
    int workerThreads();

    // Ends the search: a pass under way ends without calling back, and its probe is abandoned.
    // Waits for probes still within their time limit to end, at most until it runs out, and
    // returns the number of threads still stuck past their limit (in the system's open(), say):
    // those are left to the end of the process.
    int stop();

signals:
    // The system says a candidate port has appeared while no pass runs.
    void portAppeared();

private:
    struct Worker;

    void startPass(PassDone done, bool every);
    void probeNext();
    void probeReported(const std::shared_ptr<ProbeHandOver>& probe);
    void probeEnded(const QString& port, ProbeResult result);
    // Leaves a probe that has not returned to its worker, which takes no other.
    void abandon(const std::shared_ptr<ProbeHandOver>& probe);
    void endPass();
    void candidateAppeared(const QString& port);
    void candidateGone(const QString& port);
    // Frees the workers whose thread has finished.
    void reap();
    // The worker that takes the next probe, made if there is none.
    Worker& openWorker();

    PortSearch search_;
    Probe probe_;
    // Before the workers: closes the ports they hand over and nobody takes.
    PortCloser closer_;
    QTimer limit_;
    QStringList candidates_;
    qsizetype next_ = 0;
    bool every_ = false;
    PassDone done_;
    Pass pass_;
    std::shared_ptr<ProbeHandOver> current_;
    // Every worker thread not yet finished; only the last one, while it is open, takes probes.
    std::vector<std::unique_ptr<Worker>> workers_;
    // Candidates that appeared since the last pass, first seen first: probed first in the next.
    QStringList fresh_;
    // Candidates probed in the pass under way that have gone since.
    QStringList goneInPass_;
    // The folder's notices; none for a search of named ports.
    std::unique_ptr<PortWatch> watch_;
};

}  // namespace tavelin
