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
    kAccepted = 0,   // configure: the sensor accepted (--all: every one); scan, ports: done
    kRefused = 1,    // configure: refused (--all: one at least did not accept)
    kUsage = 2,      // bad usage or input; nothing was sent
    kNoSensor = 3,   // no sensor answered within --wait
    kLost = 4,       // the sensor went away, or the frame could not go out whole
    kNoVerdict = 5,  // no verdict within --timeout
    // Ended by a signal: 128 plus its number, as shells say it (130 Ctrl-C, 143 SIGTERM).
    kHungUp = 129,
    kInterrupted = 130,
    kTerminated = 143,
};

struct Options {
    enum class Command { Help, Version, Ports, Scan, Configure } command = Command::Help;
    // Help: the command it is about (Ports, Scan or Configure), or Help for the whole tool.
    Command helpAbout = Command::Help;
    bool json = false;
    // --port: the one port to try (a path, or a name on Windows). --all: every sensor.
    QString port;
    bool all = false;
    // --expect (with --all): how many sensors must have answered before any is configured; 0
    // when not given.
    int expect = 0;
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
    // --json is on the command line: a refusal is said as a JSON line too.
    bool json = false;
};

// `args` without the program's name.
Parsed parse_options(const QStringList& args);

// --help: of the whole tool (Help), or of one command.
QString help_text(Options::Command about);

// The network name's bytes from hex digits ("436166e9"); nothing when `hex` is not an even
// number of hex digits.
std::optional<QByteArray> bytes_of_hex(const QString& hex);

}  // namespace tavelin::cli
