#pragma once

// Where tavelin-wifi gets the Wi-Fi password: never from its command line, which other users
// can read in the process list. From a prompt on the terminal with the echo off, from the first
// line of standard input, or from the first line of a file; a trailing LF or CRLF is not part of
// it, and an empty line (or an empty input) is an empty password, as open networks have. Read
// through buffers of its own, wiped after use, never through a library's buffer.

#include <QByteArray>
#include <QString>
#include <optional>

#include "cli/options.h"

namespace tavelin::cli {

// The password's bytes, or nothing and why (`error`, for people).
std::optional<QByteArray> read_password(const Options& options, QString* error);

}  // namespace tavelin::cli
