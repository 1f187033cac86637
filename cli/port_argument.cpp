#include "cli/port_argument.h"

#include <QFileInfo>

namespace tavelin::cli {

QString locate_port(const QString& given, const QString& folder, Platform platform) {
    if (platform == Platform::Windows) return given;
    // Absolute: Qt's serial port takes a name without a "/" as one in /dev.
    if (given.contains(QLatin1Char('/')))
        return QFileInfo::exists(given) ? QFileInfo(given).absoluteFilePath() : QString();
    for (const QString& prefix : {QString(), QStringLiteral("tty."), QStringLiteral("cu.")}) {
        const QFileInfo path(folder + QLatin1Char('/') + prefix + given);
        if (path.exists()) return path.absoluteFilePath();
    }
    return {};
}

}  // namespace tavelin::cli
