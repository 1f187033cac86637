#pragma once

// The port named with --port, found where it is: a path as given (/dev/ttyUSB0), or a bare
// name looked for in the devices folder (ttyUSB0, tty.tavelin, or tavelin for tty.tavelin).

#include <QString>

#include "device/port_discovery.h"

namespace tavelin::cli {

// Where `given` is now: on Windows the name as given; elsewhere a path that exists, or the
// first of folder/NAME, folder/tty.NAME and folder/cu.NAME that exists for a bare name. Empty
// while there is none (the sensor may yet be plugged in).
QString locate_port(const QString& given, const QString& folder, Platform platform);

}  // namespace tavelin::cli
