/*
 * Maps the two widget classes to their accessible roles and gathers texts for screen readers.
 * announce() queues a text and starts the single-shot timer unless it already runs; showPending()
 * then empties the queue into the accessible name, shows the widget and restarts the clock that
 * the next wait is counted from.
 */
#include "ui/accessible_roles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <algorithm>
#include <utility>

namespace tavelin {

namespace {
QAccessibleInterface* accessible_role(const QString& className, QObject* object) {
    if (className == QLatin1String(RootWindow::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (className == QLatin1String(Notice::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

// Qt keeps the factories in a list of its own and takes each only once.
void register_roles() { QAccessible::installFactory(accessible_role); }
}  // namespace

RootWindow::RootWindow() { register_roles(); }

void RootWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) emit paletteChanged();
}

Notice::Notice(QWidget* parent) : QWidget(parent) {
    register_roles();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
    hide();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &Notice::showPending);
}

void Notice::announce(const QString& text) {
    if (pending_.contains(text)) return;
    pending_ << text;
    if (timer_.isActive()) return;
    // A text given 200 ms after the last showing waits 300 ms; the first ever, or one after 500 ms
    // or more, waits 0.
    const qint64 since = lastShown_.isValid() ? lastShown_.elapsed() : kReadMs;
    timer_.start(int(std::max<qint64>(0, kReadMs - since)));
}

void Notice::showPending() {
    // show() does nothing on a widget still visible from last time, so it is hidden first.
    hide();
    setAccessibleName(std::exchange(pending_, {}).join(QLatin1Char('\n')));
    show();
    lastShown_.start();
}

}  // namespace tavelin
