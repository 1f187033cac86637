#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "device/protocol.h"
#include "ui/configurator.h"
#include "ui/texts.h"

namespace tavelin {

void Configurator::open_ConnectionResult_popup(bool frameSent) {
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

    if (!frameSent) {
        txtvarInfo.set(TXT_ERROR);
        return;
    }
    txtvarInfo.set(TXT_CONNECTING);
    ++pollingChains_;
    connection_waiting_loop();
}

void Configurator::connection_waiting_loop() {
    // The list exchange owns the port's incoming bytes while it runs; this poll waits its turn.
    if (listExchange_.running()) {
        ++deferredPolls_;
        return;
    }
    const ReadResult r = s->readByte(kReadTimeoutMs);
    const Verdict verdict =
        r.status == ReadResult::Status::Byte ? verdict_of(r.byte) : Verdict::None;
    if (r.status == ReadResult::Status::Failed || verdict != Verdict::None) {
        // A port that broke (the sensor unplugged) will not answer any more.
        txtvarInfo.set(verdict == Verdict::Accepted ? TXT_SUCCESS : TXT_ERROR);
        --pollingChains_;
        return;
    }
    QTimer::singleShot(kPollDelayMs, this, [this] { connection_waiting_loop(); });
}

}  // namespace tavelin
