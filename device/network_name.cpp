#include "device/network_name.h"

#include <QStringDecoder>
#include <optional>

namespace tavelin {

namespace {
std::optional<QString> as_utf8(const QByteArray& name) {
    // Stateless and keeping a leading byte-order mark: each name is decoded whole, as it came.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(name);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

QString decode(const QByteArray& name) {
    std::optional<QString> text = as_utf8(name);
    return text ? *std::move(text) : QString::fromLatin1(name);
}

// Characters that change the direction or the lines of what follows them, or show nothing.
bool rearranges(char16_t u) {
    return (u >= 0x80 && u <= 0x9F)          // C1 controls
           || u == 0x061C                    // Arabic letter mark
           || u == 0x200E || u == 0x200F     // left-to-right and right-to-left marks
           || u == 0x2028 || u == 0x2029     // line and paragraph separators
           || (u >= 0x202A && u <= 0x202E)   // embeddings and overrides
           || (u >= 0x2066 && u <= 0x2069);  // isolates
}

bool is_control(char16_t u) { return u < 0x20 || u == 0x7F; }

// The symbol of the Control Pictures block that stands for the control character `u`.
char16_t picture(char16_t u) { return u == 0x7F ? 0x2421 : 0x2400 + u; }

QString code_point(char16_t u) {
    return QStringLiteral("‹U+%1›").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper();
}
}  // namespace

bool is_utf8_name(const QByteArray& name) { return as_utf8(name).has_value(); }

QString display_name(const QByteArray& name, ControlSymbols controls) {
    const QString text = decode(name);
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (is_control(u))
            shown +=
                controls == ControlSymbols::Pictures ? QString(QChar(picture(u))) : code_point(u);
        else if (rearranges(u))
            shown += code_point(u);
        else
            shown += c;
    }
    return shown;
}

}  // namespace tavelin
