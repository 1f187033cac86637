/*
 * Derives the folder and entry name to watch for from a port's location, and turns listings or
 * ready-made changes into appeared() and gone() signals, compare() passing its differences to
 * report().
 */
#include "device/port_watch.h"

#include <QFileInfo>
#include <QPointer>

namespace tavelin {

QString PortWatch::folderOf(const QString& location) {
#if defined(Q_OS_WIN)
    Q_UNUSED(location);
    return {};
#else
    // Links are not followed: this is the folder holding the link itself.
    return QFileInfo(location).absolutePath();
#endif
}

QString PortWatch::nameOf(const QString& location) {
#if defined(Q_OS_WIN)
    return location.toUpper();
#else
    return QFileInfo(location).fileName();
#endif
}

bool PortWatch::names(const QString& name, const QString& location) {
#if defined(Q_OS_WIN)
    return name.compare(nameOf(location), Qt::CaseInsensitive) == 0;
#else
    return name == nameOf(location);
#endif
}

bool PortWatch::compare(const QSet<QString>& now) {
    QList<std::pair<bool, QString>> changes;
    for (const QString& name : present_)
        if (!now.contains(name)) changes.append({false, name});
    for (const QString& name : now)
        if (!present_.contains(name)) changes.append({true, name});
    // Stored before any signal, as a receiver may delete the watch. From {A, B} to {B, C}: A gone,
    // then C appeared.
    present_ = now;
    return report(changes);
}

bool PortWatch::report(const QList<std::pair<bool, QString>>& changes) {
    const QPointer<PortWatch> self(this);
    for (const auto& [appearing, name] : changes) {
        if (appearing)
            emit appeared(name);
        else
            emit gone(name);
        // The QPointer turns null if a receiver deleted the watch; emitting again would use a dead
        // object.
        if (!self) return false;
    }
    return true;
}

}  // namespace tavelin
