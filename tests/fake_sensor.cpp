#include "fake_sensor.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <array>
#include <stdexcept>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

using Clock = std::chrono::steady_clock;

namespace {
// Waits up to `timeoutMs` (-1: no limit) for one of `fds` (-1: none) to be readable, or with
// `forWrite` writable; which ones are. select() rather than poll(): macOS's poll() does not
// support devices, and answers POLLNVAL for a pseudo-terminal.
std::array<bool, 2> wait_ready(std::array<int, 2> fds, int timeoutMs, bool forWrite = false) {
    fd_set set;
    FD_ZERO(&set);
    int top = -1;
    for (const int fd : fds) {
        if (fd < 0) continue;
        FD_SET(fd, &set);
        top = std::max(top, fd);
    }
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = select(top + 1, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr,
                             timeoutMs < 0 ? nullptr : &limit);
    if (ready <= 0) return {false, false};
    return {fds[0] >= 0 && FD_ISSET(fds[0], &set), fds[1] >= 0 && FD_ISSET(fds[1], &set)};
}
}  // namespace

FakeSensor::FakeSensor(const QString& folder, const QString& name) : name_(name) {
    int slave = -1;
    char path[256] = {};
    if (openpty(&master_, &slave, path, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // Only the host holds the device side open, so that its closing is seen here.
    close(slave);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (pipe(wake_) != 0) throw std::runtime_error("pipe failed");
    // Not inherited by programs a test starts: one holding the sensor's side open would keep
    // unplug() from hanging up the line.
    for (const int fd : {master_, wake_[0], wake_[1]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
    link_ = folder + QLatin1Char('/') + name;
    if (!QFile::link(QString::fromLocal8Bit(path), link_))
        throw std::runtime_error("cannot link the pseudo-terminal");
    thread_ = std::thread([this] { run(); });
}

FakeSensor::~FakeSensor() {
    stop_ = true;
    (void)!write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) {
        close(master_);
        QFile::remove(link_);  // not after unplug(): another sensor may be linked there now
    }
    close(wake_[0]);
    close(wake_[1]);
}

void FakeSensor::answer(char request, std::vector<Burst> reply) {
    std::lock_guard lock(mutex_);
    answers_[request] = std::move(reply);
}

void FakeSensor::answerFrame(std::vector<Burst> reply) {
    std::lock_guard lock(mutex_);
    frameAnswer_ = std::move(reply);
}

void FakeSensor::send(const QByteArray& bytes) { schedule({{{}, bytes}}); }

void FakeSensor::pauseReading(bool paused) {
    paused_ = paused;
    (void)!write(wake_[1], "x", 1);
}

QByteArray FakeSensor::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool FakeSensor::isOpenByHost() const {
    std::lock_guard lock(mutex_);
    if (master_ < 0) return false;
    // With nobody on the device side, the master reads as an end of file: readable with
    // nothing to read. (The sensor's thread reads the master under the lock, so bytes the host
    // sent cannot go in between.)
    if (!wait_ready({master_, -1}, 0)[0]) return true;
    int waiting = 0;
    return ioctl(master_, FIONREAD, &waiting) == 0 && waiting > 0;
}

QString FakeSensor::lockFile() const {
    QString name = link_;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("/var/lock/LCK..") + name;
}

void FakeSensor::unplug() {
    if (!thread_.joinable()) return;
    stop_ = true;
    (void)!write(wake_[1], "x", 1);
    thread_.join();
    QFile::remove(link_);
    std::lock_guard lock(mutex_);
    close(master_);
    master_ = -1;
}

void FakeSensor::schedule(const std::vector<Burst>& reply) {
    {
        std::lock_guard lock(mutex_);
        enqueue(reply);
    }
    (void)!write(wake_[1], "x", 1);
}

void FakeSensor::enqueue(const std::vector<Burst>& reply) {
    auto at = outbox_.empty() ? Clock::now() : std::max(Clock::now(), outbox_.back().first);
    for (const Burst& b : reply) {
        at += b.delay;
        outbox_.emplace_back(at, b.bytes);
    }
}

void FakeSensor::take(char byte) {
    received_.append(byte);
    const std::vector<Burst>* reply = nullptr;
    if (inFrame_) {
        if (byte == 0x04) ++separators_;
        if (byte == 0x03 && separators_ >= 2) {
            inFrame_ = false;
            reply = &frameAnswer_;
        }
    } else if (byte == 0x01) {
        inFrame_ = true;
        separators_ = 0;
    } else if (auto it = answers_.find(byte); it != answers_.end()) {
        reply = &it->second;
    }
    if (reply) enqueue(*reply);
}

void FakeSensor::writeAll(const QByteArray& bytes) {
    // Runs on the sensor's thread only; master_ changes only once that thread has ended.
    // The terminal's buffer is small: large answers go out as the host takes them.
    qsizetype done = 0;
    while (done < bytes.size() && !stop_) {
        const ssize_t n = write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            wait_ready({master_, -1}, 50, true);
        } else {
            return;
        }
    }
}

void FakeSensor::run() {
    bool hostAway = false;
    while (!stop_) {
        int timeout = -1;
        std::vector<QByteArray> due;
        {
            std::lock_guard lock(mutex_);
            const auto now = Clock::now();
            while (!outbox_.empty() && outbox_.front().first <= now && !hostAway) {
                due.push_back(std::move(outbox_.front().second));
                outbox_.pop_front();
            }
            if (!outbox_.empty()) {
                timeout =
                    int(std::chrono::ceil<std::chrono::milliseconds>(outbox_.front().first - now)
                            .count());
            }
        }
        // Written without the lock: a host that stops reading must not block the test.
        for (const QByteArray& bytes : due) writeAll(bytes);
        if (!due.empty()) timeout = 0;  // the time it took may have made more bursts due
        // While nobody holds the device side, the master reads as an end of file at every
        // look: look again a little later instead of spinning.
        if (hostAway) timeout = timeout < 0 ? 5 : std::min(timeout, 5);
        const auto ready = wait_ready({wake_[0], hostAway || paused_ ? -1 : master_}, timeout);
        if (ready[0]) {
            char drop[64];
            (void)!read(wake_[0], drop, sizeof drop);
        }
        hostAway = false;
        if (ready[1]) {
            char buf[4096];
            std::lock_guard lock(mutex_);
            const ssize_t n = read(master_, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) take(buf[i]);
            // An end of file (macOS) or EIO (Linux): nobody holds the device side.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) hostAway = true;
        }
    }
}
