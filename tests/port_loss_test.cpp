// Whether a port has gone, decided from what the system reports of it and never from poll():
// macOS's poll(2) "does not support devices" and answers POLLNVAL for every terminal, alive or
// not. This test's own poll() answers so for a terminal's device side, as macOS's does, so that
// the decision meets what a Mac tells it on every system the test runs on.

#include <dlfcn.h>
#include <poll.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include "device/port_access.h"
#include "fake_sensor.h"

#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
    using Poll = int (*)(pollfd*, nfds_t, int);
    static const Poll system_poll = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    if (system_poll(fds, count, timeout) < 0) return -1;
    int answered = 0;
    for (nfds_t i = 0; i < count; ++i) {
        char name[64];
        // A terminal's device side; a pseudo-terminal's master (the fake sensor's) is left be.
        if (fds[i].fd >= 0 && isatty(fds[i].fd) && ptsname_r(fds[i].fd, name, sizeof name) != 0)
            fds[i].revents = POLLNVAL;
        if (fds[i].revents) ++answered;
    }
    return answered;
}

using namespace tavelin;

namespace {
// What poll() answers for `fd` right now.
short poll_answer(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 ? p.revents : 0;
}

// Waits until `fd` has something to read.
bool wait_readable(int fd, int ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    return select(fd + 1, &readable, nullptr, nullptr, &limit) == 1;
}
}  // namespace

class PortLossTest : public QObject {
    Q_OBJECT
private slots:
    void livePortIsNotLost_data() {
        QTest::addColumn<QByteArray>("waiting");
        QTest::newRow("nothing to read") << QByteArray();
        QTest::newRow("bytes waiting") << QByteArray("\x09Livebox\n", 9);
    }
    void livePortIsNotLost() {
        QFETCH(QByteArray, waiting);
        QTemporaryDir dir;
        FakeSensor sensor(dir.path());
        QSerialPort port(sensor.link());
        QVERIFY(port.open(QIODevice::ReadWrite));
        const int fd = int(port.handle());
        QCOMPARE(poll_answer(fd), short(POLLNVAL));
        if (!waiting.isEmpty()) {
            sensor.send(waiting);
            QVERIFY(wait_readable(fd, 5000));
        }
        QVERIFY(!descriptor_reports_loss(fd));
        QVERIFY(!port_is_gone(port, sensor.link()));
        // Asking took nothing from the line.
        QByteArray left;
        while (left.size() < waiting.size() && wait_readable(fd, 1000)) {
            char buffer[64];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            left.append(buffer, n);
        }
        QCOMPARE(left, waiting);
    }

    // The line hung up while its node is still there.
    void hungUpLineIsLost() {
        int master = -1;
        int slave = -1;
        QCOMPARE(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        QCOMPARE(poll_answer(slave), short(POLLNVAL));
        QVERIFY(!descriptor_reports_loss(slave));
        close(master);
        QVERIFY(descriptor_reports_loss(slave));
        close(slave);
    }

    // A USB adapter pulled out: the device node goes, and the line with it.
    void unpluggedPortIsLost() {
        QTemporaryDir dir;
        FakeSensor sensor(dir.path());
        QSerialPort port(sensor.link());
        QVERIFY(port.open(QIODevice::ReadWrite));
        QVERIFY(!port_is_gone(port, sensor.link()));
        sensor.unplug();
        QVERIFY(port_is_gone(port, sensor.link()));
    }
};

QTEST_GUILESS_MAIN(PortLossTest)
#include "port_loss_test.moc"
