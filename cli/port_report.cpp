/*
 * Turns port outcomes into text for people and into words and JSON fields for --json. Helpers at
 * the top word one port's trouble, and `situation_of` joins these sentences over a whole pass,
 * keeping as its kind the first cause it meets. `gave_up` later builds the closing message from
 * that result. The functions keep no state between calls, but a busy port's holder is looked up
 * again whenever its text is made.
 */
#include "cli/port_report.h"

#include "cli/system_errors.h"
#include "cli/texts.h"
#include "device/port_advice.h"

namespace tavelin::cli {

namespace {
// Who holds a busy port, as its lock file tells.
QString holder_of(const QString& location) {
    // Asked when the text is built, after the open has failed, so the holder may differ from the
    // one met then, or no longer be known.
    const std::optional<LockHolder> holder = lock_holder(location);
    if (!holder) return TXT_HOLDER_UNKNOWN;
    if (holder->program.isEmpty()) return TXT_HOLDER_PROCESS.arg(holder->pid);
    // In one call, so that a placeholder in the lock file's text stays as written.
    return TXT_HOLDER_PROGRAM.arg(holder->program, QString::number(holder->pid));
}

// A byte as the protocol's bytes are written: two hex digits.
QString byte_of(char byte) { return hex_of(QByteArray(1, byte)); }

// Zero-padded to four lowercase digits, so 0x403 gives "0403".
QString hex4(quint16 id) { return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')); }

QString joined(const QStringList& ports) { return ports.join(QStringLiteral(", ")); }

// The sentence for a port that could not be opened.
QString problem_line(const PortOutcome& port) {
    // An empty sentence means the port opened, which is how `situation_of` knows to skip it here.
    switch (port.state) {
        case PortOutcome::State::Forbidden:
            return forbidden_port_advice(port.location, port.failure.group);
        case PortOutcome::State::Busy:
            return port.failure.cause == OpenFailure::Cause::StaleLock
                       ? TXT_SEEN_STALE.arg(port.location, port.failure.lockFile)
                       : TXT_SEEN_BUSY.arg(port.location, holder_of(port.location));
        case PortOutcome::State::Error:
            return TXT_SEEN_ERROR.arg(port.location, in_french(port.failure.reason));
        case PortOutcome::State::Sensor:
        case PortOutcome::State::Silent:
        case PortOutcome::State::Stranger:
            return {};
    }
    return {};
}

// A stale lock has the state Busy and differs only by its cause, so it is told apart before the
// state's own word is used.
QString problem_kind(const PortOutcome& port) {
    if (port.state == PortOutcome::State::Busy &&
        port.failure.cause == OpenFailure::Cause::StaleLock)
        return QStringLiteral("stale_lock");
    return state_word(port.state);
}
}  // namespace

// These words serve as the "state" field and, through `problem_kind`, as a situation's kind:
// changing one changes both in the --json output.
QString state_word(PortOutcome::State state) {
    switch (state) {
        case PortOutcome::State::Sensor:
            return QStringLiteral("sensor");
        case PortOutcome::State::Silent:
            return QStringLiteral("silent");
        case PortOutcome::State::Stranger:
            return QStringLiteral("not_tavelin");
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
        case PortOutcome::State::Stranger:
            return TXT_STATE_STRANGER;
        case PortOutcome::State::Busy:
            return TXT_STATE_BUSY;
        case PortOutcome::State::Forbidden:
            return TXT_STATE_FORBIDDEN;
        case PortOutcome::State::Error:
            return TXT_STATE_ERROR;
    }
    return {};
}

QString detail_of(const PortOutcome& port) {
    switch (port.state) {
        case PortOutcome::State::Sensor:
            // A sensor has something to add only when it is another name of a device already
            // listed.
            return port.sameAs.isEmpty() ? QString() : TXT_SAME_DEVICE.arg(port.sameAs);
        case PortOutcome::State::Silent:
            return {};
        case PortOutcome::State::Stranger:
            return TXT_ANSWERED_BYTE.arg(byte_of(port.answer));
        case PortOutcome::State::Busy:
            return port.failure.cause == OpenFailure::Cause::StaleLock
                       ? TXT_STALE_LOCK.arg(port.failure.lockFile)
                       : TXT_IN_USE_BY.arg(holder_of(port.location));
        case PortOutcome::State::Forbidden:
            // Without a known group there is nobody to tell the user to join, so the detail stays
            // empty.
            return port.failure.group.isEmpty() ? QString()
                                                : TXT_JOIN_GROUP.arg(port.failure.group);
        case PortOutcome::State::Error:
            return in_french(port.failure.reason);
    }
    return {};
}

QString with_detail(const QString& text, const QString& detail) {
    return detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + QLatin1Char(')');
}

JsonFields port_fields(const PortOutcome& port, const PortIdentity& identity) {
    // These three fields are written for every port, "detail" even when empty; identity fields
    // appear only when known.
    JsonFields fields{{QStringLiteral("port"), json_string(port.location)},
                      {QStringLiteral("state"), json_string(state_word(port.state))},
                      {QStringLiteral("detail"), json_string(detail_of(port))}};
    const JsonFields more = identity_fields(identity);
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
}

QString port_with_identity(const QString& location, const PortIdentity& identity) {
    QStringList parts;
    // People see the USB pair only when both halves are known, whereas `identity_fields` writes
    // either one alone.
    if (identity.vendorId && identity.productId)
        parts << TXT_USB_IDS.arg(hex4(*identity.vendorId), hex4(*identity.productId));
    if (!identity.serialNumber.isEmpty()) parts << TXT_SERIAL_NUMBER.arg(identity.serialNumber);
    if (parts.isEmpty()) return location;
    return location + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

JsonFields identity_fields(const PortIdentity& identity) {
    JsonFields fields;
    if (!identity.serialNumber.isEmpty())
        fields.push_back({QStringLiteral("serial_number"), json_string(identity.serialNumber)});
    // Tests that the id is known, not that it is non-zero: an id of 0 is written as "0000".
    if (identity.vendorId)
        fields.push_back({QStringLiteral("vendor_id"), json_string(hex4(*identity.vendorId))});
    if (identity.productId)
        fields.push_back({QStringLiteral("product_id"), json_string(hex4(*identity.productId))});
    return fields;
}

// Sentences go from most to least telling: too few sensors, ports that failed to open, strangers,
// silent ports. The kind is set once, by the first of them. With A silent and B busy, B's sentence
// comes first, A's follows, and the kind is "busy".
Situation situation_of(const std::vector<PortOutcome>& ports, int answered, int wanted) {
    if (ports.empty()) return {QStringLiteral("no_port"), {TXT_SEEN_NO_PORT}};
    Situation situation;
    QStringList sensors, silent;
    for (const PortOutcome& port : ports) {
        if (port.state == PortOutcome::State::Sensor) {
            // A second name of the same device is left out, so the list agrees with a count of
            // devices.
            if (port.sameAs.isEmpty()) sensors << port.location;
        } else if (port.state == PortOutcome::State::Silent) {
            silent << port.location;
        }
    }
    // With no answer at all there is no count to give, so the sentences below explain the failure
    // alone.
    if (answered > 0 && answered < wanted) {
        situation.kind = QStringLiteral("too_few");
        situation.lines << by_count(answered, TXT_SEEN_TOO_FEW_ONE, TXT_SEEN_TOO_FEW_MANY)
                               .arg(wanted)
                               .arg(joined(sensors));
    }
    for (const PortOutcome& port : ports) {
        const QString line = problem_line(port);
        if (line.isEmpty()) continue;
        situation.lines << line;
        if (situation.kind.isEmpty()) situation.kind = problem_kind(port);
    }
    for (const PortOutcome& port : ports) {
        if (port.state != PortOutcome::State::Stranger) continue;
        situation.lines << TXT_SEEN_STRANGER.arg(port.location, byte_of(port.answer));
        if (situation.kind.isEmpty()) situation.kind = state_word(port.state);
    }
    if (!silent.isEmpty()) {
        // Equal sizes mean every port was silent: one is named alone, several are counted and
        // listed. If any port had another state, the silent ones are described as some among
        // others.
        if (silent.size() == qsizetype(ports.size()))
            situation.lines << (silent.size() == 1
                                    ? TXT_SEEN_SILENT_ONE.arg(silent.front())
                                    : TXT_SEEN_SILENT_ALL.arg(silent.size()).arg(joined(silent)));
        else
            situation.lines << TXT_SEEN_SILENT_SOME.arg(joined(silent));
        if (situation.kind.isEmpty()) situation.kind = QStringLiteral("silent");
    }
    return situation;
}

Situation missing_port(const QString& given, const QString& folder, const QStringList& present) {
    // A name with a "/" was looked for as a path, so the folder is mentioned only for a bare name.
    QString line = given.contains(QLatin1Char('/')) ? TXT_SEEN_PORT_MISSING.arg(given)
                                                    : TXT_SEEN_NAME_MISSING.arg(given, folder);
    // Appended to the same sentence with no separator, so the text itself has to bring any space
    // it needs.
    line += present.isEmpty() ? TXT_SEEN_NONE_PRESENT : TXT_SEEN_PRESENT.arg(joined(present));
    return {QStringLiteral("port_missing"), {line}};
}

QString gave_up(const Situation& situation, int seconds) {
    QStringList parts{TXT_GAVE_UP.arg(seconds)};
    parts += situation.lines;
    // The kind is "silent" only when no sensor count, failed opening or stranger came first, so
    // the cable advice is not given beside another cause.
    if (situation.kind == QLatin1String("silent")) parts << TXT_CHECK_CABLE;
    return parts.join(QLatin1Char(' '));
}

}  // namespace tavelin::cli
