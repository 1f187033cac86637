#pragma once

// Pseudo-terminals for the benchmark, reached like real ports through `tty.*` links in a folder
// of its own: candidates that never answer, a sensor that notes when it sent the bytes whose way
// to the screen is timed, and the floors (what the pseudo-terminal itself costs).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to);
double median(std::vector<double> values);

// The line's pace: 115200 baud, 10 bits a byte (8-N-1).
inline constexpr double kBytesPerMs = 115200.0 / 10 / 1000;

// `count` candidates that never answer. Each link's name holds the process id, so that the
// serial port's lock files never meet another run's or a test's.
class SilentPorts {
public:
    SilentPorts(const QString& folder, int count);
    ~SilentPorts();
    SilentPorts(const SilentPorts&) = delete;
    SilentPorts& operator=(const SilentPorts&) = delete;

    const QStringList& links() const { return links_; }
    // How many of them have been written to (the probe's 08 waits, unread, at the far end).
    int probed() const;

private:
    std::vector<int> masters_;
    QStringList links_;
};

// A sensor on a pseudo-terminal: 09 to the probe 08, a network list paced at the line's rate
// to the request 06, a verdict (if set) to a configuration frame. Answers from a thread of its
// own and notes the moment it wrote the presence answer and the verdict.
class BenchSensor {
public:
    // Reached by a link whose name holds `name`.
    explicit BenchSensor(const QString& folder, const QString& name = QStringLiteral("sensor"));
    ~BenchSensor();
    BenchSensor(const BenchSensor&) = delete;
    BenchSensor& operator=(const BenchSensor&) = delete;

    // Answers 06 with STX, `body` (names each ended by LF), ETX: the first byte `delay` after
    // the request, the rest at 115200 baud.
    void answerList(const QByteArray& body, std::chrono::milliseconds delay);
    // Answers a configuration frame with `verdict` after `delay`. No answer when never called.
    void answerFrame(char verdict, std::chrono::milliseconds delay);

    // Its link, and the pseudo-terminal the link leads to (to link it elsewhere too).
    const QString& link() const { return link_; }
    const QString& device() const { return device_; }

    // When the first 08 arrived.
    std::optional<Clock::time_point> probeReceived() const { return stamp(probeAt_); }
    std::optional<Clock::time_point> presenceSent() const { return stamp(presenceAt_); }
    std::optional<Clock::time_point> verdictSent() const { return stamp(verdictAt_); }
    // When the last byte of the list went out.
    std::optional<Clock::time_point> listEnded() const { return stamp(listEndAt_); }

private:
    struct Out {
        Clock::time_point due;
        QByteArray bytes;
        std::atomic<Clock::rep>* stamp = nullptr;     // noted just before the first write
        std::atomic<Clock::rep>* endStamp = nullptr;  // noted once written whole
    };

    static std::optional<Clock::time_point> stamp(const std::atomic<Clock::rep>& at);
    void run();
    void take(char byte);  // with mutex_ held

    int master_ = -1;
    int slave_ = -1;
    int wake_[2] = {-1, -1};
    QString link_;
    QString device_;
    std::atomic<bool> stop_{false};
    std::atomic<Clock::rep> probeAt_{0};
    std::atomic<Clock::rep> presenceAt_{0};
    std::atomic<Clock::rep> verdictAt_{0};
    std::atomic<Clock::rep> listEndAt_{0};

    std::mutex mutex_;
    QByteArray listBody_;
    bool answersList_ = false;
    std::chrono::milliseconds listDelay_{0};
    std::optional<char> verdict_;
    std::chrono::milliseconds verdictDelay_{0};
    bool inFrame_ = false;
    int separators_ = 0;
    std::deque<Out> outbox_;

    std::thread thread_;
};

// Floor of byte to screen: one byte written on a pseudo-terminal's master until read on its
// slave (woken by poll); the median of `trips`, in ms.
double pty_round_trip_ms(int trips);

// Floor of a detection pass, per candidate: opening and probing one that never answers the
// plain way (open, line set raw at 115200, input dropped, 08 written, 0.1 s in poll for an
// answer that does not come, close), in ms.
double probe_floor_ms(const QString& location);

// Floor of plug and unplug: the system's notice of a bare link made in (removed from) a
// watched folder, from the call to its report on an idle event loop; the medians of `trips`,
// in ms.
struct NoticeTimes {
    double madeMs = 0;
    double removedMs = 0;
};
NoticeTimes notice_round_trip_ms(int trips);

}  // namespace bench
