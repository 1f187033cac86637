// Opens a port, which takes its lock file, and ends the process without closing it: through
// exit(), as Qt's X11 layer does when the display goes; as a program with a thread stuck in the
// system does (end_process); or killed by a fatal signal (SIGQUIT is sent by the test, the
// others come from inside). Run by program_end_test, which checks what is left of the lock file.
// It says "open" once the port is open, and ends as told when a line comes on its input.
//
//   lock_exit_helper PORT exit|stuck|wait|abort|abort-handled|fault|bus
//
// abort-handled: the process has a SIGABRT handler of its own (a crash reporter, say), which
// ends it with 1; the lock file's removal must hand the signal on to it.

#include <sys/mman.h>
#include <unistd.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/core_dumps.h"
#include "device/program_end.h"
#include "device/serial_link.h"

namespace {
// A write to a page that may not be written: SIGSEGV.
void fault() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    *static_cast<volatile char*>(page) = 1;
}

// A read of a mapped file's page that the file no longer reaches: SIGBUS.
void bus_error() {
    FILE* file = std::tmpfile();
    if (!file || ftruncate(fileno(file), 4096) != 0) return;
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0);
    if (page == MAP_FAILED || ftruncate(fileno(file), 0) != 0) return;
    [[maybe_unused]] const char byte = *static_cast<volatile const char*>(page);
}
}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) return 2;
    const char* how = argv[2];
    if (std::strcmp(how, "abort-handled") == 0) std::signal(SIGABRT, [](int) { _exit(1); });
    // As the programs start.
    tavelin::disable_core_dumps();
    tavelin::remove_lock_files_at_exit();
    QCoreApplication app(argc, argv);
    auto link = tavelin::SerialLink::open(QString::fromLocal8Bit(argv[1]));
    if (!link) return 3;
    std::puts("open");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) return 4;
    if (std::strcmp(how, "exit") == 0) std::exit(1);
    if (std::strncmp(how, "abort", 5) == 0) std::abort();
    if (std::strcmp(how, "fault") == 0) fault();
    if (std::strcmp(how, "bus") == 0) bus_error();
    if (std::strcmp(how, "stuck") != 0) return 5;
    // The port still open, as if a thread were stuck opening it.
    (void)link.release();
    return tavelin::end_process(1, 1);
}
