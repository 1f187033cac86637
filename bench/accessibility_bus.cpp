/*
 * Brings up, within the constructor, the processes an accessible window needs, and points this
 * process's environment at them. The order is fixed: a check for the tools, the X server, the
 * session bus, then one D-Bus call that switches accessibility on. Children inherit the
 * environment as it stands when they start, so each variable is set before the step that needs it.
 * The first failure leaves its reason in missing_ and ends the constructor; the destructor stops
 * whatever was started by then. run() waits for a process to end, while spawn() leaves it running
 * and returns its first line.
 */
#include "accessibility_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <chrono>
#include <vector>

extern char** environ;

namespace bench {

namespace {

// A limit for the whole first line, not for each byte: spawn() turns it into one deadline.
constexpr int kStartWaitMs = 10000;

// Where the launcher lives; Debian and Ubuntu put it here, others under lib.
QString bus_launcher() {
    for (const char* path :
         {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher",
          "/usr/lib/at-spi-bus-launcher"})
        if (QFile::exists(QString::fromLatin1(path))) return QString::fromLatin1(path);
    return {};
}

void stop(pid_t& pid) {
    // kill() takes 0 as the caller's own process group and -1 as every process it may signal, so
    // neither may reach it. With the -1 set below, a second call does nothing.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

// Starts `program`, with `actions` done first in the new process; its id, or -1.
pid_t start(const QStringList& program, const posix_spawn_file_actions_t& actions) {
    std::vector<QByteArray> args;
    for (const QString& a : program) args.push_back(a.toLocal8Bit());
    // These pointers lead into the buffers of `args`, which must therefore outlive the call below.
    // The null pointer marks the end of the list.
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn() does not search PATH, so the first element of `program` must be a path, as
    // findExecutable() returns.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Runs `program` to its end; true when it ended with status 0.
bool run(const QStringList& program) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is dropped; errors still reach this process's standard error.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t pid = start(program, actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A process ended by a signal has no exit status and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// An empty result does not mean that no process runs: one that printed nothing in time still has
// its id in `pid`, for the destructor to stop.
QByteArray AccessibilityBus::spawn(const QStringList& program, pid_t& pid) {
    int out[2];
    // pipe() and then close-on-exec (macOS has no pipe2): only the child's standard output,
    // made by dup2 below, stays open in it.
    if (pipe(out) != 0) return {};
    fcntl(out[0], F_SETFD, FD_CLOEXEC);
    fcntl(out[1], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid = start(program, actions);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy of the writing end open, a child that ended without a line would give no end
    // of file, and the loop below would wait out its full time.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return {};
    }
    QByteArray line;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    // Reads a byte at a time, with the time left worked out anew before each. End of file, an
    // error or the deadline ends the loop too, and what had come by then is returned.
    while (!line.endsWith('\n')) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd fd{out[0], POLLIN, 0};
        if (left <= 0 || poll(&fd, 1, int(left)) != 1) break;
        char c = 0;
        if (read(out[0], &c, 1) != 1) break;
        line += c;
    }
    // The rest of what it prints goes nowhere: the pipe stays open, unread, until it ends.
    return line.trimmed();
}

AccessibilityBus::AccessibilityBus() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString send = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    // Gathers all that is missing before giving up: without Xvfb and dbus-send the text becomes
    // "not installed: Xvfb dbus-send".
    if (xvfb.isEmpty()) missing_ += QStringLiteral(" Xvfb");
    if (daemon.isEmpty()) missing_ += QStringLiteral(" dbus-daemon");
    if (send.isEmpty()) missing_ += QStringLiteral(" dbus-send");
    if (bus_launcher().isEmpty()) missing_ += QStringLiteral(" at-spi-bus-launcher");
    // The import is tried for real, by the same interpreter that round_trip_client() names.
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")) ||
        !run({QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
              QStringLiteral("import gi; gi.require_version('Atspi', '2.0'); "
                             "from gi.repository import Atspi")}))
        missing_ += QStringLiteral(" python3-gi/gir1.2-atspi-2.0");
    if (!missing_.isEmpty()) {
        missing_ = QStringLiteral("not installed:") + missing_;
        return;
    }
    // The launcher puts its bus's socket in the runtime folder: this run's own.
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));

    // With -displayfd 1, Xvfb picks a free display itself and writes its number to standard
    // output, the pipe spawn() reads. Should it print 99, DISPLAY becomes ":99".
    const QByteArray display =
        spawn({xvfb, QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
               QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
               QStringLiteral("tcp"), QStringLiteral("-noreset")},
              display_);
    if (display.isEmpty()) {
        missing_ = QStringLiteral("Xvfb did not start");
        return;
    }
    qputenv("DISPLAY", ':' + display);
    const QByteArray address =
        spawn({daemon, QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")},
              bus_);
    if (address.isEmpty()) {
        missing_ = QStringLiteral("dbus-daemon did not start");
        return;
    }
    // dbus-send --session finds the new bus through this variable.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // As a screen reader does when it starts; this also starts the launcher and its bus.
    if (!run({send, QStringLiteral("--session"), QStringLiteral("--print-reply"),
              QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
              QStringLiteral("org.freedesktop.DBus.Properties.Set"),
              QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
              QStringLiteral("variant:boolean:true")})) {
        missing_ = QStringLiteral("accessibility could not be switched on");
        return;
    }
    // Replaces the offscreen platform that main.cpp puts in its children's environment.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}

AccessibilityBus::~AccessibilityBus() {
    stop(bus_);
    stop(display_);
}

QStringList round_trip_client(const QString& app, double seconds, double pauseMs) {
    return {QStringLiteral("/usr/bin/python3"), QStringLiteral(ATSPI_CLIENT), app,
            QString::number(seconds), QString::number(pauseMs)};
}

}  // namespace bench
