#include "device/end_signals.h"

#include <QCoreApplication>
#include <optional>

#include "device/port_access.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <atomic>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <iterator>
#endif

namespace tavelin {

#ifdef Q_OS_WIN

namespace {
// The console's handler is a plain function, run on a thread of the system's: what it needs
// is kept here, set once before the handler is installed.
std::atomic<int> endExitCode{0};
std::atomic<bool> codeBySignal{false};
// Set by program_ended(); made once, before the handler is installed.
HANDLE endedEvent = nullptr;
// Windows ends the process 5 s after a console is closed, a logoff or a shutdown began.
constexpr DWORD kCloseWaitLimitMs = 4500;

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: {
            const int code =
                codeBySignal ? (event == CTRL_C_EVENT ? 130 : 143) : endExitCode.load();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
                Qt::QueuedConnection);
            // Ctrl-C and Ctrl-Break leave the process running; for the others Windows ends it
            // as soon as this returns, and the ports must be closed by then.
            if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && endedEvent)
                WaitForSingleObject(endedEvent, kCloseWaitLimitMs);
            return TRUE;
        }
        default:
            return FALSE;
    }
}
}  // namespace

void quit_on_end_signals(QCoreApplication&, int exitCode) {
    endExitCode = exitCode;
    if (!endedEvent) endedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void quit_on_end_signals_with_their_codes(QCoreApplication& app) {
    codeBySignal = true;
    quit_on_end_signals(app, 130);
}

void program_ended() {
    if (endedEvent) SetEvent(endedEvent);
}

void remove_lock_files_on_fatal_signals() {}

int wait_readable_or_end_signal(int) { return 0; }

#else

namespace {
// A signal handler may only do what is safe at any instant: it writes a byte into this pipe,
// whose other end the event loop watches. Set once, before the handlers are installed.
int signalPipe[2] = {-1, -1};
// The last of them that came, for a wait outside the event loop.
volatile sig_atomic_t lastEndSignal = 0;

void on_signal(int sig) {
    const int saved = errno;
    lastEndSignal = sig;
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);
    errno = saved;
}

// The signal's number comes through the pipe; without `exitCode`, the loop ends with 128 plus
// it.
void install(QCoreApplication& app, std::optional<int> exitCode) {
    if (signalPipe[0] >= 0 || pipe(signalPipe) != 0) return;
    for (const int fd : signalPipe) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [exitCode] {
        char bytes[16];
        int sig = 0;
        for (ssize_t n; (n = read(signalPipe[0], bytes, sizeof bytes)) > 0;)
            if (sig == 0) sig = bytes[0];
        if (sig == 0) return;
        QCoreApplication::exit(exitCode.value_or(128 + sig));
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}
}  // namespace

void quit_on_end_signals(QCoreApplication& app, int exitCode) { install(app, exitCode); }

void quit_on_end_signals_with_their_codes(QCoreApplication& app) { install(app, std::nullopt); }

void program_ended() {}

int wait_readable_or_end_signal(int fd) {
    if (signalPipe[0] < 0) return 0;
    for (;;) {
        if (lastEndSignal != 0) return lastEndSignal;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        FD_SET(signalPipe[0], &readable);
        // select(), not poll(): macOS's poll() does not wait on a terminal.
        const int n = select(std::max(fd, signalPipe[0]) + 1, &readable, nullptr, nullptr, nullptr);
        if (n < 0 && errno == EINTR) continue;
        // The byte stays in the pipe, for the event loop.
        if (FD_ISSET(signalPipe[0], &readable) || lastEndSignal != 0) return lastEndSignal;
        return 0;
    }
}

namespace {
constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS};
// What each fatal signal did before: written once at install, read by the handler only.
struct sigaction fatalBefore[std::size(kFatalSignals)];

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    remove_own_lock_files();
    // Back to what the signal did before (the default action, or a sanitizer's report).
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
        if (kFatalSignals[i] == sig) sigaction(sig, &fatalBefore[i], nullptr);
    // A fault comes again as the faulting instruction runs again, with its own address; a
    // signal that was sent (kill, abort) is sent again.
    const bool fault = (sig == SIGSEGV || sig == SIGBUS) && info && info->si_code > 0;
    if (!fault) raise(sig);
}
}  // namespace

void remove_lock_files_on_fatal_signals() {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        sigaction(kFatalSignals[i], nullptr, &fatalBefore[i]);
        // A signal the process was told to ignore stays ignored.
        if (!(fatalBefore[i].sa_flags & SA_SIGINFO) && fatalBefore[i].sa_handler == SIG_IGN)
            continue;
        sigaction(kFatalSignals[i], &action, nullptr);
    }
}

#endif

}  // namespace tavelin
