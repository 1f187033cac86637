#include "ui/accessible_roles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>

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
}

void Notice::announce(const QString& text) {
    hide();
    setAccessibleName(text);
    show();
}

}  // namespace tavelin
