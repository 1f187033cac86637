/*
 * Picks one of three French sentences by whether a group is known and by platform, then fills in
 * the port.
 */
#include "device/port_advice.h"

namespace tavelin {

QString forbidden_port_advice(const QString& location, const QString& group) {
    // Empty when the node's group lacks read or write permission, or its id has no name.
    if (group.isEmpty())
        return QStringLiteral(
                   "Accès refusé au port %1 : votre compte n'a pas le droit de l'ouvrir.")
            .arg(location);
#if defined(Q_OS_LINUX)
    // The command that does it, where it is the same on every distribution.
    return QStringLiteral(
               "Accès refusé au port %1 : ajoutez votre compte au groupe « %2 » (sudo usermod "
               "-aG %2 $USER), puis ouvrez une nouvelle session.")
        .arg(location, group);
#else
    // One arg() call fills both places, so a "%2" inside the location stays as it is.
    return QStringLiteral(
               "Accès refusé au port %1 : ajoutez votre compte au groupe « %2 », puis ouvrez une "
               "nouvelle session.")
        .arg(location, group);
#endif
}

}  // namespace tavelin
