#pragma once

// What tavelin-wifi says of the ports it tried: each port's state (a word for --json, French
// for people), who holds a busy one, which box is behind it, and what a search that has found
// no sensor yet sees, said while it waits and again when it gives up.

#include <QString>
#include <QStringList>
#include <vector>

#include "cli/output.h"
#include "device/port_access.h"
#include "device/port_discovery.h"

namespace tavelin::cli {

// "sensor", "silent", "busy", "forbidden" or "error".
QString state_word(PortOutcome::State state);
// The same in French.
QString state_text(PortOutcome::State state);
// What more there is to say of a port, in French: the group to join, who holds it, the
// system's reason; empty when nothing.
QString detail_of(const PortOutcome& port);
// `text`, followed by `detail` in brackets unless it is empty: "occupé (utilisé par minicom
// (processus 812))".
QString with_detail(const QString& text, const QString& detail);
// The port's fields for --json: port, state, detail and, where known, the box's identity.
JsonFields port_fields(const PortOutcome& port, const PortIdentity& identity = {});

// The port for people, with the box's identity where the system knows it:
// "/dev/ttyUSB0 (USB 10c4:ea60, n° de série 0001)".
QString port_with_identity(const QString& location, const PortIdentity& identity);
// The identity's fields for --json (serial_number, vendor_id, product_id), those known only.
JsonFields identity_fields(const PortIdentity& identity);

// What a search sees while no sensor (or too few) has answered.
struct Situation {
    // For --json: no_port, port_missing, forbidden, busy, stale_lock, error, silent or too_few.
    QString kind;
    // For people, one sentence a line.
    QStringList lines;
};

// After a pass over `ports` in which `answered` sensors answered, `wanted` being needed.
Situation situation_of(const std::vector<PortOutcome>& ports, int answered, int wanted);
// The port given with --port is not there; `present` are the serial ports that are.
Situation missing_port(const QString& given, const QString& folder, const QStringList& present);
// The message of a search given up after `seconds`: no sensor answered, and why.
QString gave_up(const Situation& situation, int seconds);

}  // namespace tavelin::cli
