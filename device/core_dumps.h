#pragma once

namespace tavelin {

// Keeps the program from leaving a core dump behind: one would hold the Wi-Fi password, which
// passes through buffers of the program and of Qt (on Windows the serial port's write buffer among
// them) that nothing wipes. Call it first thing in main, before any thread is started. It wipes
// nothing: it only stops the memory from being written out when the program crashes.
//
// - POSIX systems: the core-file size limit, soft and hard, is set to 0, so that the program
//   cannot raise it again and a crash writes no core file.
// - Linux, in addition: the process is made non-dumpable. This also stops core dumps that the
//   size limit does not (those piped to a handler such as systemd-coredump or apport), and keeps
//   other processes of the same user from reading the program's memory through ptrace or
//   /proc/<pid>/mem. Attaching a debugger to the running program then needs root; starting the
//   program under the debugger still works.
// - Windows: nothing is done. Windows writes a crash dump only where an administrator has
//   configured Windows Error Reporting to keep local dumps.
//
// Returns false if one of the settings above could not be applied (the program runs anyway).
bool disable_core_dumps();

}  // namespace tavelin
