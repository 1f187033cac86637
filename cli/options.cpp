#include "cli/options.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "cli/texts.h"
#include "device/update_periods.h"

namespace tavelin::cli {

namespace {
// A real Wi-Fi network name has at most 32 bytes.
constexpr qsizetype kMaxNetworkBytes = 32;
// The longest wait a timer can hold, in seconds (some 24 days).
constexpr int kMaxSeconds = std::numeric_limits<int>::max() / 1000;
// More sensors than any hub holds.
constexpr int kMaxExpected = 4096;

using Command = Options::Command;

struct CommandName {
    Command command;
    QLatin1String name;
};
// Help and Version are not listed, as they are recognised apart. The order here is also the order
// in which messages name the commands.
constexpr CommandName kCommands[] = {{Command::Ports, QLatin1String("ports")},
                                     {Command::Scan, QLatin1String("scan")},
                                     {Command::Configure, QLatin1String("configure")}};

// Which commands take an option.
enum : unsigned { kPorts = 1, kScan = 2, kConfigure = 4, kAny = 7 };
// 0 stands for a command that takes no options of its own; help_text() reads it as help about
// everything.
unsigned bit_of(Command command) {
    switch (command) {
        case Command::Ports:
            return kPorts;
        case Command::Scan:
            return kScan;
        case Command::Configure:
            return kConfigure;
        case Command::Help:
        case Command::Version:
            return 0;
    }
    return 0;
}

// What is known while the command line is read, beyond the options themselves.
struct Reading {
    Options& options;
    bool networkGiven = false;
    bool passwordFromGiven = false;
};
// An option's rule: takes its value (empty for an option without one) into the options, and
// says why it is refused, or nothing.
using Rule = QString (*)(Reading& reading, const QString& value);

QString seconds_into(int& into, const QString& option, const QString& value) {
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < 0 || n > kMaxSeconds) return TXT_BAD_SECONDS.arg(option);
    into = n;
    return {};
}

QString network_into(Reading& r, QByteArray bytes) {
    if (r.networkGiven) return TXT_TWO_NETWORKS;
    r.networkGiven = true;
    r.options.network = std::move(bytes);
    return {};
}

QString password_from(Reading& r, Options::PasswordFrom from) {
    if (r.passwordFromGiven) return TXT_TWO_PASSWORD_SOURCES;
    r.passwordFromGiven = true;
    r.options.passwordFrom = from;
    return {};
}

QString rule_network(Reading& r, const QString& value) { return network_into(r, value.toUtf8()); }

QString rule_network_hex(Reading& r, const QString& value) {
    const std::optional<QByteArray> bytes = bytes_of_hex(value);
    if (!bytes) return TXT_BAD_HEX.arg(value);
    return network_into(r, *bytes);
}

QString rule_period(Reading& r, const QString& value) {
    // What is typed goes to the sensor as it stands: only a period it takes. Said in one call
    // to arg(): what was typed may hold a "%3" of its own.
    if (!is_update_period(value))
        return TXT_BAD_PERIOD.arg(value, UPDATE_PERIODS.join(QStringLiteral(", ")),
                                  QString::number(kShortestPeriodMinutes),
                                  QString::number(kLongestPeriodMinutes));
    r.options.period = value;
    return {};
}

QString rule_password_stdin(Reading& r, const QString&) {
    return password_from(r, Options::PasswordFrom::Stdin);
}

QString rule_password_file(Reading& r, const QString& value) {
    r.options.passwordFile = value;
    return password_from(r, Options::PasswordFrom::File);
}

QString rule_port(Reading& r, const QString& value) {
    r.options.port = value;
    return {};
}

QString rule_all(Reading& r, const QString&) {
    r.options.all = true;
    return {};
}

QString rule_expect(Reading& r, const QString& value) {
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < 1 || n > kMaxExpected) return TXT_BAD_EXPECT.arg(kMaxExpected);
    r.options.expect = n;
    r.options.all = true;
    return {};
}

QString rule_wait(Reading& r, const QString& value) {
    return seconds_into(r.options.waitSeconds, QStringLiteral("--wait"), value);
}

QString rule_timeout(Reading& r, const QString& value) {
    return seconds_into(r.options.timeoutSeconds, QStringLiteral("--timeout"), value);
}

QString rule_json(Reading& r, const QString&) {
    r.options.json = true;
    return {};
}

QString rule_dev_folder(Reading& r, const QString& value) {
    r.options.devFolder = value;
    return {};
}

struct OptionSpec {
    QLatin1String name;
    bool takesValue;
    unsigned commands;
    Rule rule;
};
// In the order --help lists them.
constexpr OptionSpec kOptions[] = {
    {QLatin1String("--network"), true, kConfigure, rule_network},
    {QLatin1String("--network-hex"), true, kConfigure, rule_network_hex},
    {QLatin1String("--period"), true, kConfigure, rule_period},
    {QLatin1String("--password-stdin"), false, kConfigure, rule_password_stdin},
    {QLatin1String("--password-file"), true, kConfigure, rule_password_file},
    {QLatin1String("--port"), true, kScan | kConfigure, rule_port},
    {QLatin1String("--all"), false, kConfigure, rule_all},
    {QLatin1String("--expect"), true, kConfigure, rule_expect},
    {QLatin1String("--wait"), true, kScan | kConfigure, rule_wait},
    {QLatin1String("--timeout"), true, kConfigure, rule_timeout},
    {QLatin1String("--json"), false, kAny, rule_json},
    {QLatin1String("--dev-folder"), true, kAny, rule_dev_folder},
};

// The name must match exactly, case included, and without any "=value". The result points into the
// constant table, so it stays valid and is not to be freed.
const OptionSpec* find_option(const QString& name) {
    for (const OptionSpec& o : kOptions)
        if (o.name == name) return &o;
    return nullptr;
}

bool is_hex_digit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool is_help(const QString& arg) {
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

// How many letters to add, remove, change or swap with their neighbour to go from `a` to `b`.
qsizetype distance(const QString& a, const QString& b) {
    const qsizetype n = a.size(), m = b.size();
    // d[i][j] is the cost of turning the first i letters of `a` into the first j letters of `b`.
    // Each cell needs only cells above it or to its left, so filling row by row is enough.
    std::vector<std::vector<qsizetype>> d(size_t(n + 1), std::vector<qsizetype>(size_t(m + 1)));
    // Reaching an empty word takes i removals; starting from one, in the next line, takes j
    // additions.
    for (qsizetype i = 0; i <= n; ++i) d[i][0] = i;
    for (qsizetype j = 0; j <= m; ++j) d[0][j] = j;
    for (qsizetype i = 1; i <= n; ++i)
        for (qsizetype j = 1; j <= m; ++j) {
            const qsizetype change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two neighbours swapped cost 1 instead of 2: "prots" is at distance 1 from "ports".
            // The step back to d[i - 2][j - 2] needs two letters on both sides.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// " Vouliez-vous dire X ?" with the known words closest to `typed`, when they are close enough
// to be a slip of the keyboard or a word cut short; empty otherwise.
QString suggestion(const QString& typed, const QStringList& known) {
    QStringList best;
    // The farthest distance still accepted, since a word exactly this far is taken by the second
    // branch below. Five letters typed give 3, twelve give 12 / 3 + 1 = 5.
    qsizetype bestDistance = std::max<qsizetype>(2, typed.size() / 3) + 1;
    for (const QString& word : known) {
        // A word cut short ("--pass") is as good as one letter wrong.
        const qsizetype d = typed.size() >= 3 && word.startsWith(typed) && word != typed
                                ? 1
                                : distance(typed.toLower(), word);
        // A closer word drops those kept so far, an equally close one joins them. "--pass" is at 1
        // from both --password-stdin and --password-file, so both are offered.
        if (d < bestDistance) {
            bestDistance = d;
            best = QStringList{word};
        } else if (d == bestDistance) {
            best << word;
        }
    }
    if (best.isEmpty()) return {};
    return TXT_DID_YOU_MEAN.arg(best.join(TXT_OR));
}
}  // namespace

std::optional<QByteArray> bytes_of_hex(const QString& hex) {
    // Two digits make one byte: "4F4B" gives the two bytes of "OK", while "4F4" is refused. An
    // empty string gives an empty array, not nullopt.
    if (hex.size() % 2 != 0) return std::nullopt;
    // Checked by hand because QByteArray::fromHex() skips characters that are not hex digits,
    // which would turn a typing mistake into another name.
    for (const QChar c : hex)
        if (!is_hex_digit(c)) return std::nullopt;
    return QByteArray::fromHex(hex.toLatin1());
}

QString help_text(Command about) {
    const unsigned bit = bit_of(about);
    QString text = TXT_HELP_INTRO + QLatin1Char('\n');
    if (bit == 0) {
        text += TXT_HELP_COMMANDS + TXT_HELP_PORTS + TXT_HELP_SCAN + TXT_HELP_CONFIGURE;
    } else {
        text += TXT_HELP_USAGE;
        // Help and Version cannot come here, their bit being 0; they are listed to keep the switch
        // complete.
        switch (about) {
            case Command::Ports:
                text += TXT_HELP_PORTS;
                break;
            case Command::Scan:
                text += TXT_HELP_SCAN;
                break;
            case Command::Configure:
                text += TXT_HELP_CONFIGURE;
                break;
            case Command::Help:
            case Command::Version:
                break;
        }
    }
    text += QLatin1Char('\n') + TXT_HELP_OPTIONS;
    for (const OptionSpec& option : kOptions) {
        // For scan, bit 2, --port (6) is kept and --all (4) is left out. With bit 0 every option
        // is listed.
        if (bit != 0 && !(option.commands & bit)) continue;
        // An option with no entry in TXT_OPTION_HELP is left out of the help without any sign, so
        // a new row in kOptions needs its text there too.
        for (const OptionHelp& help : TXT_OPTION_HELP)
            if (option.name == QLatin1String(help.name)) text += help.text;
    }
    text += TXT_HELP_GENERAL_OPTIONS + QLatin1Char('\n') + TXT_HELP_EXIT_CODES + QLatin1Char('\n') +
            TXT_HELP_MORE;
    return text;
}

namespace {
// The command named first, or why it is refused. Help and --version end the reading there.
QString read_command(const QStringList& args, Options& o, bool* done) {
    *done = true;
    if (args.isEmpty()) return TXT_NO_COMMAND;
    const QString& command = args.front();
    if (is_help(command) || command == QLatin1String("help")) {
        o.command = Command::Help;
        for (const CommandName& c : kCommands)
            if (args.value(1) == c.name) o.helpAbout = c.command;
        return {};
    }
    if (command == QLatin1String("--version")) {
        o.command = Command::Version;
        return {};
    }
    for (const CommandName& c : kCommands)
        if (command == c.name) o.command = c.command;
    if (o.command == Command::Help) {
        QStringList known{QStringLiteral("--help"), QStringLiteral("--version")};
        for (const CommandName& c : kCommands) known << c.name;
        // Named only when it is no option: an option typed first may hold a password.
        const QString named = command.startsWith(QLatin1Char('-'))
                                  ? command.section(QLatin1Char('='), 0, 0)
                                  : command;
        return TXT_UNKNOWN_COMMAND.arg(named) + suggestion(named, known);
    }
    // `tavelin-wifi COMMAND --help`, whatever else is there.
    if (std::any_of(args.begin() + 1, args.end(), is_help)) {
        o.helpAbout = o.command;
        o.command = Command::Help;
        return {};
    }
    *done = false;
    return {};
}

// The option at args[i] with its value (moving i past a value given apart), or why it is
// refused. Whatever is refused is named only up to its "=", and an argument that is no option
// not at all: what was typed there may be a password.
QString read_option(const QStringList& args, qsizetype& i, Reading& reading) {
    const QString& command = args.front();
    const unsigned bit = bit_of(reading.options.command);
    QString option = args[i];
    std::optional<QString> value;
    if (const qsizetype eq = option.indexOf(QLatin1Char('=')); option.startsWith(u"--") && eq > 0) {
        value = option.mid(eq + 1);
        option.truncate(eq);
    }
    // Never echoed back, whatever follows it: it may be the password itself.
    if (option == QLatin1String("--password")) return TXT_PASSWORD_OPTION;
    if (!option.startsWith(QLatin1Char('-'))) return TXT_UNEXPECTED_ARGUMENT.arg(i).arg(command);
    const OptionSpec* spec = find_option(option);
    if (!spec) {
        QStringList known;
        for (const OptionSpec& o : kOptions)
            if (o.commands & bit) known << o.name;
        return TXT_UNKNOWN_OPTION.arg(option, command) + suggestion(option, known);
    }
    if (!(spec->commands & bit)) {
        QStringList owners;
        for (const CommandName& c : kCommands)
            if (spec->commands & bit_of(c.command)) owners << c.name;
        return TXT_OPTION_ELSEWHERE.arg(option, owners.join(TXT_OR), command);
    }
    if (!spec->takesValue) {
        if (value) return TXT_NO_VALUE_TAKEN.arg(option);
        return spec->rule(reading, {});
    }
    if (!value) {
        if (i + 1 >= args.size()) return TXT_VALUE_MISSING.arg(option);
        value = args[++i];
    }
    return spec->rule(reading, *value);
}

// What holds between options, once all are read.
QString check_together(const Reading& reading) {
    const Options& o = reading.options;
    if (o.all && !o.port.isEmpty()) return TXT_PORT_AND_ALL;
    if (o.command != Command::Configure) return {};
    if (!reading.networkGiven) return TXT_NO_NETWORK;
    if (o.network.size() > kMaxNetworkBytes)
        return TXT_NETWORK_TOO_LONG.arg(o.network.size()).arg(kMaxNetworkBytes);
    return {};
}
}  // namespace

Parsed parse_options(const QStringList& args) {
    Parsed parsed;
    parsed.json = args.contains(QStringLiteral("--json"));
    bool done = false;
    parsed.error = read_command(args, parsed.options, &done);
    if (done) return parsed;
    Reading reading{parsed.options};
    for (qsizetype i = 1; i < args.size() && parsed.error.isEmpty(); ++i)
        parsed.error = read_option(args, i, reading);
    if (parsed.error.isEmpty()) parsed.error = check_together(reading);
    return parsed;
}

}  // namespace tavelin::cli
