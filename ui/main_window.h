#pragma once

// The main window: the status line and, once a sensor has been found, the period field, the
// network list and its buttons. It shows what the configurator tells it and says it to screen
// readers; what the user asks for ("Scan", "Connect") it passes on as signals.

#include <QByteArray>
#include <QFont>
#include <QString>
#include <optional>
#include <vector>

#include "device/port_discovery.h"
#include "ui/accessible_roles.h"
#include "ui/changeable_text.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace tavelin {

class MainWindow : public RootWindow {
    Q_OBJECT
public:
    // Item-data role under which each row of `listbox` keeps its network name's raw bytes.
    static constexpr int kNameBytesRole = Qt::UserRole;

    MainWindow();

    // The labels' font, for the pop-up windows too; those opened from now on take another
    // given here (a wide substitute, in tests).
    const QFont& labelFont() const { return font_label; }
    void setLabelFont(const QFont& font) { font_label = font; }

    // The status line.
    void display_text(const QString& txt);
    // Why no sensor answers, below the status line, after passes have failed for a while
    // (`waitedLong`); hidden otherwise.
    void show_hint(const PortScanner::Pass& pass, bool waitedLong);
    // "Appareil trouvé!" in blue, and the controls.
    void deviceFound();
    // Shows the controls: captions, period field, list (emptied), "Scan" and a disabled
    // "Connect".
    void deviceConnected();
    // The sensor has gone: its networks go, the buttons are disabled, the wait is shown.
    void deviceLost();

    // "Scan" asked the sensor for its list; the list that came, or nothing when none did.
    void scanStarted();
    void scanFinished(const std::optional<std::vector<QByteArray>>& list_wifi);

    // The network selected, if one is.
    std::optional<QByteArray> selectedNetwork() const;
    // The period as the field shows it, typed or chosen.
    QString period() const;

    // Says `text` to screen readers, once, whatever has the focus.
    void announce(const QString& text);

signals:
    void scanRequested();
    void connectRequested();

private:
    void make_controls();
    void onselect();
    void place_hint();
    void apply_colours();
    // Disables `controls`. The one rule for where the focus goes when the program, not the
    // user, takes it away: to the list, which takes no text.
    void disable(std::initializer_list<QWidget*> controls);

    QFont font_label;
    QFont font_list;
    ChangeableText txtvar;
    QLabel* labelInfo = nullptr;
    QLabel* labelHint = nullptr;  // why a port found could not be used, while waiting
    // Made when the sensor is first found.
    QLabel* labelComboTitle = nullptr;
    QComboBox* timerCombo = nullptr;
    QLabel* labelScanWifi = nullptr;
    QListWidget* listbox = nullptr;
    QPushButton* btnScan = nullptr;
    QPushButton* btnConnect = nullptr;
    // Made at the first announcement, when a screen reader listens.
    Notice* notice_ = nullptr;
    // Where "Scan" and "Connect" stand: x = 290, unless the list needs the room.
    int buttonsX_ = 0;
    bool sensorThere_ = false;
};

}  // namespace tavelin
