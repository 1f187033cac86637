/*
 * Prints what one pass over the candidate ports found, as a text line or a JSON object for each
 * port, and ends the run with kAccepted if at least one sensor answered, kNoSensor otherwise. A
 * pass without any port is reported as an error instead.
 */
#include "cli/run.h"
#include "cli/texts.h"

namespace tavelin::cli {

void Run::ports() {
    scanner_ = std::make_unique<PortScanner>(search({}));
    progress_.show(TXT_TRYING_PORTS);
    scanner_->scan_every_port([this](PortScanner::Pass pass) {
        progress_.clear();
        if (pass.ports.empty())
            return fail(QStringLiteral("no_sensor"), kNoSensor, TXT_SEEN_NO_PORT,
                        {{QStringLiteral("situation"), json_string(QStringLiteral("no_port"))},
                         {QStringLiteral("ports"), QStringLiteral("[]")}});
        QStringList locations;
        for (const PortOutcome& port : pass.ports) locations << port.location;
        // Asked for all the ports in one call; the loop below relies on identities[i] belonging to
        // pass.ports[i].
        const std::vector<PortIdentity> identities = port_identities(locations);
        bool sensor = false;
        for (std::size_t i = 0; i < pass.ports.size(); ++i) {
            const PortOutcome& port = pass.ports[i];
            sensor = sensor || port.state == PortOutcome::State::Sensor;
            if (options_.json) {
                print_line(json_object(port_fields(port, identities[i])));
            } else {
                print_line(port_with_identity(port.location, identities[i]) +
                           QStringLiteral(" : ") +
                           with_detail(state_text(port.state), detail_of(port)));
            }
        }
        // Sensors that answered are still linked through the pass: closer_ takes them before the
        // loop is told to end.
        release(pass);
        finish(sensor ? kAccepted : kNoSensor);
    });
}

}  // namespace tavelin::cli
