#pragma once

// Qt's accessibility switched on as a screen reader starting would: Qt's offscreen platform has
// no other way. `record` is handed every update from then on; install it before any window is
// made, which passes on what it lets through to the handler it found.

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <QAccessible>

inline bool start_screen_reader(QAccessible::UpdateHandler record) {
    QAccessible::installUpdateHandler(record);
    QPlatformAccessibility* platform =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    if (!platform) return false;
    platform->setActive(true);
    return QAccessible::isActive();
}
