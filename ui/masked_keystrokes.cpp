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

// Keys held down with letters, which say nothing of where the user is.
bool modifier(const QKeyEvent* key) {
    switch (key->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_CapsLock:
        case Qt::Key_Dead_Acute:
        case Qt::Key_Dead_Grave:
        case Qt::Key_Dead_Circumflex:
        case Qt::Key_Dead_Diaeresis:
        case Qt::Key_Dead_Tilde:
            return true;
        default:
            return false;
    }
}
}  // namespace

MaskedKeystrokes::MaskedKeystrokes() { qApp->installEventFilter(this); }

MaskedKeystrokes::~MaskedKeystrokes() { qApp->removeEventFilter(this); }

void MaskedKeystrokes::holdTyping() {
    holding_ = true;
    lastTyped_.start();
    // Before any other filter, a bridge started since included.
    qApp->installEventFilter(this);
}

bool MaskedKeystrokes::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn && masked(qobject_cast<QWidget*>(watched))) {
        // Not from within the filters' own round: to the front once it is over.
        QTimer::singleShot(0, this, [this] { qApp->installEventFilter(this); });
        return false;
    }
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !event->spontaneous())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (holding_) {
        if (!carries_text(key)) {
            if (type == QEvent::KeyPress && !modifier(key)) holding_ = false;
        } else if (lastTyped_.elapsed() < kTypingPauseMs) {
            lastTyped_.start();
            return true;
        } else {
            holding_ = false;
        }
    }
    // The window system sends keys to the window; the window hands them to its focus widget.
    if (!masked(QApplication::focusWidget())) return false;
    if (!carries_text(key)) return false;
    QKeyEvent own(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                  key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(),
                  key->count());
    QCoreApplication::sendEvent(watched, &own);
    event->setAccepted(own.isAccepted());
    return true;
}

}  // namespace tavelin
