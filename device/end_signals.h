#pragma once

// Asked to end from outside (SIGTERM, SIGINT, SIGHUP; on Windows Ctrl-C, Ctrl-Break and the
// console closing), the program ends as it does when its user ends it: its event loop returns,
// and what follows closes every port it opened, giving each its line settings back and
// removing its lock file. Killed outright instead, it would leave those lock files behind, and
// a later run by another user would find the port "in use" for good.

class QCoreApplication;

namespace tavelin {

// From now on those signals make `app`'s event loop return `exitCode`. Call it once, after
// `app` is made and before any thread is started.
void quit_on_end_signals(QCoreApplication& app, int exitCode);

// The same, with the exit code shells give a program a signal has ended: 128 plus the signal's
// number (130 for SIGINT, Ctrl-C; 143 for SIGTERM; 129 for SIGHUP). On Windows, 130 for Ctrl-C
// and 143 for Ctrl-Break and the console closing.
void quit_on_end_signals_with_their_codes(QCoreApplication& app);

// Killed by a fatal signal (SIGQUIT, SIGABRT, SIGSEGV, SIGBUS), the process first removes the
// lock files of the ports it holds (remove_own_lock_files), then dies of the signal as it would
// have without this: the same exit status, and a core dump where one would be made. Nothing on
// Windows, which has no lock files.
void remove_lock_files_on_fatal_signals();

// Waits until `fd` has something to read or one of those signals has come, whichever is first:
// for a read outside the event loop (a password on standard input, before the loop starts)
// that must not keep Ctrl-C or SIGTERM from ending the program. Returns the signal's number if
// one came, else 0. Before the handlers are installed, and on Windows, it returns 0 at once.
int wait_readable_or_end_signal(int fd);

// The program has closed its ports and is about to end. On Windows a console that is being
// closed ends the process as soon as its handler returns: the handler waits for this first,
// within the few seconds Windows gives it.
void program_ended();

}  // namespace tavelin
