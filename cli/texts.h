/*
 * Keeps the tool's wording as ready-made QString constants, with two helpers that pick the
 * singular or plural form. Callers fill the numbered markers with QString::arg, where one call
 * replaces every occurrence of the lowest marker left, so the numbers, not the place in the
 * sentence, set the order of the arguments. The help paragraphs carry their own indentation and
 * final line breaks; the other texts carry none and leave the end of the line to whoever prints
 * them. Being inline, each constant is one object shared by the files that include this header.
 */
#pragma once

// What tavelin-wifi says to people, in French like the window. Machine-readable words (the
// states, results and error kinds of --json) stay in the files that write them.

#include <QString>

namespace tavelin::cli {

// "1 capteur", "8 capteurs": French takes the singular for 0 and 1.
inline QString count_of(qsizetype n, const QString& one, const QString& many) {
    // The number goes in first and holds only digits, so the second arg can only find %2. With
    // "capteur" and "capteurs", 0 gives "0 capteur" and 8 gives "8 capteurs".
    return QStringLiteral("%1 %2").arg(n).arg(n > 1 ? many : one);
}
// The singular or the plural form of a phrase that holds %1 for the number.
inline QString by_count(qsizetype n, const QString& one, const QString& many) {
    // Only %1 is filled: a phrase with further markers comes back with them still in place, for
    // the caller to fill next. Both forms must therefore give %1 the same meaning.
    return (n > 1 ? many : one).arg(n);
}

// --help: the tool, each command, each option (with the commands it belongs to, in options.cpp).
inline const QString TXT_HELP_INTRO = QStringLiteral(
    "tavelin-wifi : configure le Wi-Fi des capteurs Tavelin branchés sur un port série.\n");
inline const QString TXT_HELP_COMMANDS = QStringLiteral("Commandes :\n");
inline const QString TXT_HELP_USAGE = QStringLiteral("Usage :\n");
inline const QString TXT_HELP_OPTIONS = QStringLiteral("Options :\n");
// Layout is done by hand: command at two spaces, description at six, lines cut to fit a terminal.
// Nothing wraps or indents these texts here, so a longer sentence has to be cut again by hand.
inline const QString TXT_HELP_PORTS = QStringLiteral(
    "  ports [--json]\n"
    "      Essaie chaque port série candidat, dans l'ordre de la fenêtre, et dit ce qu'il est.\n"
    "      Exemple : tavelin-wifi ports\n");
inline const QString TXT_HELP_SCAN = QStringLiteral(
    "  scan [--port PORT] [--wait SECONDES] [--json]\n"
    "      Trouve le capteur et affiche les réseaux Wi-Fi qu'il voit, un par ligne.\n"
    "      Exemple : tavelin-wifi scan --json\n");
// The doubled backslash before the line break prints as one backslash at the end of the line, so
// that the two-line example can be pasted into a shell as it stands.
inline const QString TXT_HELP_CONFIGURE = QStringLiteral(
    "  configure (--network NOM | --network-hex HEX) [--period TEXTE]\n"
    "            [--password-stdin | --password-file FICHIER]\n"
    "            [--port PORT | --all [--expect N]] [--wait SECONDES] [--timeout SECONDES]\n"
    "            [--json]\n"
    "      Envoie réseau, mot de passe et période au capteur et affiche sa réponse. Le mot de\n"
    "      passe est demandé une fois qu'un capteur a répondu.\n"
    "      Exemple : tavelin-wifi configure --network \"Livebox-2C4D\" --period \"15 min\" \\\n"
    "                    --password-file ~/.wifi-bureau --all --expect 8\n");
inline const QString TXT_HELP_GENERAL_OPTIONS = QStringLiteral(
    "  --help, -h          cette aide ; tavelin-wifi COMMANDE --help : celle d'une commande\n"
    "  --version           la version de tavelin-wifi\n");
// 130 and 143 are 128 plus the signal's number, 2 for SIGINT and 15 for SIGTERM, the same sum main
// makes when a signal ends the reading of the password. Scripts rely on these codes: a change to
// what main returns has to be carried over here.
inline const QString TXT_HELP_EXIT_CODES = QStringLiteral(
    "Codes de sortie :\n"
    "  0    configure : accepté (--all : par chaque capteur) ; scan : liste affichée ;\n"
    "       ports : un capteur au moins a répondu\n"
    "  1    configure : refusé (--all : par un capteur au moins)\n"
    "  2    usage ou donnée incorrects ; rien n'est envoyé\n"
    "  3    aucun capteur n'a répondu dans le délai de --wait (ports : aucun capteur, ou aucun\n"
    "       port série ; --expect : moins de capteurs que demandé, aucun n'est configuré) ;\n"
    "       scan : le capteur n'a pas envoyé sa liste\n"
    "  4    capteur débranché, trame non envoyée en entier, ou capteur qui n'arrête pas\n"
    "       d'émettre\n"
    "  5    pas de réponse à la configuration dans le délai de --timeout\n"
    "  130  interrompu par Ctrl-C (SIGINT) ; 143 : arrêté par SIGTERM\n");
inline const QString TXT_HELP_MORE =
    QStringLiteral("Tout est détaillé dans « man tavelin-wifi ».\n");

// Each option's line of help, by name.
struct OptionHelp {
    // Includes the two leading dashes, as the user types them; a search by the bare word would
    // find nothing.
    const char* name;
    // One or more whole lines, indented and ended by a line break, so that entries can be put one
    // after the other with no separator.
    QString text;
};
// Descriptions start at column 22, counted in characters and not in UTF-8 bytes, and continuation
// lines are padded to match; --dev-folder is too long for that and starts two columns later. The
// defaults and limits (30 s, 60 s, 1 min, 1 to 1440) are written out in the text, so changing one
// in the code means changing it here too. --help and --version are in TXT_HELP_GENERAL_OPTIONS
// instead.
inline const OptionHelp TXT_OPTION_HELP[] = {
    {"--port",
     QStringLiteral(
         "  --port PORT         n'essaie que ce port : un chemin (/dev/ttyUSB0), un nom de\n"
         "                      /dev (ttyUSB0, tty.tavelin ou tavelin) ou COM3\n")},
    {"--all",
     QStringLiteral(
         "  --all               configure chaque capteur qui répond, tous en même temps\n")},
    {"--expect",
     QStringLiteral(
         "  --expect N          avec --all : attend que N capteurs aient répondu ; s'il en\n"
         "                      manque à la fin de --wait, n'en configure aucun\n")},
    {"--network", QStringLiteral("  --network NOM       le nom du réseau (ses octets UTF-8)\n")},
    {"--network-hex",
     QStringLiteral(
         "  --network-hex HEX   le nom du réseau en hexadécimal, tel que scan le donne\n")},
    {"--period",
     QStringLiteral(
         "  --period TEXTE      la période de mise à jour des données, « N min » pour N de 1\n"
         "                      à 1440 (par défaut « 1 min »)\n")},
    {"--password-stdin",
     QStringLiteral(
         "  --password-stdin    lit le mot de passe sur la première ligne de l'entrée standard\n")},
    {"--password-file",
     QStringLiteral(
         "  --password-file F   lit le mot de passe sur la première ligne du fichier F\n"
         "                      (sans l'un ni l'autre, il est demandé au terminal, sans\n"
         "                      écho, une fois qu'un capteur a répondu)\n")},
    {"--wait",
     QStringLiteral("  --wait SECONDES     attente d'un capteur qui répond (par défaut 30)\n")},
    {"--timeout",
     QStringLiteral(
         "  --timeout SECONDES  attente de la réponse du capteur à la configuration (par\n"
         "                      défaut 60)\n")},
    {"--json",
     QStringLiteral(
         "  --json              une ligne JSON par port, liste ou capteur sur la sortie\n"
         "                      standard, et une par erreur ({\"event\": \"error\", ...})\n")},
    {"--dev-folder",
     QStringLiteral("  --dev-folder DOSSIER  cherche les ports dans DOSSIER au lieu de /dev\n")},
};

// main fills %1 with TAVELIN_VERSION and hands the result to print_line.
inline const QString TXT_VERSION = QStringLiteral("tavelin-wifi %1");

// The command line.
inline const QString TXT_NO_COMMAND =
    QStringLiteral("Indiquez une commande : ports, scan ou configure (voir --help).");
inline const QString TXT_UNKNOWN_COMMAND =
    QStringLiteral("Commande inconnue : %1. Commandes : ports, scan, configure (voir --help).");
// One arg fills both %2. As %1 is text the user typed, it may itself hold "%2", which a second
// chained arg call would replace as well; passing both values in a single arg call avoids that.
inline const QString TXT_UNKNOWN_OPTION =
    QStringLiteral("Option inconnue pour %2 : %1 (voir tavelin-wifi %2 --help).");
// %2 is where the option belongs and %3 the command that was given, which is also the one whose
// help is suggested.
inline const QString TXT_OPTION_ELSEWHERE =
    QStringLiteral("L'option %1 est une option de %2, pas de %3 (voir tavelin-wifi %3 --help).");
// Starts with a space because it is added to the end of another message.
inline const QString TXT_DID_YOU_MEAN = QStringLiteral(" Vouliez-vous dire %1 ?");
inline const QString TXT_OR = QStringLiteral(" ou ");
// Gives the position of the stray argument and not its text, so a password that lands there by
// mistake is not repeated on the screen or in a log.
inline const QString TXT_UNEXPECTED_ARGUMENT =
    QStringLiteral("Argument inattendu en position %1 pour %2 (voir tavelin-wifi %2 --help).");
inline const QString TXT_NO_VALUE_TAKEN = QStringLiteral("L'option %1 ne prend pas de valeur.");
inline const QString TXT_VALUE_MISSING = QStringLiteral("Il manque la valeur de l'option %1.");
// 2147483 s is 2147483000 ms, which still fits a signed 32-bit int (at most 2147483647); one
// second more would not.
inline const QString TXT_BAD_SECONDS =
    QStringLiteral("L'option %1 attend un nombre entier de secondes, de 0 à 2147483.");
// Here the bounds come in as %3 and %4, whereas the help for --period has them written out: the
// two must agree.
inline const QString TXT_BAD_PERIOD = QStringLiteral(
    "La période « %1 » n'est pas une période du capteur : %2, ou « N min » pour N de %3 à %4.");
// %1 is the highest number allowed, not the value the user gave; the lower bound is part of the
// text.
inline const QString TXT_BAD_EXPECT =
    QStringLiteral("L'option --expect attend un nombre de capteurs, de 1 à %1.");
// Has no marker, so the password that was typed is not shown again in the error.
inline const QString TXT_PASSWORD_OPTION = QStringLiteral(
    "L'option --password est refusée : un mot de passe écrit sur la ligne de commande est "
    "visible par les autres utilisateurs (liste des processus) et reste dans l'historique. "
    "Utilisez --password-stdin ou --password-file FICHIER, ou laissez tavelin-wifi le "
    "demander au terminal.");
inline const QString TXT_TWO_PASSWORD_SOURCES = QStringLiteral(
    "Donnez le mot de passe par --password-stdin ou par --password-file, pas les deux.");
inline const QString TXT_TWO_NETWORKS =
    QStringLiteral("Donnez le réseau une seule fois, par --network ou par --network-hex.");
// Two digits make one byte: 436166e9 is the four bytes 43 61 66 e9, and an odd count would leave
// half a byte. A name that ends in the byte e9 is not valid UTF-8, so --network, which gives UTF-8
// bytes, could not express it.
inline const QString TXT_BAD_HEX = QStringLiteral(
    "--network-hex attend un nombre pair de chiffres hexadécimaux (par exemple 436166e9), pas "
    "« %1 ».");
inline const QString TXT_PORT_AND_ALL =
    QStringLiteral("--port s'exclut avec --all et --expect : un seul port, ou tous les capteurs.");
inline const QString TXT_NO_NETWORK =
    QStringLiteral("Indiquez le réseau : --network NOM ou --network-hex HEX.");
// Counted in UTF-8 bytes, not in characters: a name of 20 "é" is 40 bytes long.
inline const QString TXT_NETWORK_TOO_LONG =
    QStringLiteral("Le nom du réseau fait %1 octets : un nom de réseau Wi-Fi en a %2 au plus.");
// The last sentence holds only if the check comes before any write. main has the frame made and
// checked before a port is opened, and DeviceSession::sendConfiguration also turns away a frame
// over kMaxFrameBytes without sending a byte.
inline const QString TXT_FRAME_TOO_LONG = QStringLiteral(
    "La configuration ferait %1 octets, plus que les %2 que l'outil envoie : raccourcissez le "
    "mot de passe ou la période. Rien n'a été envoyé.");

// The password.
inline const QString TXT_PROMPT = QStringLiteral("Mot de passe du réseau Wi-Fi : ");
inline const QString TXT_NO_TERMINAL = QStringLiteral(
    "Pas de terminal où demander le mot de passe : utilisez --password-stdin ou "
    "--password-file FICHIER.");
inline const QString TXT_PASSWORD_UNREADABLE =
    QStringLiteral("Impossible de lire le mot de passe dans %1 : %2.");
// No line at all is an error, while an empty line is a valid answer that stands for an open
// network. %1 takes a phrase with its own preposition, TXT_IN_STDIN or TXT_IN_FILE.
inline const QString TXT_PASSWORD_NO_LINE = QStringLiteral(
    "Aucune ligne lue %1 : rien n'a été envoyé. Pour un réseau ouvert, donnez "
    "une ligne vide.");
inline const QString TXT_IN_STDIN = QStringLiteral("sur l'entrée standard");
inline const QString TXT_IN_FILE = QStringLiteral("dans %1");
inline const QString TXT_PASSWORD_TOO_LONG =
    QStringLiteral("Le mot de passe lu dans %1 est trop long.");
// The bare noun, for messages that already say "dans" before their marker; TXT_IN_STDIN is the
// form with the preposition.
inline const QString TXT_STDIN = QStringLiteral("l'entrée standard");

// Waiting (the progress line, on a terminal).
inline const QString TXT_LOOKING = QStringLiteral("Recherche d'un capteur Tavelin");
// Plural only: for a single sensor, TXT_LOOKING is the wording that reads correctly.
inline const QString TXT_LOOKING_FOR = QStringLiteral("Recherche de %1 capteurs Tavelin");
inline const QString TXT_TRYING_PORTS = QStringLiteral("Essai des ports série");
inline const QString TXT_AWAITING_LIST = QStringLiteral("Attente de la liste des réseaux");
inline const QString TXT_AWAITING_VERDICT = QStringLiteral("Attente de la réponse du capteur");
inline const QString TXT_AWAITING_VERDICTS =
    QStringLiteral("Attente de la réponse des %1 capteurs");

// What the search sees, said at once and again whenever it changes.
inline const QString TXT_SEEN_NO_PORT = QStringLiteral(
    "Aucun port série : le capteur n'est pas branché, ou son câble ne transmet pas de données "
    "(câble de charge seule), ou son adaptateur USB-série n'a pas de pilote.");
inline const QString TXT_SEEN_PORT_MISSING = QStringLiteral("Le port %1 n'existe pas.");
inline const QString TXT_SEEN_NAME_MISSING = QStringLiteral("Le port %1 n'existe pas dans %2.");
// This text and the next start with a space, as they follow a sentence saying that a port does not
// exist.
inline const QString TXT_SEEN_PRESENT = QStringLiteral(" Ports série présents : %1.");
inline const QString TXT_SEEN_NONE_PRESENT = QStringLiteral(" Aucun port série n'est présent.");
// %2 comes after "par", so it takes a noun phrase such as the TXT_HOLDER_ texts below: "occupé par
// le processus 812".
inline const QString TXT_SEEN_BUSY = QStringLiteral("Le port %1 est occupé par %2.");
// %2 is the path of the lock file, used twice: once to name it and once in the command to copy.
inline const QString TXT_SEEN_STALE = QStringLiteral(
    "Le port %1 est bloqué par le fichier de verrou %2, laissé par un programme qui s'est "
    "terminé : supprimez-le (sudo rm %2).");
inline const QString TXT_SEEN_ERROR = QStringLiteral("Le port %1 ne s'ouvre pas : %2.");
// 09 is written into the text, here and in TXT_ANSWERED_BYTE, so %2 should be given in the same
// two-digit form for the comparison to make sense.
inline const QString TXT_SEEN_STRANGER = QStringLiteral(
    "Le port %1 a répondu %2 au lieu de 09 : ce qui y est branché n'est pas un capteur "
    "Tavelin.");
inline const QString TXT_SEEN_SILENT_ONE = QStringLiteral("Le port série %1 ne répond pas.");
inline const QString TXT_SEEN_SILENT_ALL =
    QStringLiteral("%1 ports série, dont aucun ne répond : %2.");
inline const QString TXT_SEEN_SILENT_SOME = QStringLiteral("Sans réponse : %1.");
// Both forms use the same markers, so by_count suits them: for 3 it gives "3 capteurs sur %2
// attendus ont répondu : %3.", with the number expected and the ports still to fill.
inline const QString TXT_SEEN_TOO_FEW_ONE =
    QStringLiteral("%1 capteur sur %2 attendus a répondu : %3.");
inline const QString TXT_SEEN_TOO_FEW_MANY =
    QStringLiteral("%1 capteurs sur %2 attendus ont répondu : %3.");
// Who holds a busy port.
inline const QString TXT_HOLDER_PROGRAM = QStringLiteral("%1 (processus %2)");
inline const QString TXT_HOLDER_PROCESS = QStringLiteral("le processus %1");
inline const QString TXT_HOLDER_UNKNOWN = QStringLiteral("un autre programme");

// The end of a search that found too little.
inline const QString TXT_GAVE_UP = QStringLiteral("Aucun capteur Tavelin n'a répondu en %1 s.");
inline const QString TXT_CHECK_CABLE = QStringLiteral(
    "Vérifiez le câble (un câble de données, pas seulement de charge) ; « tavelin-wifi ports » "
    "dit ce qu'est chaque port.");
// Not a pair for by_count: here %1 is the number expected and %2 the seconds, while in the plural
// form %1 is the number found, %2 the number expected and %3 the seconds.
inline const QString TXT_TOO_FEW_ONE =
    QStringLiteral("Un seul capteur sur %1 attendus a répondu en %2 s : il n'a pas été configuré.");
inline const QString TXT_TOO_FEW_MANY = QStringLiteral(
    "Seuls %1 capteurs sur %2 attendus ont répondu en %3 s : aucun n'a été configuré.");
// As many sensors as expected answered over the wait, but never all in one pass: one went
// while another came.
inline const QString TXT_TOO_FEW_AT_ONCE = QStringLiteral(
    "%1 capteurs ont répondu en %2 s, mais jamais les %3 attendus à la fois : aucun n'a été "
    "configuré. Vérifiez qu'ils restent tous branchés, puis réessayez.");
inline const QString TXT_NO_NETWORK_SEEN =
    QStringLiteral("Le capteur sur %1 ne voit aucun réseau Wi-Fi.");
inline const QString TXT_SEVERAL_SENSORS = QStringLiteral(
    "%1 capteurs ont répondu : %2. Choisissez-en un avec --port PORT, ou configurez-les tous "
    "avec --all.");
inline const QString TXT_NO_LIST =
    QStringLiteral("Le capteur sur %1 n'a pas envoyé la liste des réseaux.");
inline const QString TXT_LIST_LOST =
    QStringLiteral("Le capteur sur %1 a été débranché avant d'envoyer sa liste.");
// main reports it after the ports have been shut down, when the event loop ended with one of the
// signal codes. A signal during the reading of the password is reported with that reader's own
// text instead.
inline const QString TXT_INTERRUPTED = QStringLiteral("Interrompu.");

// scan: a name whose bytes cannot be typed as shown.
inline const QString TXT_NOT_UTF8 = QStringLiteral("(pas en UTF-8 : --network-hex %1)");
// Control characters printed as they are could move the cursor or change the terminal's state. The
// hexadecimal form can be copied straight into the option.
inline const QString TXT_CONTROL_CHARACTERS =
    QStringLiteral("(caractères de contrôle : --network-hex %1)");

// Per sensor, after its port.
inline const QString TXT_ACCEPTED = QStringLiteral("configuration acceptée");
// Like its neighbours, a fragment with no capital or full stop, because it continues a line that
// begins with the port.
inline const QString TXT_REFUSED = QStringLiteral(
    "configuration refusée : vérifiez le mot de passe et que le capteur peut utiliser ce "
    "réseau, puis réessayez");
inline const QString TXT_NOT_SENT = QStringLiteral("configuration non envoyée");
// Matches what DeviceSession does on KeptSending: the frames still queued are wiped and dropped
// without being written, so none of the configuration has reached the sensor.
inline const QString TXT_KEPT_SENDING = QStringLiteral(
    "configuration non envoyée : le capteur n'arrête pas d'émettre, débranchez-le puis "
    "rebranchez-le");
inline const QString TXT_LOST = QStringLiteral("capteur débranché avant sa réponse");
inline const QString TXT_TIMEOUT = QStringLiteral("pas de réponse en %1 s");
inline const QString TXT_NOT_CONFIGURED = QStringLiteral("a répondu ; non configuré");
// %1 is the reason, in the words used for a port's state below.
inline const QString TXT_SKIPPED = QStringLiteral("ignoré : %1");
// The summary of --all, on standard error: "8 capteurs : 7 acceptés, 1 refusé ; 1 port ignoré
// (accès refusé)".
inline const QString TXT_SENSOR = QStringLiteral("capteur");
inline const QString TXT_SENSORS = QStringLiteral("capteurs");
// In these pairs, index 0 is the singular and index 1 the plural, the order count_of expects: 1
// gives "1 accepté" and 7 gives "7 acceptés".
inline const QString TXT_SUMMARY_ACCEPTED[2] = {QStringLiteral("accepté"),
                                                QStringLiteral("acceptés")};
inline const QString TXT_SUMMARY_REFUSED[2] = {QStringLiteral("refusé"), QStringLiteral("refusés")};
inline const QString TXT_SUMMARY_NOT_SENT[2] = {QStringLiteral("non envoyé"),
                                                QStringLiteral("non envoyés")};
inline const QString TXT_SUMMARY_KEPT_SENDING[2] = {
    QStringLiteral("non envoyé (émission continue)"),
    QStringLiteral("non envoyés (émission continue)")};
inline const QString TXT_SUMMARY_LOST[2] = {QStringLiteral("débranché"),
                                            QStringLiteral("débranchés")};
// The wording does not vary with the number; it is still a pair so that it can be used like the
// others.
inline const QString TXT_SUMMARY_TIMEOUT[2] = {QStringLiteral("sans réponse"),
                                               QStringLiteral("sans réponse")};
// A single text and not a pair, since it carries no number.
inline const QString TXT_SUMMARY_NONE_CONFIGURED = QStringLiteral("aucun configuré");
inline const QString TXT_SUMMARY_SKIPPED[2] = {QStringLiteral("port ignoré"),
                                               QStringLiteral("ports ignorés")};

// A port, as `ports` says it and as --all says why it skipped one.
inline const QString TXT_STATE_SENSOR = QStringLiteral("capteur Tavelin");
inline const QString TXT_STATE_SILENT = QStringLiteral("pas de réponse");
inline const QString TXT_STATE_STRANGER = QStringLiteral("pas un capteur Tavelin");
inline const QString TXT_ANSWERED_BYTE = QStringLiteral("a répondu %1 au lieu de 09");
inline const QString TXT_STATE_BUSY = QStringLiteral("occupé");
inline const QString TXT_STATE_FORBIDDEN = QStringLiteral("accès refusé");
inline const QString TXT_STATE_ERROR = QStringLiteral("erreur");
// The short state; TXT_SAME_DEVICE is the longer form that also names the other port.
inline const QString TXT_STATE_SAME_DEVICE = QStringLiteral("même appareil");
inline const QString TXT_SAME_DEVICE = QStringLiteral("même appareil que %1");
// Takes the same kind of phrase as TXT_SEEN_BUSY, so the TXT_HOLDER_ texts fit here too.
inline const QString TXT_IN_USE_BY = QStringLiteral("utilisé par %1");
inline const QString TXT_STALE_LOCK =
    QStringLiteral("fichier de verrou %1 laissé par une exécution précédente");
// Advice to go with a refused access: on Unix systems a serial device usually belongs to a group,
// and its members may open it.
inline const QString TXT_JOIN_GROUP = QStringLiteral("ajoutez votre compte au groupe %1");
// Which box it is, where the system knows.
inline const QString TXT_USB_IDS = QStringLiteral("USB %1:%2");
inline const QString TXT_SERIAL_NUMBER = QStringLiteral("n° de série %1");

}  // namespace tavelin::cli
