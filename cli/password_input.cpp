#include "cli/password_input.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/stream_writer.h"
#include "cli/system_errors.h"
#include "cli/texts.h"
#include "device/end_signals.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace tavelin::cli {

namespace {
// Longer than any frame the tool sends: a longer line is refused, not cut.
constexpr std::size_t kMaxPasswordBytes = 1024;

// A buffer for the password, wiped when it goes.
struct Secret {
    std::array<char, kMaxPasswordBytes + 2> bytes{};
    std::size_t size = 0;
    ~Secret() {
        volatile char* p = bytes.data();
        for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
    }
    // The line without its LF or CRLF, copied once into a buffer of exactly its size.
    QByteArray line() const {
        std::size_t n = size;
        if (n > 0 && bytes[n - 1] == '\n') --n;
        if (n > 0 && bytes[n - 1] == '\r') --n;
        return QByteArray(bytes.data(), qsizetype(n));
    }
    bool full() const { return size > kMaxPasswordBytes; }
};

// Reads the first line of `file`, unbuffered, into `secret`; false at a read error.
bool read_line(std::FILE* file, Secret& secret) {
    std::setvbuf(file, nullptr, _IONBF, 0);
    while (!secret.full()) {
        const int c = std::fgetc(file);
        if (c == EOF) return !std::ferror(file);
        secret.bytes[secret.size++] = char(c);
        if (c == '\n') return true;
    }
    return true;
}

#ifndef Q_OS_WIN
// Standard input, a byte at a time, each byte awaited along with the end signals: a pipe that
// stays open without a line must not keep Ctrl-C or SIGTERM from ending the tool. `signal`:
// the one that came, else 0.
bool read_stdin_line(Secret& secret, int* signal) {
    while (!secret.full()) {
        if ((*signal = wait_readable_or_end_signal(STDIN_FILENO)) != 0) return true;
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        secret.bytes[secret.size++] = c;
        if (c == '\n') return true;
    }
    return true;
}
#endif

// `where`: "l'entrée standard" or the file; `in`: "sur l'entrée standard" or "dans FICHIER".
// An input that ended before a single byte holds no line, not even an empty one: no password.
std::optional<QByteArray> finish(const Secret& secret, const QString& where, const QString& in,
                                 QString* error) {
    if (secret.size == 0) {
        *error = TXT_PASSWORD_NO_LINE.arg(in);
        return std::nullopt;
    }
    if (secret.full()) {
        *error = TXT_PASSWORD_TOO_LONG.arg(where);
        return std::nullopt;
    }
    return secret.line();
}

std::optional<QByteArray> from_file(const QString& path, QString* error) {
#ifdef Q_OS_WIN
    std::FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(path.utf16()), L"rb");
#else
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
#endif
    if (!file) {
        *error = TXT_PASSWORD_UNREADABLE.arg(path, system_error_text(errno));
        return std::nullopt;
    }
    Secret secret;
    const bool ok = read_line(file, secret);
    std::fclose(file);
    if (!ok) {
        *error = TXT_PASSWORD_UNREADABLE.arg(path, system_error_text(errno));
        return std::nullopt;
    }
    return finish(secret, path, TXT_IN_FILE.arg(path), error);
}

#ifdef Q_OS_WIN

std::optional<QByteArray> from_prompt(QString* error) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
        *error = TXT_NO_TERMINAL;
        return std::nullopt;
    }
    write_text(stderr, TXT_PROMPT);
    SetConsoleMode(in, (mode & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    std::array<wchar_t, kMaxPasswordBytes + 2> typed{};
    DWORD count = 0;
    const BOOL ok = ReadConsoleW(in, typed.data(), DWORD(typed.size()), &count, nullptr);
    SetConsoleMode(in, mode);
    std::fputs("\n", stderr);
    Secret secret;
    int n = 0;
    if (ok && count > 0) {
        n = WideCharToMultiByte(CP_UTF8, 0, typed.data(), int(count), secret.bytes.data(),
                                int(secret.bytes.size()), nullptr, nullptr);
        secret.size = n > 0 ? std::size_t(n) : 0;
    }
    volatile wchar_t* p = typed.data();
    for (std::size_t i = 0; i < typed.size(); ++i) p[i] = 0;
    // A failed read is no empty password; nor is a line too long to convert.
    if (!ok) {
        *error = TXT_PASSWORD_UNREADABLE.arg(TXT_STDIN, QString::number(GetLastError()));
        return std::nullopt;
    }
    if (count > 0 && n <= 0) {
        *error = TXT_PASSWORD_TOO_LONG.arg(TXT_STDIN);
        return std::nullopt;
    }
    return finish(secret, TXT_STDIN, TXT_IN_STDIN, error);
}

#else

// While the echo is off: the terminal's settings, to be put back by the handler of SIGQUIT,
// which ends the program outright. Written before the handler is installed.
termios promptSaved{};

void restore_and_die(int sig) {
    tcsetattr(STDIN_FILENO, TCSANOW, &promptSaved);
    signal(sig, SIG_DFL);
    raise(sig);
}

#endif

}  // namespace

struct PasswordPrompt::State {
    Secret secret;
#ifndef Q_OS_WIN
    termios saved{};
    bool echoOff = false;
    struct sigaction previousQuit {};
    std::unique_ptr<QSocketNotifier> notifier;
#endif
};

PasswordPrompt::PasswordPrompt() {
    // Ctrl-C or SIGTERM while asking end the event loop: the echo comes back then.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &PasswordPrompt::cancel);
}

PasswordPrompt::~PasswordPrompt() { cancel(); }

bool PasswordPrompt::possible(QString* error) {
#ifdef Q_OS_WIN
    DWORD mode = 0;
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const bool terminal = in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode);
#else
    const bool terminal = isatty(STDIN_FILENO);
#endif
    if (!terminal) *error = TXT_NO_TERMINAL;
    return terminal;
}

bool PasswordPrompt::asking() const { return bool(done_); }

void PasswordPrompt::ask(Done done) {
    if (asking()) return;
    done_ = std::move(done);
    state_ = std::make_unique<State>();
#ifdef Q_OS_WIN
    // The console reads a whole line by itself: asked from the event loop, in one go.
    QTimer::singleShot(0, this, [this] {
        QString error;
        std::optional<QByteArray> password = from_prompt(&error);
        end(std::move(password), error);
    });
#else
    if (tcgetattr(STDIN_FILENO, &state_->saved) != 0) {
        QTimer::singleShot(0, this, [this] { end(std::nullopt, TXT_NO_TERMINAL); });
        return;
    }
    promptSaved = state_->saved;
    struct sigaction restore {};
    restore.sa_handler = restore_and_die;
    sigemptyset(&restore.sa_mask);
    sigaction(SIGQUIT, &restore, &state_->previousQuit);
    termios silent = state_->saved;
    silent.c_lflag &= ~tcflag_t(ECHO);
    silent.c_lflag |= ECHONL;
    // What was typed before the prompt is dropped; what is typed once it shows is kept.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    state_->echoOff = true;
    std::fputs(TXT_PROMPT.toUtf8().constData(), stderr);
    std::fflush(stderr);
    state_->notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(state_->notifier.get(), &QSocketNotifier::activated, this, &PasswordPrompt::readable);
#endif
}

void PasswordPrompt::readable() {
#ifndef Q_OS_WIN
    if (!state_) return;
    Secret& secret = state_->secret;
    // Up to one byte past the longest password: a longer line is refused, not cut.
    char* const at = secret.bytes.data() + secret.size;
    const ssize_t n = ::read(STDIN_FILENO, at, kMaxPasswordBytes + 1 - secret.size);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        return end(std::nullopt, TXT_PASSWORD_UNREADABLE.arg(TXT_STDIN, system_error_text(errno)));
    }
    secret.size += std::size_t(n);
    // A whole line, the end of the input (Ctrl-D), or more than a password can be.
    if (n == 0 || std::memchr(at, '\n', std::size_t(n)) || secret.full()) {
        QString error;
        std::optional<QByteArray> password = finish(secret, TXT_STDIN, TXT_IN_STDIN, &error);
        end(std::move(password), error);
    }
#endif
}

void PasswordPrompt::end(std::optional<QByteArray> password, const QString& error) {
    const Done done = std::exchange(done_, nullptr);
    cancel();
    if (done) done(std::move(password), error);
}

void PasswordPrompt::cancel() {
    done_ = nullptr;
    if (!state_) return;
#ifndef Q_OS_WIN
    if (state_->notifier) {
        // It may be the one calling: deleted once back in the event loop.
        state_->notifier->setEnabled(false);
        state_->notifier.release()->deleteLater();
    }
    if (state_->echoOff) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &state_->saved);
        sigaction(SIGQUIT, &state_->previousQuit, nullptr);
        // Cut short, the cursor is still after the prompt.
        if (!std::memchr(state_->secret.bytes.data(), '\n', state_->secret.size)) {
            std::fputs("\n", stderr);
            std::fflush(stderr);
        }
    }
#endif
    state_.reset();  // the secret wiped
}

std::optional<QByteArray> read_password(const Options& options, QString* error, int* endSignal) {
    switch (options.passwordFrom) {
        case Options::PasswordFrom::File:
            return from_file(options.passwordFile, error);
        case Options::PasswordFrom::Stdin: {
            Secret secret;
#ifdef Q_OS_WIN
            Q_UNUSED(endSignal);
            const bool read = read_line(stdin, secret);
#else
            int signal = 0;
            const bool read = read_stdin_line(secret, &signal);
            if (signal != 0) {
                if (endSignal) *endSignal = signal;
                *error = TXT_INTERRUPTED;
                return std::nullopt;
            }
#endif
            if (!read) {
                *error = TXT_PASSWORD_UNREADABLE.arg(TXT_STDIN, system_error_text(errno));
                return std::nullopt;
            }
            return finish(secret, TXT_STDIN, TXT_IN_STDIN, error);
        }
        case Options::PasswordFrom::Prompt:  // PasswordPrompt's, once a sensor has answered
            break;
    }
    *error = TXT_NO_TERMINAL;
    return std::nullopt;
}

}  // namespace tavelin::cli
