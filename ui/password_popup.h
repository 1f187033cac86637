#pragma once

#include <QByteArray>
#include <QString>

#include "ui/popup_window.h"

class QFont;
class QLineEdit;

namespace tavelin {

// The password window: the network chosen (`ssid`, its bytes as the sensor sent them) and the
// masked field `password_txt`, with an eye that shows what was typed. Its "OK" (or Enter)
// hands the network and the password to whoever listens to `confirmed` and closes the window;
// the field is emptied first.
class PasswordPopup : public PopupWindow {
    Q_OBJECT
public:
    PasswordPopup(QByteArray ssid, const QFont& font_label, QWidget* mainWindow);

    // Opens the window with the keyboard in the password field.
    void open_with_focus();

signals:
    void confirmed(const QByteArray& ssid, const QString& pwd);

private:
    void popup_close();

    const QByteArray ssid_;
    QLineEdit* password_txt_ = nullptr;
};

}  // namespace tavelin
