#include "ui/configurator.h"

#include <QTimer>
#include <utility>

#include "device/program_end.h"
#include "device/protocol.h"
#include "ui/event_watch.h"
#include "ui/main_window.h"
#include "ui/password_popup.h"
#include "ui/result_popup.h"
#include "ui/texts.h"

namespace tavelin {

Configurator::Configurator(PortSearch search, PortScanner::Probe probe,
                           DeviceSession::Timing timing)
    : scanner_(std::move(search), std::move(probe)),
      timing_(timing),
      root(std::make_unique<MainWindow>()),
      silentSensorMs_(ResultPopup::kSilentSensorMs) {
    connect(root.get(), &MainWindow::scanRequested, this, &Configurator::scanForWifiNetworks);
    connect(root.get(), &MainWindow::connectRequested, this, &Configurator::open_password_popup);
    attemptTimer_.setSingleShot(true);
    attemptTimer_.setTimerType(Qt::PreciseTimer);
    attemptTimer_.setInterval(kAttemptDelayMs);
    connect(&attemptTimer_, &QTimer::timeout, this, [this] { waitForConnection(nextPt_); });
    connect(&scanner_, &PortScanner::portAppeared, this, &Configurator::portAppeared);
}

Configurator::~Configurator() { shutdown(); }

QWidget* Configurator::window() const { return root.get(); }

int Configurator::shutdown() {
    // The session goes first: it calls back into the windows.
    delete s;
    s = nullptr;
    attemptTimer_.stop();
    return finish_port_work(&scanner_, closer_);
}

void Configurator::start() {
    root->show();
    waitingSince_.start();
    QTimer::singleShot(kAttemptDelayMs, this, [this] {
        waitForConnection();
        // Heard once, after the window's title, which screen readers say as the window becomes
        // active.
        const auto waiting = [this] {
            if (!s) root->announce(TXT_WAITING_FOR_DEVICE);
        };
        if (root->isActiveWindow())
            waiting();
        else
            new EventWatch(root.get(), {QEvent::WindowActivate}, waiting, true);
    });
}

void Configurator::waitForConnection(QString pt) {
    root->display_text(TXT_WAITING_FOR_DEVICE + pt);
    pt += QLatin1Char('.');
    if (pt == QLatin1String("....")) pt.clear();
    scanner_.scan_serial_ports(
        [this, pt](PortScanner::Pass pass) { passEnded(std::move(pass), pt); });
}

void Configurator::passEnded(PortScanner::Pass pass, const QString& pt) {
    if (!pass.link) {
        root->show_hint(pass, waitingSince_.elapsed() >= kHintAfterMs);
        nextPt_ = pt;
        attemptTimer_.start();
        return;
    }
    s = new DeviceSession(std::move(pass.link), closer_, timing_, this);
    connect(s, &DeviceSession::lost, this, &Configurator::deviceLost);
    root->deviceFound();
}

void Configurator::portAppeared() {
    // Before the first attempt, during a pass (which probes it next) or with a sensor there,
    // nothing is done here. Else it is tried at once, in a pass between two attempts: the
    // waiting text keeps its pace, a step each attempt.
    if (!attemptTimer_.isActive() || scanner_.passRunning()) return;
    attemptTimer_.stop();
    scanner_.scan_serial_ports(
        [this, pt = nextPt_](PortScanner::Pass pass) { passEnded(std::move(pass), pt); });
}

void Configurator::deviceLost() {
    // Every exchange with it has ended already: its result windows show "ERROR", a list under
    // way left the list as it was.
    s->deleteLater();
    s = nullptr;
    // A password window sends to the sensor it was opened for: that one is gone. The main
    // window is told after, so that the keyboard it gets back lands where it says.
    for (const QPointer<PasswordPopup>& w : std::exchange(passwordWindows_, {}))
        if (w) w->close();
    root->deviceLost();
    waitingSince_.start();
    nextPt_.clear();
    attemptTimer_.start();
}

void Configurator::scanForWifiNetworks() {
    if (!s || s->listRunning()) return;
    root->scanStarted();
    s->requestNetworkList([this](auto list_wifi) { root->scanFinished(list_wifi); });
}

void Configurator::open_password_popup() {
    const std::optional<QByteArray> ssid = root->selectedNetwork();
    if (!ssid) return;
    // Taken now: this window sends the network it shows, whatever is selected later.
    auto* popup = new PasswordPopup(*ssid, root->labelFont(), root.get());
    std::erase_if(passwordWindows_, [](const QPointer<PasswordPopup>& w) { return w.isNull(); });
    passwordWindows_.emplace_back(popup);
    connect(popup, &PasswordPopup::confirmed, this, &Configurator::wifi_connect);
    popup->open_with_focus();
}

void Configurator::wifi_connect(const QByteArray& ssid, QString pwd) {
    const QString timer = root->period();
    QByteArray trame = build_configuration_frame(ssid, pwd, timer);
    pwd.fill(QChar(u'\0'));
    // The window shows at once that the configuration was taken, even when it must wait for a
    // list being received before it goes out.
    QPointer<ResultPopup> result = open_ConnectionResult_popup();
    const auto verdict = [result](DeviceSession::Result r) {
        if (result) result->connection_waiting_loop(r);
    };
    if (!s) {
        wipe(trame);
        return verdict(DeviceSession::Result::PortLost);
    }
    s->sendConfiguration(std::move(trame), verdict);
}

ResultPopup* Configurator::open_ConnectionResult_popup() {
    auto* popup = new ResultPopup(root->labelFont(), silentSensorMs_, root.get());
    connect(popup, &ResultPopup::say, root.get(), &MainWindow::announce);
    popup->show();
    return popup;
}

}  // namespace tavelin
