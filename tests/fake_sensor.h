#pragma once

// Plays a Tavelin sensor on a pseudo-terminal, so that the program's serial code runs through
// the kernel's real tty layer. The host reaches it by a link `tty.<something>` in a folder the
// test chooses; the sensor's side answers from a thread of its own, since the host may block
// its thread while it waits for an answer.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// The configuration frame a sensor is to receive.
inline QByteArray frame(const QByteArray& ssid, const QByteArray& pwd, const QByteArray& period) {
    return "\x01" + ssid + "\x04" + pwd + "\x04" + period + "\x03";
}

class FakeSensor {
public:
    // One piece of an answer, sent `delay` after the previous piece (or after the request).
    struct Burst {
        std::chrono::milliseconds delay;
        QByteArray bytes;
    };

    FakeSensor(const QString& folder, const QString& name = QStringLiteral("tty.tavelin"));
    ~FakeSensor();
    FakeSensor(const FakeSensor&) = delete;
    FakeSensor& operator=(const FakeSensor&) = delete;

    // Answers whenever `request` arrives outside a configuration frame.
    void answer(char request, std::vector<Burst> reply);
    void answer(char request, const QByteArray& reply) { answer(request, {{{}, reply}}); }
    // Answers when a configuration frame (01 ... 04 ... 04 ... 03) has arrived.
    void answerFrame(std::vector<Burst> reply);
    // Sends bytes now, unasked.
    void send(const QByteArray& bytes);

    // Stops or resumes taking what the host sends, as a sensor that stalls its line would.
    void pauseReading(bool paused);

    // Every byte the host has sent so far.
    QByteArray received() const;
    // Whether the host holds the port open.
    bool isOpenByHost() const;
    // Pulls the plug: the pseudo-terminal goes away under the host, and its link with it (a
    // USB adapter's device node goes when it is pulled out).
    void unplug();

    QString link() const { return link_; }
    // Where Qt's serial port puts the lock file of the link while the host holds it open (on
    // Linux: /var/lock).
    QString lockFile() const;
    QString name() const { return name_; }

private:
    void run();
    void take(char byte);  // with mutex_ held
    void schedule(const std::vector<Burst>& reply);
    void writeAll(const QByteArray& bytes);         // with mutex_ held
    void enqueue(const std::vector<Burst>& reply);  // with mutex_ held

    QString name_;
    QString link_;
    int master_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};

    mutable std::mutex mutex_;
    QByteArray received_;
    std::map<char, std::vector<Burst>> answers_;
    std::vector<Burst> frameAnswer_;
    bool inFrame_ = false;
    int separators_ = 0;
    std::deque<std::pair<std::chrono::steady_clock::time_point, QByteArray>> outbox_;

    std::thread thread_;
};

// A sensor that sends a list without end, 06 and 15 among its names, until stopped.
class Flood {
public:
    explicit Flood(FakeSensor& sensor)
        : thread_([this, &sensor] {
              QByteArray names;
              for (int i = 0; i < 16; ++i) names += "net\x06-\x15\n";
              while (!stop_) {
                  sensor.send(names);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~Flood() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
