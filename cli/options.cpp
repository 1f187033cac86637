/*
 * Turns the command line into a Parsed: either filled options or the text of the first thing
 * wrong. parse_options() finds the command first, since it decides which options are allowed, then
 * reads the options one by one, and checks last what depends on several of them. The tables of
 * commands and options drive the lookup, the help text and the suggestions alike, so a new option
 * needs its row there as well as its branch in the parser. Messages are built so that a password
 * typed in the wrong place is not shown again.
 */
#include "cli/options.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "cli/texts.h"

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

// `commands` is a sum of the bits above: --port has 2 + 4 = 6, so it goes with scan and configure
// but not with ports.
struct OptionSpec {
    QLatin1String name;
    bool takesValue;
    unsigned commands;
};
// In the order --help lists them.
constexpr OptionSpec kOptions[] = {
    {QLatin1String("--network"), true, kConfigure},
    {QLatin1String("--network-hex"), true, kConfigure},
    {QLatin1String("--period"), true, kConfigure},
    {QLatin1String("--password-stdin"), false, kConfigure},
    {QLatin1String("--password-file"), true, kConfigure},
    {QLatin1String("--port"), true, kScan | kConfigure},
    {QLatin1String("--all"), false, kConfigure},
    {QLatin1String("--expect"), true, kConfigure},
    {QLatin1String("--wait"), true, kScan | kConfigure},
    {QLatin1String("--timeout"), true, kConfigure},
    {QLatin1String("--json"), false, kAny},
    {QLatin1String("--dev-folder"), true, kAny},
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

Parsed parse_options(const QStringList& args) {
    Parsed parsed;
    // Looked for before anything else, so that even a refusal on the first argument tells the
    // caller which form of output was asked for.
    parsed.json = args.contains(QStringLiteral("--json"));
    Options& o = parsed.options;
    // Returns what was parsed so far along with the error, so the options of a refused line may be
    // only partly filled.
    const auto refuse = [&](const QString& why) {
        parsed.error = why;
        return parsed;
    };
    if (args.isEmpty()) return refuse(TXT_NO_COMMAND);
    const QString& command = args.front();
    if (is_help(command) || command == QLatin1String("help")) {
        o.command = Command::Help;
        // value(1) is an empty string when nothing follows, which matches no command: the help is
        // then about everything. An unknown word after `help` does the same.
        for (const CommandName& c : kCommands)
            if (args.value(1) == c.name) o.helpAbout = c.command;
        return parsed;
    }
    if (command == QLatin1String("--version")) {
        o.command = Command::Version;
        return parsed;
    }
    for (const CommandName& c : kCommands)
        if (command == c.name) o.command = c.command;
    // Still Help when no name matched. This relies on Options starting with Help as its command.
    if (o.command == Command::Help) {
        QStringList known{QStringLiteral("--help"), QStringLiteral("--version")};
        for (const CommandName& c : kCommands) known << c.name;
        // Named only when it is no option: an option typed first may hold a password.
        const QString named = command.startsWith(QLatin1Char('-'))
                                  ? command.section(QLatin1Char('='), 0, 0)
                                  : command;
        return refuse(TXT_UNKNOWN_COMMAND.arg(named) + suggestion(named, known));
    }
    // `tavelin-wifi COMMAND --help`, whatever else is there.
    if (std::any_of(args.begin() + 1, args.end(), is_help)) {
        // Saved before the command is overwritten. As this comes before the options are read, help
        // is shown even if they are wrong, and even where "-h" stands as the value of an option.
        o.helpAbout = o.command;
        o.command = Command::Help;
        return parsed;
    }
    const unsigned bit = bit_of(o.command);
    const bool configure = o.command == Command::Configure;

    // Kept apart from the values, because an empty name given with --network still counts as
    // given.
    bool networkGiven = false, passwordFromGiven = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString option = args[i];
        std::optional<QString> inlineValue;
        // Split at the first "=", so --network=a=b gives the value "a=b". Only arguments that
        // begin with "--" are split.
        if (const qsizetype eq = option.indexOf(QLatin1Char('='));
            option.startsWith(u"--") && eq > 0) {
            inlineValue = option.mid(eq + 1);
            option.truncate(eq);
        }
        // Never echoed back, whatever follows it: it may be the password itself.
        if (option == QLatin1String("--password")) return refuse(TXT_PASSWORD_OPTION);
        // Takes the value after "=" or else the next argument, and then moves `i` past it, so it
        // must be called at most once for each option. The next argument is taken as it is, even
        // if it begins with a dash.
        const auto value = [&]() -> std::optional<QString> {
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        // Writes `into` only on success. A missing value, one that is no whole number and one out
        // of range all give false, and so the same message.
        const auto number = [&](int& into, int lowest, int highest) {
            const std::optional<QString> v = value();
            bool ok = false;
            const int n = v ? v->toInt(&ok) : 0;
            if (!ok || n < lowest || n > highest) return false;
            into = n;
            return true;
        };
        const OptionSpec* spec = find_option(option);
        // Named only up to its "=", and an argument that is no option not at all: what was
        // typed there may be a password.
        if (!option.startsWith(QLatin1Char('-')))
            return refuse(TXT_UNEXPECTED_ARGUMENT.arg(i).arg(command));
        // Tested before the unknown options, so that --timeout after scan is answered with the
        // command that takes it and not with a guess at the spelling.
        if (spec && !(spec->commands & bit)) {
            QStringList owners;
            for (const CommandName& c : kCommands)
                if (spec->commands & bit_of(c.command)) owners << c.name;
            return refuse(TXT_OPTION_ELSEWHERE.arg(option, owners.join(TXT_OR), command));
        }
        if (!spec) {
            QStringList known;
            // This `o` is a row of the table and hides the Options of the same name. Only options
            // the command takes are suggested.
            for (const OptionSpec& o : kOptions)
                if (o.commands & bit) known << o.name;
            return refuse(TXT_UNKNOWN_OPTION.arg(option, command) + suggestion(option, known));
        }
        // "--all=no" is refused here; otherwise the value would be dropped and --all switched on.
        if (!spec->takesValue && inlineValue) return refuse(TXT_NO_VALUE_TAKEN.arg(option));

        if (option == QLatin1String("--json")) {
            o.json = true;
        } else if (option == QLatin1String("--all")) {
            o.all = true;
        } else if (option == QLatin1String("--expect")) {
            // Expecting a number of sensors implies --all, so --expect together with --port is
            // refused by the check after the loop.
            if (!number(o.expect, 1, kMaxExpected)) return refuse(TXT_BAD_EXPECT.arg(kMaxExpected));
            o.all = true;
        } else if (option == QLatin1String("--wait")) {
            // The upper limit is 2147483647 / 1000 = 2147483 seconds, so that the wait still fits
            // an int in milliseconds.
            if (!number(o.waitSeconds, 0, kMaxSeconds)) return refuse(TXT_BAD_SECONDS.arg(option));
        } else if (option == QLatin1String("--timeout")) {
            if (!number(o.timeoutSeconds, 0, kMaxSeconds))
                return refuse(TXT_BAD_SECONDS.arg(option));
        } else if (option == QLatin1String("--password-stdin")) {
            // Any second source is refused, the same option twice included. The password itself is
            // not read here, only where it will come from.
            if (passwordFromGiven) return refuse(TXT_TWO_PASSWORD_SOURCES);
            passwordFromGiven = true;
            o.passwordFrom = Options::PasswordFrom::Stdin;
        } else {
            // Every option that reaches this branch takes a value, as the flags and the numbers
            // were handled above. Of a repeated --port, --dev-folder or --period, the last one
            // holds.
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
                // One name only, in either form: --network followed by --network-hex is refused as
                // well as the same one twice.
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
    // Can only be checked after the loop, as options may come in any order.
    if (o.all && !o.port.isEmpty()) return refuse(TXT_PORT_AND_ALL);
    if (configure) {
        if (!networkGiven) return refuse(TXT_NO_NETWORK);
        // The limit is in bytes, not letters: "é" takes two in UTF-8, so 17 of them make 34 and
        // are refused.
        if (o.network.size() > kMaxNetworkBytes)
            return refuse(TXT_NETWORK_TOO_LONG.arg(o.network.size()).arg(kMaxNetworkBytes));
    }
    return parsed;
}

}  // namespace tavelin::cli
