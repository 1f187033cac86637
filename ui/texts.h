#pragma once

// The program's fixed texts and colours. The user interface is in French, with the few
// English words the sensor's documentation uses.

#include <QString>
#include <QStringList>

#include "device/update_periods.h"

namespace tavelin {

inline const QString TITLE = QStringLiteral("Tavelin configurateur wifi");
inline const QString TXT_SELECT_DATA_UPDATE_PERIOD =
    QStringLiteral("Sélectionner la période de mise à jour des données:");
inline const QString TXT_SCAN_WIFI_NETWORKS = QStringLiteral("Rechercher des réseaux Wi-Fi:");
inline const QString TXT_WAITING_FOR_DEVICE =
    QStringLiteral("En attente de la connexion de l'appareil Tavelin");
inline const QString TXT_DEVICE_FOUND = QStringLiteral("Appareil trouvé!");
inline const QString TXT_PASSWORD = QStringLiteral("Veuillez saisir votre mot de passe WIFI");
inline const QString TXT_PASSWORD_INPUT = QStringLiteral("entrez le mot de passe wifi");
inline const QString TXT_SUCCESS = QStringLiteral(
    "Succès! Votre Tavelin est désormais connecté.\n"
    "Placez-le à l'endroit souhaité pour commencer à\n"
    "surveiller la qualité de l'air intérieur en temps réel!");

// The eye toggle's name. Its state (checked: the password shows) is told apart, not its name.
inline const QString TXT_SHOW_PASSWORD = QStringLiteral("Afficher le mot de passe");

// Said to screen readers when a list of networks has arrived.
inline const QString TXT_NO_NETWORK = QStringLiteral("Aucun réseau Wi-Fi trouvé");
inline const QString TXT_ONE_NETWORK = QStringLiteral("1 réseau Wi-Fi trouvé");
inline const QString TXT_NETWORKS = QStringLiteral("%1 réseaux Wi-Fi trouvés");
// Said to screen readers when "Scan" has asked the sensor for its list.
inline const QString TXT_SCAN_STARTED = QStringLiteral("Recherche des réseaux Wi-Fi en cours...");

inline const QString TXT_CONNECT = QStringLiteral("Connect");
inline const QString TXT_SCAN = QStringLiteral("Scan");
inline const QString TXT_OK = QStringLiteral("OK");
inline const QString TXT_INFO = QStringLiteral("INFO");
inline const QString TXT_CONNECTING = QStringLiteral("Connecting...");
inline const QString TXT_ERROR = QStringLiteral("ERROR");
// Below "Connecting..." once the sensor has been silent for a long while.
inline const QString TXT_SENSOR_SILENT =
    QStringLiteral("L'appareil ne répond pas : vérifiez qu'il est bien branché, puis réessayez.");
// Below "ERROR": why, and what to try.
inline const QString TXT_ERROR_REFUSED = QStringLiteral(
    "L'appareil n'a pas pu rejoindre le réseau : vérifiez le mot de passe (et que l'appareil "
    "peut utiliser ce réseau), puis réessayez.");
inline const QString TXT_ERROR_PORT_LOST = QStringLiteral(
    "L'appareil a été débranché, ou la configuration n'a pas pu lui être envoyée : vérifiez "
    "qu'il est bien branché, puis réessayez.");
inline const QString TXT_ERROR_NOT_SENT = QStringLiteral(
    "La configuration, trop longue, n'a pas été envoyée : vérifiez le nom du réseau et le mot "
    "de passe, puis réessayez.");
// Below "ERROR" when the frame could not go out: the sensor kept sending a list that never
// ended.
inline const QString TXT_SENSOR_KEEPS_SENDING = QStringLiteral(
    "L'appareil n'arrête pas d'émettre : débranchez-le, rebranchez-le, puis réessayez.");

// Why the sensor is not found, shown below the waiting text: no serial port at all, or one
// that could not be tried.
inline const QString TXT_HINT_STALE_LOCK = QStringLiteral(
    "Le port %1 est bloqué par le fichier de verrou %2, laissé par une exécution précédente : "
    "supprimez ce fichier pour que l'appareil Tavelin soit détecté.");
inline const QString TXT_HINT_NO_PORT = QStringLiteral(
    "Aucun port série trouvé : vérifiez le câble (de données, pas de charge seule) et le pilote "
    "USB.");
inline const QString TXT_HINT_IN_USE = QStringLiteral(
    "Le port %1 est utilisé par un autre programme : fermez-le pour que l'appareil Tavelin "
    "soit détecté.");

// On standard error, when the program is started where there is no display to open.
inline const QString TXT_NO_DISPLAY = QStringLiteral(
    "Le configurateur a besoin d'une session graphique, et aucun affichage n'est disponible "
    "ici. Depuis un terminal, tavelin-wifi configure le capteur sans affichage.");

inline const QString black = QStringLiteral("#000000");
inline const QString blue = QStringLiteral("#0096cf");
inline const QString white = QStringLiteral("#ffffff");

}  // namespace tavelin
