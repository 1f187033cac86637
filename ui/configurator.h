#pragma once

// The configurator: the port search, the session with the sensor once found, and the windows,
// which it tells what happened. The main window shows the wait, the sensor and its networks;
// each "Connect" opens a password window, and each password confirmed sends one frame and opens
// the result window of that frame.
//
// Nothing here waits on the sensor: detection passes run on worker threads and report back,
// and the session hands over results as the sensor's bytes arrive.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "device/device_session.h"
#include "device/port_closer.h"
#include "device/port_discovery.h"
#include "ui/masked_keystrokes.h"
#include "ui/password_event_mask.h"

class QWidget;

namespace tavelin {

class MainWindow;
class PasswordPopup;
class ResultPopup;

class Configurator : public QObject {
    Q_OBJECT
    // Made first and gone last, so that no password field ever reports its text or its keys
    // unmasked.
    PasswordEventMask passwordEventMask_;
    MaskedKeystrokes maskedKeystrokes_;

public:
    static constexpr int kAttemptDelayMs = PortScanner::kPassDelayMs;
    // How long passes fail before the window says why a port it found could not be used.
    static constexpr int kHintAfterMs = 3000;

    // Builds the main window; ports are looked for as `search` says, and `probe` and `timing`
    // replace the real ones in tests.
    explicit Configurator(PortSearch search = {}, PortScanner::Probe probe = {},
                          DeviceSession::Timing timing = {});
    ~Configurator() override;

    // Shows the main window and schedules the first attempt to find the sensor.
    void start();
    // Before the program ends: lets the sensor's port go, ends the search and waits for every
    // port to be closed (line settings restored, lock files removed), a short while at most.
    // The number of threads still stuck in the system (opening or closing a port) past their
    // limit: the program can then only end without tearing down.
    int shutdown();

    // The main window (the windows' owner).
    QWidget* window() const;

    // A sensor is there.
    bool hasSensor() const { return s != nullptr; }
    // Configurations sent, or about to be, whose verdict has not come yet.
    int verdictsAwaited() const { return s ? s->configurationsPending() : 0; }
    bool scanRunning() const { return s && s->listRunning(); }
    // How long a verdict is waited for before its result window says the sensor is silent
    // (tests shorten it); for the windows opened from now on.
    void setSilentSensorMs(int ms) { silentSensorMs_ = ms; }

private:
    void waitForConnection(QString pt = {});
    void passEnded(PortScanner::Pass pass, const QString& pt);
    // A port has just appeared while the window waits for its next attempt.
    void portAppeared();
    void deviceLost();
    void scanForWifiNetworks();
    void open_password_popup();
    void wifi_connect(const QByteArray& ssid, QString pwd);
    ResultPopup* open_ConnectionResult_popup();

    // Before the scanner and the session, which hand it their ports.
    PortCloser closer_;
    PortScanner scanner_;
    DeviceSession::Timing timing_;
    std::unique_ptr<MainWindow> root;
    DeviceSession* s = nullptr;  // the session with the sensor, while one is there
    // Since when no sensor has been there (start, or the last one's loss).
    QElapsedTimer waitingSince_;
    // Runs between a pass that found no sensor and the next attempt, with that attempt's dots.
    QTimer attemptTimer_;
    QString nextPt_;
    // The password windows open: each sends to the sensor that was there when it opened, and
    // goes with it.
    std::vector<QPointer<PasswordPopup>> passwordWindows_;
    int silentSensorMs_;
};

}  // namespace tavelin
