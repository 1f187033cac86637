#include "cli/password_input.h"

#include <QFile>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/texts.h"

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

std::optional<QByteArray> finish(const Secret& secret, const QString& where, QString* error) {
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
        *error = TXT_PASSWORD_UNREADABLE.arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    Secret secret;
    const bool ok = read_line(file, secret);
    std::fclose(file);
    if (!ok) {
        *error = TXT_PASSWORD_UNREADABLE.arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    return finish(secret, path, error);
}

#ifdef Q_OS_WIN

std::optional<QByteArray> from_prompt(QString* error) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
        *error = TXT_NO_TERMINAL;
        return std::nullopt;
    }
    std::fputs(TXT_PROMPT.toUtf8().constData(), stderr);
    std::fflush(stderr);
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
    return finish(secret, TXT_STDIN, error);
}

#else

// While the echo is off: the terminal's settings, to be put back by the signal handler if the
// user interrupts the prompt. Written once, before the handler is installed.
termios promptSaved{};

void restore_and_die(int sig) {
    tcsetattr(STDIN_FILENO, TCSANOW, &promptSaved);
    signal(sig, SIG_DFL);
    raise(sig);
}

std::optional<QByteArray> from_prompt(QString* error) {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &promptSaved) != 0) {
        *error = TXT_NO_TERMINAL;
        return std::nullopt;
    }
    std::fputs(TXT_PROMPT.toUtf8().constData(), stderr);
    std::fflush(stderr);
    struct sigaction restore {};
    struct sigaction previous[4]{};
    restore.sa_handler = restore_and_die;
    sigemptyset(&restore.sa_mask);
    const int ends[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (int i = 0; i < 4; ++i) sigaction(ends[i], &restore, &previous[i]);
    termios silent = promptSaved;
    silent.c_lflag &= ~tcflag_t(ECHO);
    silent.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    Secret secret;
    const bool ok = read_line(stdin, secret);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &promptSaved);
    for (int i = 0; i < 4; ++i) sigaction(ends[i], &previous[i], nullptr);
    if (!ok) {
        *error =
            TXT_PASSWORD_UNREADABLE.arg(TXT_STDIN, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    return finish(secret, TXT_STDIN, error);
}

#endif

}  // namespace

std::optional<QByteArray> read_password(const Options& options, QString* error) {
    switch (options.passwordFrom) {
        case Options::PasswordFrom::File:
            return from_file(options.passwordFile, error);
        case Options::PasswordFrom::Stdin: {
            Secret secret;
            if (!read_line(stdin, secret)) {
                *error = TXT_PASSWORD_UNREADABLE.arg(TXT_STDIN,
                                                     QString::fromLocal8Bit(std::strerror(errno)));
                return std::nullopt;
            }
            return finish(secret, TXT_STDIN, error);
        }
        case Options::PasswordFrom::Prompt:
            return from_prompt(error);
    }
    return std::nullopt;
}

}  // namespace tavelin::cli
