#include "cli/stream_writer.h"

#include <algorithm>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#endif

namespace tavelin::cli {

namespace {
// Older consoles refuse one large write (their buffer is shared): the text goes in pieces.
constexpr qsizetype kConsolePiece = 8192;

#ifdef Q_OS_WIN
HANDLE handle_of(std::FILE* stream) {
    const int fd = _fileno(stream);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}
#endif
}  // namespace

Console system_console() {
#ifdef Q_OS_WIN
    return {[](std::FILE* stream) {
                DWORD mode = 0;
                const HANDLE handle = handle_of(stream);
                return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
            },
            [](std::FILE* stream, const char16_t* units, qsizetype count) -> qsizetype {
                DWORD written = 0;
                if (!WriteConsoleW(handle_of(stream), reinterpret_cast<const wchar_t*>(units),
                                   DWORD(count), &written, nullptr))
                    return -1;
                return qsizetype(written);
            }};
#else
    return {[](std::FILE*) { return false; }, {}};
#endif
}

void write_text(std::FILE* stream, const QString& text, const Console& console) {
    if (!console.is_console || !console.is_console(stream)) {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
        std::fflush(stream);
        return;
    }
    // Whatever the C library still holds goes first, so that the order stays.
    std::fflush(stream);
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype done = 0;
    while (done < text.size()) {
        qsizetype piece = std::min(kConsolePiece, text.size() - done);
        // A character of two units is never cut in two.
        if (piece < text.size() - done && QChar::isHighSurrogate(units[done + piece - 1])) --piece;
        const qsizetype written = console.write(stream, units + done, piece);
        if (written <= 0) return;
        done += std::min(written, piece);
    }
}

}  // namespace tavelin::cli
