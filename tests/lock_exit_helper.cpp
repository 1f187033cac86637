// Opens a port, which takes its lock file, and ends the process without closing it: through
// exit(), as Qt's X11 layer does when the display goes, or as a program with a thread stuck in
// the system does (end_process). Run by program_end_test, which checks the lock file is gone.
//
//   lock_exit_helper PORT exit|stuck

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/program_end.h"
#include "device/serial_link.h"

int main(int argc, char* argv[]) {
    if (argc != 3) return 2;
    tavelin::remove_lock_files_at_exit();
    QCoreApplication app(argc, argv);
    auto link = tavelin::SerialLink::open(QString::fromLocal8Bit(argv[1]));
    if (!link) return 3;
    std::puts("open");
    std::fflush(stdout);
    if (std::strcmp(argv[2], "exit") == 0) std::exit(1);
    // The port still open, as if a thread were stuck opening it.
    (void)link.release();
    return tavelin::end_process(1, 1);
}
