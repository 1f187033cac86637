#include "ui/fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <optional>

#include "device/network_name.h"

namespace tavelin {

QFont make_font(const QString& family, int pointSize, const QString& fallback) {
    const bool installed = QFontDatabase::families().contains(family, Qt::CaseInsensitive);
    return QFont(installed ? family : fallback, pointSize);
}

QFont make_label_font() {
    return make_font(QStringLiteral("Carlito"), 12, QStringLiteral("Helvetica"));
}

QString display_name_in(const QFont& font, const QByteArray& name) {
    const QString shown = display_name(name, ControlSymbols::Pictures);
    // Asked only of the rare name that holds a control character: the answer may load every
    // fallback font.
    std::optional<QFontMetrics> metrics;
    for (const QChar c : shown) {
        const bool picture = (c.unicode() >= 0x2400 && c.unicode() <= 0x2421);
        if (!picture) continue;
        if (!metrics) metrics.emplace(font);
        if (!metrics->inFontUcs4(c.unicode()))
            return display_name(name, ControlSymbols::CodePoints);
    }
    return shown;
}

QFont make_list_font() {
    QFont font = make_font(QStringLiteral("Consolas"), 11, QStringLiteral("Menlo"));
    // Where neither is installed, Qt's substitute should still be monospaced.
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace tavelin
