#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "device/protocol.h"
#include "ui/configurator.h"
#include "ui/event_watch.h"
#include "ui/texts.h"
#include "ui/window_place.h"
#include "ui/window_size.h"

namespace tavelin {

namespace {
// The result window keeps its 380 x 150 while its texts fit there. A result text too wide or too
// tall for it (a wide substitute for the label font) widens the window, or moves "OK" below the
// texts and makes the window taller, just enough to show all of them. The note below it is
// wrapped to the window's width, and makes it taller: a line as long as the note on a refusal
// would take the window off a small screen. Kept on the main window's screen.
void fit_result_window(QWidget* popup, const QLabel* result, QLabel* note, QPushButton* ok) {
    constexpr int kWidth = 380, kHeight = 150, kOkY = 90, kMargin = 10, kGap = 4;
    QRect text = result->geometry();
    if (!note->text().isEmpty()) {
        note->setFixedWidth(std::max(kWidth - result->x() - kMargin, text.width()));
        note->adjustSize();
        note->move(result->x(), text.bottom() + 1 + kGap);
        note->show();
        text = text.united(note->geometry());
    } else {
        note->hide();
    }
    const int okY = std::max(kOkY, text.bottom() + 1 + kGap);
    ok->move(ok->x(), okY);
    // Never made so small that the text or "OK" is hidden.
    keep_content_shown(popup);
    popup->resize(std::max(kWidth, text.right() + 1 + kMargin),
                  std::max(kHeight, okY + kHeight - kOkY));
    keep_on_screen(popup);
}

// Below "ERROR": why, and what to try.
QString error_note(DeviceSession::Result result) {
    switch (result) {
        case DeviceSession::Result::Accepted:
            break;
        case DeviceSession::Result::Refused:
            return TXT_ERROR_REFUSED;
        case DeviceSession::Result::NotSent:
            return TXT_ERROR_NOT_SENT;
        case DeviceSession::Result::KeptSending:
            return TXT_SENSOR_KEEPS_SENDING;
        case DeviceSession::Result::PortLost:
            return TXT_ERROR_PORT_LOST;
    }
    return {};
}
}  // namespace

QWidget* Configurator::make_result_window() {
    QWidget* popup = make_popup(TXT_INFO);
    std::erase_if(resultWindows_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    resultWindows_.emplace_back(popup);

    QPushButton* ok = make_ok_button(popup);
    // Closing the window leaves the wait for the verdict running.
    connect(ok, &QPushButton::clicked, popup, &QWidget::close);

    auto* result = new QLabel(popup);
    result->setFont(font_label);
    result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The verdict can be selected and copied, with the mouse or the keyboard.
    result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    result->setFocusPolicy(Qt::StrongFocus);  // Tab reaches it, after "OK"
    txtvarInfo.bind(result);
    result->move(10, 10);

    auto* note = new QLabel(popup);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note->setWordWrap(true);
    txtvarInfoNote.bind(note);
    fit_result_window(popup, result, note, ok);
    for (ChangeableText* text : {&txtvarInfo, &txtvarInfoNote})
        connect(text, &ChangeableText::changed, popup,
                [popup, result, note, ok] { fit_result_window(popup, result, note, ok); });
    popup->show();
    return popup;
}

void Configurator::open_ConnectionResult_popup() {
    QWidget* popup = make_result_window();
    txtvarInfoNote.set({});
    txtvarInfo.set(TXT_CONNECTING);
    silentTimer_.start(silentSensorMs);
    // Heard once the window has the focus and a screen reader has said so: the new window and
    // its focused button are announced first, and would cut short what came before them.
    new EventWatch(
        popup, {QEvent::WindowActivate},
        [this] {
            QTimer::singleShot(0, this, [this] {
                if (txtvarInfo.get() == TXT_CONNECTING) announce(TXT_CONNECTING);
            });
        },
        true);
}

// Once per frame, with the verdict (it used to poll the port until a verdict came).
void Configurator::connection_waiting_loop(DeviceSession::Result result) {
    // The wait ends with the sensor's verdict, or with the certainty that none will come (the
    // frame could not go out whole, or the sensor went away): that is an error too.
    txtvarInfo.set(result == DeviceSession::Result::Accepted ? TXT_SUCCESS : TXT_ERROR);
    txtvarInfoNote.set(error_note(result));
    // Heard with its note, and before whatever the same cause changes elsewhere (the loss of
    // the sensor says so next).
    announce(txtvarInfo.get());
    if (!txtvarInfoNote.get().isEmpty()) announce(txtvarInfoNote.get());
    if (verdictsAwaited() > 0)
        silentTimer_.start(silentSensorMs);
    else
        silentTimer_.stop();
    // Whoever closed the result window before the sensor answered still gets to see what it
    // said.
    if (result != DeviceSession::Result::Accepted && result != DeviceSession::Result::Refused)
        return;
    const bool shown = std::any_of(resultWindows_.begin(), resultWindows_.end(),
                                   [](const QPointer<QWidget>& w) { return w && w->isVisible(); });
    if (!shown) make_result_window();
}

void Configurator::sensorSilent() {
    if (verdictsAwaited() == 0) return;
    txtvarInfoNote.set(TXT_SENSOR_SILENT);
    announce(TXT_SENSOR_SILENT);
}

}  // namespace tavelin
