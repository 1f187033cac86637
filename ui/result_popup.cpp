#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "device/protocol.h"
#include "ui/configurator.h"
#include "ui/texts.h"

namespace tavelin {

void Configurator::open_ConnectionResult_popup() {
    QWidget* popup = make_popup(TXT_INFO);

    QPushButton* ok = make_ok_button(popup);
    // Closing the window leaves the wait for the verdict running.
    connect(ok, &QPushButton::clicked, popup, &QWidget::close);

    auto* result = new QLabel(popup);
    result->setFont(font_label);
    result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    result->setAccessibleName(TXT_INFO);
    txtvarInfo.bind(result);
    result->move(10, 10);

    popup->show();
    txtvarInfo.set(TXT_CONNECTING);
}

void Configurator::connection_waiting_loop(DeviceSession::Result result) {
    // The wait ends with the sensor's verdict, or with the certainty that none will come (the
    // frame could not go out whole, or the sensor went away): that is an error too.
    txtvarInfo.set(result == DeviceSession::Result::Accepted ? TXT_SUCCESS : TXT_ERROR);
}

}  // namespace tavelin
