#include "device/program_end.h"

#include <QtGlobal>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "device/end_signals.h"
#include "device/port_access.h"

namespace tavelin {

void remove_lock_files_at_exit() {
    prepare_lock_file_removal();
    std::atexit(remove_own_lock_files);
    remove_lock_files_on_fatal_signals();
}

int finish_port_work(PortScanner* scanner, PortCloser& closer) {
    const int stuckProbes = scanner ? scanner->stop() : 0;
    return stuckProbes + closer.finish(kCloseWaitMs);
}

int end_process(int status, int stuck) {
    program_ended();
    if (stuck == 0) return status;
    // A port whose opening hangs holds a lock file made before the open: it goes with the rest.
    remove_own_lock_files();
#ifdef Q_OS_WIN
    // _Exit still runs the libraries' teardown there, which may wait for a lock the stuck
    // thread holds.
    TerminateProcess(GetCurrentProcess(), UINT(status));
#endif
    std::_Exit(status);
}

}  // namespace tavelin
