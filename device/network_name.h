#pragma once

#include <QByteArray>
#include <QString>

namespace tavelin {

// How a network name, kept as the sensor's raw bytes, is shown. A name that is valid UTF-8 is
// read as UTF-8; any other is read as Latin-1, which older access points use ("Caf\xE9" shows
// "Café"), so that names differing only in such bytes still look different. Characters that
// would not show, or would rearrange what is shown, are made visible: a control character
// (0x03, say) as its symbol from the Control Pictures block, and direction marks, embeddings,
// overrides and isolates, C1 controls and line or paragraph separators as their code point in
// angle quotes ("‹U+202E›"). Only for display: the bytes themselves are what is sent back.
// With CodePoints, control characters too show as their code point ("‹U+0003›"), for a font
// that has no Control Pictures.
enum class ControlSymbols { Pictures, CodePoints };
QString display_name(const QByteArray& name, ControlSymbols controls = ControlSymbols::Pictures);

// Whether display_name reads `name` as UTF-8 (else as Latin-1).
bool is_utf8_name(const QByteArray& name);

}  // namespace tavelin
