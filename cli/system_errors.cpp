/*
 * Words failure reasons in French from two tables, one keyed by errno number, the other by Qt's
 * English sentences. system_error_text() starts from a number and in_french() from a text already
 * worded by the system or Qt. A reason found in neither table is still reported, as a number or
 * unchanged.
 */
#include "cli/system_errors.h"

#include <cerrno>
#include <cstring>

namespace tavelin::cli {

namespace {
struct SystemError {
    int errnum;
    const char* text;
};
// The errors that opening a port or reading a file can meet.
const SystemError kErrors[] = {
    {ENOENT, "fichier ou dossier introuvable"},
    {EACCES, "accès refusé"},
    {EPERM, "opération non permise"},
    {EBUSY, "appareil occupé"},
    {EISDIR, "c'est un dossier"},
    {ENOTDIR, "un élément du chemin n'est pas un dossier"},
    {ENOTTY, "ce n'est pas un port série"},
    {ENODEV, "appareil absent"},
    {ENXIO, "appareil absent ou débranché"},
    {EIO, "erreur d'entrée-sortie"},
    {ELOOP, "trop de liens symboliques"},
    {ENAMETOOLONG, "nom trop long"},
    {EMFILE, "trop de fichiers ouverts"},
    {ENFILE, "trop de fichiers ouverts sur le système"},
    {ENOMEM, "mémoire insuffisante"},
    {EINVAL, "argument invalide"},
    {ETIMEDOUT, "délai dépassé"},
    {EAGAIN, "ressource momentanément indisponible"},
    {EINTR, "appel interrompu"},
    {EROFS, "système de fichiers en lecture seule"},
};

// Qt's own words for what it checks itself.
struct QtError {
    const char* english;
    const char* french;
};
// Matched whole and to the letter: a sentence worded otherwise is passed on in English.
const QtError kQtErrors[] = {
    {"Permission error while locking the device", "verrou du port refusé"},
    {"The device is already open", "le port est déjà ouvert"},
    {"Unsupported open mode", "mode d'ouverture non pris en charge"},
    {"Unknown error", "erreur inconnue"},
};
}  // namespace

QString system_error_text(int errnum) {
    for (const SystemError& e : kErrors)
        if (e.errnum == errnum) return QString::fromUtf8(e.text);
    // For example, 9999 gives "erreur système n° 9999".
    return QStringLiteral("erreur système n° %1").arg(errnum);
}

QString in_french(const QString& reason) {
    // strerror() words each error in the current locale, so a system reason is recognised in
    // whatever language it came, provided both were made under the same locale.
    for (const SystemError& e : kErrors)
        if (reason == QString::fromLocal8Bit(std::strerror(e.errnum)))
            return QString::fromUtf8(e.text);
    for (const QtError& e : kQtErrors)
        if (reason == QLatin1String(e.english)) return QString::fromUtf8(e.french);
    return reason;
}

}  // namespace tavelin::cli
