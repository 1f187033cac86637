#pragma once

// The configurator's one application object: the main window with its widgets, fonts and
// changeable texts, the device port once found, and the functions that drive them.
// Split by concern: main_window.cpp (window and device wait), network_list.cpp ("Scan" and
// the list), password_popup.cpp and result_popup.cpp (sending the configuration and showing
// the sensor's verdict).

#include <QByteArray>
#include <QFont>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "device/network_list_exchange.h"
#include "device/port_discovery.h"
#include "device/serial_link.h"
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
    static constexpr int kAttemptDelayMs = 500;
    static constexpr int kPollDelayMs = 1;

    // Builds the main window and its widgets; ports are looked for as `search` says.
    explicit Configurator(PortSearch search = {}, PortScanner::Probe probe = {});
    ~Configurator() override;

    // Shows the main window and schedules the first attempt to find the sensor.
    void start();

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
    void open_ConnectionResult_popup(bool frameSent);
    void connection_waiting_loop();

    // Result polls still waiting for the sensor's verdict.
    int pollingChains() const { return pollingChains_; }
    bool scanRunning() const { return listExchange_.running(); }

    std::unique_ptr<QWidget> root;
    QFont font_label;
    QFont font_list;
    ChangeableText txtvar;
    ChangeableText txtvarInfo;
    QListWidget* listbox = nullptr;
    QComboBox* timerCombo = nullptr;
    QLabel* labelInfo = nullptr;
    QLabel* labelComboTitle = nullptr;
    QLabel* labelScanWifi = nullptr;
    QPushButton* btnConnect = nullptr;
    QPushButton* btnScan = nullptr;  // made when the sensor is found
    std::unique_ptr<SerialLink> s;   // the device port, once found

private:
    // A pop-up window of the main window, sized and placed like every other.
    QWidget* make_popup(const QString& title);
    // The "OK" button every pop-up window has at (10, 90).
    static QPushButton* make_ok_button(QWidget* popup);
    void scanFinished(std::optional<std::vector<QByteArray>> list_wifi);
    // Writes a configuration frame, forgets it, and shows the result window.
    void send_frame(QByteArray trame);

    PortScanner scanner_;
    NetworkListExchange listExchange_;
    // Configuration frames confirmed while a list exchange ran, to be sent after it.
    std::vector<QByteArray> pendingFrames_;
    int pollingChains_ = 0;
    int deferredPolls_ = 0;
};

}  // namespace tavelin
