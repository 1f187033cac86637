#pragma once

// What tavelin-wifi prints. Results go to standard output, one line each: plain text for
// people, or with --json one JSON object a line and nothing else. Everything else (progress,
// messages) goes to standard error. Texts that came from a sensor are shown as the window shows
// them, so that no name can move the terminal's cursor or change its colours.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <utility>
#include <vector>

namespace tavelin::cli {

// A JSON string, quoted, its control characters escaped.
QString json_string(const QString& text);
// A JSON object of these fields, in this order; each value is written as given (quote strings
// with json_string).
QString json_object(const std::vector<std::pair<QString, QString>>& fields);
// A JSON array of these values, in this order, each written as given.
QString json_array(const QStringList& values);
// Bytes as lower-case hex digits, two a byte.
QString hex_of(const QByteArray& bytes);

// One line on standard output, or on standard error.
void print_line(const QString& line);
void print_error(const QString& line);

using JsonFields = std::vector<std::pair<QString, QString>>;

// What ends a run unfinished (bad usage, no sensor, an interruption...): `message` for people on
// standard error and, with `json`, a line for the pipeline on standard output too:
// {"event": "error", "error": KIND, "exit": EXIT, "message": MESSAGE, MORE...}.
void report_error(bool json, const QString& kind, int exit, const QString& message,
                  const JsonFields& more = {});

// While waiting, on a terminal: one line on standard error that says what is awaited and for
// how long already, rewritten every second and cleared when done. Nothing when standard error
// is not a terminal.
class Progress : public QObject {
    Q_OBJECT
public:
    Progress();
    ~Progress() override;
    // Starts showing `what` from 0 s; replaces what was shown.
    void show(const QString& what);
    // Shows `what` instead, the time counted on.
    void relabel(const QString& what);
    // Clears the line.
    void clear();
    // A line of its own on standard error, whether standard error is a terminal or not; the
    // progress line, if shown, goes on below it.
    void message(const QString& line);
    // While held (a prompt is on the terminal), nothing is drawn; shown again once let go.
    void hold(bool held);

private:
    void draw();
    void erase();

    bool terminal_ = false;
    bool held_ = false;
    qsizetype width_ = 0;  // of the line shown, 0 when none
    QString what_;
    QElapsedTimer since_;
    QTimer tick_;
};

}  // namespace tavelin::cli
