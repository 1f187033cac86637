#include "ui/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace tavelin {

QFont make_font(const QString& family, int pointSize, const QString& fallback) {
    const bool installed = QFontDatabase::families().contains(family, Qt::CaseInsensitive);
    return QFont(installed ? family : fallback, pointSize);
}

QFont make_label_font() {
    return make_font(QStringLiteral("Carlito"), 12, QStringLiteral("Helvetica"));
}

QFont make_list_font() {
    QFont font = make_font(QStringLiteral("Consolas"), 11, QStringLiteral("Menlo"));
    // Where neither is installed, Qt's substitute should still be monospaced.
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace tavelin
