#pragma once

// What tavelin-wifi says to people, in French like the window. Machine-readable words (the
// states and results of --json) are in output.h.

#include <QString>

namespace tavelin::cli {

inline const QString TXT_HELP = QStringLiteral(
    "tavelin-wifi : configure le Wi-Fi des capteurs Tavelin branchés sur un port série.\n"
    "\n"
    "Commandes :\n"
    "  ports [--json]\n"
    "      Essaie chaque port série candidat, dans l'ordre de la fenêtre, et dit ce qu'il est.\n"
    "      Exemple : tavelin-wifi ports\n"
    "  scan [--port PORT] [--wait SECONDES] [--json]\n"
    "      Trouve le capteur et affiche les réseaux Wi-Fi qu'il voit, un par ligne.\n"
    "      Exemple : tavelin-wifi scan --json\n"
    "  configure (--network NOM | --network-hex HEX) [--period TEXTE]\n"
    "            [--password-stdin | --password-file FICHIER] [--port PORT | --all]\n"
    "            [--wait SECONDES] [--timeout SECONDES] [--json]\n"
    "      Envoie réseau, mot de passe et période au capteur et affiche sa réponse.\n"
    "      Exemple : tavelin-wifi configure --network \"Livebox-2C4D\" --period \"15 min\" \\\n"
    "                    --password-file ~/.wifi-bureau --all\n"
    "\n"
    "Options :\n"
    "  --port PORT         n'essaie que ce port (/dev/ttyUSB0, COM3...)\n"
    "  --all               configure chaque capteur qui répond, tous en même temps\n"
    "  --network NOM       le nom du réseau (ses octets UTF-8)\n"
    "  --network-hex HEX   le nom du réseau en hexadécimal, tel que scan --json le donne\n"
    "  --period TEXTE      la période de mise à jour des données (par défaut « 1 min »)\n"
    "  --password-stdin    lit le mot de passe sur la première ligne de l'entrée standard\n"
    "  --password-file F   lit le mot de passe sur la première ligne du fichier F\n"
    "                      (sans l'un ni l'autre, il est demandé au terminal, sans écho)\n"
    "  --wait SECONDES     attente d'un capteur qui répond (par défaut 30)\n"
    "  --timeout SECONDES  attente de la réponse du capteur à la configuration (par défaut 60)\n"
    "  --json              une ligne JSON par port, liste ou capteur sur la sortie standard\n"
    "  --dev-folder DOSSIER  cherche les ports tty.* et cu.* dans DOSSIER au lieu de /dev\n"
    "\n"
    "Codes de sortie : 0 accepté (--all : par tous) ; 1 refusé (--all : par un au moins) ;\n"
    "2 usage ou donnée incorrects, rien n'est envoyé ; 3 aucun capteur n'a répondu ;\n"
    "4 capteur perdu ou trame non envoyée en entier ; 5 pas de réponse dans le délai.\n");

inline const QString TXT_NO_COMMAND =
    QStringLiteral("Indiquez une commande : ports, scan ou configure (voir --help).");
inline const QString TXT_UNKNOWN_COMMAND =
    QStringLiteral("Commande inconnue : %1. Commandes : ports, scan, configure (voir --help).");
inline const QString TXT_UNKNOWN_OPTION =
    QStringLiteral("Option inconnue pour %2 : %1 (voir --help).");
inline const QString TXT_UNEXPECTED_ARGUMENT =
    QStringLiteral("Argument inattendu en position %1 pour %2 (voir --help).");
inline const QString TXT_NO_VALUE_TAKEN = QStringLiteral("L'option %1 ne prend pas de valeur.");
inline const QString TXT_VALUE_MISSING = QStringLiteral("Il manque la valeur de l'option %1.");
inline const QString TXT_BAD_SECONDS =
    QStringLiteral("L'option %1 attend un nombre entier de secondes, de 0 à 2147483.");
inline const QString TXT_PASSWORD_OPTION = QStringLiteral(
    "L'option --password est refusée : un mot de passe écrit sur la ligne de commande est "
    "visible par les autres utilisateurs (liste des processus) et reste dans l'historique. "
    "Utilisez --password-stdin ou --password-file FICHIER, ou laissez tavelin-wifi le "
    "demander au terminal.");
inline const QString TXT_TWO_PASSWORD_SOURCES = QStringLiteral(
    "Donnez le mot de passe par --password-stdin ou par --password-file, pas les deux.");
inline const QString TXT_TWO_NETWORKS =
    QStringLiteral("Donnez le réseau une seule fois, par --network ou par --network-hex.");
inline const QString TXT_BAD_HEX = QStringLiteral(
    "--network-hex attend un nombre pair de chiffres hexadécimaux (par exemple 436166e9), pas "
    "« %1 ».");
inline const QString TXT_PORT_AND_ALL =
    QStringLiteral("--port et --all s'excluent : un seul port, ou tous les capteurs.");
inline const QString TXT_NO_NETWORK =
    QStringLiteral("Indiquez le réseau : --network NOM ou --network-hex HEX.");
inline const QString TXT_NETWORK_TOO_LONG =
    QStringLiteral("Le nom du réseau fait %1 octets : un nom de réseau Wi-Fi en a %2 au plus.");
inline const QString TXT_FRAME_TOO_LONG = QStringLiteral(
    "La configuration ferait %1 octets, plus que les %2 que l'outil envoie : raccourcissez le "
    "mot de passe ou la période.");

inline const QString TXT_PROMPT = QStringLiteral("Mot de passe du réseau Wi-Fi : ");
inline const QString TXT_NO_TERMINAL = QStringLiteral(
    "Pas de terminal où demander le mot de passe : utilisez --password-stdin ou "
    "--password-file FICHIER.");
inline const QString TXT_PASSWORD_UNREADABLE =
    QStringLiteral("Impossible de lire le mot de passe dans %1 : %2.");
inline const QString TXT_PASSWORD_TOO_LONG =
    QStringLiteral("Le mot de passe lu dans %1 est trop long.");
inline const QString TXT_STDIN = QStringLiteral("l'entrée standard");

inline const QString TXT_LOOKING = QStringLiteral("Recherche d'un capteur Tavelin");
inline const QString TXT_AWAITING_LIST = QStringLiteral("Attente de la liste des réseaux");
inline const QString TXT_AWAITING_VERDICT = QStringLiteral("Attente de la réponse du capteur");
inline const QString TXT_NO_SENSOR = QStringLiteral(
    "Aucun capteur Tavelin n'a répondu en %1 s. Vérifiez le câble (un câble de données, pas "
    "seulement de charge) ; « tavelin-wifi ports » dit ce qu'est chaque port.");
inline const QString TXT_NO_LIST =
    QStringLiteral("Le capteur sur %1 n'a pas envoyé la liste des réseaux.");
inline const QString TXT_LIST_LOST =
    QStringLiteral("Le capteur sur %1 a été débranché avant d'envoyer sa liste.");
inline const QString TXT_INTERRUPTED = QStringLiteral("Interrompu.");

// Per sensor, after its port.
inline const QString TXT_ACCEPTED = QStringLiteral("configuration acceptée");
inline const QString TXT_REFUSED = QStringLiteral("configuration refusée");
inline const QString TXT_NOT_SENT = QStringLiteral("configuration non envoyée");
inline const QString TXT_KEPT_SENDING = QStringLiteral(
    "configuration non envoyée : le capteur n'arrête pas d'émettre, débranchez-le puis "
    "rebranchez-le");
inline const QString TXT_LOST = QStringLiteral("capteur débranché avant sa réponse");
inline const QString TXT_TIMEOUT = QStringLiteral("pas de réponse en %1 s");

// States of ports.
inline const QString TXT_STATE_SENSOR = QStringLiteral("capteur Tavelin");
inline const QString TXT_STATE_SILENT = QStringLiteral("pas de réponse");
inline const QString TXT_STATE_BUSY = QStringLiteral("occupé");
inline const QString TXT_STATE_FORBIDDEN = QStringLiteral("accès refusé");
inline const QString TXT_STATE_ERROR = QStringLiteral("erreur");
inline const QString TXT_SAME_DEVICE = QStringLiteral("même appareil que %1");
inline const QString TXT_IN_USE = QStringLiteral("utilisé par un autre programme");
inline const QString TXT_STALE_LOCK =
    QStringLiteral("fichier de verrou %1 laissé par une exécution précédente");
inline const QString TXT_JOIN_GROUP = QStringLiteral("ajoutez votre compte au groupe %1");

}  // namespace tavelin::cli
