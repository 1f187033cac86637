#include "cli/options.h"

#include <limits>

#include "cli/texts.h"

namespace tavelin::cli {

namespace {
// A real Wi-Fi network name has at most 32 bytes.
constexpr qsizetype kMaxNetworkBytes = 32;
// The longest wait a timer can hold, in seconds (some 24 days).
constexpr int kMaxSeconds = std::numeric_limits<int>::max() / 1000;

bool is_hex_digit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}
}  // namespace

std::optional<QByteArray> bytes_of_hex(const QString& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    for (const QChar c : hex)
        if (!is_hex_digit(c)) return std::nullopt;
    return QByteArray::fromHex(hex.toLatin1());
}

Parsed parse_options(const QStringList& args) {
    Parsed parsed;
    Options& o = parsed.options;
    const auto refuse = [&](const QString& why) {
        parsed.error = why;
        return parsed;
    };
    if (args.isEmpty()) return refuse(TXT_NO_COMMAND);
    const QString& command = args.front();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help"))
        return parsed;
    if (command == QLatin1String("ports"))
        o.command = Options::Command::Ports;
    else if (command == QLatin1String("scan"))
        o.command = Options::Command::Scan;
    else if (command == QLatin1String("configure"))
        o.command = Options::Command::Configure;
    else
        return refuse(TXT_UNKNOWN_COMMAND.arg(command));
    const bool configure = o.command == Options::Command::Configure;

    bool networkGiven = false, passwordFromGiven = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString option = args[i];
        std::optional<QString> inlineValue;
        if (const qsizetype eq = option.indexOf(QLatin1Char('='));
            option.startsWith(u"--") && eq > 0) {
            inlineValue = option.mid(eq + 1);
            option.truncate(eq);
        }
        // Never echoed back, whatever follows it: it may be the password itself.
        if (option == QLatin1String("--password")) return refuse(TXT_PASSWORD_OPTION);
        const auto value = [&]() -> std::optional<QString> {
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        const auto seconds = [&](int& into) {
            const std::optional<QString> v = value();
            bool ok = false;
            const int n = v ? v->toInt(&ok) : 0;
            if (!ok || n < 0 || n > kMaxSeconds) return false;
            into = n;
            return true;
        };
        const bool allowed =
            option == QLatin1String("--json") || option == QLatin1String("--dev-folder") ||
            (o.command != Options::Command::Ports &&
             (option == QLatin1String("--port") || option == QLatin1String("--wait"))) ||
            (configure &&
             (option == QLatin1String("--network") || option == QLatin1String("--network-hex") ||
              option == QLatin1String("--period") || option == QLatin1String("--password-stdin") ||
              option == QLatin1String("--password-file") || option == QLatin1String("--all") ||
              option == QLatin1String("--timeout")));
        // Named only up to its "=", and an argument that is no option not at all: what was
        // typed there may be a password.
        if (!allowed)
            return refuse(
                option.startsWith(QLatin1Char('-'))
                    ? TXT_UNKNOWN_OPTION.arg(option.section(QLatin1Char('='), 0, 0), command)
                    : TXT_UNEXPECTED_ARGUMENT.arg(i).arg(command));
        const bool takesValue = option != QLatin1String("--json") &&
                                option != QLatin1String("--password-stdin") &&
                                option != QLatin1String("--all");
        if (!takesValue && inlineValue) return refuse(TXT_NO_VALUE_TAKEN.arg(option));

        if (option == QLatin1String("--json")) {
            o.json = true;
        } else if (option == QLatin1String("--all")) {
            o.all = true;
        } else if (option == QLatin1String("--wait")) {
            if (!seconds(o.waitSeconds)) return refuse(TXT_BAD_SECONDS.arg(option));
        } else if (option == QLatin1String("--timeout")) {
            if (!seconds(o.timeoutSeconds)) return refuse(TXT_BAD_SECONDS.arg(option));
        } else if (option == QLatin1String("--password-stdin")) {
            if (passwordFromGiven) return refuse(TXT_TWO_PASSWORD_SOURCES);
            passwordFromGiven = true;
            o.passwordFrom = Options::PasswordFrom::Stdin;
        } else {
            const std::optional<QString> v = value();
            if (!v) return refuse(TXT_VALUE_MISSING.arg(option));
            if (option == QLatin1String("--port")) {
                o.port = *v;
            } else if (option == QLatin1String("--dev-folder")) {
                o.devFolder = *v;
            } else if (option == QLatin1String("--period")) {
                o.period = *v;
            } else if (option == QLatin1String("--password-file")) {
                if (passwordFromGiven) return refuse(TXT_TWO_PASSWORD_SOURCES);
                passwordFromGiven = true;
                o.passwordFrom = Options::PasswordFrom::File;
                o.passwordFile = *v;
            } else {  // --network, --network-hex
                if (networkGiven) return refuse(TXT_TWO_NETWORKS);
                networkGiven = true;
                if (option == QLatin1String("--network")) {
                    o.network = v->toUtf8();
                } else {
                    const std::optional<QByteArray> bytes = bytes_of_hex(*v);
                    if (!bytes) return refuse(TXT_BAD_HEX.arg(*v));
                    o.network = *bytes;
                }
            }
        }
    }
    if (o.all && !o.port.isEmpty()) return refuse(TXT_PORT_AND_ALL);
    if (configure) {
        if (!networkGiven) return refuse(TXT_NO_NETWORK);
        if (o.network.size() > kMaxNetworkBytes)
            return refuse(TXT_NETWORK_TOO_LONG.arg(o.network.size()).arg(kMaxNetworkBytes));
    }
    return parsed;
}

}  // namespace tavelin::cli
