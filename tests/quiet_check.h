#pragma once

// The program prints nothing: no log, no console output. Qt prints a warning when a QObject is
// used from the wrong thread or a port misbehaves, so every message is collected here and a
// test fails if one appeared.

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

namespace quiet_check {

inline QMutex mutex;
inline QStringList messages;
inline QtMessageHandler previous = nullptr;

// Qt's headless platform has no window system to hand a window's minimum size to, and says so
// whenever one is set: a fact of the test platform, not something the program printed.
inline bool from_test_platform(const QString& text) {
    return text == QLatin1String("This plugin does not support propagateSizeHints()");
}

inline void handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (from_test_platform(text)) return;
    if (type != QtDebugMsg && type != QtInfoMsg) {
        QMutexLocker lock(&mutex);
        messages << text;
    }
    if (previous) previous(type, context, text);
}

inline void install() { previous = qInstallMessageHandler(handler); }

inline QStringList take() {
    QMutexLocker lock(&mutex);
    return std::exchange(messages, {});
}

}  // namespace quiet_check

// In a test's cleanup(): the test printed nothing.
#define QUIET_CHECK()                                                             \
    do {                                                                          \
        const QStringList printed = quiet_check::take();                          \
        QVERIFY2(printed.isEmpty(), qPrintable(printed.join(QLatin1Char('\n')))); \
    } while (false)
