#pragma once

// How a program that talks to sensors ends, the window and the command-line tool alike: every
// port it holds is closed (its line settings given back, its lock file removed) within a few
// seconds at most, and the process ends without tearing down only when a thread is still stuck
// in the system, where it could come back at any moment into a library being torn down.

#include "device/port_closer.h"
#include "device/port_discovery.h"

namespace tavelin {

// Call first thing in main, before any thread: whatever way the process exits through exit()
// (Qt ends it that way when the X server goes, at a logout), and when a fatal signal kills it,
// the lock files of the ports it holds are removed.
void remove_lock_files_at_exit();

// Once the sessions have handed their ports to `closer`: ends the search, if one was made, and
// waits for every port to be closed, a short while at most. The number of threads still stuck in
// the system (opening or closing a port) past their limit.
int finish_port_work(PortScanner* scanner, PortCloser& closer);

// The last step of main, once the application object is gone: returns `status`, or, when
// `stuck` threads are still in the system, ends the process at once with it, its lock files
// removed first.
int end_process(int status, int stuck);

}  // namespace tavelin
