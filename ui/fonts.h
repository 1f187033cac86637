#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>

namespace tavelin {

// A font of `family`, or of `fallback` when `family` is not installed. Qt would substitute a
// missing family silently, so the font database is asked first.
QFont make_font(const QString& family, int pointSize, const QString& fallback);

// Captions, status line and main buttons: Carlito 12, else Helvetica 12.
QFont make_label_font();
// Network list and period field: Consolas 11, else Menlo 11 (monospaced either way).
QFont make_list_font();

// A network name as `font` can show it (display_name): control characters as their symbols
// where the font, or a font Qt falls back on, has them, else as their code points rather than
// as empty boxes.
QString display_name_in(const QFont& font, const QByteArray& name);

}  // namespace tavelin
