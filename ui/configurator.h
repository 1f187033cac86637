#pragma once

// The configurator's one application object: the main window with its widgets, fonts and
// changeable texts, the session with the sensor once found, and the functions that drive them.
// Split by concern: main_window.cpp (window and device wait), network_list.cpp ("Scan" and
// the list), password_popup.cpp and result_popup.cpp (sending the configuration and showing
// the sensor's verdict).
//
// Nothing here waits on the sensor: detection passes run on worker threads and report back,
// and the session hands over results as the sensor's bytes arrive.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "device/device_session.h"
#include "device/port_closer.h"
#include "device/port_discovery.h"
#include "ui/accessible_roles.h"
#include "ui/changeable_text.h"
#include "ui/password_event_mask.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace tavelin {

class Configurator : public QObject {
    Q_OBJECT
    // Made first and gone last, so that no password field ever reports its text unmasked.
    PasswordEventMask passwordEventMask_;

public:
    // Item-data role under which each row of `listbox` keeps its network name's raw bytes.
    static constexpr int kNameBytesRole = Qt::UserRole;
    static constexpr int kAttemptDelayMs = PortScanner::kPassDelayMs;
    // How long passes fail before the window says why a port it found could not be used.
    static constexpr int kHintAfterMs = 3000;
    // How long a verdict is waited for before the result window says the sensor is silent.
    static constexpr int kSilentSensorMs = 30000;

    // Builds the main window and its widgets; ports are looked for as `search` says, and
    // `probe` and `timing` replace the real ones in tests.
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

    // Main window and device wait.
    void display_text(const QString& txt);
    void waitForConnection(QString pt = {});
    void deviceConnected();

    // Network list.
    void scanForWifiNetworks();
    void onselect();

    // Password and result windows.
    void open_password_popup();
    void popup_close(QLineEdit* password_txt, QWidget* popup, const QByteArray& ssid);
    void wifi_connect(const QByteArray& ssid, QString pwd);
    void open_ConnectionResult_popup();
    void connection_waiting_loop(DeviceSession::Result result);

    // Configurations sent, or about to be, whose verdict has not come yet.
    int verdictsAwaited() const { return s ? s->configurationsPending() : 0; }
    bool scanRunning() const { return s && s->listRunning(); }

    std::unique_ptr<RootWindow> root;
    QFont font_label;
    QFont font_list;
    ChangeableText txtvar;
    ChangeableText txtvarInfo;
    // Below the result text: why an "ERROR", or that a verdict has been waited for long; what to
    // try.
    ChangeableText txtvarInfoNote;
    QLabel* labelInfo = nullptr;
    QLabel* labelHint = nullptr;  // why a port found could not be used, while waiting
    // Made when the sensor is first found.
    QLabel* labelComboTitle = nullptr;
    QComboBox* timerCombo = nullptr;
    QLabel* labelScanWifi = nullptr;
    QListWidget* listbox = nullptr;
    QPushButton* btnScan = nullptr;
    QPushButton* btnConnect = nullptr;
    DeviceSession* s = nullptr;  // the session with the sensor, while one is there
    // How long a verdict is waited for before the result windows say what to try (tests
    // shorten it).
    int silentSensorMs = kSilentSensorMs;

private:
    // The controls shown once a sensor is there: captions, period field, list and buttons.
    void make_controls();
    void passEnded(PortScanner::Pass pass, const QString& pt);
    // A port has just appeared while the window waits for its next attempt.
    void portAppeared();
    void deviceLost();
    // After a pass that found no sensor: says below the status line why, once passes have
    // failed for a while.
    void show_hint(const PortScanner::Pass& pass);
    // Places the hint below whatever else the window shows, and sizes the window to show all.
    void place_hint();
    // The texts' colours, for the palette shown and whether a sensor is there.
    void apply_colours();
    // Disables `controls`, the focus going to the list first if one of them has it.
    void disable(std::initializer_list<QWidget*> controls);
    // Says `text` to screen readers, once, whatever has the focus.
    void announce(const QString& text);
    // A pop-up window of the main window, sized and placed like every other.
    QWidget* make_popup(const QString& title);
    // The "OK" button every pop-up window has at (10, 90).
    static QPushButton* make_ok_button(QWidget* popup);
    void scanFinished(std::optional<std::vector<QByteArray>> list_wifi);
    // A result window showing txtvarInfo as it is.
    QWidget* make_result_window();
    void sensorSilent();

    // Made at the first announcement, when a screen reader listens.
    Notice* notice_ = nullptr;
    // Before the scanner and the session, which hand it their ports.
    PortCloser closer_;
    PortScanner scanner_;
    // Where "Scan" and "Connect" stand: x = 290, unless the list needs the room.
    int buttonsX_ = 0;
    DeviceSession::Timing timing_;
    // Since when no sensor has been there (start, or the last one's loss).
    QElapsedTimer waitingSince_;
    // Runs between a pass that found no sensor and the next attempt, with that attempt's dots.
    QTimer attemptTimer_;
    QString nextPt_;
    // The pop-up windows open: password windows send to the sensor that was there when they
    // opened, and go with it.
    std::vector<QPointer<QWidget>> passwordWindows_;
    std::vector<QPointer<QWidget>> resultWindows_;
    // Runs while a verdict is awaited; when it runs out, the result windows say what to try.
    QTimer silentTimer_;
};

}  // namespace tavelin
