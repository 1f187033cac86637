#pragma once

// What people are told of a serial port this user may not open, in French: the window's hint
// and the tool's words are this one sentence.

#include <QString>

namespace tavelin {

// "Accès refusé au port /dev/ttyUSB0 : ajoutez votre compte au groupe « dialout » ..." (on
// Linux with the command that does it), or, when the system names no group that may open it
// (`group` empty), that this account may not.
QString forbidden_port_advice(const QString& location, const QString& group);

}  // namespace tavelin
