#include "ui/password_popup.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "ui/event_watch.h"
#include "ui/eye_icon.h"
#include "ui/fonts.h"
#include "ui/texts.h"
#include "ui/window_place.h"
#include "ui/window_size.h"

namespace tavelin {

namespace {
// The eye toggle: Qt draws a field's action as a small button that the keyboard cannot reach
// and that shows no focus. This one takes Tab and Space, and its eye gets a frame while it has
// the focus. Null if Qt made no such button.
QToolButton* make_focusable(QAction* reveal, QLineEdit* field) {
    QToolButton* button = nullptr;
    for (QToolButton* b : field->findChildren<QToolButton*>())
        if (b->defaultAction() == reveal) button = b;
    if (!button) return nullptr;
    button->setFocusPolicy(Qt::TabFocus);
    // The button's palette is the field's.
    const auto redraw = [reveal, button] {
        reveal->setIcon(eye_icon(reveal->isChecked(), button->hasFocus(),
                                 button->palette().color(QPalette::Text)));
    };
    QObject::connect(reveal, &QAction::toggled, button, redraw);
    // Owned by the button. A change of theme reaches the button as a change of palette.
    new EventWatch(button, {QEvent::FocusIn, QEvent::FocusOut, QEvent::PaletteChange}, redraw);
    return button;
}
}  // namespace

PasswordPopup::PasswordPopup(QByteArray ssid, const QFont& font_label, QWidget* mainWindow)
    : PopupWindow(TXT_PASSWORD, mainWindow), ssid_(std::move(ssid)) {
    setObjectName(QStringLiteral("passwordPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Screen readers say a dialog's title and description as it opens; the name label alone
    // they would leave unread.
    const QString shown = display_name_in(font_label, ssid_);
    setAccessibleDescription(shown);

    // The name comes from the air: shown as plain text, never as markup to interpret.
    auto* name = new QLabel(this);
    name->setObjectName(QStringLiteral("networkName"));
    name->setTextFormat(Qt::PlainText);
    name->setText(shown);
    name->setAccessibleName(shown);
    name->setFont(font_label);
    name->adjustSize();
    name->move(10, 10);

    password_txt_ = new QLineEdit(this);
    password_txt_->setObjectName(QStringLiteral("password_txt"));
    password_txt_->setEchoMode(QLineEdit::Password);
    password_txt_->setPlaceholderText(TXT_PASSWORD_INPUT);
    password_txt_->setAccessibleName(TXT_PASSWORD_INPUT);
    const QFontMetrics metrics(password_txt_->font());
    password_txt_->resize(metrics.horizontalAdvance(QLatin1Char('0')) * 32 + 8,
                          password_txt_->sizeHint().height());
    password_txt_->move(10, 40);
    // Long Wi-Fi passwords are easy to mistype blind: an eye at the end of the field shows
    // what was typed. Every new window starts masked.
    QAction* reveal = password_txt_->addAction(
        eye_icon(false, false, password_txt_->palette().color(QPalette::Text)),
        QLineEdit::TrailingPosition);
    reveal->setCheckable(true);
    // One name whatever its state: a screen reader says "checked" when the password shows, and
    // a name that flipped with it would say the opposite of what it means.
    reveal->setText(TXT_SHOW_PASSWORD);
    reveal->setToolTip(TXT_SHOW_PASSWORD);
    connect(reveal, &QAction::toggled, password_txt_, [field = password_txt_](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    QToolButton* eye = make_focusable(reveal, password_txt_);

    QPushButton* ok = make_ok_button();
    connect(ok, &QPushButton::clicked, this, &PasswordPopup::popup_close);

    if (eye) {
        QWidget::setTabOrder(password_txt_, eye);
        QWidget::setTabOrder(eye, ok);
    } else {
        QWidget::setTabOrder(password_txt_, ok);
    }
    // A long network name widens the window rather than running out of it.
    keep_content_shown(this);
    keep_on_screen(this);
}

void PasswordPopup::open_with_focus() {
    show();
    activateWindow();
    password_txt_->setFocus();
}

void PasswordPopup::popup_close() {
    QString pwd = password_txt_->text();
    password_txt_->clear();
    close();
    emit confirmed(ssid_, pwd);
    pwd.fill(QChar(u'\0'));
}

}  // namespace tavelin
