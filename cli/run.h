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
#include "device/device_session.h"
#include "device/port_closer.h"
#include "device/port_discovery.h"

namespace tavelin::cli {

class Run : public QObject {
    Q_OBJECT
public:
    // How a sensor's configuration ended.
    enum class Outcome { Accepted, Refused, NotSent, KeptSending, Lost, Timeout };

    // `trame`: configure's frame, checked already; wiped once handed to the sessions.
    Run(Options options, QByteArray trame);
    ~Run() override;

    void ports();
    void scan();
    void configure();

    // Before the program ends: every session and search ends and every port is closed (a short
    // while at most). The number of threads still stuck in the system past their limit.
    int shutdown();

private:
    struct Target {
        QString port;
        std::unique_ptr<DeviceSession> session;
        std::optional<Outcome> outcome;
    };

    PortSearch search() const;
    // Detection passes, 500 ms apart, until one finds a sensor (with `every`, every sensor of
    // that pass) or --wait has run out.
    void findSensors(bool every, std::function<void(PortScanner::Pass)> found);
    void searchOnce(bool every);
    void finish(int code);
    void settle(std::size_t target, Outcome outcome);
    int exitCode() const;

    Options options_;
    QByteArray trame_;
    Progress progress_;
    // Before the scanner and the sessions, which hand it their ports.
    PortCloser closer_;
    std::unique_ptr<PortScanner> scanner_;
    QElapsedTimer searching_;
    std::function<void(PortScanner::Pass)> found_;
    std::unique_ptr<DeviceSession> session_;  // scan's
    std::vector<Target> targets_;             // configure's, one a sensor
    bool finished_ = false;
};

}  // namespace tavelin::cli
