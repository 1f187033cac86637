#pragma once

// Where tavelin-wifi gets the Wi-Fi password: never from its command line, which other users
// can read in the process list. From the first line of standard input, from the first line of
// a file, or from a prompt on the terminal with the echo off; a trailing LF or CRLF is not part
// of it, and an empty line is an empty password, as open networks have; an input that ends
// before any line (an empty file, /dev/null, Ctrl-D at the prompt) gives none.
// Read through buffers of its own, wiped after use, never through a library's buffer.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "cli/options.h"

namespace tavelin::cli {

// From standard input or a file (--password-stdin, --password-file): the password's bytes, or
// nothing and why (`error`, for people). An end signal (Ctrl-C, SIGTERM) that comes while
// standard input is awaited ends the wait: nothing, and the signal's number in `endSignal`.
std::optional<QByteArray> read_password(const Options& options, QString* error,
                                        int* endSignal = nullptr);

// The prompt on the terminal, asked while the event loop runs: the sensors found stay served,
// and Ctrl-C ends the run as it does elsewhere, every port closed.
class PasswordPrompt : public QObject {
    Q_OBJECT
public:
    // The password, or nothing and why.
    using Done = std::function<void(std::optional<QByteArray> password, const QString& error)>;

    PasswordPrompt();
    // The terminal as it was, if still asking.
    ~PasswordPrompt() override;

    // Whether there is a terminal to ask on (standard input); if not, why, for people.
    static bool possible(QString* error);

    // Writes the prompt on standard error and turns the echo off; `done` runs once, when a
    // line has been typed, the input has ended, or it could not be read. The terminal is
    // given its echo back first.
    void ask(Done done);
    bool asking() const;
    // Stops asking, without calling back; the terminal as it was. Also when the event loop
    // ends.
    void cancel();

private:
    struct State;
    void readable();
    void end(std::optional<QByteArray> password, const QString& error);

    std::unique_ptr<State> state_;
    Done done_;
};

}  // namespace tavelin::cli
