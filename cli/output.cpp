/*
 * Builds JSON text and writes whole lines to standard output or standard error, and keeps a
 * one-line waiting display on the latter. json_string encodes one text, while json_object and
 * json_array join values that must already be JSON. Progress redraws from a one-second timer, so
 * its count advances only while an event loop runs; width_ carries the length on screen from one
 * draw to the next draw or erase.
 */
#include "cli/output.h"

#include <algorithm>
#include <cstdio>

#include "cli/stream_writer.h"

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace tavelin::cli {

QString json_string(const QString& text) {
    QString out = QStringLiteral("\"");
    out.reserve(text.size() + 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"')
            out += QStringLiteral("\\\"");
        else if (u == u'\\')
            out += QStringLiteral("\\\\");
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString json_object(const std::vector<std::pair<QString, QString>>& fields) {
    QStringList parts;
    for (const auto& [key, value] : fields)
        parts << json_string(key) + QStringLiteral(": ") + value;
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString json_array(const QStringList& values) {
    return QLatin1Char('[') + values.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString hex_of(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()); }

void print_line(const QString& line) { write_text(stdout, line + QLatin1Char('\n')); }

void print_error(const QString& line) { write_text(stderr, line + QLatin1Char('\n')); }

void report_error(bool json, const QString& kind, int exit, const QString& message,
                  const JsonFields& more) {
    print_error(message);
    if (!json) return;
    JsonFields fields{{QStringLiteral("event"), json_string(QStringLiteral("error"))},
                      {QStringLiteral("error"), json_string(kind)},
                      {QStringLiteral("exit"), QString::number(exit)},
                      {QStringLiteral("message"), json_string(message)}};
    fields.insert(fields.end(), more.begin(), more.end());
    print_line(json_object(fields));
}

// When false, show and relabel return before the timer starts, so nothing is ever drawn and width_
// stays 0.
Progress::Progress() : terminal_(isatty(fileno(stderr)) != 0) {
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &Progress::draw);
}

Progress::~Progress() { clear(); }

void Progress::show(const QString& what) {
    if (!terminal_) return;
    // Restarted here because relabel leaves a valid clock running.
    since_.start();
    relabel(what);
}

void Progress::relabel(const QString& what) {
    if (!terminal_) return;
    what_ = what;
    if (!since_.isValid()) since_.start();
    tick_.start();
    draw();
}

void Progress::message(const QString& line) {
    erase();
    print_error(line);
    if (tick_.isActive()) draw();
}

void Progress::hold(bool held) {
    // Set before draw, which returns while held; the timer and clock run on meanwhile.
    held_ = held;
    if (held)
        erase();
    else if (tick_.isActive())
        draw();
}

void Progress::draw() {
    if (held_) return;
    const QString line =
        QStringLiteral("%1… %2 s").arg(what_).arg(qRound(since_.elapsed() / 1000.0));
    // Back to the start of the line, the text over what was there, blanks over the rest.
    const QString blanks(std::max<qsizetype>(0, width_ - line.size()), QLatin1Char(' '));
    // With 12 characters shown and 9 to write, 3 blanks cover the old tail.
    write_text(stderr, QLatin1Char('\r') + line + blanks);
    width_ = line.size();
}

void Progress::clear() {
    // Stopped first, or the next tick would bring the line back.
    tick_.stop();
    erase();
}

void Progress::erase() {
    // Keeps stray carriage returns out of a redirected standard error.
    if (width_ == 0) return;
    write_text(stderr, QLatin1Char('\r') + QString(width_, QLatin1Char(' ')) + QLatin1Char('\r'));
    width_ = 0;
}

}  // namespace tavelin::cli
