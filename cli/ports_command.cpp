#include <QTimer>
#include <algorithm>

#include "cli/run.h"
#include "cli/texts.h"

namespace tavelin::cli {

namespace {
// A probe byte that the system did not take within the write time-out (a busy machine, an
// adapter that is slow to start) leaves the port unasked. `ports` makes a single pass, so such a
// port is asked again, at most this many times, before it is called silent.
constexpr int kProbeNotSentRetries = 3;
}  // namespace

void Run::ports() {
    scanner_ = std::make_unique<PortScanner>(search({}));
    progress_.show(TXT_TRYING_PORTS);
    scanner_->scan_every_port(
        [this](PortScanner::Pass pass) { portsProbed(std::move(pass), kProbeNotSentRetries); });
}

void Run::portsProbed(PortScanner::Pass pass, int retries) {
    QStringList again;
    for (PortOutcome& port : pass.ports) {
        if (port.state != PortOutcome::State::Silent || !port.probeNotSent) continue;
        // Found meanwhile under another of its names: not opened twice.
        if (std::optional<PortOutcome> same = same_sensor_as(pass.ports, port.location)) {
            port = *std::move(same);
            continue;
        }
        again << port.location;
    }
    if (again.isEmpty() || retries == 0) return portsReport(std::move(pass));
    // Only what each port is counts from here: the sensors found are closed now, not held
    // through the next probes (nor left to close on the main thread should the run end
    // meanwhile).
    release(pass);
    auto held = std::make_shared<PortScanner::Pass>(std::move(pass));
    // From the event loop: the scanner that has just called back is not replaced from inside
    // its own call.
    QTimer::singleShot(0, this, [this, held, again, retries] {
        PortSearch retry = search({});
        retry.only = again;
        scanner_ = std::make_unique<PortScanner>(retry);
        scanner_->scan_every_port([this, held, retries](PortScanner::Pass retried) {
            for (const PortOutcome& outcome : retried.ports) {
                const auto it = std::find_if(
                    held->ports.begin(), held->ports.end(),
                    [&](const PortOutcome& o) { return o.location == outcome.location; });
                if (it != held->ports.end()) *it = outcome;
            }
            release(retried);
            portsProbed(std::move(*held), retries - 1);
        });
    });
}

void Run::portsReport(PortScanner::Pass pass) {
    progress_.clear();
    if (pass.ports.empty())
        return fail(QStringLiteral("no_sensor"), kNoSensor, TXT_SEEN_NO_PORT,
                    {{QStringLiteral("situation"), json_string(QStringLiteral("no_port"))},
                     {QStringLiteral("ports"), QStringLiteral("[]")}});
    QStringList locations;
    for (const PortOutcome& port : pass.ports) locations << port.location;
    const std::vector<PortIdentity> identities = port_identities(locations);
    bool sensor = false;
    for (std::size_t i = 0; i < pass.ports.size(); ++i) {
        const PortOutcome& port = pass.ports[i];
        sensor = sensor || port.state == PortOutcome::State::Sensor;
        if (options_.json) {
            print_line(json_object(port_fields(port, identities[i])));
        } else {
            print_line(port_with_identity(port.location, identities[i]) + QStringLiteral(" : ") +
                       with_detail(state_text(port.state), detail_of(port)));
        }
    }
    release(pass);
    finish(sensor ? kAccepted : kNoSensor);
}

}  // namespace tavelin::cli
