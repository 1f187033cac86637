#include "measures.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "accessibility_bus.h"
#include "bench_ports.h"
#include "device/core_dumps.h"
#include "machine_pauses.h"
#include "ui/changeable_text.h"
#include "ui/configurator.h"
#include "ui/texts.h"

#if defined(__APPLE__)
#include <mach/mach.h>
#endif
#include <sys/resource.h>

namespace bench {

using namespace std::chrono_literals;
using tavelin::Configurator;

// A widget of the main window, by its object name.
template <class T>
T* part(const Configurator& app, const char* name) {
    return app.window()->findChild<T*>(QString::fromLatin1(name));
}
using tavelin::Platform;
using tavelin::PortSearch;

namespace {

const QEvent::Type kProbeEvent = QEvent::Type(QEvent::registerEventType());

struct ProbeEvent : QEvent {
    explicit ProbeEvent(Clock::time_point at) : QEvent(kProbeEvent), posted(at) {}
    Clock::time_point posted;
};

// Watches the thread it lives on (the window's): another thread posts it an event every
// millisecond, and the delay until each is delivered is kept. That is how long an input event
// arriving at that moment would have waited, so the delays sample the stalls in proportion to
// their length.
class StallProbe : public QObject {
public:
    StallProbe() {
        poster_ = std::thread([this] {
            auto next = Clock::now();
            while (!stop_) {
                next += 1ms;
                std::this_thread::sleep_until(next);
                const auto now = Clock::now();
                if (now - next > 1ms) next = now;  // overslept: no burst to catch up
                QCoreApplication::postEvent(this, new ProbeEvent(now));
            }
        });
    }
    ~StallProbe() override {
        stop_ = true;
        poster_.join();
    }

    void record(bool on) { recording_ = on; }

    // "worst_ms=... p99_ms=... samples=..."
    QString figures() const {
        std::vector<double> d = delays_;
        if (d.empty()) return QStringLiteral("samples=0");
        std::sort(d.begin(), d.end());
        const size_t p99 = size_t(std::ceil(0.99 * double(d.size()))) - 1;
        return QStringLiteral("worst_ms=%1 p99_ms=%2 samples=%3")
            .arg(d.back())
            .arg(d[p99])
            .arg(d.size());
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() != kProbeEvent) return QObject::event(e);
        if (recording_)
            delays_.push_back(ms_between(static_cast<ProbeEvent*>(e)->posted, Clock::now()));
        return true;
    }

private:
    std::thread poster_;
    std::atomic<bool> stop_{false};
    bool recording_ = false;
    std::vector<double> delays_;
};

// Runs the event loop for `ms`.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds (looked at every `everyMs`) or `timeoutMs` has
// passed. Never sleeps on the thread it runs on: the window's thread stays as live as the
// program leaves it.
bool wait_for(const std::function<bool()>& done, int timeoutMs, int everyMs = 1) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.setInterval(everyMs);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

// Calls `painted` with each widget about to be painted, anywhere in the application.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<void(QWidget*)> painted) : painted_(std::move(painted)) {
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType()) painted_(static_cast<QWidget*>(o));
        return false;
    }

private:
    std::function<void(QWidget*)> painted_;
};

// Runs `f` once the painting under way is over: queued, it runs when the paint pass (and the
// flush of the window's contents) has returned to the event loop.
void after_paint(std::function<void()> f) {
    QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
}

void print(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int fail(const char* why) {
    std::fprintf(stderr, "tavelin-bench: %s\n", why);
    return 1;
}

double resident_mib() {
#if defined(__linux__)
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    }
    return NAN;
#elif defined(__APPLE__)
    mach_task_basic_info info{};
    mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
    if (task_info(mach_task_self(), MACH_TASK_BASIC_INFO, task_info_t(&info), &count) !=
        KERN_SUCCESS)
        return NAN;
    return double(info.resident_size) / (1024 * 1024);
#else
    rusage usage{};  // the peak, not the current size: the nearest the system offers
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
#endif
}

std::unique_ptr<Configurator> configurator(const QString& folder) {
    auto app = std::make_unique<Configurator>(PortSearch{Platform::Other, folder},
                                              tavelin::PortScanner::Probe{},
                                              tavelin::DeviceSession::Timing{});
    app->start();
    return app;
}

bool found(Configurator& app) {
    return wait_for(
        [&] {
            return app.hasSensor() && part<QPushButton>(app, "btnScan") &&
                   part<QPushButton>(app, "btnScan")->isEnabled();
        },
        5000);
}

// Presses "Scan" and waits until the list holds `rows` rows.
bool scan(Configurator& app, int rows) {
    part<QPushButton>(app, "btnScan")->click();
    return wait_for(
        [&] { return !app.scanRunning() && part<QListWidget>(app, "listbox")->count() == rows; },
        20000, 2);
}

QWidget* visible_window(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) return w;
    return nullptr;
}

// Picks the first network, presses "Connect", types a password and presses "OK"; true once
// the result window shows.
bool send_configuration(Configurator& app) {
    part<QListWidget>(app, "listbox")->setCurrentRow(0);
    if (!part<QPushButton>(app, "btnConnect")->isEnabled()) return false;
    part<QPushButton>(app, "btnConnect")->click();
    QWidget* popup = visible_window(tavelin::TXT_PASSWORD);
    if (!popup) return false;
    popup->findChild<QLineEdit*>()->setText(QStringLiteral("mot de passe du banc"));
    for (QPushButton* b : popup->findChildren<QPushButton*>())
        if (b->text() == tavelin::TXT_OK) b->click();
    return wait_for([] { return visible_window(tavelin::TXT_INFO) != nullptr; }, 2000);
}

int stall_floor() {
    StallProbe probe;
    QWidget window;
    window.resize(700, 400);
    window.show();
    spin(200);
    probe.record(true);
    spin(3000);
    print(probe.figures());
    return 0;
}

int stall_wait(int candidates) {
    QTemporaryDir folder;
    SilentPorts silent(folder.path(), candidates);
    StallProbe probe;
    auto app = configurator(folder.path());
    spin(200);
    probe.record(true);
    // Passes start at 0.5 s; 32 candidates take 3.2 s or more.
    spin(candidates >= 32 ? 4500 : 3000);
    probe.record(false);
    print(probe.figures() + QStringLiteral(" probed=%1").arg(silent.probed()));
    return 0;
}

// The processor time this process has used so far, every thread's, in ms.
double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The share of one core used while the event loop runs for `ms`, in %.
double cpu_share(int ms) {
    const double before = cpu_ms();
    const auto start = Clock::now();
    spin(ms);
    return (cpu_ms() - before) / ms_between(start, Clock::now()) * 100;
}

constexpr int kCpuSpanMs = 5000;

int cpu_floor() {
    QWidget window;
    window.resize(700, 400);
    window.show();
    spin(1000);
    print(QStringLiteral("cpu_pct=%1").arg(cpu_share(kCpuSpanMs)));
    return 0;
}

// While the configurator waits: `candidates` silent pseudo-terminals, or with `com` the 256
// names Windows tries, with a probe that fails at once (as opening a COM port that is not
// there does): what the passes themselves cost.
int cpu_wait(int candidates, bool com) {
    QTemporaryDir folder;
    SilentPorts silent(folder.path(), candidates);
    tavelin::PortScanner::Probe failing;
    if (com) failing = [](const QString&) { return tavelin::ProbeResult{}; };
    auto app = std::make_unique<Configurator>(
        PortSearch{com ? Platform::Windows : Platform::Other, folder.path()}, failing);
    app->start();
    spin(1000);  // past the first pass's start
    print(QStringLiteral("cpu_pct=%1").arg(cpu_share(kCpuSpanMs)));
    return 0;
}

// tavelin-wifi configure --all against `count` sensors that each answer the frame after 1 s:
// from starting the tool to its end, in ms.
int cli_all(int count) {
    QTemporaryDir folder;
    std::vector<std::unique_ptr<BenchSensor>> sensors;
    for (int i = 0; i < count; ++i) {
        sensors.push_back(
            std::make_unique<BenchSensor>(folder.path(), QStringLiteral("sensor%1").arg(i)));
        sensors.back()->answerFrame('\x06', 1000ms);
    }
    QProcess tool;
    const auto start = Clock::now();
    tool.start(QStringLiteral(TAVELIN_WIFI),
               {QStringLiteral("configure"), QStringLiteral("--all"), QStringLiteral("--network"),
                QStringLiteral("Bureau"), QStringLiteral("--password-stdin"),
                QStringLiteral("--json"), QStringLiteral("--dev-folder"), folder.path()});
    tool.write("mot de passe du banc\n");
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000)) return fail("tavelin-wifi did not end");
    const double ms = ms_between(start, Clock::now());
    if (tool.exitCode() != 0) return fail("tavelin-wifi did not get every sensor's acceptance");
    const int lines = int(tool.readAllStandardOutput().count('\n'));
    if (lines != count) return fail("tavelin-wifi did not report every sensor");
    print(QStringLiteral("total_ms=%1").arg(ms));
    return 0;
}

int stall_list() {
    QTemporaryDir folder;
    BenchSensor sensor(folder.path());
    const QByteArray names = network_names(1000);
    sensor.answerList(names, 50ms);
    StallProbe probe;
    auto app = configurator(folder.path());
    if (!found(*app)) return fail("the sensor was not found");
    spin(200);
    probe.record(true);
    const auto pressed = Clock::now();
    if (!scan(*app, 1000)) return fail("the list did not arrive whole");
    const auto shown = Clock::now();
    spin(300);
    probe.record(false);
    const auto lastByte = sensor.listEnded();
    if (!lastByte) return fail("the sensor did not end the list");
    print(probe.figures() + QStringLiteral(" bytes=%1 send_ms=%2 last_byte_to_rows_ms=%3")
                                .arg(names.size() + 2)
                                .arg(ms_between(pressed, *lastByte))
                                .arg(ms_between(*lastByte, shown)));
    return 0;
}

int stall_verdict() {
    QTemporaryDir folder;
    BenchSensor sensor(folder.path());
    sensor.answerList("Livebox-2C4D\n", 0ms);
    StallProbe probe;
    auto app = configurator(folder.path());
    if (!found(*app) || !scan(*app, 1)) return fail("no list");
    if (!send_configuration(*app)) return fail("the configuration could not be sent");
    spin(200);
    probe.record(true);
    spin(3000);
    probe.record(false);
    if (app->verdictsAwaited() != 1) return fail("no verdict was awaited");
    print(probe.figures());
    return 0;
}

int screen_presence() {
    QTemporaryDir folder;
    BenchSensor sensor(folder.path());
    std::optional<Clock::time_point> painted;
    std::set<const QWidget*> seen;  // revealed controls painted since the answer
    std::unique_ptr<Configurator> app;
    bool pending = false;
    PaintWatch watch([&](QWidget* w) {
        if (!app || !part<QPushButton>(*app, "btnScan") || !sensor.presenceSent() || pending)
            return;
        const QWidget* revealed[] = {
            part<QLabel>(*app, "labelComboTitle"), part<QComboBox>(*app, "timerCombo"),
            part<QLabel>(*app, "labelScanWifi"),   part<QListWidget>(*app, "listbox"),
            part<QPushButton>(*app, "btnScan"),    part<QPushButton>(*app, "btnConnect")};
        for (const QWidget* control : revealed)
            if (control == w || control->isAncestorOf(w)) seen.insert(control);
        if (seen.size() == std::size(revealed)) {
            pending = true;
            after_paint([&] { painted = Clock::now(); });
        }
    });
    app = configurator(folder.path());
    if (!wait_for([&] { return painted.has_value(); }, 5000))
        return fail("the revealed controls were not painted");
    print(QStringLiteral("screen_ms=%1").arg(ms_between(*sensor.presenceSent(), *painted)));
    return 0;
}

int screen_verdict() {
    QTemporaryDir folder;
    BenchSensor sensor(folder.path());
    sensor.answerList("Livebox-2C4D\n", 0ms);
    sensor.answerFrame(0x06, 300ms);
    auto app = configurator(folder.path());
    if (!found(*app) || !scan(*app, 1)) return fail("no list");
    std::optional<Clock::time_point> painted;
    bool pending = false;
    PaintWatch watch([&](QWidget* w) {
        auto* label = qobject_cast<QLabel*>(w);
        if (pending || !label || label->text() != tavelin::TXT_SUCCESS) return;
        pending = true;
        after_paint([&] { painted = Clock::now(); });
    });
    if (!send_configuration(*app)) return fail("the configuration could not be sent");
    if (!wait_for([&] { return painted.has_value(); }, 5000))
        return fail("the success text was not painted");
    if (!sensor.verdictSent()) return fail("no verdict was sent");
    print(QStringLiteral("screen_ms=%1").arg(ms_between(*sensor.verdictSent(), *painted)));
    return 0;
}

// The status line painted with `text` from now on: when the paint pass ended.
class StatusPainted {
public:
    StatusPainted(Configurator& app, QString text)
        : watch_([this, &app, text = std::move(text)](QWidget* w) {
              auto* status = part<QLabel>(app, "labelInfo");
              if (pending_ || w != status || status->text() != text) return;
              pending_ = true;
              after_paint([this] { painted_ = Clock::now(); });
          }) {}
    const std::optional<Clock::time_point>& painted() const { return painted_; }

private:
    bool pending_ = false;
    std::optional<Clock::time_point> painted_;
    PaintWatch watch_;
};

int plug(int candidates) {
    QTemporaryDir folder;
    QTemporaryDir aside;  // where the sensor waits, unseen, until it is linked in
    SilentPorts silent(folder.path(), candidates);
    BenchSensor sensor(aside.path());
    auto app = configurator(folder.path());
    StatusPainted found(*app, tavelin::TXT_DEVICE_FOUND);
    // At any moment of the wait's round: a pass over the silent candidates (0.1 s each), then
    // the 0.5 s before the next.
    if (!wait_for([&] { return !part<tavelin::ChangeableText>(*app, "txtvar")->get().isEmpty(); },
                  5000))
        return fail("the wait did not start");
    std::mt19937 random{std::random_device{}()};
    spin(int(std::uniform_int_distribution<>(0, 500 + 100 * candidates - 1)(random)));
    const QString link = folder.filePath(QFileInfo(sensor.link()).fileName());
    const auto plugged = Clock::now();
    if (!QFile::link(sensor.device(), link)) return fail("cannot link the sensor");
    const bool seen = wait_for([&] { return found.painted().has_value(); }, 5000);
    QFile::remove(link);
    if (!seen || !sensor.probeReceived()) return fail("the sensor was not found");
    print(QStringLiteral("probe_ms=%1 found_ms=%2")
              .arg(ms_between(plugged, *sensor.probeReceived()))
              .arg(ms_between(plugged, *found.painted())));
    return 0;
}

int unplug() {
    QTemporaryDir folder;
    BenchSensor sensor(folder.path());
    auto app = configurator(folder.path());
    if (!found(*app)) return fail("the sensor was not found");
    StatusPainted waiting(*app, tavelin::TXT_WAITING_FOR_DEVICE);
    spin(200);
    const auto unplugged = Clock::now();
    // The node goes; its line stays up, as with a driver that fails no read.
    if (!QFile::remove(sensor.link())) return fail("cannot remove the link");
    if (!wait_for([&] { return waiting.painted().has_value(); }, 5000))
        return fail("the waiting text was not painted");
    print(QStringLiteral("unplug_ms=%1").arg(ms_between(unplugged, *waiting.painted())));
    return 0;
}

int pass(int candidates) {
    QTemporaryDir folder;
    SilentPorts silent(folder.path(), candidates);
    tavelin::PortScanner scanner(PortSearch{Platform::Other, folder.path()});
    QEventLoop loop;
    std::optional<Clock::time_point> ended;
    bool linked = false;
    const auto start = Clock::now();
    scanner.scan_serial_ports([&](tavelin::PortScanner::Pass pass) {
        ended = Clock::now();
        linked = bool(pass.link);
        loop.quit();
    });
    if (!ended) loop.exec();
    if (linked) return fail("a silent candidate answered");
    print(
        QStringLiteral("pass_ms=%1 probed=%2").arg(ms_between(start, *ended)).arg(silent.probed()));
    return 0;
}

// Resident memory over `passes` detection passes with one silent candidate, run back to back
// on the port search itself (no pause between them; the waiting window makes 1,000 in 10 min
// or less): after the first pass and after the last, and how long they all took.
int memory_passes(int passes) {
    QTemporaryDir folder;
    SilentPorts silent(folder.path(), 1);
    tavelin::PortScanner scanner(PortSearch{Platform::Other, folder.path()});
    QEventLoop loop;
    int ended = 0;
    bool linked = false;
    double first = NAN;
    std::function<void()> next = [&] {
        scanner.scan_serial_ports([&](tavelin::PortScanner::Pass pass) {
            linked = linked || bool(pass.link);
            if (++ended == 1) first = resident_mib();
            if (ended == passes) return loop.quit();
            // From the event loop, as the window starts its next pass.
            QMetaObject::invokeMethod(&loop, next, Qt::QueuedConnection);
        });
    };
    const auto start = Clock::now();
    next();
    loop.exec();
    const double seconds = ms_between(start, Clock::now()) / 1000;
    if (linked) return fail("a silent candidate answered");
    print(QStringLiteral("rss_first_mib=%1 rss_mib=%2 passes=%3 total_s=%4 probed=%5")
              .arg(first)
              .arg(resident_mib())
              .arg(ended)
              .arg(seconds)
              .arg(silent.probed()));
    return 0;
}

int startup(bool configurator_window, qint64 spawnNs) {
    const Clock::time_point spawned{std::chrono::nanoseconds(spawnNs)};
    std::unique_ptr<Configurator> app;
    std::unique_ptr<QWidget> bare;
    QWidget* window = nullptr;
    bool pending = false;
    PaintWatch watch([&](QWidget* w) {
        if (pending || w != window) return;
        pending = true;
        after_paint([&] {
            const double ms = ms_between(spawned, Clock::now());
            // Memory is read once the window has settled into its wait: past the first
            // detection pass (0.5 s after start), by which time the program has made all it
            // makes before a sensor is found.
            QTimer::singleShot(1000, qApp, [ms] {
                print(QStringLiteral("startup_ms=%1 rss_mib=%2").arg(ms).arg(resident_mib()));
                qApp->quit();
            });
        });
    });
    // An empty folder: the first pass finds nothing.
    QTemporaryDir folder;
    if (configurator_window) {
        app = configurator(folder.path());
        window = app->window();
    } else {
        bare = std::make_unique<QWidget>();
        bare->resize(700, 400);
        window = bare.get();
        bare->show();
    }
    QTimer::singleShot(10000, qApp, [] { qApp->exit(1); });
    return qApp->exec();
}

// Window stall with accessibility on, as a screen reader sees it: its AT-SPI client asks the
// window for something, one request after another (accessibility_bus.h), and times each round
// trip, which holds any time the window's thread does not answer. On a bare window ("floor"),
// while the configurator waits with `candidates` silent candidates ("wait"), and while it waits
// for a verdict ("verdict"). Nothing else wakes the window's thread meanwhile: no posted-event
// probe, whose event every millisecond would end early any wait of its event loop that nothing
// else ends. The machine's own pauses over the same span come along (machine_pauses.h).
int stall_accessible(int argc, char* argv[], const QByteArray& phase, int candidates) {
    AccessibilityBus bus;
    if (!bus.missing().isEmpty()) {
        print(QStringLiteral("# ") + bus.missing());
        print(QStringLiteral("unavailable=1"));
        return 0;
    }
    // The name a screen reader finds the program by, as the program sets it.
    QApplication::setApplicationName(QStringLiteral("tavelin-configurateur"));
    QApplication gui(argc, argv);
    QTemporaryDir folder;
    std::unique_ptr<SilentPorts> silent;
    std::unique_ptr<BenchSensor> sensor;
    std::unique_ptr<QWidget> bare;
    std::unique_ptr<Configurator> app;
    if (phase == "floor") {
        bare = std::make_unique<QWidget>();
        bare->resize(700, 400);
        bare->show();
    } else if (phase == "wait") {
        silent = std::make_unique<SilentPorts>(folder.path(), candidates);
        app = configurator(folder.path());
    } else {
        sensor = std::make_unique<BenchSensor>(folder.path());
        sensor->answerList("Livebox-2C4D\n", 0ms);
        app = configurator(folder.path());
        if (!found(*app) || !scan(*app, 1)) return fail("no list");
        if (!send_configuration(*app)) return fail("the configuration could not be sent");
    }
    spin(200);
    constexpr double kSeconds = 4;
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList command =
        round_trip_client(QApplication::applicationName(), kSeconds, /*pauseMs=*/2);
    client.start(command.front(), command.mid(1));
    // Followed through the client's own signals only, for the same reason: no timer polls.
    QByteArray out;
    std::optional<MachinePauses> pauses;
    QEventLoop loop;
    QObject::connect(&client, &QProcess::readyReadStandardOutput, &loop, [&] {
        out += client.readAllStandardOutput();
        if (!pauses && out.contains("ready\n")) pauses.emplace();
    });
    QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(int(kSeconds * 1000) + 40000, &loop, &QEventLoop::quit);
    loop.exec();
    const double paused = pauses ? pauses->worstMs() : NAN;
    out += client.readAllStandardOutput();
    if (!pauses) return fail("the AT-SPI client did not find the window");
    if (client.state() != QProcess::NotRunning) return fail("the AT-SPI client did not end");
    const QRegularExpressionMatch figures =
        QRegularExpression(QStringLiteral("rtt_worst_ms=\\S+ rtt_p99_ms=\\S+ rtt_samples=\\d+"))
            .match(QString::fromUtf8(out));
    if (client.exitCode() != 0 || !figures.hasMatch()) return fail("the AT-SPI client failed");
    if (phase == "verdict" && app->verdictsAwaited() != 1) return fail("no verdict was awaited");
    QString line = figures.captured() + QStringLiteral(" machine_pause_ms=%1").arg(paused);
    if (silent) line += QStringLiteral(" probed=%1").arg(silent->probed());
    print(line);
    return 0;
}

}  // namespace

QByteArray network_names(int count) {
    static const char* const people[] = {"Camille", "Léa",  "Hugo",  "Lucas",
                                         "Chloé",   "Théo", "Manon", "Noémie"};
    std::mt19937 pick(9);  // the same list every run
    const auto hex = [&](int digits) {
        return QByteArray::number(qulonglong(pick()) % (1ull << (4 * digits)), 16)
            .toUpper()
            .rightJustified(digits, '0');
    };
    QByteArray body;
    for (int n = 0; n < count; ++n) {
        QByteArray name;
        switch (pick() % 10) {
            case 0:
                name = "Livebox-" + hex(4);
                break;
            case 1:
                name = "Freebox-" + hex(6);
                break;
            case 2:
                name = "SFR_" + hex(4);
                break;
            case 3:
                name = "Bbox-" + hex(8);
                break;
            case 4:
                name = "Orange-" + hex(4);
                break;
            case 5:
                name = "DIRECT-" + hex(2) + "-HP OfficeJet Pro 8020";
                break;
            case 6:
                name = QByteArray("iPhone de ") + people[pick() % 8];
                break;
            case 7:
                name = "NUMERICABLE-" + hex(4);
                break;
            case 8:
                name = "Café du Port " + QByteArray::number(pick() % 100);
                break;
            default:
                name = "Wi-Fi Résidence les Tilleuls " + QByteArray::number(pick() % 10);
        }
        body += name.left(32) + '\n';
    }
    return body;
}

int run_child(int argc, char* argv[]) {
    const QByteArray mode = argv[2];
    const QByteArray arg = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    if (mode == "pty-rtt") {
        print(QStringLiteral("rtt_ms=%1").arg(pty_round_trip_ms(200)));
        return 0;
    }
    if (mode == "probe-floor") {
        QTemporaryDir folder;
        SilentPorts silent(folder.path(), 1);
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) times.push_back(probe_floor_ms(silent.links().front()));
        print(QStringLiteral("probe_ms=%1").arg(median(times)));
        return 0;
    }
    if (mode == "notice-floor") {
        QCoreApplication core(argc, argv);
        const NoticeTimes times = notice_round_trip_ms(20);
        if (std::isnan(times.madeMs)) {
            print(QStringLiteral("# the system gives no notice of a folder's entries here"));
            return 1;
        }
        print(QStringLiteral("plug_ms=%1 unplug_ms=%2").arg(times.madeMs).arg(times.removedMs));
        return 0;
    }
    if (mode == "cli-all") {
        QCoreApplication core(argc, argv);
        return cli_all(arg.toInt());
    }
    if (mode == "pass") {
        QCoreApplication core(argc, argv);
        return pass(arg.toInt());
    }
    if (mode == "memory-passes") {
        QCoreApplication core(argc, argv);
        return memory_passes(arg.isEmpty() ? 1000 : arg.toInt());
    }
    if (mode == "startup-app") {
        // As the program starts.
        tavelin::disable_core_dumps();
        QApplication::setApplicationName(QStringLiteral("tavelin-configurateur"));
        QGuiApplication::setDesktopFileName(QStringLiteral("tavelin-configurateur"));
        QApplication gui(argc, argv);
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/tavelin-configurateur.png")));
        return startup(true, arg.toLongLong());
    }
    if (mode == "startup-bare") {
        QApplication gui(argc, argv);
        return startup(false, arg.toLongLong());
    }
    if (mode == "stall-a11y-floor") return stall_accessible(argc, argv, "floor", 0);
    if (mode == "stall-a11y-wait") return stall_accessible(argc, argv, "wait", arg.toInt());
    if (mode == "stall-a11y-verdict") return stall_accessible(argc, argv, "verdict", 0);
    QApplication gui(argc, argv);
    if (mode == "stall-floor") return stall_floor();
    if (mode == "stall-wait") return stall_wait(arg.toInt());
    if (mode == "cpu-floor") return cpu_floor();
    if (mode == "cpu-wait") return cpu_wait(arg.toInt(), false);
    if (mode == "cpu-wait-com") return cpu_wait(0, true);
    if (mode == "stall-list") return stall_list();
    if (mode == "stall-verdict") return stall_verdict();
    if (mode == "screen-presence") return screen_presence();
    if (mode == "screen-verdict") return screen_verdict();
    if (mode == "plug") return plug(arg.toInt());
    if (mode == "unplug") return unplug();
    return fail("unknown mode");
}

}  // namespace bench
