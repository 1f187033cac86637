/*
 * Carries a configuration run from the ports found to the exit code. configure() turns the links
 * of a detection pass into sessions held in targets_, and sendConfigurations() then hands each
 * session its own frame and starts a timer for it. The session's result and the timer both lead to
 * settle(), which keeps the first outcome, prints that sensor's line and, once no sensor is left
 * waiting, ends the run with exitCode(). refuseSeveral() and reportTooFew() end it without sending
 * anything. The callbacks hold indexes into targets_, so it must not be resized or reordered once
 * frames go out.
 */
#include <QTimer>
#include <algorithm>

#include "cli/run.h"
#include "cli/texts.h"
#include "device/protocol.h"

namespace tavelin::cli {

namespace {
// Each way a configuration can end: its word for --json, what people are told after the
// port, and its two forms in the summary of --all. Keyed by the outcome, in no order.
struct Said {
    QString word;
    QString text;
    // Must point to two strings that outlive this object: printSummary() reads them after the Said
    // they came from is gone.
    const QString* counted;  // singular and plural
};
using Outcome = Run::Outcome;
// The order in which the summary lists its counts. An outcome left out here would still get its
// own line but be missing from the summary.
constexpr Outcome kOutcomes[] = {Outcome::Accepted,    Outcome::Refused, Outcome::NotSent,
                                 Outcome::KeptSending, Outcome::Lost,    Outcome::Timeout};

Said said_of(Outcome outcome, int timeoutSeconds) {
    switch (outcome) {
        case Outcome::Accepted:
            return {QStringLiteral("accepted"), TXT_ACCEPTED, TXT_SUMMARY_ACCEPTED};
        case Outcome::Refused:
            return {QStringLiteral("refused"), TXT_REFUSED, TXT_SUMMARY_REFUSED};
        case Outcome::NotSent:
            return {QStringLiteral("not_sent"), TXT_NOT_SENT, TXT_SUMMARY_NOT_SENT};
        case Outcome::KeptSending:
            return {QStringLiteral("kept_sending"), TXT_KEPT_SENDING, TXT_SUMMARY_KEPT_SENDING};
        case Outcome::Lost:
            return {QStringLiteral("lost"), TXT_LOST, TXT_SUMMARY_LOST};
        case Outcome::Timeout:
            return {QStringLiteral("timeout"), TXT_TIMEOUT.arg(timeoutSeconds),
                    TXT_SUMMARY_TIMEOUT};
    }
    // Reached only by a value that is none of the enumerators. Its `counted` is null, so
    // printSummary() could not index it: a new outcome needs its case above.
    return {};
}

// The progress line while `sensors` verdicts are awaited.
QString awaiting(qsizetype sensors) {
    return sensors == 1 ? TXT_AWAITING_VERDICT : TXT_AWAITING_VERDICTS.arg(sensors);
}

// A sensor's line of results. For --json: its port, `fields`, then the box's identity where
// known; for people: the port with the box's identity, then `text`.
void print_sensor_line(bool json, const QString& port, const PortIdentity& identity,
                       JsonFields fields, const QString& text) {
    if (!json) return print_line(port_with_identity(port, identity) + QStringLiteral(" : ") + text);
    fields.insert(fields.begin(), {QStringLiteral("port"), json_string(port)});
    const JsonFields known = identity_fields(identity);
    fields.insert(fields.end(), known.begin(), known.end());
    print_line(json_object(fields));
}

// A port --all did not configure, and why.
bool skipped(const PortOutcome& port) {
    return port.state != PortOutcome::State::Sensor || !port.sameAs.isEmpty();
}
// Meant for ports that skipped() accepts. Such a port can be in the Sensor state only when its
// sameAs is set, which is why that state alone is enough to say "same_device"; for a sensor that
// was configured the word would be wrong. skip_text() relies on the same thing.
QString skip_word(const PortOutcome& port) {
    return port.state == PortOutcome::State::Sensor ? QStringLiteral("same_device")
                                                    : state_word(port.state);
}
QString skip_text(const PortOutcome& port) {
    return port.state == PortOutcome::State::Sensor ? TXT_STATE_SAME_DEVICE
                                                    : state_text(port.state);
}

// "2 ports ignorés (occupé : 1, pas de réponse : 1)"
QString skipped_summary(const std::vector<PortOutcome>& ports) {
    // In this order whatever the order of the ports: what the user can act on first.
    const QString order[] = {
        state_text(PortOutcome::State::Forbidden), state_text(PortOutcome::State::Busy),
        state_text(PortOutcome::State::Error),     state_text(PortOutcome::State::Stranger),
        state_text(PortOutcome::State::Silent),    TXT_STATE_SAME_DEVICE};
    QStringList each;
    QString why;
    int count = 0;
    for (const QString& reason : order) {
        // Ports are matched by the text of their reason, so the entries of `order` must all
        // differ: two equal texts would count the same ports twice. A state whose text is not in
        // the list is left out of the total.
        const auto n = std::count_if(ports.begin(), ports.end(), [&](const PortOutcome& port) {
            return skipped(port) && skip_text(port) == reason;
        });
        if (n == 0) continue;
        count += int(n);
        why = reason;
        each << QStringLiteral("%1 : %2").arg(reason).arg(n);
    }
    if (count == 0) return {};
    // A single reason stands without its number, which the total already gives: three busy ports
    // give "3 ports ignorés (occupé)". With one busy and one silent port, `each` has two entries
    // and both keep their counts.
    if (each.size() > 1) why = each.join(QStringLiteral(", "));
    return count_of(count, TXT_SUMMARY_SKIPPED[0], TXT_SUMMARY_SKIPPED[1]) + QStringLiteral(" (") +
           why + QLatin1Char(')');
}
}  // namespace

void Run::configure() {
    // `--expect 3` also sets --all and gives 3; --all with no positive expected count gives 1, as
    // does a run without --all.
    const int wanted = options_.all ? std::max(1, options_.expect) : 1;
    // Without --port, every port is looked at: two sensors and no choice made is no licence to
    // configure the first.
    const bool every = options_.all || options_.port.isEmpty();
    findSensors(wanted, every, [this](PortScanner::Pass pass) {
        // Decided before any session exists, so no sensor has been sent anything when the choice
        // is refused.
        if (!options_.all && !pass.others.empty()) return refuseSeveral(std::move(pass));
        // Kept for printSkipped() and printSummary(), which run long after the pass is gone.
        seen_ = pass.ports;
        std::vector<std::unique_ptr<SerialLink>> links;
        links.push_back(std::move(pass.link));
        for (auto& other : pass.others) links.push_back(std::move(other));
        targets_.resize(links.size());
        // Every session is made before any frame goes, so that an answer that comes at once
        // finds them all there.
        for (std::size_t i = 0; i < links.size(); ++i) {
            // Read before the next line moves the link into the session; afterwards links[i] is
            // null.
            targets_[i].port = links[i]->location();
            targets_[i].session = std::make_unique<DeviceSession>(std::move(links[i]), closer_);
        }
        if (trame_.isEmpty())
            askPassword();  // sends once answered
        else
            sendConfigurations();
    });
}

void Run::sendConfigurations() {
    progress_.show(awaiting(qsizetype(targets_.size())));
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        // A copy of its own for each sensor, not a shared one: each is wiped once written.
        QByteArray trame(trame_.constData(), trame_.size());
        // Never cancelled: when a verdict comes first, the timer still fires later and settle()
        // ignores it. Even with a timeout of 0 it fires from the event loop, not from within this
        // call.
        QTimer::singleShot(std::chrono::seconds(options_.timeoutSeconds), this,
                           [this, i] { settle(i, Outcome::Timeout); });
        targets_[i].session->sendConfiguration(std::move(trame),
                                               [this, i](DeviceSession::Result result) {
                                                   switch (result) {
                                                       case DeviceSession::Result::Accepted:
                                                           return settle(i, Outcome::Accepted);
                                                       case DeviceSession::Result::Refused:
                                                           return settle(i, Outcome::Refused);
                                                       case DeviceSession::Result::NotSent:
                                                           return settle(i, Outcome::NotSent);
                                                       case DeviceSession::Result::KeptSending:
                                                           return settle(i, Outcome::KeptSending);
                                                       case DeviceSession::Result::PortLost:
                                                           return settle(i, Outcome::Lost);
                                                   }
                                               });
    }
    // Only after the loop, since each copy is taken from trame_. Sending again would need the
    // frame to be built anew.
    wipe(trame_);
    // Which box each sensor is, asked of the system (some 25 ms) while the frames are on their
    // way rather than before.
    QStringList ports;
    for (const Target& target : targets_) ports << target.port;
    const std::vector<PortIdentity> identities = port_identities(ports);
    // Matched by position: identities[i] belongs to the port of targets_[i], as `ports` was filled
    // in that order.
    for (std::size_t i = 0; i < targets_.size(); ++i) targets_[i].identity = identities[i];
}

void Run::settle(std::size_t i, Outcome outcome) {
    Target& target = targets_[i];
    // The first outcome wins. With a verdict after 2 s and a timeout of 30 s, the call made at 30
    // s stops here, so a sensor never gets two lines.
    if (target.outcome || finished_) return;
    target.outcome = outcome;
    progress_.clear();
    const Said said = said_of(outcome, options_.timeoutSeconds);
    print_sensor_line(options_.json, target.port, target.identity,
                      {{QStringLiteral("network_hex"), json_string(hex_of(options_.network))},
                       {QStringLiteral("period"), json_string(options_.period)},
                       {QStringLiteral("result"), json_string(said.word)}},
                      said.text);
    // The outcome just stored is already counted out. With three sensors, the second to settle
    // leaves 1, and the progress line takes its singular form; the third leaves 0 and the run
    // ends.
    const qsizetype waiting =
        std::count_if(targets_.begin(), targets_.end(), [](const Target& t) { return !t.outcome; });
    if (waiting > 0) {
        progress_.relabel(awaiting(waiting));
        return;
    }
    if (options_.all) {
        printSkipped();
        printSummary(true);
    }
    finish(exitCode());
}

void Run::refuseSeveral(PortScanner::Pass pass) {
    // Only the list of ports is used from here on; the links are not needed to name them.
    release(pass);
    QStringList sensors, json;
    for (const PortOutcome& port : pass.ports) {
        // A second port of the same device is not named, so the user chooses among distinct
        // sensors.
        if (skipped(port)) continue;
        sensors << port.location;
        json << json_string(port.location);
    }
    fail(QStringLiteral("several_sensors"), kUsage,
         TXT_SEVERAL_SENSORS.arg(sensors.size()).arg(sensors.join(QStringLiteral(", "))),
         {{QStringLiteral("ports"), json_array(json)}});
}

void Run::reportTooFew() {
    // Set first: the loop below, printSkipped() and printSummary() all read seen_.
    seen_ = heard_;
    const qsizetype answered = answeredDuringWait();
    progress_.clear();
    QStringList ports;
    for (const PortOutcome& port : seen_)
        if (!skipped(port)) ports << port.location;
    const std::vector<PortIdentity> identities = port_identities(ports);
    for (qsizetype i = 0; i < ports.size(); ++i)
        print_sensor_line(
            options_.json, ports[i], identities[size_t(i)],
            {{QStringLiteral("result"), json_string(QStringLiteral("not_configured"))}},
            TXT_NOT_CONFIGURED);
    printSkipped();
    printSummary(false);
    // `answered` covers the whole wait, while the lines above come from seen_, so the two can
    // differ. With 3 expected, 3 or more answers mean they were not there together, 1 takes the
    // singular text, and 0 or 2 the plural. The first test must stay first: with 1 expected and 1
    // answered, it is the one that applies. The texts take their numbers in different orders.
    fail(QStringLiteral("too_few_sensors"), kNoSensor,
         answered >= options_.expect
             ? TXT_TOO_FEW_AT_ONCE.arg(answered).arg(options_.waitSeconds).arg(options_.expect)
         : answered == 1
             ? TXT_TOO_FEW_ONE.arg(options_.expect).arg(options_.waitSeconds)
             : TXT_TOO_FEW_MANY.arg(answered).arg(options_.expect).arg(options_.waitSeconds));
}

void Run::printSkipped() const {
    for (const PortOutcome& port : seen_) {
        if (!skipped(port)) continue;
        const QString detail = detail_of(port);
        if (options_.json) {
            print_line(
                json_object({{QStringLiteral("port"), json_string(port.location)},
                             {QStringLiteral("result"), json_string(QStringLiteral("skipped"))},
                             {QStringLiteral("reason"), json_string(skip_word(port))},
                             {QStringLiteral("detail"), json_string(detail)}}));
        } else {
            print_line(port.location + QStringLiteral(" : ") +
                       TXT_SKIPPED.arg(with_detail(skip_text(port), detail)));
        }
    }
}

// With `configured`, counts come from the outcomes in targets_, so every sensor must be settled
// for the parts to add up to the total. Without it there are no outcomes, and the sensors are
// counted from seen_ instead. The line goes through print_error(), apart from the result lines.
void Run::printSummary(bool configured) const {
    QString line;
    if (configured) {
        QStringList parts;
        for (const Outcome outcome : kOutcomes) {
            const auto n = std::count_if(targets_.begin(), targets_.end(),
                                         [&](const Target& t) { return t.outcome == outcome; });
            if (n == 0) continue;
            const QString* counted = said_of(outcome, options_.timeoutSeconds).counted;
            parts << count_of(n, counted[0], counted[1]);
        }
        line = count_of(qsizetype(targets_.size()), TXT_SENSOR, TXT_SENSORS) +
               QStringLiteral(" : ") + parts.join(QStringLiteral(", "));
    } else {
        const qsizetype answered = std::count_if(seen_.begin(), seen_.end(),
                                                 [](const PortOutcome& p) { return !skipped(p); });
        line = count_of(answered, TXT_SENSOR, TXT_SENSORS) + QStringLiteral(" : ") +
               TXT_SUMMARY_NONE_CONFIGURED;
    }
    const QString skippedPorts = skipped_summary(seen_);
    if (!skippedPorts.isEmpty()) line += QStringLiteral(" ; ") + skippedPorts;
    print_error(line);
}

int Run::exitCode() const {
    // With --all even a lone sensor is judged this way: one that timed out gives kRefused, whereas
    // without --all it gives kNoVerdict. One sensor not accepted among several is enough for
    // kRefused, whatever the cause.
    if (targets_.size() > 1 || options_.all) {
        const bool every = std::all_of(targets_.begin(), targets_.end(), [](const Target& t) {
            return t.outcome == Outcome::Accepted;
        });
        return every ? kAccepted : kRefused;
    }
    // Needs a target whose outcome is set. configure() makes at least one, and settle() comes here
    // only when none is waiting.
    switch (*targets_.front().outcome) {
        case Outcome::Accepted:
            return kAccepted;
        case Outcome::Refused:
            return kRefused;
        case Outcome::NotSent:
        case Outcome::KeptSending:
        case Outcome::Lost:
            return kLost;
        case Outcome::Timeout:
            return kNoVerdict;
    }
    return kLost;
}

}  // namespace tavelin::cli
