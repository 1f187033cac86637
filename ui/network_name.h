#pragma once

#include <QByteArray>
#include <QString>

namespace tavelin {

// How a network name, kept as the sensor's raw bytes, is shown: as UTF-8, an invalid byte as
// the replacement character, and a control byte (0x03, say) as its visible symbol rather than
// dropped. Only for display: the bytes themselves are what is sent back.
QString display_name(const QByteArray& name);

}  // namespace tavelin
