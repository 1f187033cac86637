/*
 * Decodes the bytes first, then swaps control characters one for one in place: 0x03 becomes
 * U+2403, 0x7F U+2421.
 */
#include "ui/network_name.h"

namespace tavelin {

QString display_name(const QByteArray& name) {
    QString text = QString::fromUtf8(name);
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20)
            c = QChar(char16_t(0x2400 + u));  // the Control Pictures block
        else if (u == 0x7F)
            c = QChar(char16_t(0x2421));
    }
    return text;
}

}  // namespace tavelin
