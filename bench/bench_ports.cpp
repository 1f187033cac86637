/*
 * Plays the far end of serial ports on pseudo-terminals, and measures what the bare operations
 * cost without the program. SilentPorts opens terminals and leaves whatever arrives unread.
 * BenchSensor has a thread that reads bytes and passes them to take(), which queues answers with a
 * due time; the same thread writes them when due and notes the moments in atomics, where zero
 * means not yet. The free functions at the end measure the floors and give NAN when they get no
 * sample.
 */
#include "bench_ports.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <utility>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

#include "device/port_watch.h"

namespace bench {

namespace {

// Plain numbers that nothing closes by itself: the caller of open_pty() owns both descriptors.
struct Pty {
    int master = -1;
    int slave = -1;
    QString path;
};

// A pseudo-terminal whose line is raw, as a serial port's is once opened.
Pty open_pty() {
    Pty p;
    char path[256] = {};
    if (openpty(&p.master, &p.slave, path, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    termios raw{};
    tcgetattr(p.slave, &raw);
    // In its default mode the terminal would echo input, hold it back until a line ends, and act
    // on 03 and 04 as Ctrl-C and Ctrl-D, bytes the sensor's protocol uses.
    cfmakeraw(&raw);
    tcsetattr(p.slave, TCSANOW, &raw);
    p.path = QString::fromLocal8Bit(path);
    return p;
}

// Waits up to `timeoutMs` (-1: no limit) for `a` or `b` (-1: none) to be readable; which are.
// select() rather than poll(): macOS's poll() does not support devices, and answers POLLNVAL
// for a pseudo-terminal.
std::pair<bool, bool> wait_readable(int a, int b, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    // An fd_set holds descriptors below FD_SETSIZE only.
    if (a >= 0) FD_SET(a, &set);
    if (b >= 0) FD_SET(b, &set);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // select() wants the highest descriptor plus one; an absent one is -1 and so never the
    // highest. A time-out and an error both come back as "neither readable".
    if (select(std::max(a, b) + 1, &set, nullptr, nullptr, timeoutMs < 0 ? nullptr : &limit) <= 0)
        return {false, false};
    return {a >= 0 && FD_ISSET(a, &set), b >= 0 && FD_ISSET(b, &set)};
}

// For process 4242 and "silent0" the name is tty.bench4242-silent0. A name already taken makes it
// throw.
QString make_link(const QString& folder, const QString& what, const QString& target) {
    const QString link = QStringLiteral("%1/tty.bench%2-%3").arg(folder).arg(getpid()).arg(what);
    if (!QFile::link(target, link)) throw std::runtime_error("cannot link a pseudo-terminal");
    return link;
}

}  // namespace

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Takes a copy, since it sorts. An even count gives the mean of the middle two: 1, 2, 4, 10 gives
// 3.
double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

SilentPorts::SilentPorts(const QString& folder, int count) {
    for (int n = 0; n < count; ++n) {
        const Pty p = open_pty();
        // Only the program holds the device side open, as with a port nobody uses.
        close(p.slave);
        masters_.push_back(p.master);
        links_ << make_link(folder, QStringLiteral("silent%1").arg(n), p.path);
    }
}

SilentPorts::~SilentPorts() {
    for (const QString& link : links_) QFile::remove(link);
    for (int fd : masters_) close(fd);
}

int SilentPorts::probed() const {
    return int(std::count_if(masters_.begin(), masters_.end(), [](int fd) {
        int waiting = 0;
        // FIONREAD gives the bytes waiting at the master; since nothing here reads them, a probe
        // stays counted.
        return ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
    }));
}

BenchSensor::BenchSensor(const QString& folder, const QString& name) {
    const Pty p = open_pty();
    master_ = p.master;
    // Kept open: without any holder of the device side, the master reads as hung up at every
    // look until the program opens it.
    slave_ = p.slave;
    // A write to a full terminal must return at once: run() writes with mutex_ held, and a blocked
    // write would hold up answerList() and answerFrame().
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (pipe(wake_) != 0) throw std::runtime_error("pipe failed");
    link_ = make_link(folder, name, p.path);
    device_ = p.path;
    // Started last, as the thread uses the descriptors set above.
    thread_ = std::thread([this] { run(); });
}

BenchSensor::~BenchSensor() {
    // The flag is set before the byte is sent, as the thread may be asleep without a time limit.
    // The byte stays in the pipe, so it also wakes a thread that has yet to start waiting. The
    // descriptors are closed only after the join, when nothing uses them any more.
    stop_ = true;
    (void)!write(wake_[1], "x", 1);
    thread_.join();
    QFile::remove(link_);
    close(master_);
    close(slave_);
    close(wake_[0]);
    close(wake_[1]);
}

void BenchSensor::answerList(const QByteArray& body, std::chrono::milliseconds delay) {
    // The lock keeps body and delay together for take(). The thread needs no waking, as they
    // matter only once a 06 arrives.
    std::lock_guard lock(mutex_);
    listBody_ = body;
    listDelay_ = delay;
    answersList_ = true;
}

void BenchSensor::answerFrame(char verdict, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    verdict_ = verdict;
    verdictDelay_ = delay;
}

std::optional<Clock::time_point> BenchSensor::stamp(const std::atomic<Clock::rep>& at) {
    const Clock::rep ticks = at.load();
    if (ticks == 0) return std::nullopt;
    return Clock::time_point(Clock::duration(ticks));
}

// A frame runs from 01 to the first 03 that follows at least two 04s: in 01 a 04 b 04 c 03 the
// last byte ends it, while an earlier 03 counts as content. Inside a frame, 06 and 08 are content
// too, not requests.
void BenchSensor::take(char byte) {
    const auto now = Clock::now();
    if (inFrame_) {
        if (byte == 0x04) ++separators_;
        if (byte == 0x03 && separators_ >= 2) {
            inFrame_ = false;
            // Looked at when the frame ends, so a verdict set while it was arriving still counts.
            // Without one the frame is taken in silently.
            if (verdict_)
                outbox_.push_back({now + verdictDelay_, QByteArray(1, *verdict_), &verdictAt_});
        }
    } else if (byte == 0x01) {
        inFrame_ = true;
        separators_ = 0;
    } else if (byte == 0x08) {
        if (probeAt_.load() == 0) probeAt_.store(now.time_since_epoch().count());
        outbox_.push_back({now, QByteArray(1, 0x09), &presenceAt_});
    } else if (byte == 0x06 && answersList_) {
        // Chunks of a millisecond's worth of bytes, each due when its last byte would have
        // crossed the line.
        const QByteArray all = '\x02' + listBody_ + '\x03';
        const auto start = now + listDelay_;
        qsizetype sent = 0;
        for (int ms = 1; sent < all.size(); ++ms) {
            // Rounds the running total, not each chunk, so the error never adds up: at 11.52 bytes
            // a ms the totals are 11, 23 and 34, in chunks of 11, 12 and 11.
            const auto upTo = std::min(all.size(), qsizetype(std::floor(ms * kBytesPerMs)));
            if (upTo == sent) continue;
            outbox_.push_back(
                {start + std::chrono::milliseconds(ms), all.mid(sent, upTo - sent), nullptr});
            sent = upTo;
        }
        // STX and ETX are there even for an empty body, so the last entry is always this list's
        // last chunk.
        outbox_.back().endStamp = &listEndAt_;
    }
}

void BenchSensor::run() {
    while (!stop_) {
        int timeout = -1;
        {
            std::lock_guard lock(mutex_);
            // Only the front is looked at: answers leave in the order they were queued, even if a
            // later one falls due sooner.
            while (!outbox_.empty() && outbox_.front().due <= Clock::now()) {
                Out& out = outbox_.front();
                // Only the first answer of its kind is noted; repeats and retries leave the stamp
                // alone.
                if (out.stamp && out.stamp->load() == 0)
                    out.stamp->store(Clock::now().time_since_epoch().count());
                const ssize_t n = write(master_, out.bytes.constData(), size_t(out.bytes.size()));
                if (n == out.bytes.size()) {
                    if (out.endStamp) out.endStamp->store(Clock::now().time_since_epoch().count());
                    outbox_.pop_front();
                    continue;
                }
                // The program has not taken what came before yet: the rest a moment later.
                if (n > 0) out.bytes.remove(0, n);
                // Leaving the loop keeps the unsent rest at the front, so no later answer can
                // overtake it.
                timeout = 1;
                break;
            }
            if (timeout < 0 && !outbox_.empty()) {
                const auto left = outbox_.front().due - Clock::now();
                // Rounded up, as 0.3 ms cut to 0 would make the loop spin until the answer is due.
                // Held at 0 or more, as an entry may have come due since the check above, and a
                // negative value means no limit.
                timeout = int(std::max<Clock::rep>(
                    0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
            }
        }
        // Waits without the lock, so that answers can be set meanwhile.
        const auto [woken, readable] = wait_readable(wake_[0], master_, timeout);
        if (woken) {
            char drop[64];
            (void)!read(wake_[0], drop, sizeof drop);
        }
        if (readable) {
            char buf[4096];
            const ssize_t n = read(master_, buf, sizeof buf);
            std::lock_guard lock(mutex_);
            for (ssize_t i = 0; i < n; ++i) take(buf[i]);
        }
    }
}

double pty_round_trip_ms(int trips) {
    const Pty p = open_pty();
    std::vector<double> times;
    for (int i = 0; i < trips; ++i) {
        const auto start = Clock::now();
        // The line is raw, so a single byte gets through without a line end.
        if (write(p.master, "\x09", 1) != 1) break;
        char byte = 0;
        if (!wait_readable(p.slave, -1, 1000).first || read(p.slave, &byte, 1) != 1) break;
        times.push_back(ms_between(start, Clock::now()));
    }
    close(p.master);
    close(p.slave);
    return median(times);
}

double probe_floor_ms(const QString& location) {
    const auto start = Clock::now();
    const int fd = open(QFile::encodeName(location).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return NAN;
    termios line{};
    tcgetattr(fd, &line);
    cfmakeraw(&line);
    cfsetspeed(&line, B115200);
    tcsetattr(fd, TCSANOW, &line);
    tcflush(fd, TCIFLUSH);
    if (write(fd, "\x08", 1) != 1) {
        close(fd);
        return NAN;
    }
    // The result is not needed, only the time spent: a silent port costs the full 100 ms plus
    // opening, setting up and closing.
    wait_readable(fd, -1, 100);
    close(fd);
    return ms_between(start, Clock::now());
}

NoticeTimes notice_round_trip_ms(int trips) {
    QTemporaryDir folder;
    tavelin::PortWatch watch(folder.path());
    if (!watch.active()) return {NAN, NAN};
    const QString link = folder.filePath(QStringLiteral("tty.bench-notice"));
    std::optional<Clock::time_point> seen;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto noted = [&] {
        seen = Clock::now();
        loop.quit();
    };
    QObject::connect(&watch, &tavelin::PortWatch::appeared, &loop, noted);
    QObject::connect(&watch, &tavelin::PortWatch::gone, &loop, noted);
    // Runs the loop until the notice of what `change` did, a second at most.
    const auto time = [&](const std::function<bool()>& change, std::vector<double>& times) {
        seen.reset();
        const auto start = Clock::now();
        // A change that failed gives no sample.
        if (!change()) return;
        limit.start(1000);
        // A notice may arrive while change() is still running. The quit() in `noted` then had no
        // loop to end, and exec() would wait out the whole second.
        if (!seen) loop.exec();
        limit.stop();
        if (seen) times.push_back(ms_between(start, *seen));
    };
    std::vector<double> made, removed;
    for (int i = 0; i < trips; ++i) {
        // Making and removing take turns, so the name is free again for the next trip.
        time([&] { return QFile::link(QStringLiteral("/dev/null"), link); }, made);
        time([&] { return QFile::remove(link); }, removed);
    }
    return {median(made), median(removed)};
}

}  // namespace bench
