#pragma once

#include <QString>
#include <QTimer>

#include "device/device_session.h"
#include "ui/changeable_text.h"
#include "ui/popup_window.h"

class QFont;
class QLabel;
class QPushButton;

namespace tavelin {

// The result window ("INFO") of one configuration frame: "Connecting..." until that frame's
// verdict, then the verdict, with a line below it on an "ERROR" (why, and what to try) or once
// the sensor has been silent for a while. It shows no other frame's verdict.
//
// Closed before its verdict, it only hides: the verdict opens it again, so that what is heard
// can be read. Closed once the verdict is shown, it goes.
class ResultPopup : public PopupWindow {
    Q_OBJECT
public:
    // How long a verdict is waited for before the window says the sensor is silent.
    static constexpr int kSilentSensorMs = 30000;

    ResultPopup(const QFont& font_label, int silentSensorMs, QWidget* mainWindow);

    // The frame's verdict, or why none can come.
    void connection_waiting_loop(DeviceSession::Result result);

signals:
    // A text for screen readers, to be said whatever has the focus.
    void say(const QString& text);

private:
    void fit();
    void sensorSilent();

    ChangeableText txtvarInfo;
    // Below the result text: why an "ERROR", or that the verdict has been waited for long.
    ChangeableText txtvarInfoNote;
    QLabel* result_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* ok_ = nullptr;
    QTimer silentTimer_;
    bool decided_ = false;
};

}  // namespace tavelin
