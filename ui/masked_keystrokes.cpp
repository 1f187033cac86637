#include "ui/masked_keystrokes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>

namespace tavelin {

namespace {
bool masked(const QWidget* w) {
    const auto* field = qobject_cast<const QLineEdit*>(w);
    return field && field->echoMode() != QLineEdit::Normal;
}

bool carries_text(const QKeyEvent* key) {
    const QString text = key->text();
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}
}  // namespace

MaskedKeystrokes::MaskedKeystrokes() { qApp->installEventFilter(this); }

MaskedKeystrokes::~MaskedKeystrokes() { qApp->removeEventFilter(this); }

bool MaskedKeystrokes::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn && masked(qobject_cast<QWidget*>(watched))) {
        // Not from within the filters' own round: to the front once it is over.
        QTimer::singleShot(0, this, [this] { qApp->installEventFilter(this); });
        return false;
    }
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !event->spontaneous())
        return false;
    // The window system sends keys to the window; the window hands them to its focus widget.
    if (!masked(QApplication::focusWidget())) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!carries_text(key)) return false;
    QKeyEvent own(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                  key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(),
                  key->count());
    QCoreApplication::sendEvent(watched, &own);
    event->setAccepted(own.isAccepted());
    return true;
}

}  // namespace tavelin
