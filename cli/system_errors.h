#pragma once

// The system's reasons for a failure, in French like the rest of the tool. The system and Qt
// give them in the language of the machine's locale, English on most servers.

#include <QString>

namespace tavelin::cli {

// The reason for the system error `errnum` (an errno value), in French.
QString system_error_text(int errnum);

// A reason as the system or Qt's serial port gave it, in French when it is one of the
// system's errors; as it is otherwise.
QString in_french(const QString& reason);

}  // namespace tavelin::cli
