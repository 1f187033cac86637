// Preloaded into a Wine program by wine_tool_test.sh: every ioctl the program makes on one
// device (HUNG_PORT, its resolved path) blocks for ever, as a real serial port's may while its
// driver waits on the line. Under Wine the line settings of a COM port are set by such ioctls,
// made in the program's own thread: its opening then hangs.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int is_hung_port(int fd) {
    const char* port = getenv("HUNG_PORT");
    if (!port || fd < 0) return 0;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = 0;
    return strcmp(target, port) == 0;
}

int ioctl(int fd, unsigned long request, ...) {
    static int (*real)(int, unsigned long, ...);
    if (!real) real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (is_hung_port(fd))
        for (;;) pause();  // a signal (the thread's end) still gets through
    return real(fd, request, arg);
}
