#include "ui/result_popup.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "ui/event_watch.h"
#include "ui/texts.h"
#include "ui/window_place.h"
#include "ui/window_size.h"

namespace tavelin {

namespace {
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

ResultPopup::ResultPopup(const QFont& font_label, int silentSensorMs, QWidget* mainWindow)
    : PopupWindow(TXT_INFO, mainWindow) {
    setObjectName(QStringLiteral("resultPopup"));

    ok_ = make_ok_button();
    // Closing the window leaves the wait for the verdict running.
    connect(ok_, &QPushButton::clicked, this, &QWidget::close);

    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("result"));
    result_->setFont(font_label);
    result_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The verdict can be selected and copied, with the mouse or the keyboard.
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    result_->setFocusPolicy(Qt::StrongFocus);  // Tab reaches it, after "OK"
    txtvarInfo.bind(result_);
    result_->move(10, 10);

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("note"));
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note_->setWordWrap(true);
    txtvarInfoNote.bind(note_);
    for (ChangeableText* text : {&txtvarInfo, &txtvarInfoNote})
        connect(text, &ChangeableText::changed, this, &ResultPopup::fit);

    txtvarInfo.set(TXT_CONNECTING);
    silentTimer_.setSingleShot(true);
    connect(&silentTimer_, &QTimer::timeout, this, &ResultPopup::sensorSilent);
    silentTimer_.start(silentSensorMs);
    // Heard once the window has the focus and a screen reader has said so: the new window and
    // its focused button are announced first, and would cut short what came before them.
    new EventWatch(
        this, {QEvent::WindowActivate},
        [this] {
            QTimer::singleShot(0, this, [this] {
                if (!decided_) emit say(TXT_CONNECTING);
            });
        },
        true);
}

void ResultPopup::fit() {
    // The window keeps its 380 x 150 while its texts fit there. A result text too wide or too
    // tall for it (a wide substitute for the label font) widens the window, or moves "OK" below
    // the texts and makes the window taller, just enough to show all of them. The note is
    // wrapped to the window's width, and makes it taller: a line as long as the note on a
    // refusal would take the window off a small screen. Kept on the main window's screen.
    constexpr int kWidth = 380, kHeight = 150, kOkY = 90, kMargin = 10, kGap = 4;
    QRect text = result_->geometry();
    if (!note_->text().isEmpty()) {
        note_->setFixedWidth(std::max(kWidth - result_->x() - kMargin, text.width()));
        note_->adjustSize();
        note_->move(result_->x(), text.bottom() + 1 + kGap);
        note_->show();
        text = text.united(note_->geometry());
    } else {
        note_->hide();
    }
    const int okY = std::max(kOkY, text.bottom() + 1 + kGap);
    ok_->move(ok_->x(), okY);
    // Never made so small that the text or "OK" is hidden.
    keep_content_shown(this);
    resize(std::max(kWidth, text.right() + 1 + kMargin), std::max(kHeight, okY + kHeight - kOkY));
    keep_on_screen(this);
}

// Once, with the verdict (it used to poll the port until a verdict came).
void ResultPopup::connection_waiting_loop(DeviceSession::Result result) {
    decided_ = true;
    silentTimer_.stop();
    // The wait ends with the sensor's verdict, or with the certainty that none will come (the
    // frame could not go out whole, or the sensor went away): that is an error too.
    txtvarInfo.set(result == DeviceSession::Result::Accepted ? TXT_SUCCESS : TXT_ERROR);
    txtvarInfoNote.set(error_note(result));
    // Heard with its note, and before whatever the same cause changes elsewhere (the loss of
    // the sensor says so next).
    emit say(txtvarInfo.get());
    if (!txtvarInfoNote.get().isEmpty()) emit say(txtvarInfoNote.get());
    // Whoever closed the window before the verdict still gets to see it; once seen, the
    // window goes when closed.
    setAttribute(Qt::WA_DeleteOnClose);
    if (!isVisible()) {
        place();
        show();
    }
}

void ResultPopup::sensorSilent() {
    txtvarInfoNote.set(TXT_SENSOR_SILENT);
    emit say(TXT_SENSOR_SILENT);
}

}  // namespace tavelin
