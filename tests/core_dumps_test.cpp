// Core dumps are off: in a process that calls disable_core_dumps(), and in the real program from
// its start (it would otherwise dump the password with the rest of its memory).

#include "device/core_dumps.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

class CoreDumpsTest : public QObject {
    Q_OBJECT

    // Lets this process, and so the program started from it, dump core as far as its hard limit
    // allows, so that a limit of 0 seen afterwards is the program's own doing.
    static bool allow_core_dumps() {
        rlimit limit{};
        if (getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_max == 0) return false;
        limit.rlim_cur = limit.rlim_max;
        return setrlimit(RLIMIT_CORE, &limit) == 0;
    }

private slots:
    // In a child process, since the hard limit it sets cannot be raised again.
    void turnsCoreDumpsOff() {
        if (!allow_core_dumps()) QSKIP("core dumps cannot be allowed here to begin with");
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Exit status: 1 the call failed, 2 the limit is not 0, 4 the process is dumpable.
            int failures = tavelin::disable_core_dumps() ? 0 : 1;
            rlimit limit{};
            if (getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0)
                failures |= 2;
#if defined(__linux__)
            if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) failures |= 4;
#endif
            _exit(failures);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // The shipped program, started as a user would (headless here), reads a core-file size
    // limit of 0, soft and hard, in /proc. It is stopped as soon as that shows, long before its
    // first look for a sensor (500 ms after start).
    void programRunsWithCoreDumpsOff() {
#if !defined(__linux__)
        QSKIP("reads the limits in /proc (Linux)");
#else
        if (!allow_core_dumps()) QSKIP("core dumps cannot be allowed here to begin with");
        QProcess program;
        program.start(QStringLiteral(TAVELIN_PROGRAM), {});
        QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
        QFile limits(QStringLiteral("/proc/%1/limits").arg(program.processId()));
        QByteArray line;
        // A limit set at start shows at once; the deadline only ends a failing test.
        const QDeadlineTimer deadline(30'000);
        while (!deadline.hasExpired() && program.state() == QProcess::Running) {
            QVERIFY(limits.open(QIODevice::ReadOnly));
            for (const QByteArray& l : limits.readAll().split('\n'))
                if (l.startsWith("Max core file size")) line = l.simplified();
            limits.close();
            if (line == "Max core file size 0 0 bytes") break;
            QThread::msleep(5);
        }
        program.kill();
        program.waitForFinished();
        QCOMPARE(line, QByteArray("Max core file size 0 0 bytes"));
#endif
    }
};

QTEST_GUILESS_MAIN(CoreDumpsTest)
#include "core_dumps_test.moc"
