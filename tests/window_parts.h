#pragma once

// Reaching a configurator's widgets as UI automation does: by their object names, in the
// windows it shows.

#include <QDialog>
#include <QLabel>
#include <QString>

#include "ui/configurator.h"
#include "ui/main_window.h"

// The widget (or other object) named `name` in the main window, or null.
template <class T>
T* part(const tavelin::Configurator& app, const char* name) {
    return app.window()->findChild<T*>(QString::fromLatin1(name));
}

inline tavelin::MainWindow* main_window(const tavelin::Configurator& app) {
    return static_cast<tavelin::MainWindow*>(app.window());
}

// The result window opened last, shown or not (one closed before its verdict only hides).
inline QDialog* last_result_window(const tavelin::Configurator& app) {
    const QList<QDialog*> windows = app.window()->findChildren<QDialog*>(
        QStringLiteral("resultPopup"), Qt::FindDirectChildrenOnly);
    return windows.isEmpty() ? nullptr : windows.back();
}

// What the result window opened last says: its result, and the line below it (empty while
// hidden).
inline QString result_text(const tavelin::Configurator& app) {
    QDialog* window = last_result_window(app);
    return window ? window->findChild<QLabel*>(QStringLiteral("result"))->text() : QString();
}
inline QString result_note(const tavelin::Configurator& app) {
    QDialog* window = last_result_window(app);
    QLabel* note = window ? window->findChild<QLabel*>(QStringLiteral("note")) : nullptr;
    return note && !note->isHidden() ? note->text() : QString();
}
