#pragma once

// How the tool's text reaches standard output and standard error. A Windows console takes
// characters, not bytes: it is written UTF-16 with WriteConsoleW, so that "configuré" shows as
// such whatever its code page. Anything else (a pipe, a file, and every terminal outside
// Windows) gets the text's UTF-8 bytes.

#include <QString>
#include <cstdio>
#include <functional>

namespace tavelin::cli {

// A console a stream may be: `is_console` says whether the stream is one; `write` writes at most
// `count` UTF-16 code units of `units` to it and returns how many it took, or -1 on failure.
struct Console {
    std::function<bool(std::FILE* stream)> is_console;
    std::function<qsizetype(std::FILE* stream, const char16_t* units, qsizetype count)> write;
};

// This system's consoles: Windows' (GetConsoleMode, WriteConsoleW); elsewhere, no stream is one.
Console system_console();

// Writes `text` to `stream`, flushed: to the console if `stream` is one, else as UTF-8 bytes.
// A console write that fails or takes nothing ends the text there (nothing is retried forever).
void write_text(std::FILE* stream, const QString& text, const Console& console = system_console());

}  // namespace tavelin::cli
