#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

#include "device/protocol.h"
#include "ui/configurator.h"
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

QWidget* Configurator::make_popup(const QString& title) {
    // A dialog of the main window: kept above it by the window manager, not modal. Owned by
    // the main window, destroyed when closed (Escape closes it too).
    auto* popup = new QDialog(root.get());
    popup->setModal(false);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window ends the program, whatever pop-up is still open.
    popup->setAttribute(Qt::WA_QuitOnClose, false);
    popup->setWindowTitle(title);
    popup->setAccessibleName(title);
    popup->resize(380, 150);
    // Where every pop-up opens, unless one still open there would hide under it: then a little
    // lower and to the right. (A window manager may shift a window by a pixel or two.) Moved
    // only as far as keeps it on the main window's screen.
    QPoint at = root->mapToGlobal(QPoint(0, 0)) + QPoint(300, 100);
    QPoint placed = on_screen(popup, at);
    const QList<QDialog*> open = root->findChildren<QDialog*>(Qt::FindDirectChildrenOnly);
    const auto taken = [&open](QPoint p) {
        return std::any_of(open.begin(), open.end(), [p](const QDialog* d) {
            return d->isVisible() && (d->pos() - p).manhattanLength() < 10;
        });
    };
    // Against the edge of a small screen the steps may lead nowhere new: then on top it is.
    for (int step = 0; step < 20 && taken(placed); ++step) {
        at += QPoint(30, 30);
        placed = on_screen(popup, at);
    }
    popup->move(placed);
    return popup;
}

QPushButton* Configurator::make_ok_button(QWidget* popup) {
    auto* ok = new QPushButton(TXT_OK, popup);
    ok->setAccessibleName(TXT_OK);
    // Enter (Return or the keypad's) presses it, wherever the focus is in the window.
    ok->setDefault(true);
    ok->adjustSize();
    ok->move(10, 90);
    return ok;
}

void Configurator::open_password_popup() {
    const QList<QListWidgetItem*> selected = listbox->selectedItems();
    if (selected.isEmpty()) return;

    QWidget* popup = make_popup(TXT_PASSWORD);
    std::erase_if(passwordWindows_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    passwordWindows_.emplace_back(popup);
    // Taken now: this window sends the network it shows, whatever is selected later.
    const QByteArray ssid = selected.front()->data(kNameBytesRole).toByteArray();
    // Screen readers say a dialog's title and description as it opens; the name label alone
    // they would leave unread.
    popup->setAccessibleDescription(display_name_in(font_label, ssid));

    // The name comes from the air: shown as plain text, never as markup to interpret.
    auto* name = new QLabel(popup);
    name->setTextFormat(Qt::PlainText);
    name->setText(display_name_in(font_label, ssid));
    name->setAccessibleName(name->text());
    name->setFont(font_label);
    name->adjustSize();
    name->move(10, 10);

    auto* password_txt = new QLineEdit(popup);
    password_txt->setEchoMode(QLineEdit::Password);
    password_txt->setPlaceholderText(TXT_PASSWORD_INPUT);
    password_txt->setAccessibleName(TXT_PASSWORD_INPUT);
    const QFontMetrics metrics(password_txt->font());
    password_txt->resize(metrics.horizontalAdvance(QLatin1Char('0')) * 32 + 8,
                         password_txt->sizeHint().height());
    password_txt->move(10, 40);
    // Long Wi-Fi passwords are easy to mistype blind: an eye at the end of the field shows
    // what was typed. Every new window starts masked.
    QAction* reveal = password_txt->addAction(
        eye_icon(false, false, password_txt->palette().color(QPalette::Text)),
        QLineEdit::TrailingPosition);
    reveal->setCheckable(true);
    // One name whatever its state: a screen reader says "checked" when the password shows, and
    // a name that flipped with it would say the opposite of what it means.
    reveal->setText(TXT_SHOW_PASSWORD);
    reveal->setToolTip(TXT_SHOW_PASSWORD);
    connect(reveal, &QAction::toggled, password_txt, [password_txt](bool shown) {
        password_txt->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    QToolButton* eye = make_focusable(reveal, password_txt);

    QPushButton* ok = make_ok_button(popup);
    connect(ok, &QPushButton::clicked, this,
            [this, password_txt, popup, ssid] { popup_close(password_txt, popup, ssid); });

    if (eye) {
        QWidget::setTabOrder(password_txt, eye);
        QWidget::setTabOrder(eye, ok);
    } else {
        QWidget::setTabOrder(password_txt, ok);
    }
    // A long network name widens the window rather than running out of it.
    keep_content_shown(popup);
    keep_on_screen(popup);
    popup->show();
    popup->activateWindow();
    password_txt->setFocus();
}

void Configurator::popup_close(QLineEdit* password_txt, QWidget* popup, const QByteArray& ssid) {
    QString pwd = password_txt->text();
    password_txt->clear();
    popup->close();
    wifi_connect(ssid, std::move(pwd));
}

void Configurator::wifi_connect(const QByteArray& ssid, QString pwd) {
    const QString timer = timerCombo->currentText();
    QByteArray trame = build_configuration_frame(ssid, pwd, timer);
    pwd.fill(QChar(u'\0'));
    // The window shows at once that the configuration was taken, even when it must wait for a
    // list being received before it goes out.
    open_ConnectionResult_popup();
    if (!s) {
        wipe(trame);
        return connection_waiting_loop(DeviceSession::Result::PortLost);
    }
    s->sendConfiguration(std::move(trame),
                         [this](DeviceSession::Result result) { connection_waiting_loop(result); });
}

}  // namespace tavelin
