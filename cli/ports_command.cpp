#include "cli/run.h"
#include "cli/texts.h"

namespace tavelin::cli {

namespace {
QString state_word(PortOutcome::State state) {
    switch (state) {
        case PortOutcome::State::Sensor:
            return QStringLiteral("sensor");
        case PortOutcome::State::Silent:
            return QStringLiteral("silent");
        case PortOutcome::State::Busy:
            return QStringLiteral("busy");
        case PortOutcome::State::Forbidden:
            return QStringLiteral("forbidden");
        case PortOutcome::State::Error:
            return QStringLiteral("error");
    }
    return {};
}

QString state_text(PortOutcome::State state) {
    switch (state) {
        case PortOutcome::State::Sensor:
            return TXT_STATE_SENSOR;
        case PortOutcome::State::Silent:
            return TXT_STATE_SILENT;
        case PortOutcome::State::Busy:
            return TXT_STATE_BUSY;
        case PortOutcome::State::Forbidden:
            return TXT_STATE_FORBIDDEN;
        case PortOutcome::State::Error:
            return TXT_STATE_ERROR;
    }
    return {};
}

// What more there is to say of a port, in French, as the window's hint says it.
QString detail_of(const PortOutcome& port) {
    switch (port.state) {
        case PortOutcome::State::Sensor:
            return port.sameAs.isEmpty() ? QString() : TXT_SAME_DEVICE.arg(port.sameAs);
        case PortOutcome::State::Silent:
            return {};
        case PortOutcome::State::Busy:
            return port.failure.cause == OpenFailure::Cause::StaleLock
                       ? TXT_STALE_LOCK.arg(port.failure.lockFile)
                       : TXT_IN_USE;
        case PortOutcome::State::Forbidden:
            return port.failure.group.isEmpty() ? QString()
                                                : TXT_JOIN_GROUP.arg(port.failure.group);
        case PortOutcome::State::Error:
            return port.failure.reason;
    }
    return {};
}
}  // namespace

void Run::ports() {
    scanner_ = std::make_unique<PortScanner>(search());
    progress_.show(TXT_LOOKING);
    scanner_->scan_every_port([this](PortScanner::Pass pass) {
        progress_.clear();
        bool sensor = false;
        for (const PortOutcome& port : pass.ports) {
            sensor = sensor || port.state == PortOutcome::State::Sensor;
            const QString detail = detail_of(port);
            if (options_.json)
                print_line(
                    json_object({{QStringLiteral("port"), json_string(port.location)},
                                 {QStringLiteral("state"), json_string(state_word(port.state))},
                                 {QStringLiteral("detail"), json_string(detail)}}));
            else
                print_line(port.location + QStringLiteral(" : ") + state_text(port.state) +
                           (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + ')'));
        }
        // The sensors' ports are closed off this thread: the system may wait there.
        closer_.close(std::move(pass.link));
        for (std::unique_ptr<SerialLink>& other : pass.others) closer_.close(std::move(other));
        finish(sensor ? kAccepted : kNoSensor);
    });
}

}  // namespace tavelin::cli
