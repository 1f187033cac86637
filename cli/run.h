#pragma once

// One run of tavelin-wifi: the command given, carried out on this thread's event loop with the
// device layer the window uses (the same port search, session and protocol). Each command
// starts its work and ends the event loop with the exit code once it is done. Split by
// command: ports_command.cpp, scan_command.cpp, configure_command.cpp.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "cli/password_input.h"
#include "cli/port_report.h"
#include "device/device_session.h"
#include "device/port_closer.h"
#include "device/port_discovery.h"

namespace tavelin::cli {

class Run : public QObject {
    Q_OBJECT
public:
    // How a sensor's configuration ended.
    enum class Outcome { Accepted, Refused, NotSent, KeptSending, Lost, Timeout };

    explicit Run(Options options);
    ~Run() override;

    // configure: the password, read from standard input or a file, or typed at the prompt. It
    // makes the frame, checked here: a frame too long is refused (said, and the run ends with
    // kUsage), and not one byte of it is sent. False then.
    bool takePassword(QByteArray password);

    void ports();
    void scan();
    void configure();

    // Before the program ends: every session and search ends and every port is closed (a short
    // while at most). The number of threads still stuck in the system past their limit.
    int shutdown();

private:
    struct Target {
        QString port;
        PortIdentity identity;
        std::unique_ptr<DeviceSession> session;
        std::optional<Outcome> outcome;
    };
    // The pass that found the sensors wanted.
    using Found = std::function<void(PortScanner::Pass pass)>;

    PortSearch search(const QString& only) const;
    // Detection passes, 500 ms apart, until one finds `wanted` sensors (`every`: looking at
    // every port, else stopping at the first sensor) or --wait has run out, in the middle of a
    // pass if need be. Passes go on as long as the wait lasts: when less than a pause is left,
    // the last one starts kLastPassLeadMs before its end. Meanwhile, what the search sees is
    // said on standard error whenever it changes. When --wait runs out with fewer sensors than
    // wanted but some, those that answered during the whole wait are listed (reportTooFew).
    void findSensors(int wanted, bool every, Found found);
    void searchOnce();
    // The search, made (again) to look where `only` says.
    void makeScanner(const QString& only);
    void passEnded(PortScanner::Pass pass);
    void nextPassOrGiveUp(PortScanner::Pass pass);
    void notice(const Situation& situation);
    // Adds what a pass saw to what the whole wait has seen.
    void remember(const std::vector<PortOutcome>& ports);
    // The sensors that answered during the wait, each device once.
    qsizetype answeredDuringWait() const;
    QString lookingFor(int answered) const;
    // ports: the pass made, its ports whose probe could not be written asked again (`retries`
    // times at most); then what each port is, said.
    void portsProbed(PortScanner::Pass pass, int retries);
    void portsReport(PortScanner::Pass pass);
    // Closes the sensors a pass found that are not used.
    void release(PortScanner::Pass& pass);

    // configure: the prompt, once, when the first sensor has answered and the password was
    // not given otherwise.
    void askPassword();
    void sendConfigurations();
    void settle(std::size_t target, Outcome outcome);
    void reportTooFew();
    void refuseSeveral(PortScanner::Pass pass);
    void printSkipped() const;
    void printSummary(bool configured) const;
    int exitCode() const;

    // Says why the run ends unfinished (with --json as a JSON line too) and ends it.
    void fail(const QString& kind, int code, const QString& message, const JsonFields& more = {});
    void finish(int code);

    Options options_;
    QByteArray trame_;
    Progress progress_;
    // Before the scanner and the sessions, which hand it their ports.
    PortCloser closer_;
    std::unique_ptr<PortScanner> scanner_;
    QString scannerPort_;  // --port: where scanner_ looks
    // A probe of a port that answers takes at most its read time-out: the last pass of a wait
    // starts that long before it ends.
    static constexpr int kLastPassLeadMs = 100;
    QElapsedTimer searching_;
    // Runs between a pass and the next; a port that appears meanwhile starts the next at once.
    QTimer nextPass_;
    QTimer waitLimit_;
    bool waitOver_ = false;
    // Every port seen during the wait, in the order first seen: a port that answered as a
    // sensor once stays so, the others as last seen.
    std::vector<PortOutcome> heard_;
    int wanted_ = 1;
    bool every_ = false;
    Found found_;
    Situation situation_;  // what the last pass saw
    QString said_;         // what was last said of it
    std::unique_ptr<PasswordPrompt> prompt_;
    std::vector<PortOutcome> seen_;           // configure --all: the ports of the pass used
    std::unique_ptr<DeviceSession> session_;  // scan's
    PortIdentity identity_;                   // scan's
    std::vector<Target> targets_;             // configure's, one a sensor
    bool finished_ = false;
};

}  // namespace tavelin::cli
