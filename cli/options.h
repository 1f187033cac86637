#pragma once

// The command line of tavelin-wifi, read into what each command needs. Pure: nothing is opened
// or read here, so that a bad command line is refused before any byte goes to a sensor.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tavelin::cli {

// Exit codes, for scripts.
enum Exit : int {
    kAccepted = 0,       // configure: the sensor accepted (--all: every one); scan, ports: done
    kRefused = 1,        // configure: refused (--all: one at least did not accept)
    kUsage = 2,          // bad usage or input; nothing was sent
    kNoSensor = 3,       // no sensor answered within --wait
    kLost = 4,           // the sensor went away, or the frame could not go out whole
    kNoVerdict = 5,      // no verdict within --timeout
    kInterrupted = 130,  // ended by Ctrl-C or a signal
};

struct Options {
    enum class Command { Help, Ports, Scan, Configure } command = Command::Help;
    bool json = false;
    // --port: the one port to try (a path, or a name on Windows). --all: every sensor.
    QString port;
    bool all = false;
    // Where tty.* and cu.* ports are looked for (/dev unless --dev-folder).
    QString devFolder = QStringLiteral("/dev");
    int waitSeconds = 30;
    int timeoutSeconds = 60;
    // configure: the network name's bytes, the period's text, where the password comes from.
    QByteArray network;
    QString period = QStringLiteral("1 min");
    enum class PasswordFrom { Prompt, Stdin, File } passwordFrom = PasswordFrom::Prompt;
    QString passwordFile;
};

struct Parsed {
    Options options;
    // Why the command line is refused, for people; empty when it is not.
    QString error;
};

// `args` without the program's name.
Parsed parse_options(const QStringList& args);

// The network name's bytes from hex digits ("436166e9"); nothing when `hex` is not an even
// number of hex digits.
std::optional<QByteArray> bytes_of_hex(const QString& hex);

}  // namespace tavelin::cli
