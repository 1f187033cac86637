#pragma once

// Reaching the pop-up windows of a ready configurator the way a user does.

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "ready_app.h"
#include "ui/texts.h"

namespace popups {

// Scans a list of `names` (each ended by LF, as the sensor sends them) and selects `row`.
inline bool prepare(ReadyApp& ready, const QByteArray& names, int row) {
    if (!ready.found()) return false;
    ready.sensor.answer(0x06, "\x02" + names + "\x03");
    if (!ready.scan()) return false;
    ready.select(row);
    return part<QPushButton>(*ready.app, "btnConnect")->isEnabled();
}

// The visible top-level windows with this title.
inline QList<QWidget*> windows_titled(const QString& title) {
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) found << w;
    return found;
}

// Presses "Connect"; the password window it opened, active, or null.
inline QWidget* connect_pressed(ReadyApp& ready) {
    const QList<QWidget*> before = windows_titled(tavelin::TXT_PASSWORD);
    QTest::mouseClick(part<QPushButton>(*ready.app, "btnConnect"), Qt::LeftButton);
    QList<QWidget*> opened = windows_titled(tavelin::TXT_PASSWORD);
    if (opened.size() != before.size() + 1) return nullptr;
    // Qt lists windows in no particular order.
    opened.removeIf([&before](QWidget* w) { return before.contains(w); });
    QWidget* popup = opened.front();
    // The window system reports the window active a little before the widgets know it.
    const bool active = QTest::qWaitFor([popup] { return QApplication::activeWindow() == popup; });
    return active ? popup : nullptr;
}

inline QPushButton* ok_button(QWidget* popup) {
    for (QPushButton* b : popup->findChildren<QPushButton*>())
        if (b->text() == tavelin::TXT_OK) return b;
    return nullptr;
}

inline void ok_pressed(QWidget* popup) { QTest::mouseClick(ok_button(popup), Qt::LeftButton); }

// Keys go where the keyboard focus is, as a user's do; false if no widget has it.
inline bool key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return false;
    QTest::keyClick(focus, key, modifiers);
    return true;
}

// Types `text` into `field` key by key, accented letters included.
inline void type_into(QWidget* field, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The same, where the keyboard focus is; false if no widget has it.
inline bool type(const QString& text) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return false;
    type_into(focus, text);
    return true;
}

// Presses "Connect", types `password` and presses "OK"; true once the password window is gone.
inline bool send(ReadyApp& ready, const QString& password) {
    QPointer<QWidget> popup = connect_pressed(ready);
    if (!popup) return false;
    type_into(popup->findChild<QLineEdit*>(), password);
    ok_pressed(popup);
    return QTest::qWaitFor([&] { return popup.isNull(); }, 2000);
}

}  // namespace popups
